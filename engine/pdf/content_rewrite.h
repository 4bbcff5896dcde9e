#pragma once
// Preparing a page's own content stream before an action reads or rewrites its operators.
#include "pdf/mupdf.h"

namespace engine {

// Throws EngineError when a content stream of the page is encoded with an image filter (JBIG2,
// DCT, CCITT, JPX…): no sound page has one, and decoding such a stream as content can take
// minutes and gigabytes. Called before any action reads the operators of a page.
void require_readable_content(fz_context* ctx, pdf_page* page);

// Rewrites the page's own content so that every text positioning is an absolute Tm: MuPDF
// 1.21's content filter adds up relative moves (Td, TD, T*, ', ") across text objects whose
// characters it removed, which displaces the text that follows. Run before filtering text.
void make_text_positions_absolute(fz_context* ctx, pdf_document* doc, pdf_page* page);

}  // namespace engine
