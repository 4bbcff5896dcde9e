/*
 * Turns a description of an annotation, given in displayed coordinates, into a MuPDF annotation on
 * a page. The kind is first mapped to a MuPDF type, and the geometry is worked out in plain C++
 * containers. The page's annotation list is then made usable, and one guarded block creates the
 * annotation, sets what its type needs, writes the shared entries and builds the appearance last.
 * A MuPDF failure inside that block drops the local reference before it travels on to the caller.
 */
#include "pdf/annotation_making.h"

#include <ctime>

namespace engine {

namespace {

// A note's icon as MuPDF draws it: 18 points square, centred in the annotation's /Rect.
constexpr float kNoteIcon = 18;
constexpr float kPopupWidth = 200, kPopupHeight = 100;

// PDF_ANNOT_UNKNOWN doubles as the answer for kinds that cannot be made, such as stamp or link.
// Line and arrow share a type, so the caller must look at the kind again to add the arrow's head.
enum pdf_annot_type mupdf_type(AnnotationKind kind)
{
    switch (kind) {
    case AnnotationKind::note: return PDF_ANNOT_TEXT;
    case AnnotationKind::highlight: return PDF_ANNOT_HIGHLIGHT;
    case AnnotationKind::underline: return PDF_ANNOT_UNDERLINE;
    case AnnotationKind::strikeout: return PDF_ANNOT_STRIKE_OUT;
    case AnnotationKind::squiggly: return PDF_ANNOT_SQUIGGLY;
    case AnnotationKind::ink: return PDF_ANNOT_INK;
    case AnnotationKind::line:
    case AnnotationKind::arrow: return PDF_ANNOT_LINE;
    case AnnotationKind::square: return PDF_ANNOT_SQUARE;
    case AnnotationKind::circle: return PDF_ANNOT_CIRCLE;
    case AnnotationKind::freetext: return PDF_ANNOT_FREE_TEXT;
    default: return PDF_ANNOT_UNKNOWN;
    }
}

}  // namespace

void prepare_annotation_list(fz_context* ctx, pdf_page* page)
{
    guarded(ctx, "No se pudo añadir la anotación", [&] {
        pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
        if (annots && !pdf_is_array(ctx, annots)) pdf_dict_put_array(ctx, page->obj, PDF_NAME(Annots), 0);
    });
}

void make_annotation(fz_context* ctx, pdf_page* page, const PageFrame& frame, const NewAnnotation& made,
                     const std::string& name)
{
    const enum pdf_annot_type type = mupdf_type(made.kind);
    // Refused before the page is touched, so an unsupported kind leaves its list as it was.
    if (type == PDF_ANNOT_UNKNOWN) {
        throw EngineError(ErrorCode::internal, "Este tipo de anotación no se puede crear.");
    }
    // These vectors are filled before the fz_try below because a MuPDF error leaves by longjmp,
    // which would skip the destructors of C++ objects created inside it.
    std::vector<fz_quad> quads;
    for (const fz_rect& line : made.quads) quads.push_back(fz_quad_from_rect(line));
    // MuPDF takes ink as one flat run of points plus a count per stroke: strokes of 3 and 2 points
    // give counts 3, 2 and five points.
    std::vector<int> counts;
    std::vector<fz_point> points;
    for (const auto& stroke : made.strokes) {
        counts.push_back(static_cast<int>(stroke.size()));
        points.insert(points.end(), stroke.begin(), stroke.end());
    }
    // A box from (100, 50) to (200, 150) has its centre at (150, 100), so the icon spans (141, 91)
    // to (159, 109) before moved_inside.
    const fz_point centre = fz_make_point((made.box.x0 + made.box.x1) / 2, (made.box.y0 + made.box.y1) / 2);
    const fz_rect icon = moved_inside(fz_make_rect(centre.x - kNoteIcon / 2, centre.y - kNoteIcon / 2,
                                                   centre.x + kNoteIcon / 2, centre.y + kNoteIcon / 2),
                                      frame.bounds());
    // Readers show a note's icon upright from the corner of its /Rect (see shown_box).
    const fz_rect icon_rect = fz_transform_rect(upright_rect(icon, frame), frame.page_ctm());
    // Starts 4 points right of the icon, level with its y0: an icon ending at x 159 puts the
    // window at x 163 to 363 before moved_inside.
    const fz_rect popup = moved_inside(
        fz_make_rect(icon.x1 + 4, icon.y0, icon.x1 + 4 + kPopupWidth, icon.y0 + kPopupHeight), frame.bounds());
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

    prepare_annotation_list(ctx, page);
    guarded(ctx, "No se pudo añadir la anotación", [&] {
        pdf_annot* annot = pdf_create_annot(ctx, page, type);
        // The inner try exists so that the annotation is dropped on failure too.
        fz_try(ctx)
        {
            // Borrowed from the annotation, so it is not dropped here.
            pdf_obj* obj = pdf_annot_obj(ctx, annot);
            if (type == PDF_ANNOT_FREE_TEXT) {
                // A free text's colour is its text's; /C would paint a background.
                pdf_set_annot_rect(ctx, annot, made.box);
                pdf_set_annot_default_appearance(ctx, annot, "Helv", made.style.font_size, 3, made.style.rgb);
            } else {
                pdf_set_annot_color(ctx, annot, 3, made.style.rgb);
            }
            if (type == PDF_ANNOT_TEXT) {
                // This setter expects page coordinates and undoes the page transform itself, which
                // is why icon_rect was put through page_ctm first.
                pdf_set_annot_rect(ctx, annot, icon_rect);
                pdf_set_annot_popup(ctx, annot, popup);
            }
            if (type == PDF_ANNOT_HIGHLIGHT || type == PDF_ANNOT_UNDERLINE || type == PDF_ANNOT_STRIKE_OUT ||
                type == PDF_ANNOT_SQUIGGLY) {
                pdf_set_annot_quad_points(ctx, annot, static_cast<int>(quads.size()), quads.data());
            }
            if (type == PDF_ANNOT_INK) {
                pdf_set_annot_border(ctx, annot, made.style.width);
                pdf_set_annot_ink_list(ctx, annot, static_cast<int>(counts.size()), counts.data(), points.data());
            }
            if (type == PDF_ANNOT_LINE) {
                pdf_set_annot_border(ctx, annot, made.style.width);
                pdf_set_annot_line(ctx, annot, made.start, made.end);
                // The kind decides here, since the type is the same for a plain line.
                if (made.kind == AnnotationKind::arrow) {
                    pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_OPEN_ARROW);
                }
            }
            if (type == PDF_ANNOT_SQUARE || type == PDF_ANNOT_CIRCLE) {
                pdf_set_annot_rect(ctx, annot, made.box);
                pdf_set_annot_border(ctx, annot, made.style.width);
                if (made.style.filled) pdf_set_annot_interior_color(ctx, annot, 3, made.style.fill);
            }
            if (made.style.opacity < 1) pdf_set_annot_opacity(ctx, annot, made.style.opacity);
            if (!made.contents.empty()) pdf_set_annot_contents(ctx, annot, made.contents.c_str());
            if (!made.author.empty()) pdf_set_annot_author(ctx, annot, made.author.c_str());
            // The dictionary takes over the new string, even if the call fails.
            pdf_dict_puts_drop(ctx, obj, "NM", pdf_new_text_string(ctx, name.c_str()));
            pdf_dict_put_date(ctx, obj, PDF_NAME(CreationDate), now);
            pdf_dict_put_date(ctx, obj, PDF_NAME(M), now);
            // The dictionary takes its own reference; the caller still owns reply_to.
            if (made.reply_to) pdf_dict_put(ctx, obj, PDF_NAME(IRT), made.reply_to);
            // Must follow the setters, since the appearance is generated from the values they
            // stored.
            pdf_update_annot(ctx, annot);
        }
        // Gives up only this function's reference; the page keeps its own to the annotation.
        fz_always(ctx) { pdf_drop_annot(ctx, annot); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

}  // namespace engine
