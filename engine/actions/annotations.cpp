// Comments on the pages: listing the annotations (annotations), making them as the interface
// draws them (add_annotation), changing (update_annotation) and removing them
// (delete_annotation). Links and form fields are listed too, but they belong to the document's
// structure and are neither changed nor removed here.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf/annotation_editing.h"
#include "pdf/annotation_index.h"
#include "pdf/annotation_making.h"
#include "pdf/color.h"
#include "pdf/document.h"
#include "pdf/page_canvas.h"
#include "pdf/unicode_text.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// Far more than a hand draws: a bound on what one drawing may cost to store and redraw.
constexpr std::size_t kMaxInkPoints = 100000;

// A drag that leaves the page ends at its edge.
double fraction(double value) { return std::clamp(value, 0.0, 1.0); }

// For a value of the wrong shape, such as a point with three numbers. It reports invalid_request,
// while well-formed but unusable values get invalid_argument.
[[noreturn]] void malformed(const std::string& key)
{
    throw EngineError(ErrorCode::invalid_request, "El dato «" + key + "» de la solicitud al motor PDF no es válido.");
}

// Looks the name up by exact, case-sensitive match. Links and form fields are absent from the
// table, so asking for one ends in the error below.
AnnotationKind creatable_kind(const std::string& name)
{
    static const std::pair<const char*, AnnotationKind> kKinds[] = {
        {"note", AnnotationKind::note},           {"highlight", AnnotationKind::highlight},
        {"underline", AnnotationKind::underline}, {"strikeout", AnnotationKind::strikeout},
        {"squiggly", AnnotationKind::squiggly},   {"ink", AnnotationKind::ink},
        {"line", AnnotationKind::line},           {"arrow", AnnotationKind::arrow},
        {"square", AnnotationKind::square},       {"circle", AnnotationKind::circle},
        {"freetext", AnnotationKind::freetext},
    };
    for (const auto& [known, kind] : kKinds) {
        if (name == known) return kind;
    }
    throw EngineError(ErrorCode::invalid_argument, "Tipo de anotación desconocido: " + name + ".");
}

// These four kinds take their place from quads, one box for each marked line; place branches on
// this.
bool marks_text(AnnotationKind kind)
{
    return kind == AnnotationKind::highlight || kind == AnnotationKind::underline ||
           kind == AnnotationKind::strikeout || kind == AnnotationKind::squiggly;
}

float checked_opacity(double opacity)
{
    // Both ends are valid: 0 and 1 pass, 1.01 throws.
    if (opacity < 0 || opacity > 1) {
        throw EngineError(ErrorCode::invalid_argument,
                          "La opacidad " + pdf_number(opacity) + " no es válida: debe estar entre 0 y 1.");
    }
    return static_cast<float>(opacity);
}

float checked_width(double width)
{
    // Zero is refused but 100 is accepted.
    if (width <= 0 || width > 100) {
        throw EngineError(ErrorCode::invalid_argument, "El grosor de línea " + pdf_number(width) + " no es válido.");
    }
    return static_cast<float>(width);
}

float checked_font_size(double size)
{
    if (size < 1 || size > 1000) {
        throw EngineError(ErrorCode::invalid_argument, "El tamaño de letra " + pdf_number(size) + " no es válido.");
    }
    return static_cast<float>(size);
}

fz_point point_of(const PageFrame& frame, const std::vector<double>& point, const char* key)
{
    // The size is checked before the elements are read, and key names the request field in the
    // error.
    if (point.size() != 2) malformed(key);
    return frame.displayed(fraction(point[0]), fraction(point[1]));
}

fz_rect nonempty(fz_rect box, const char* what)
{
    // Either side being too short is enough to refuse the box. Callers pass boxes already clamped
    // to the page, so one dragged wholly past an edge has collapsed by now and fails here.
    if (box.x1 - box.x0 < 0.01f || box.y1 - box.y0 < 0.01f) {
        throw EngineError(ErrorCode::invalid_argument, std::string(what) + " está vacía.");
    }
    return box;
}

// The box x0..y1 of a request: all four keys or none.
template <typename Request>
std::optional<fz_rect> requested_box(const PageFrame& frame, const Request& request)
{
    // The order of this table decides which key is reported: with only x0 and y1 given, the error
    // names y0.
    const std::pair<const char*, const std::optional<double>*> keys[] = {
        {"x0", &request.x0}, {"y0", &request.y0}, {"x1", &request.x1}, {"y1", &request.y1}};
    int given = 0;
    for (const auto& [key, value] : keys) given += value->has_value();
    // No key at all is a valid answer, left for the caller to judge; a partial box never is.
    if (given == 0) return std::nullopt;
    for (const auto& [key, value] : keys) {
        if (!value->has_value()) throw_missing_key(key);
    }
    return frame.displayed_box(fraction(*request.x0), fraction(*request.y0), fraction(*request.x1),
                               fraction(*request.y1));
}

// Called before any change, removal or reply, so links and form fields are turned away before the
// document is touched.
void require_editable(const AnnotationEntry& entry)
{
    if (entry.kind == AnnotationKind::link) {
        throw EngineError(ErrorCode::invalid_argument,
                          "Los enlaces son parte del documento y no se pueden cambiar ni borrar como anotaciones.");
    }
    if (entry.kind == AnnotationKind::widget) {
        throw EngineError(ErrorCode::invalid_argument,
                          "Los campos de formulario no se pueden cambiar ni borrar como anotaciones; usa las "
                          "herramientas de formulario.");
    }
}

// The geometry of a new annotation of `made.kind` from the request, in displayed coordinates;
// false for a reply that has no place of its own.
bool place(const PageFrame& frame, const AddAnnotationRequest& request, NewAnnotation& made)
{
    const AnnotationKind kind = made.kind;
    if (marks_text(kind)) {
        if (!request.quads) throw_missing_key("quads");
        if (request.quads->empty())
            throw EngineError(ErrorCode::invalid_argument, "No hay texto seleccionado que marcar.");
        for (const std::vector<double>& quad : *request.quads) {
            // A quad is a plain box x0, y0, x1, y1, not four corner points.
            if (quad.size() != 4) malformed("quads");
            made.quads.push_back(nonempty(
                frame.displayed_box(fraction(quad[0]), fraction(quad[1]), fraction(quad[2]), fraction(quad[3])),
                "Una de las líneas marcadas"));
        }
    } else if (kind == AnnotationKind::ink) {
        if (!request.strokes) throw_missing_key("strokes");
        std::size_t total = 0;
        for (const auto& stroke : *request.strokes) {
            if (stroke.empty()) throw EngineError(ErrorCode::invalid_argument, "Uno de los trazos no tiene puntos.");
            total += stroke.size();
            // The total runs over all strokes and is tested before a stroke's points are
            // converted. Two strokes of 60000 points fail on the second, while exactly 100000
            // points pass.
            if (total > kMaxInkPoints)
                throw EngineError(ErrorCode::invalid_argument, "El dibujo tiene demasiados puntos.");
            std::vector<fz_point> points;
            for (const auto& point : stroke) points.push_back(point_of(frame, point, "strokes"));
            made.strokes.push_back(std::move(points));
        }
        // Catches an empty list of strokes, which the loop above passes over without complaint.
        if (made.strokes.empty()) throw EngineError(ErrorCode::invalid_argument, "El dibujo no tiene trazos.");
    } else if (kind == AnnotationKind::line || kind == AnnotationKind::arrow) {
        if (!request.start) throw_missing_key("start");
        if (!request.end) throw_missing_key("end");
        made.start = point_of(frame, *request.start, "start");
        made.end = point_of(frame, *request.end, "end");
        // Measured in displayed units after clamping, so two points beyond the same corner count
        // as one. A step of 0.3 in both directions is about 0.42 long and is refused.
        if (std::hypot(made.end.x - made.start.x, made.end.y - made.start.y) < 0.5f)
            throw EngineError(ErrorCode::invalid_argument, "La línea no tiene largo: empieza donde termina.");
    } else {
        const std::optional<fz_rect> box = requested_box(frame, request);
        // The only case that returns false: a note that answers another annotation and brings no
        // box. add_annotation then takes the place from the annotation answered.
        if (!box && kind == AnnotationKind::note && request.reply_to) return false;
        if (!box) throw_missing_key("x0");
        // A note may have a box without area, since it marks a spot; the other kinds here need a
        // real one.
        made.box = kind == AnnotationKind::note ? *box : nonempty(*box, "El área de la anotación");
    }
    return true;
}

// Joins what the index holds for the entry (id, page, kind, whether it is editable) with the facts
// read from the annotation itself.
json record_of(const AnnotationEntry& entry, const AnnotationFacts& facts)
{
    return {{"id", entry.id},
            {"page", entry.page},
            {"kind", kind_name(entry.kind)},
            {"x0", facts.box.x0},
            {"y0", facts.box.y0},
            {"x1", facts.box.x1},
            {"y1", facts.box.y1},
            {"color", facts.color},
            {"opacity", facts.opacity},
            {"author", facts.author},
            {"contents", facts.contents},
            {"created", facts.created},
            {"modified", facts.modified},
            {"reply_to", facts.reply_to},
            {"has_appearance", facts.has_appearance},
            {"editable", entry.editable()}};
}

}  // namespace

AnnotationsResult annotations(Context& ctx, const AnnotationsRequest& request)
{
    Document doc = open_document(ctx, request);
    // A page asked for twice is kept once. The set only filters, so results follow the order of
    // the index, not that of the request.
    std::set<int> wanted;
    if (request.pages) {
        for (int page : *request.pages) {
            doc.require_page(page);
            wanted.insert(page);
        }
    }
    const AnnotationIndex index(doc);
    json listed = json::array();
    // Pages are numbered from 1, so 0 means that no frame has been built yet.
    int frame_page = 0;
    std::optional<PageFrame> frame;
    for (const AnnotationEntry& entry : index.entries()) {
        // A page list that is present but empty matches nothing, whereas leaving it out lists
        // every page.
        if (!entry.listed || (request.pages && wanted.count(entry.page) == 0)) continue;
        // Consecutive entries of one page share a frame, which saves loading the page again. The
        // frame is used after the page is released, so it must not depend on the page staying
        // open.
        if (entry.page != frame_page) {
            OwnedPage page = doc.load_page(entry.page);
            frame.emplace(ctx, page.get());
            frame_page = entry.page;
        }
        listed.push_back(record_of(entry, index.facts(*frame, entry)));
    }
    return {listed};
}

AddAnnotationResult add_annotation(Context& ctx, const AddAnnotationRequest& request)
{
    NewAnnotation made;
    // Everything that can be judged from the request alone is checked before the document is
    // opened.
    made.kind = creatable_kind(request.kind);
    made.author = trimmed(request.author);
    made.contents = request.contents;
    parse_color(request.color, made.style.rgb);
    made.style.opacity = checked_opacity(request.opacity);
    made.style.width = checked_width(request.width);
    made.style.font_size = checked_font_size(request.font_size);
    if (request.fill) {
        parse_color(*request.fill, made.style.fill, "fill");
        made.style.filled = true;
    }
    if (made.kind == AnnotationKind::freetext && trimmed(made.contents).empty())
        throw EngineError(ErrorCode::invalid_argument, "No hay texto que escribir en el cuadro de texto.");
    if (request.reply_to && made.kind != AnnotationKind::note)
        throw EngineError(ErrorCode::invalid_argument, "Solo una nota puede responder a otra anotación.");

    Document doc = open_document(ctx, request);
    const AnnotationIndex index(doc);
    // Points into the index, which therefore has to outlive it.
    const AnnotationEntry* answered = request.reply_to ? &index.find(*request.reply_to) : nullptr;
    if (answered) {
        require_editable(*answered);
        if (answered->page != request.page)
            throw EngineError(ErrorCode::invalid_argument,
                              "La respuesta va en la misma página que la anotación a la que responde (página " +
                                  std::to_string(answered->page) + ").");
    }
    // Done before the page is loaded, so that the page is read with the answered annotation
    // already in its final form.
    if (answered) made.reply_to = own_object(doc, *answered);
    OwnedPage page = doc.load_page(request.page);
    const PageFrame frame(ctx, page.get());
    // False implies that reply_to was given, so answered is not null inside this branch.
    if (!place(frame, request, made)) {
        // A reply without a place of its own goes where the annotation it answers is.
        pdf_obj* dict = index.dictionary(*answered);
        fz_rect rect = fz_empty_rect;
        guarded(ctx, "No se pudo leer la anotación", [&] { rect = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect)); });
        // Rect is stored in the page's PDF coordinates, while made.box is in displayed ones. An
        // invalid rectangle is skipped and made.box keeps its initial value.
        if (fz_is_valid_rect(rect)) made.box = fz_transform_rect(rect, frame.page_ctm());
    }
    const std::string name = fresh_annotation_name(index);
    make_annotation(ctx, page.get(), frame, made, name);
    // The page is released before the document is saved.
    page.reset();
    return {name, doc.save_in_place()};
}

UpdateAnnotationResult update_annotation(Context& ctx, const UpdateAnnotationRequest& request)
{
    AnnotationChange change;
    if (request.color) {
        parse_color(*request.color, change.rgb);
        change.recolored = true;
    }
    if (request.opacity) change.opacity = checked_opacity(*request.opacity);
    change.contents = request.contents;

    Document doc = open_document(ctx, request);
    const AnnotationIndex index(doc);
    // A copy, because its number may be filled in below while the index stays constant.
    AnnotationEntry entry = index.find(request.id);
    require_editable(entry);
    // MuPDF redraws an annotation it can follow through the page load: one with an object.
    if (!entry.own_object()) entry.number = pdf_to_num(ctx, own_object(doc, entry));
    OwnedPage page = doc.load_page(entry.page);
    const PageFrame frame(ctx, page.get());
    change.box = requested_box(frame, request);
    // Notes are exempt, as in place: they may sit on a spot without area.
    if (change.box && entry.kind != AnnotationKind::note) nonempty(*change.box, "El área de la anotación");
    // Tests whether contents were given, not whether they hold text, so an empty string is a valid
    // change that clears the comment.
    if (!change.box && !change.recolored && !change.opacity && !change.contents)
        throw EngineError(ErrorCode::invalid_argument, "No indicaste ningún cambio para la anotación.");
    // An annotation that already has a name keeps it. One without gets a fresh name, so the id
    // returned can differ from the one requested and is the one to use afterwards.
    const std::string name = entry.named_by_nm ? entry.id : fresh_annotation_name(index);
    change_annotation(ctx, page.get(), frame, index, entry, change, name);
    page.reset();
    return {name, doc.save_in_place()};
}

DeleteAnnotationResult delete_annotation(Context& ctx, const DeleteAnnotationRequest& request)
{
    Document doc = open_document(ctx, request);
    const AnnotationIndex index(doc);
    // A reference into the index, so the index has to stay alive until remove_annotation returns.
    const AnnotationEntry& entry = index.find(request.id);
    require_editable(entry);
    remove_annotation(doc, index, entry);
    return {doc.save_in_place()};
}

}  // namespace engine
