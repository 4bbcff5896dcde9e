/*
 * Reads the annotation lists of a PDF's pages once, when the index is built, into a flat list of
 * entries, and answers later questions from it. An entry keeps its page, its place in that page's
 * list and the numbers of the objects it is tied to; the dictionary itself is looked up again when
 * details are wanted. Ids are settled after the last page is read, because a name from the
 * document serves as id only if no other entry uses it. Since entries point at places in a list,
 * an index no longer matches once items have been deleted from that list.
 */
#include "pdf/annotation_index.h"
#include "pdf/iso_date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>

namespace engine {

namespace {

// Plain C: called inside MuPDF's error handling.
AnnotationKind kind_of(fz_context* ctx, pdf_obj* dict)
{
    // A missing or malformed /Subtype reads as an empty name, matches nothing in the table and
    // leaves the kind as other.
    const char* subtype = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)));
    struct Named {
        const char* subtype;
        AnnotationKind kind;
    };
    static const Named kKinds[] = {
        {"Text", AnnotationKind::note},           {"Highlight", AnnotationKind::highlight},
        {"Underline", AnnotationKind::underline}, {"StrikeOut", AnnotationKind::strikeout},
        {"Squiggly", AnnotationKind::squiggly},   {"Ink", AnnotationKind::ink},
        {"Line", AnnotationKind::line},           {"Square", AnnotationKind::square},
        {"Circle", AnnotationKind::circle},       {"FreeText", AnnotationKind::freetext},
        {"Stamp", AnnotationKind::stamp},         {"Link", AnnotationKind::link},
        {"Widget", AnnotationKind::widget},       {"Popup", AnnotationKind::popup},
    };
    AnnotationKind kind = AnnotationKind::other;
    for (const Named& named : kKinds) {
        if (std::strcmp(subtype, named.subtype) == 0) kind = named.kind;
    }
    if (kind == AnnotationKind::line) {
        // A line with an arrowhead at either end is what the interface calls an arrow.
        pdf_obj* endings = pdf_dict_get(ctx, dict, PDF_NAME(LE));
        // Searching for "Arrow" inside the name covers the open, closed and reversed styles at
        // once: /OpenArrow at one end makes an arrow, while /Butt or /Circle at both ends leaves a
        // line.
        for (int i = 0, n = pdf_array_len(ctx, endings); i < n; ++i) {
            const char* ending = pdf_to_name(ctx, pdf_array_get(ctx, endings, i));
            if (std::strstr(ending, "Arrow")) kind = AnnotationKind::arrow;
        }
    }
    return kind;
}

// Turns a PDF colour of n components into "#rrggbb": one is grey, three are RGB, four are CMYK.
// Another count, including the zero of an annotation without a colour, gives an empty string.
std::string hex_color(int n, const float c[4])
{
    float rgb[3];
    if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = c[0];
    } else if (n == 3) {
        std::copy(c, c + 3, rgb);
    } else if (n == 4) {
        // Black darkens what each ink leaves of the light: CMYK (0, 1, 1, 0) gives (1, 0, 0),
        // "#ff0000", and (0, 0, 0, 0.5) gives 0.5 three times, "#808080".
        for (int i = 0; i < 3; ++i) rgb[i] = (1 - c[i]) * (1 - c[3]);
    } else {
        return "";
    }
    // Room for the seven characters and the closing zero; the clamp below keeps each component to
    // two hex digits, so the text always fits.
    char text[8];
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    return text;
}

// A name of the document's own that cannot be mistaken for one of the fallback ids.
bool usable_name(const std::string& name)
{
    // rfind from position 0 tests the start alone: "obj:12" is refused, "myobj:12" is accepted.
    return !name.empty() && name.rfind("obj:", 0) != 0 && name.rfind("page:", 0) != 0;
}

// The bounds of the points a text mark or an ink drawing is drawn from.
fz_rect geometry_bounds(fz_context* ctx, pdf_obj* dict)
{
    // Stays empty when there are no points, which facts takes as the sign to keep /Rect.
    fz_rect bounds = fz_empty_rect;
    auto add = [&](float x, float y) { bounds = fz_include_point_in_rect(bounds, fz_make_point(x, y)); };
    pdf_obj* quads = pdf_dict_get(ctx, dict, PDF_NAME(QuadPoints));
    const int n = pdf_array_len(ctx, quads);
    // Coordinates go in pairs, and an odd number left at the end is ignored: nine numbers give
    // four points.
    for (int i = 0; i + 1 < n; i += 2) add(pdf_array_get_real(ctx, quads, i), pdf_array_get_real(ctx, quads, i + 1));
    pdf_obj* ink = pdf_dict_get(ctx, dict, PDF_NAME(InkList));
    for (int s = 0; s < pdf_array_len(ctx, ink); ++s) {
        pdf_obj* stroke = pdf_array_get(ctx, ink, s);
        const int m = pdf_array_len(ctx, stroke);
        for (int i = 0; i + 1 < m; i += 2)
            add(pdf_array_get_real(ctx, stroke, i), pdf_array_get_real(ctx, stroke, i + 1));
    }
    return bounds;
}

}  // namespace

// A pop-up has no case here, so it is reported as "other".
const char* kind_name(AnnotationKind kind)
{
    switch (kind) {
    case AnnotationKind::note: return "note";
    case AnnotationKind::highlight: return "highlight";
    case AnnotationKind::underline: return "underline";
    case AnnotationKind::strikeout: return "strikeout";
    case AnnotationKind::squiggly: return "squiggly";
    case AnnotationKind::ink: return "ink";
    case AnnotationKind::line: return "line";
    case AnnotationKind::arrow: return "arrow";
    case AnnotationKind::square: return "square";
    case AnnotationKind::circle: return "circle";
    case AnnotationKind::freetext: return "freetext";
    case AnnotationKind::stamp: return "stamp";
    case AnnotationKind::link: return "link";
    case AnnotationKind::widget: return "widget";
    default: return "other";
    }
}

// Works in two passes: the first collects entries under fallback ids made from object number or
// position, the second replaces those ids with the document's own names where they are unique.
AnnotationIndex::AnnotationIndex(const Document& doc) : ctx_(doc.ctx()), pdf_(doc.pdf())
{
    fz_context* ctx = ctx_;
    std::set<int> seen;
    // Filled in step with entries_, so the same position in both belongs to the same annotation;
    // the second pass depends on it.
    std::vector<std::string> nms;  // per entry, "" when it has none
    // Pages count from 1 in entries and from 0 in MuPDF, hence the page - 1 at each lookup. Places
    // in a list count from 0.
    for (int page = 1, pages = doc.page_count(); page <= pages; ++page) {
        pdf_obj* annots = nullptr;
        int count = 0;
        // A page object that is no dictionary has no annotations to show, the pages after it still
        // do; but where the page tree can no longer be walked, the pages it claims beyond are not
        // there to read (a damaged /Count can claim two thousand million).
        if (!attempt(ctx, [&] {
                pdf_obj* page_obj = pdf_lookup_page_obj(ctx, pdf_, page - 1);
                annots = pdf_is_dict(ctx, page_obj) ? pdf_dict_get(ctx, page_obj, PDF_NAME(Annots)) : nullptr;
                count = pdf_array_len(ctx, annots);
            }))
            break;
        for (int place = 0; place < count; ++place) {
            AnnotationEntry entry;
            entry.page = page;
            entry.place = place;
            bool is_dict = false;
            const char* nm = nullptr;
            // Each item is read in its own attempt, so a broken one is skipped without losing the
            // rest of the page.
            const bool read = attempt(ctx, [&] {
                pdf_obj* item = pdf_array_get(ctx, annots, place);
                is_dict = pdf_is_dict(ctx, item);
                if (!is_dict) return;
                // Zero stands for a dictionary written directly in the page's list, which has no
                // object number.
                entry.number = pdf_is_indirect(ctx, item) ? pdf_to_num(ctx, item) : 0;
                entry.kind = kind_of(ctx, item);
                pdf_obj* name = pdf_dict_gets(ctx, item, "NM");
                if (pdf_is_string(ctx, name)) nm = pdf_to_text_string(ctx, name);
                entry.popup = pdf_to_num(ctx, pdf_dict_get(ctx, item, PDF_NAME(Popup)));
                pdf_obj* parent = pdf_dict_get(ctx, item, PDF_NAME(Parent));
                // Kept whatever the kind, though a form field's /Parent is another field;
                // with_popups_and_replies looks at it for pop-ups alone.
                if (pdf_is_dict(ctx, parent)) entry.parent = pdf_to_num(ctx, parent);
                // A pop-up window is part of the annotation that opens it.
                entry.listed = !(entry.kind == AnnotationKind::popup && pdf_is_dict(ctx, parent));
                entry.in_reply_to = pdf_to_num(ctx, pdf_dict_get(ctx, item, PDF_NAME(IRT)));
                entry.upright = entry.kind == AnnotationKind::note ||
                                (pdf_dict_get_int(ctx, item, PDF_NAME(F)) & PDF_ANNOT_IS_NO_ROTATE);
            });
            if (!read || !is_dict) continue;
            if (entry.own_object() && !seen.insert(entry.number).second) continue;  // listed twice
            // The tenth object gives "obj:10"; the first item of page 3, written in the list
            // itself, gives "page:3:0".
            entry.id = entry.own_object() ? "obj:" + std::to_string(entry.number)
                                          : "page:" + std::to_string(page) + ":" + std::to_string(place);
            nms.push_back(nm ? nm : "");
            entries_.push_back(std::move(entry));
        }
    }
    // With the names "a", "a" and "b", the third entry takes "b" as its id, while the first two
    // keep their fallback ids, since "a" would not tell them apart.
    std::map<std::string, int> uses;
    for (const std::string& nm : nms) {
        if (!nm.empty()) ++uses[nm];
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (usable_name(nms[i]) && uses[nms[i]] == 1) {
            entries_[i].id = nms[i];
            entries_[i].named_by_nm = true;
        }
        // Repeated names and those unfit as ids are recorded too, so that name_taken also rules
        // them out for new annotations.
        if (!nms[i].empty()) names_.push_back(nms[i]);
    }
}

// Pop-ups that belong to another annotation are not listed and cannot be found by id. An unknown
// id throws, so the caller need not test the result.
const AnnotationEntry& AnnotationIndex::find(const std::string& id) const
{
    for (const AnnotationEntry& entry : entries_) {
        if (entry.listed && entry.id == id) return entry;
    }
    throw EngineError(ErrorCode::not_found,
                      "No se encontró la anotación en el documento: puede que ya se haya borrado. Vuelve a abrir la "
                      "lista de anotaciones.");
}

const AnnotationEntry* AnnotationIndex::entry_of(int number) const
{
    for (const AnnotationEntry& entry : entries_) {
        // The test for a number above zero matters: zero means "no reference" in a reply or pop-up
        // link, and would otherwise match the first entry without an object of its own.
        if (number > 0 && entry.number == number) return &entry;
    }
    return nullptr;
}

// Goes by page and place, not by object number, so it also reaches dictionaries written inside the
// list. The list must still be in the order the index saw. The pointer is borrowed from the
// document and must not be dropped by the caller.
pdf_obj* AnnotationIndex::dictionary(const AnnotationEntry& entry) const
{
    fz_context* ctx = ctx_;
    pdf_obj* dict = nullptr;
    guarded(ctx, "No se pudo leer la anotación", [&] {
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf_, entry.page - 1), PDF_NAME(Annots));
        pdf_obj* item = pdf_array_get(ctx, annots, entry.place);
        if (pdf_is_dict(ctx, item)) dict = pdf_resolve_indirect_chain(ctx, item);
    });
    if (!dict) throw EngineError(ErrorCode::damaged, "No se pudo leer la anotación: el archivo está dañado.");
    return dict;
}

bool AnnotationIndex::name_taken(const std::string& name) const
{
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// Gathers the whole thread breadth first, with the list of results doubling as the queue. If
// object 5 has pop-up 6 and reply 7, and 8 replies to 7, the order is 5, 6, 7, 8 when they are
// listed so. The root must be an entry of this index, not a copy, because duplicates are
// recognised by address.
std::vector<const AnnotationEntry*> AnnotationIndex::with_popups_and_replies(const AnnotationEntry& root) const
{
    std::vector<const AnnotationEntry*> found = {&root};
    // Walks by position because push_back may move the vector's storage during the loop.
    for (std::size_t next = 0; next < found.size(); ++next) {
        const AnnotationEntry* answered = found[next];
        if (answered->kind == AnnotationKind::popup) continue;
        for (const AnnotationEntry& other : entries_) {
            // The link may be written on either side: /Parent in the pop-up or /Popup in the
            // annotation. The own_object tests keep a zero on both sides from counting as a match.
            const bool popup =
                other.kind == AnnotationKind::popup && ((answered->own_object() && other.parent == answered->number) ||
                                                        (other.own_object() && other.number == answered->popup));
            const bool reply = answered->own_object() && other.in_reply_to == answered->number;
            // Skipping what is already found also ends the search when replies point at each other
            // in a circle.
            if ((popup || reply) && std::find(found.begin(), found.end(), &other) == found.end())
                found.push_back(&other);
        }
    }
    return found;
}

// Throws if the dictionary cannot be reached at all; after that, failed reads leave defaults.
AnnotationFacts AnnotationIndex::facts(const PageFrame& frame, const AnnotationEntry& entry) const
{
    fz_context* ctx = ctx_;
    pdf_obj* dict = dictionary(entry);
    AnnotationFacts facts;
    fz_rect rect = fz_empty_rect;
    const char* author = "";
    const char* contents = "";
    std::int64_t created = 0, modified = 0;
    float opacity = 1;
    bool has_appearance = false;
    int components = 0;
    float color[4] = {0, 0, 0, 0};
    // What cannot be read of a damaged annotation stays at its default: one broken entry must
    // not hide the others.
    attempt(ctx, [&] {
        rect = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
        author = pdf_dict_get_text_string(ctx, dict, PDF_NAME(T));
        contents = pdf_dict_get_text_string(ctx, dict, PDF_NAME(Contents));
        pdf_obj* ca = pdf_dict_get(ctx, dict, PDF_NAME(CA));
        if (pdf_is_number(ctx, ca)) opacity = pdf_to_real(ctx, ca);
        pdf_obj* normal = pdf_dict_getp(ctx, dict, "AP/N");
        has_appearance = pdf_is_dict(ctx, normal);
    });
    // Dates are read apart from the rest, and from each other, so that a failure in one does not
    // cost the other values.
    attempt(ctx, [&] { created = pdf_dict_get_date(ctx, dict, PDF_NAME(CreationDate)); });
    attempt(ctx, [&] { modified = pdf_dict_get_date(ctx, dict, PDF_NAME(M)); });
    if (entry.kind == AnnotationKind::freetext) {
        // A free text's colour is its text's, in /DA; /C is its background.
        attempt(ctx, [&] {
            const char* font = nullptr;
            float size = 0;
            const char* da = pdf_dict_get_text_string(ctx, dict, PDF_NAME(DA));
            // Without its own /DA, the text takes the default appearance of the document's form.
            if (!*da) {
                da = pdf_to_text_string(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf_), "Root/AcroForm/DA"));
            }
            if (*da) pdf_parse_default_appearance(ctx, da, &font, &size, &components, color);
        });
    } else {
        attempt(ctx, [&] {
            pdf_obj* c = pdf_dict_get(ctx, dict, PDF_NAME(C));
            components = pdf_array_len(ctx, c);
            // Other lengths count as no colour, which also keeps the loop within the four places
            // of the array.
            if (components != 1 && components != 3 && components != 4) components = 0;
            for (int i = 0; i < components; ++i) color[i] = pdf_array_get_real(ctx, c, i);
        });
    }
    // Readers draw text marks from their /QuadPoints and ink from its /InkList; a /Rect some
    // program wrote elsewhere would put the box where nothing shows.
    fz_rect drawn = fz_empty_rect;
    attempt(ctx, [&] { drawn = geometry_bounds(ctx, dict); });
    // One unit of slack tolerates rounding: with a /Rect from x 100 to 200, points reaching 200.5
    // keep it, while points reaching 210 replace it.
    if (!fz_is_empty_rect(drawn) && !fz_contains_rect(fz_expand_rect(rect, 1), drawn)) rect = drawn;
    if (fz_is_valid_rect(rect)) facts.box = frame.fractions(shown_box(rect, frame, entry.upright));
    facts.color = hex_color(components, color);
    // Stored as a float: 0.8 reads back as 0.800000011920929 unless rounded.
    facts.opacity = std::isfinite(opacity) ? std::round(std::clamp(opacity, 0.0f, 1.0f) * 10000) / 10000 : 1.0;
    // A form field's /T is its name, not an author; a link has none.
    facts.author = author && entry.editable() ? author : "";
    facts.contents = contents ? contents : "";
    facts.created = iso_utc(created);
    facts.modified = iso_utc(modified);
    // The answer is given as the id users of the index know, not the object number; a reply to
    // something outside the index leaves the field unset.
    if (const AnnotationEntry* answered = entry_of(entry.in_reply_to)) facts.reply_to = answered->id;
    facts.has_appearance = has_appearance;
    return facts;
}

// Upright annotations do not turn with the page: only their top left corner, (x0, y1) in user
// space, is mapped, and the box hangs from it at its unrotated size.
fz_rect shown_box(fz_rect rect, const PageFrame& frame, bool upright)
{
    if (!upright) return fz_transform_rect(rect, frame.page_ctm());
    const fz_point corner = fz_transform_point_xy(rect.x0, rect.y1, frame.page_ctm());
    return fz_make_rect(corner.x, corner.y, corner.x + (rect.x1 - rect.x0), corner.y + (rect.y1 - rect.y0));
}

// The reverse of shown_box for upright annotations. A box 20 wide and 30 high whose corner maps to
// (100, 720) becomes the rectangle (100, 690, 120, 720), whose x0 and y1 lead back to the same
// corner.
fz_rect upright_rect(fz_rect box, const PageFrame& frame)
{
    const fz_point corner = fz_transform_point_xy(box.x0, box.y0, frame.inverse_ctm());
    return fz_make_rect(corner.x, corner.y - (box.y1 - box.y0), corner.x + (box.x1 - box.x0), corner.y);
}

// Draws random UUIDs until one is not among the names read from the document. The index is not
// told of the result.
std::string fresh_annotation_name(const AnnotationIndex& index)
{
    std::random_device random;
    for (;;) {
        unsigned char bytes[16];
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random() & 0xff);
        // The high half of the byte is overwritten and the low half stays random: 0xab becomes
        // 0x4b.
        bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4: random
        bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
        char text[40];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                      bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
        if (!index.name_taken(text)) return text;
    }
}

}  // namespace engine
