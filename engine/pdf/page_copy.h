#pragma once
// Copying the pages of one document into another, with their annotations, and with links between
// the copied pages pointed at the copies.
#include "pdf/mupdf.h"

namespace engine {

// Copies every page of `src` into `dst` before page index `at` (0-based; -1 appends), with its
// content, resources (inherited ones included) and annotations. Links between pages of `src`
// are pointed at the copies. Returns the number of pages copied.
int copy_all_pages(fz_context* ctx, pdf_document* dst, int at, pdf_document* src);

}  // namespace engine
