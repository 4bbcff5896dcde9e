// add_text: one line of new text; add_box_annotation: highlight, rectangle and redaction.
#include <algorithm>
#include <cmath>

#include "pdf/color.h"
#include "pdf/content_rewrite.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/font_set.h"
#include "pdf/page_canvas.h"
#include "pdf/text_readback.h"
#include "pdf/unicode_text.h"
#include "pdf/writing_font.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

double fraction(double value) { return std::clamp(value, 0.0, 1.0); }

float font_size(double size)
{
    if (size < 1 || size > 1000) {
        throw EngineError(ErrorCode::invalid_argument, "El tamaño de letra " + pdf_number(size) + " no es válido.");
    }
    return static_cast<float>(size);
}

// Text whose centre lies inside `area` (displayed coordinates), read back from the page.
std::string text_inside(fz_context* ctx, pdf_page* page, fz_rect area)
{
    std::string found;
    for_each_text_char(ctx, page, FZ_STEXT_PRESERVE_SPANS, "No se pudo comprobar el área tachada",
                       [&](const fz_stext_char& ch, fz_rect box) {
                           fz_point centre = fz_make_point((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
                           if (centre.x > area.x0 && centre.x < area.x1 && centre.y > area.y0 && centre.y < area.y1) {
                               found += static_cast<char>(ch.c < 128 ? ch.c : '?');
                           }
                       });
    return found;
}

void add_marking(fz_context* ctx, pdf_page* page, enum pdf_annot_type type, fz_rect area, const float rgb[3])
{
    guarded(ctx, "No se pudo añadir la anotación", [&] {
        pdf_annot* annot = pdf_create_annot(ctx, page, type);
        fz_try(ctx)
        {
            pdf_set_annot_color(ctx, annot, 3, rgb);
            if (type == PDF_ANNOT_HIGHLIGHT) {
                fz_quad quad = fz_quad_from_rect(area);
                pdf_set_annot_quad_points(ctx, annot, 1, &quad);
            } else {
                pdf_set_annot_rect(ctx, annot, area);
                if (type == PDF_ANNOT_SQUARE) pdf_set_annot_border(ctx, annot, 2);
            }
            pdf_update_annot(ctx, annot);
        }
        fz_always(ctx) { pdf_drop_annot(ctx, annot); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

void redact(fz_context* ctx, const Document& doc, int page_number, fz_rect area)
{
    std::vector<PlacedChar> before;
    {
        OwnedPage page = doc.load_page(page_number);
        require_readable_content(ctx, page.get());
        before = characters_outside(ctx, page.get(), {area}, /*whole_box=*/true);
        make_text_positions_absolute(ctx, doc.pdf(), page.get());
        const float black[3] = {0, 0, 0};
        add_marking(ctx, page.get(), PDF_ANNOT_REDACT, area, black);
        guarded(ctx, "No se pudo aplicar el tachado", [&] {
            pdf_redact_options options{};
            options.black_boxes = 0;
            options.image_method = PDF_REDACT_IMAGE_PIXELS;
            pdf_redact_page(ctx, doc.pdf(), page.get(), &options);
        });
    }
    // Read the page again from the changed document: nothing may be left under the area.
    OwnedPage page = doc.load_page(page_number);
    if (!text_inside(ctx, page.get(), area).empty()) {
        throw EngineError(ErrorCode::unsupported,
                          "No se pudo eliminar todo el texto del área tachada; el documento no se ha cambiado.");
    }
    // MuPDF 1.21's content filter can misplace text that follows removed text.
    if (!all_still_there(before, characters_outside(ctx, page.get(), {area}, /*whole_box=*/true))) {
        throw EngineError(
            ErrorCode::unsupported,
            "No se pudo tachar el área sin alterar el resto de la página; el documento no se ha cambiado.");
    }
}

}  // namespace

AddTextResult add_text(Context& ctx, const AddTextRequest& request)
{
    Document doc(ctx, request.path, request.password, request.display_name);
    const std::string text = trimmed(request.text);
    if (text.empty()) throw EngineError(ErrorCode::invalid_argument, "No hay texto que insertar.");
    TextStyle style;
    style.size = font_size(request.font_size);
    style.underline = request.underline;
    parse_color(request.color, style.rgb);
    const double x = fraction(request.x);
    const double y = fraction(request.y);

    OwnedPage page = doc.load_page(request.page);
    PageCanvas canvas(ctx, doc.pdf(), page.get());
    std::u32string line = utf8_to_u32(text);
    FontSet fonts(ctx, doc.pdf(), request.font_family, request.bold, request.italic, line);
    fz_point top_left = canvas.frame().displayed(x, y);
    fz_point origin = fz_make_point(top_left.x, top_left.y + baseline_offset(fonts.primary(), style.size));
    canvas.text_line(fonts, line, origin, style);
    canvas.commit();
    return {doc.save_in_place()};
}

AddBoxAnnotationResult add_box_annotation(Context& ctx, const AddBoxAnnotationRequest& request)
{
    Document doc(ctx, request.path, request.password, request.display_name);
    const int page_number = request.page;
    const std::string& mode = request.mode;
    if (mode != "highlight" && mode != "rect" && mode != "redact") {
        throw EngineError(ErrorCode::invalid_argument, "Modo de marcado desconocido: " + mode + ".");
    }
    float rgb[3] = {0, 0, 0};
    if (request.color) parse_color(*request.color, rgb);
    const double x0 = fraction(request.x0), y0 = fraction(request.y0);
    const double x1 = fraction(request.x1), y1 = fraction(request.y1);
    if (std::fabs(x1 - x0) < 1e-6 || std::fabs(y1 - y0) < 1e-6) {
        throw EngineError(ErrorCode::invalid_argument, "El área marcada está vacía.");
    }

    fz_rect area;
    {
        OwnedPage page = doc.load_page(page_number);
        area = PageFrame(ctx, page.get()).displayed_box(x0, y0, x1, y1);
        if (mode != "redact") {
            add_marking(ctx, page.get(), mode == "highlight" ? PDF_ANNOT_HIGHLIGHT : PDF_ANNOT_SQUARE, area, rgb);
        }
    }
    if (mode == "redact") redact(ctx, doc, page_number, area);
    return {doc.save_in_place()};
}

}  // namespace engine
