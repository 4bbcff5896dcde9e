// add_page_numbers: a number at the bottom centre of every page; add_watermark: a translucent
// line of text diagonally across every page. Both are upright as each page is displayed and use
// one small embedded subset font shared by all pages.
#include <algorithm>
#include <cmath>

#include "pdf/color.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/font_set.h"
#include "pdf/page_canvas.h"
#include "pdf/unicode_text.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

constexpr float kNumberSize = 11;
constexpr float kNumberBottomMargin = 22;  // from the page's lower edge to the baseline, points
constexpr const char* kNumberColor = "#333333";

}  // namespace

AddPageNumbersResult add_page_numbers(Context& ctx, const AddPageNumbersRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string& position = request.position;
    if (position != "bottom-center") {
        throw EngineError(ErrorCode::invalid_argument, "Posición de numeración no admitida: " + position + ".");
    }
    const int count = doc.page_count();
    if (count < 1) throw EngineError(ErrorCode::damaged, "El documento no tiene páginas.");

    // Only the digits are needed; a damaged file may claim a huge page count.
    FontSet fonts(ctx, doc.pdf(), "sans", false, false, U"0123456789");
    TextStyle style;
    style.size = kNumberSize;
    parse_color(kNumberColor, style.rgb);

    for (int i = 1; i <= count; ++i) {
        OwnedPage page = doc.load_page(i);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        const fz_rect b = canvas.frame().bounds();
        const std::u32string text = utf8_to_u32(std::to_string(i));
        float width = fonts.width(text, style.size);
        float margin = std::min(kNumberBottomMargin, (b.y1 - b.y0) / 4);
        fz_point origin = fz_make_point((b.x0 + b.x1 - width) / 2, b.y1 - margin);
        canvas.text_line(fonts, text, origin, style);
        canvas.commit();
    }
    return {doc.save_in_place()};
}

AddWatermarkResult add_watermark(Context& ctx, const AddWatermarkRequest& request)
{
    Document doc = open_document(ctx, request);
    std::u32string text;
    for (char32_t c : utf8_to_u32(request.text)) text.push_back(c < 0x20 ? U' ' : c);
    while (!text.empty() && text.back() == U' ') text.pop_back();
    while (!text.empty() && text.front() == U' ') text.erase(text.begin());
    if (text.empty()) throw EngineError(ErrorCode::invalid_argument, "El texto de la marca de agua está vacío.");
    TextStyle style;
    parse_color(request.color, style.rgb);
    const float opacity = static_cast<float>(std::clamp(request.opacity, 0.0, 1.0));
    const int count = doc.page_count();
    if (count < 1) throw EngineError(ErrorCode::damaged, "El documento no tiene páginas.");

    FontSet fonts(ctx, doc.pdf(), "sans", true, false, text);
    const float width_per_point = std::max(fonts.width(text, 1), 0.01f);
    for (int i = 1; i <= count; ++i) {
        OwnedPage page = doc.load_page(i);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        const fz_rect b = canvas.frame().bounds();
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w <= 0 || h <= 0) continue;
        const float diagonal = std::hypot(w, h);
        // Three quarters of the diagonal, but never taller than a quarter of the short side.
        style.size = std::min(0.75f * diagonal / width_per_point, std::min(w, h) / 4);
        const float angle = static_cast<float>(std::atan2(h, w) * 180.0 / M_PI);
        const double radians = angle * M_PI / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        // Centre the line on the page: half its width back along the text, and the baseline
        // a third of the size below the centre line (perpendicular to the text).
        const double u = -fonts.width(text, style.size) / 2, v = style.size * 0.35;
        fz_point origin = fz_make_point(static_cast<float>((b.x0 + b.x1) / 2 + u * c + v * s),
                                        static_cast<float>((b.y0 + b.y1) / 2 - u * s + v * c));
        canvas.text_line(fonts, text, origin, style, angle, opacity);
        canvas.commit();
    }
    return {doc.save_in_place()};
}

}  // namespace engine
