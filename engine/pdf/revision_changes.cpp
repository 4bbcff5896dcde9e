/*
 * Reopens the signed first part of a file as a document of its own and compares it with the whole
 * file, object number by object number. Numbers whose cross-reference entries match are passed
 * over without loading. The others are loaded from both versions, and their dictionaries decide
 * how serious the change is. The result is the most serious class found, and the search stops at
 * the first object classed as `other`. A signed part that cannot be opened, or needs repair, is
 * not compared and gives `other` too.
 */
#include "pdf/revision_changes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace engine {

namespace {

bool same_entry(const pdf_xref_entry* a, const pdf_xref_entry* b)
{
    return a && b && a->type == b->type && a->ofs == b->ofs && a->gen == b->gen;
}

// Null for a number past the end of the table, for a free entry and when MuPDF throws, so callers
// need only one test.
const pdf_xref_entry* entry_of(fz_context* ctx, pdf_document* doc, int num)
{
    const pdf_xref_entry* entry = nullptr;
    attempt(ctx, [&] {
        if (num < pdf_xref_len(ctx, doc)) entry = pdf_get_xref_entry(ctx, doc, num);
    });
    return entry && (entry->type == 'n' || entry->type == 'o') ? entry : nullptr;
}

// Whether the object is the same in both versions of the file without loading it: an entry that
// points to the same place of the signed bytes (or to the same slot of an unchanged object
// stream) reads the same bytes.
bool unchanged(fz_context* ctx, pdf_document* before, pdf_document* after, int num)
{
    const pdf_xref_entry* old_entry = entry_of(ctx, before, num);
    const pdf_xref_entry* new_entry = entry_of(ctx, after, num);
    if (!same_entry(old_entry, new_entry)) return false;
    if (new_entry->type == 'n') return true;
    // For a type 'o' entry, `ofs` is the number of the object stream and `gen` the slot in it. If
    // object 12 is slot 3 of stream 40 in both versions, object 40 must also sit at the same
    // offset in both.
    const int stream = static_cast<int>(new_entry->ofs);
    // An entry that names itself as its own stream proves nothing, so it counts as changed and
    // gets loaded.
    return stream != num && same_entry(entry_of(ctx, before, stream), entry_of(ctx, after, stream)) &&
           entry_of(ctx, after, stream)->type == 'n';
}

OwnedObj load(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* obj = nullptr;
    if (!entry_of(ctx, doc, num)) return {};
    attempt(ctx, [&] { obj = pdf_load_object(ctx, doc, num); });
    return OwnedObj(ctx, obj);
}

bool has_type(fz_context* ctx, pdf_obj* obj, pdf_obj* type)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), type);
}

bool is_annotation(fz_context* ctx, pdf_obj* obj)
{
    // /Type is optional in an annotation, so a /Subtype together with a /Rect is enough.
    return pdf_is_dict(ctx, obj) && pdf_dict_get(ctx, obj, PDF_NAME(Subtype)) &&
           (has_type(ctx, obj, PDF_NAME(Annot)) || pdf_dict_get(ctx, obj, PDF_NAME(Rect)));
}

bool is_form_part(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_dict(ctx, obj) && (has_type(ctx, obj, PDF_NAME(Sig)) || pdf_dict_get(ctx, obj, PDF_NAME(ByteRange)) ||
                                     pdf_dict_get(ctx, obj, PDF_NAME(FT)) || pdf_dict_get(ctx, obj, PDF_NAME(T)));
}

// A page's /Annots, a form's /Fields or a field's /Kids kept as an object of its own: an array of
// annotations and fields only.
bool is_annotation_list(fz_context* ctx, pdf_obj* obj)
{
    if (!pdf_is_array(ctx, obj)) return false;
    const int n = pdf_array_len(ctx, obj);
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, obj, i);
        if (!is_annotation(ctx, item) && !is_form_part(ctx, item)) return false;
    }
    // An empty array passes, so a list going from [] to its first annotation still counts as a
    // list in both versions.
    return true;
}

// Whether two dictionaries agree on every key but `ignored`.
bool same_except(fz_context* ctx, pdf_obj* a, pdf_obj* b, std::initializer_list<const char*> ignored)
{
    auto counted = [&](pdf_obj* dict, pdf_obj* other) {
        const int n = pdf_dict_len(ctx, dict);
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
            const char* name = pdf_to_name(ctx, key);
            if (std::any_of(ignored.begin(), ignored.end(), [&](const char* k) { return std::strcmp(name, k) == 0; }))
                continue;
            // References compare by object number, not by what they point at; a changed target is
            // judged under its own number.
            if (pdf_objcmp(ctx, pdf_dict_get_val(ctx, dict, i), pdf_dict_get(ctx, other, key))) return false;
        }
        return true;
    };
    // One direction misses keys that only the other dictionary has: with a = {X 1} and b = {X 1, Y
    // 2}, counted(a, b) holds and counted(b, a) fails.
    return pdf_is_dict(ctx, a) && pdf_is_dict(ctx, b) && counted(a, b) && counted(b, a);
}

// Object numbers; 0 means the entry is absent or written directly in its parent, and it matches
// nothing because the comparison starts at object 1.
struct Roots {
    int catalog = 0, acroform = 0, info = 0, metadata = 0;
};

Roots roots_of(fz_context* ctx, pdf_document* doc)
{
    Roots roots;
    attempt(ctx, [&] {
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        roots.catalog = pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root)));
        roots.info = pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info)));
        roots.acroform = pdf_to_num(ctx, pdf_dict_getp(ctx, trailer, "Root/AcroForm"));
        roots.metadata = pdf_to_num(ctx, pdf_dict_getp(ctx, trailer, "Root/Metadata"));
    });
    return roots;
}

// The class of one object's change. New objects change nothing by themselves: something that
// shows them must change too (a page's /Annots, its /Contents), and that change is judged.
LaterChanges judge(fz_context* ctx, int num, pdf_obj* before, pdf_obj* after, const Roots& roots)
{
    if (num == roots.info || num == roots.metadata) return LaterChanges::none;
    // Containers that a save writes for itself; the objects packed inside have numbers of their
    // own and are judged there. `after` may be null here, and has_type is then false.
    if (has_type(ctx, after, PDF_NAME(XRef)) || has_type(ctx, after, PDF_NAME(ObjStm))) return LaterChanges::none;
    if (!before) {
        const bool page_tree = has_type(ctx, after, PDF_NAME(Page)) || has_type(ctx, after, PDF_NAME(Pages));
        return page_tree ? LaterChanges::other : LaterChanges::none;
    }
    pdf_obj* shown = after ? after : before;  // a freed object is judged by what it was
    if (is_annotation(ctx, shown) || is_form_part(ctx, shown)) return LaterChanges::annotations;
    // When the object still exists, both versions must be lists, so something else turned into a
    // list does not pass as an annotation change.
    if (is_annotation_list(ctx, shown) && (!after || is_annotation_list(ctx, before))) return LaterChanges::annotations;
    if (!after) return LaterChanges::other;
    if (has_type(ctx, after, PDF_NAME(Page)))
        return same_except(ctx, before, after, {"Annots"}) ? LaterChanges::annotations : LaterChanges::other;
    if (num == roots.catalog)
        return same_except(ctx, before, after, {"AcroForm", "Metadata"}) ? LaterChanges::annotations
                                                                         : LaterChanges::other;
    if (num == roots.acroform) {
        const bool form_only = same_except(ctx, before, after, {"Fields", "SigFlags", "DR", "DA", "NeedAppearances"});
        return form_only ? LaterChanges::annotations : LaterChanges::other;
    }
    return LaterChanges::other;
}

}  // namespace

const char* name_of(LaterChanges changes)
{
    switch (changes) {
    case LaterChanges::none: return "none";
    case LaterChanges::annotations: return "annotations";
    default: return "other";
    }
}

bool revisions_after(const std::string& file, std::int64_t signed_length)
{
    // A negative length starts the scan at 0. NUL bytes count as white space, so padding after the
    // signed part is not a revision.
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(signed_length, 0)); i < file.size(); ++i) {
        const char c = file[i];
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '\0') return true;
    }
    return false;
}

LaterChanges changes_after(fz_context* ctx, pdf_document* doc, const std::string& file, std::int64_t signed_length,
                           const std::string& password)
{
    if (!revisions_after(file, signed_length)) return LaterChanges::none;
    if (signed_length <= 0 || static_cast<std::size_t>(signed_length) > file.size()) return LaterChanges::other;
    pdf_document* opened = nullptr;
    fz_stream* stream = nullptr;
    const bool read = attempt(ctx, [&] {
        // MuPDF reads straight from `file` without copying, so the string must outlive `opened`.
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(file.data()),
                                static_cast<size_t>(signed_length));
        opened = pdf_open_document_with_stream(ctx, stream);
    });
    // The document keeps its own reference to the stream; this drops only ours, also when opening
    // failed.
    fz_drop_stream(ctx, stream);
    OwnedPdfDocument signed_revision(ctx, opened);
    // A repaired table is rebuilt by scanning the file, so its entries are no basis for comparing
    // offsets.
    if (!read || !opened || opened->repair_attempted) return LaterChanges::other;
    bool authenticated = true;
    attempt(ctx, [&] {
        if (pdf_needs_password(ctx, opened)) authenticated = pdf_authenticate_password(ctx, opened, password.c_str());
    });
    if (!authenticated) return LaterChanges::other;

    const Roots roots = roots_of(ctx, doc);
    int count = 0;
    // The larger table sets the range, so objects found in only one version are visited too.
    attempt(ctx, [&] { count = std::max(pdf_xref_len(ctx, doc), pdf_xref_len(ctx, opened)); });
    LaterChanges worst = LaterChanges::none;
    for (int num = 1; num < count && worst != LaterChanges::other; ++num) {
        if (unchanged(ctx, opened, doc, num)) continue;
        OwnedObj before = load(ctx, opened, num);
        OwnedObj after = load(ctx, doc, num);
        // Numbers free in both versions reach this point, because `unchanged` is false for missing
        // entries.
        if (!before && !after) continue;
        // Starts at the worst class, so an error thrown while judging counts as `other`.
        LaterChanges change = LaterChanges::other;
        attempt(ctx, [&] { change = judge(ctx, num, before.get(), after.get(), roots); });
        if (change == LaterChanges::other) std::fprintf(stderr, "changed after signing: object %d\n", num);
        // Relies on the enumerators being declared from least to most serious.
        worst = std::max(worst, change);
    }
    // MuPDF can start a repair while loading an object, so the flags are read again once the loop
    // is done.
    if (doc->repair_attempted || opened->repair_attempted) return LaterChanges::other;
    return worst;
}

}  // namespace engine
