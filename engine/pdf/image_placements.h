#pragma once
// Where a page draws its images: a small content-stream processor that follows q/Q/cm and Do,
// descending into form XObjects, and reports each placement of an image XObject separately
// (the same image drawn twice gives two placements).
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

struct ImagePlacement {
    int index = 0;       // order of the placement on the page, from 0
    int xref = 0;        // object number of the image XObject
    int form_xref = 0;   // object number of the form XObject that draws it; 0 for the page's own content
    std::string name;    // resource name the Do operator used
    fz_matrix matrix{};  // maps the image's unit square to PDF user space
    fz_rect user_box{};  // bounding box of the placement in PDF user space
};

// Placements on the page in drawing order. Inline images (BI … EI) have no object and are not
// listed. Throws EngineError when the page's content cannot be read.
std::vector<ImagePlacement> list_image_placements(fz_context* ctx, pdf_page* page);

// True when the page's content streams are encoded with an image compression (JBIG2, CCITT,
// DCT, JPX). No real content stream is: such a page is a decompression bomb in disguise, and
// interpreting it can run for minutes, so callers skip it.
bool content_has_image_filters(fz_context* ctx, pdf_page* page);

// The same test on a page object's /Contents (a stream or an array of streams), without loading
// the page.
bool contents_have_image_filters(fz_context* ctx, pdf_obj* contents);

// The placement of image `xref` whose user-space box is nearest to `user_box`; nullptr when the
// page draws no image of that number.
const ImagePlacement* find_image_placement(const std::vector<ImagePlacement>& placements, int xref, fz_rect user_box);

}  // namespace engine
