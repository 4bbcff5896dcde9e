#include "pdf/annotation_editing.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace engine {

namespace {

// The keys whose arrays hold the points an annotation's shape is drawn from, in pairs of user
// space coordinates; /InkList holds one such array per stroke.
pdf_obj* const kPointKeys[] = {PDF_NAME(QuadPoints), PDF_NAME(L), PDF_NAME(Vertices)};

// Plain C helpers: they run inside MuPDF's error handling.
fz_rect include_pairs(fz_context* ctx, pdf_obj* array, fz_rect bounds, bool* found)
{
    for (int i = 0, n = pdf_array_len(ctx, array); i + 1 < n; i += 2) {
        const fz_point p = fz_make_point(pdf_array_get_real(ctx, array, i), pdf_array_get_real(ctx, array, i + 1));
        bounds = *found ? fz_include_point_in_rect(bounds, p) : fz_make_rect(p.x, p.y, p.x, p.y);
        *found = true;
    }
    return bounds;
}

void transform_pairs(fz_context* ctx, pdf_obj* array, fz_matrix m)
{
    for (int i = 0, n = pdf_array_len(ctx, array); i + 1 < n; i += 2) {
        const fz_point p =
            fz_transform_point_xy(pdf_array_get_real(ctx, array, i), pdf_array_get_real(ctx, array, i + 1), m);
        pdf_array_put_drop(ctx, array, i, pdf_new_real(ctx, p.x));
        pdf_array_put_drop(ctx, array, i + 1, pdf_new_real(ctx, p.y));
    }
}

// The bounds of the annotation's points in user space; *found is false when it has none.
fz_rect shape_bounds(fz_context* ctx, pdf_obj* dict, bool* found)
{
    fz_rect bounds = fz_empty_rect;
    *found = false;
    for (pdf_obj* key : kPointKeys) bounds = include_pairs(ctx, pdf_dict_get(ctx, dict, key), bounds, found);
    pdf_obj* ink = pdf_dict_get(ctx, dict, PDF_NAME(InkList));
    for (int i = 0, n = pdf_array_len(ctx, ink); i < n; ++i)
        bounds = include_pairs(ctx, pdf_array_get(ctx, ink, i), bounds, found);
    return bounds;
}

void transform_shape(fz_context* ctx, pdf_obj* dict, fz_matrix m)
{
    for (pdf_obj* key : kPointKeys) transform_pairs(ctx, pdf_dict_get(ctx, dict, key), m);
    pdf_obj* ink = pdf_dict_get(ctx, dict, PDF_NAME(InkList));
    for (int i = 0, n = pdf_array_len(ctx, ink); i < n; ++i) transform_pairs(ctx, pdf_array_get(ctx, ink, i), m);
}

// The map of `from` onto `to` (displayed coordinates); a side of no length is moved, not scaled.
fz_matrix fitting(fz_rect from, fz_rect to)
{
    const float fw = from.x1 - from.x0, fh = from.y1 - from.y0;
    const float sx = fw > 0.01f ? (to.x1 - to.x0) / fw : 1;
    const float sy = fh > 0.01f ? (to.y1 - to.y0) / fh : 1;
    const float tx = fw > 0.01f ? to.x0 - from.x0 * sx : (to.x0 + to.x1) / 2 - (from.x0 + from.x1) / 2;
    const float ty = fh > 0.01f ? to.y0 - from.y0 * sy : (to.y0 + to.y1) / 2 - (from.y0 + from.y1) / 2;
    return fz_make_matrix(sx, 0, 0, sy, tx, ty);
}

// The annotation's shape placed in `box`: the margin /Rect keeps around the points (half the line
// width, an arrowhead) stays as it was, so the drawn annotation fills the box as it filled its
// old one.
fz_rect points_box(fz_rect rect, fz_rect points, fz_rect box)
{
    const fz_rect inner =
        fz_make_rect(box.x0 + std::max(0.0f, points.x0 - rect.x0), box.y0 + std::max(0.0f, points.y0 - rect.y0),
                     box.x1 - std::max(0.0f, rect.x1 - points.x1), box.y1 - std::max(0.0f, rect.y1 - points.y1));
    return inner.x1 >= inner.x0 && inner.y1 >= inner.y0 ? inner : box;
}

// The annotation as MuPDF knows it on the page; links and pop-up windows are not among them,
// nor is an annotation without an object of its own once MuPDF moved its page (see
// AnnotationIndex::dictionary).
pdf_annot* loaded_annotation(fz_context* ctx, pdf_page* page, int number)
{
    for (pdf_annot* annot = pdf_first_annot(ctx, page); annot; annot = pdf_next_annot(ctx, annot)) {
        if (number > 0 && pdf_to_num(ctx, pdf_annot_obj(ctx, annot)) == number) return annot;
    }
    return nullptr;
}

// Whether MuPDF draws a new appearance for the annotation: the kinds it has a drawing for, and a
// stamp only when it is one of the standard ones or has no picture of its own (MuPDF keeps a
// stamp's own picture, only fitting it into the new box).
bool redrawn_by_mupdf(fz_context* ctx, pdf_annot* annot)
{
    if (!annot) return false;
    switch (pdf_annot_type(ctx, annot)) {
    case PDF_ANNOT_TEXT:
    case PDF_ANNOT_FILE_ATTACHMENT:
    case PDF_ANNOT_SOUND:
    case PDF_ANNOT_FREE_TEXT:
    case PDF_ANNOT_LINE:
    case PDF_ANNOT_SQUARE:
    case PDF_ANNOT_CIRCLE:
    case PDF_ANNOT_POLYGON:
    case PDF_ANNOT_POLY_LINE:
    case PDF_ANNOT_HIGHLIGHT:
    case PDF_ANNOT_UNDERLINE:
    case PDF_ANNOT_SQUIGGLY:
    case PDF_ANNOT_STRIKE_OUT:
    case PDF_ANNOT_CARET:
    case PDF_ANNOT_INK: return true;
    case PDF_ANNOT_STAMP:
        return pdf_annot_is_standard_stamp(ctx, annot) ||
               !pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_annot_obj(ctx, annot), "AP/N"));
    default: return false;
    }
}

}  // namespace

void change_annotation(fz_context* ctx, pdf_page* page, const PageFrame& frame, const AnnotationIndex& index,
                       const AnnotationEntry& entry, const AnnotationChange& change, const std::string& name)
{
    pdf_obj* dict = index.dictionary(entry);
    pdf_annot* annot = nullptr;
    bool redrawn = false;
    guarded(ctx, "No se pudo leer la anotación", [&] {
        annot = loaded_annotation(ctx, page, entry.number);
        redrawn = redrawn_by_mupdf(ctx, annot);
    });
    if ((change.recolored || change.opacity) && !redrawn) {
        throw EngineError(ErrorCode::unsupported,
                          "El aspecto de esta anotación viene dibujado en el documento y no se puede cambiar de color "
                          "ni de opacidad; el documento no se ha modificado.");
    }
    const bool freetext = entry.kind == AnnotationKind::freetext;
    const bool shows_change = change.box || change.recolored || change.opacity || (change.contents && freetext);
    const fz_matrix ctm = frame.page_ctm(), inverse = frame.inverse_ctm();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const char* contents = change.contents ? change.contents->c_str() : nullptr;
    const char* new_name = entry.named_by_nm ? nullptr : name.c_str();

    guarded(ctx, "No se pudo cambiar la anotación", [&] {
        if (change.box) {
            const fz_rect box = *change.box;
            bool has_points = false;
            const fz_rect points = fz_transform_rect(shape_bounds(ctx, dict, &has_points), ctm);
            fz_rect rect = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
            // Without a /Rect of its own, the annotation is where its points are.
            rect = fz_is_valid_rect(rect) ? shown_box(rect, frame, entry.upright) : has_points ? points : box;
            if (has_points) {
                const fz_matrix placed = fitting(points, points_box(rect, points, box));
                transform_shape(ctx, dict, fz_concat(fz_concat(ctm, placed), inverse));
            }
            // A free text's callout line follows its box.
            transform_pairs(ctx, pdf_dict_gets(ctx, dict, "CL"),
                            fz_concat(fz_concat(ctm, fitting(rect, box)), inverse));
            pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect),
                              entry.upright ? upright_rect(box, frame) : fz_transform_rect(box, inverse));
            // The pop-up window keeps its place beside the annotation.
            pdf_obj* popup = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
            if (pdf_is_dict(ctx, popup)) {
                const fz_matrix moved =
                    fz_concat(fz_concat(ctm, fz_translate(box.x0 - rect.x0, box.y0 - rect.y0)), inverse);
                pdf_dict_put_rect(ctx, popup, PDF_NAME(Rect),
                                  fz_transform_rect(pdf_dict_get_rect(ctx, popup, PDF_NAME(Rect)), moved));
            }
        }
        if (change.recolored && freetext) {
            // A free text's colour is its text's, written in its default appearance.
            const char* font = "Helv";
            float size = 12;
            int components = 0;
            float old[4];
            const char* da = pdf_dict_get_text_string(ctx, dict, PDF_NAME(DA));
            if (*da) pdf_parse_default_appearance(ctx, da, &font, &size, &components, old);
            char written[128];
            pdf_print_default_appearance(ctx, written, sizeof written, font, size, 3, change.rgb);
            pdf_dict_put_string(ctx, dict, PDF_NAME(DA), written, std::strlen(written));
        } else if (change.recolored) {
            pdf_obj* color = pdf_dict_put_array(ctx, dict, PDF_NAME(C), 3);
            for (float component : change.rgb) pdf_array_push_real(ctx, color, component);
        }
        if (change.opacity) {
            if (*change.opacity < 1)
                pdf_dict_put_real(ctx, dict, PDF_NAME(CA), *change.opacity);
            else
                pdf_dict_del(ctx, dict, PDF_NAME(CA));
        }
        if (contents) {
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(Contents), contents);
            pdf_dict_del(ctx, dict, PDF_NAME(RC));  // rich text would still show the old text
        }
        if (new_name) pdf_dict_puts_drop(ctx, dict, "NM", pdf_new_text_string(ctx, new_name));
        pdf_dict_put_date(ctx, dict, PDF_NAME(M), now);
        if (shows_change && redrawn) {
            pdf_dirty_annot(ctx, annot);
            pdf_update_annot(ctx, annot);
        }
    });
}

void remove_annotation(const Document& doc, const AnnotationIndex& index, const AnnotationEntry& entry)
{
    fz_context* ctx = doc.ctx();
    std::vector<int> numbers;                 // the doomed objects
    std::vector<std::pair<int, int>> places;  // the doomed dictionaries written in a page's list
    std::vector<int> pages;
    for (const AnnotationEntry* gone : index.with_popups_and_replies(entry)) {
        if (gone->own_object())
            numbers.push_back(gone->number);
        else
            places.emplace_back(gone->page, gone->place);
        if (std::find(pages.begin(), pages.end(), gone->page) == pages.end()) pages.push_back(gone->page);
    }
    for (int page : pages) {
        // Loaded and let go at once: the save then checks the page, and no loaded page keeps a
        // list of annotations that no longer holds.
        doc.load_page(page);
        guarded(ctx, "No se pudo borrar la anotación", [&] {
            pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.pdf(), page - 1), PDF_NAME(Annots));
            // From the end, so that the places still to look at stay where they were.
            for (int i = pdf_array_len(ctx, annots) - 1; i >= 0; --i) {
                pdf_obj* item = pdf_array_get(ctx, annots, i);
                const bool doomed =
                    pdf_is_indirect(ctx, item)
                        ? std::find(numbers.begin(), numbers.end(), pdf_to_num(ctx, item)) != numbers.end()
                        : std::find(places.begin(), places.end(), std::make_pair(page, i)) != places.end();
                if (doomed) pdf_array_delete(ctx, annots, i);
            }
        });
    }
}

pdf_obj* own_object(const Document& doc, const AnnotationEntry& entry)
{
    fz_context* ctx = doc.ctx();
    pdf_obj* reference = nullptr;
    guarded(ctx, "No se pudo responder a la anotación", [&] {
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.pdf(), entry.page - 1), PDF_NAME(Annots));
        pdf_obj* item = pdf_array_get(ctx, annots, entry.place);
        if (pdf_is_indirect(ctx, item)) {
            reference = item;
            return;
        }
        reference = pdf_add_object(ctx, doc.pdf(), item);
        pdf_array_put(ctx, annots, entry.place, reference);
        pdf_drop_obj(ctx, reference);  // the page's list holds it
    });
    return reference;
}

}  // namespace engine
