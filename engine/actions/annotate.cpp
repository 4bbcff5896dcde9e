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
#include "request/registry.h"

namespace engine {

namespace {

double fraction(const Payload& payload, const std::string& key)
{
    return std::clamp(payload.number(key), 0.0, 1.0);
}

float font_size(const Payload& payload, const std::string& key)
{
    double size = payload.number(key);
    if (size < 1 || size > 1000) throw EngineError("El tamaño de letra " + pdf_number(size) + " no es válido.");
    return static_cast<float>(size);
}

json saved(const Document& doc)
{
    doc.save_in_place();
    return json{{"size_bytes", file_size(doc.path())}};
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
        throw EngineError("No se pudo eliminar todo el texto del área tachada; el documento no se ha cambiado.");
    }
    // MuPDF 1.21's content filter can misplace text that follows removed text.
    if (!all_still_there(before, characters_outside(ctx, page.get(), {area}, /*whole_box=*/true))) {
        throw EngineError("No se pudo tachar el área sin alterar el resto de la página; el documento no se ha cambiado.");
    }
}

}  // namespace

ENGINE_ACTION(add_text)
{
    Document doc(ctx, payload.path(), payload.password());
    int page_number = payload.integer("page");
    const std::string text = trimmed(payload.text("text"));
    if (text.empty()) throw EngineError("No hay texto que insertar.");
    TextStyle style;
    style.size = font_size(payload, "font_size");
    style.underline = payload.flag("underline");
    parse_color(payload.text("color"), style.rgb);
    const std::string font_id = payload.optional_text("font_family").value_or("sans");
    const double x = fraction(payload, "x");
    const double y = fraction(payload, "y");

    OwnedPage page = doc.load_page(page_number);
    PageCanvas canvas(ctx, doc.pdf(), page.get());
    std::u32string line = utf8_to_u32(text);
    FontSet fonts(ctx, doc.pdf(), font_id, payload.flag("bold"), payload.flag("italic"), line);
    fz_point top_left = canvas.frame().displayed(x, y);
    fz_point origin = fz_make_point(top_left.x, top_left.y + baseline_offset(fonts.primary(), style.size));
    canvas.text_line(fonts, line, origin, style);
    canvas.commit();
    return saved(doc);
}

ENGINE_ACTION(add_box_annotation)
{
    Document doc(ctx, payload.path(), payload.password());
    int page_number = payload.integer("page");
    const std::string mode = payload.text("mode");
    if (mode != "highlight" && mode != "rect" && mode != "redact") {
        throw EngineError("Modo de marcado desconocido: " + mode + ".");
    }
    float rgb[3] = {0, 0, 0};
    if (payload.has("color")) parse_color(payload.text("color"), rgb);
    const double x0 = fraction(payload, "x0"), y0 = fraction(payload, "y0");
    const double x1 = fraction(payload, "x1"), y1 = fraction(payload, "y1");
    if (std::fabs(x1 - x0) < 1e-6 || std::fabs(y1 - y0) < 1e-6) {
        throw EngineError("El área marcada está vacía.");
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
    return saved(doc);
}

}  // namespace engine
