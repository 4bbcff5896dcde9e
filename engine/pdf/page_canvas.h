#pragma once
// Drawing new content onto a page: a PageCanvas collects operators in displayed coordinates and
// appends them to the page's content stream, upright whatever the page's rotation.
#include <string>

#include "pdf/font_set.h"
#include "pdf/geometry.h"
#include "pdf/mupdf.h"

namespace engine {

struct TextStyle {
    float size = 12;
    float rgb[3] = {0, 0, 0};
    bool underline = false;
    float stretch = 1;  // horizontal scaling of the letters (1 = as drawn by the font)
};

// Collects operators in displayed coordinates (origin at the page's top-left as shown, y down,
// points) and appends them to the page: upright as displayed whatever the page's rotation.
class PageCanvas {
public:
    PageCanvas(fz_context* ctx, pdf_document* doc, pdf_page* page);
    const PageFrame& frame() const { return frame_; }

    // Resource names for the page's resource dictionary (made unique on the page).
    std::string font_name(pdf_obj* font);
    std::string image_name(pdf_obj* image);
    std::string opacity_name(float opacity);

    // One line of text whose baseline starts at `origin`, turned `angle` degrees
    // counter-clockwise as displayed; `opacity` below 1 draws it translucent.
    void text_line(const FontSet& fonts, const std::u32string& text, fz_point origin, const TextStyle& style,
                   float angle = 0, float opacity = 1);
    // An image filling `box` (displayed coordinates); `orientation` first turns the image's unit
    // square as its own orientation asks (identity for most images).
    void image(pdf_obj* image, fz_rect box, fz_matrix orientation = fz_identity);
    // Adds `image` to the document and draws it as large as fits in `box` with its own
    // proportions (and orientation), centred horizontally; vertically at the top when
    // `align_top`, else centred. Returns the rectangle it covers.
    fz_rect fitted_image(fz_image* image, fz_rect box, bool align_top = false);
    // Raw operators in displayed coordinates.
    void append(const std::string& operators) { ops_ += operators; }

    // Writes the collected operators into the page's content (after the existing content,
    // whose graphics state is isolated with q/Q). Nothing is written when there is nothing.
    void commit();

private:
    std::string resource_name(pdf_obj* category, const char* prefix, pdf_obj* value);
    pdf_obj* own_resources();
    fz_context* ctx_;
    pdf_document* doc_;
    pdf_page* page_;
    PageFrame frame_;
    std::string ops_;
};

// Formats a number for a content stream.
std::string pdf_number(double value);

}  // namespace engine
