// add_image_stamp: the saved signature (a data-URL image) with an optional caption under it;
// insert_image_file: an image file placed on the page. Both keep the image's proportions inside
// their box, keep transparency, and move a box that reaches past the page edge back inside.
#include <algorithm>

#include "pdf/color.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/font_set.h"
#include "pdf/geometry.h"
#include "pdf/image_io.h"
#include "pdf/page_canvas.h"
#include "pdf/unicode_text.h"
#include "pdf/writing_font.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

constexpr float kCaptionSize = 8;
constexpr float kCaptionMinSize = 4;
constexpr float kCaptionGap = 2;  // between the image and the caption, points
constexpr const char* kCaptionColor = "#374151";

// The box of page fractions (x, y, width, height) in displayed coordinates, moved inside the page.
fz_rect box_on_page(const PageFrame& frame, double x, double y, double w, double h)
{
    if (!(w > 0) || !(h > 0)) {
        throw EngineError(ErrorCode::invalid_argument, "El tamaño de la imagen en la página no es válido.");
    }
    fz_rect box = frame.displayed_box(x, y, x + w, y + h);
    return moved_inside(box, frame.bounds());
}

// Draws the caption centred under `area`'s image part, shrinking the letters to fit its width.
void draw_caption(fz_context* ctx, const Document& doc, PageCanvas& canvas, const std::u32string& caption,
                  fz_rect image_box, fz_rect stamp_box)
{
    FontSet fonts(ctx, doc.pdf(), "sans", false, false, caption);
    TextStyle style;
    parse_color(kCaptionColor, style.rgb);
    const float available = stamp_box.x1 - stamp_box.x0;
    style.size = kCaptionSize;
    const float natural = fonts.width(caption, 1);
    if (natural * style.size > available && natural > 0) {
        style.size = std::max(kCaptionMinSize, available / natural);
    }
    const float width = fonts.width(caption, style.size);
    const float centre = (image_box.x0 + image_box.x1) / 2;
    float x0 = std::clamp(centre - width / 2, stamp_box.x0, std::max(stamp_box.x0, stamp_box.x1 - width));
    fz_point origin = fz_make_point(x0, image_box.y1 + kCaptionGap + baseline_offset(fonts.primary(), style.size));
    canvas.text_line(fonts, caption, origin, style);
}

}  // namespace

AddImageStampResult add_image_stamp(Context& ctx, const AddImageStampRequest& request)
{
    Document doc = open_document(ctx, request);
    OwnedImage image = load_image_data_url(ctx, request.image_base64);
    std::u32string caption;
    for (char32_t c : utf8_to_u32(request.caption)) {
        if (c >= 0x20) caption.push_back(c);
    }
    while (!caption.empty() && caption.back() == U' ') caption.pop_back();

    OwnedPage page = doc.load_page(request.page);
    PageCanvas canvas(ctx, doc.pdf(), page.get());
    fz_rect box = box_on_page(canvas.frame(), request.x, request.y, request.width, request.height);
    fz_rect image_area = box;
    if (!caption.empty()) {
        // The caption's line is taken from the bottom of the stamp's box.
        const float line = kCaptionSize * 1.25f + kCaptionGap;
        image_area.y1 = std::max(box.y0 + (box.y1 - box.y0) / 3, box.y1 - line);
    }
    fz_rect drawn = canvas.fitted_image(image.get(), image_area, /*align_top=*/true);
    if (!caption.empty()) draw_caption(ctx, doc, canvas, caption, drawn, box);
    canvas.commit();
    return {doc.save_in_place()};
}

InsertImageFileResult insert_image_file(Context& ctx, const InsertImageFileRequest& request)
{
    Document doc = open_document(ctx, request);
    OwnedImage image = load_image_file(ctx, request.image_path);
    OwnedPage page = doc.load_page(request.page);
    PageCanvas canvas(ctx, doc.pdf(), page.get());
    canvas.fitted_image(image.get(), box_on_page(canvas.frame(), request.x, request.y, request.width, request.height));
    canvas.commit();
    return {doc.save_in_place()};
}

}  // namespace engine
