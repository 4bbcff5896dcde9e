#include "pdf/page_copy.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/page_order.h"

namespace engine {

// The helpers below run inside fz_try blocks (through `guarded`): they call MuPDF only and
// create no object with a destructor, so a MuPDF error may unwind through them.
namespace {

// Marks a copied widget with the number of its source object, until its field is rebuilt.
constexpr const char* kSourceWidgetKey = "ZavroSourceWidget";

// Source page object number → object number of its copy, sorted by source number.
using PageMap = std::vector<std::pair<int, int>>;

int mapped_page(const PageMap& map, int source_number)
{
    auto it = std::lower_bound(map.begin(), map.end(), std::make_pair(source_number, 0));
    return it != map.end() && it->first == source_number ? it->second : 0;
}

void push_destination_tail(fz_context* ctx, pdf_graft_map* graft, pdf_obj* copy, pdf_obj* dest)
{
    for (int i = 1; i < pdf_array_len(ctx, dest); ++i) {
        pdf_obj* item = pdf_array_get(ctx, dest, i);
        if (pdf_is_indirect(ctx, item))
            pdf_array_push(ctx, copy, PDF_NULL);  // never a page reference
        else
            pdf_array_push_drop(ctx, copy, pdf_graft_mapped_object(ctx, graft, item));
    }
}

// A copy of the explicit destination `dest` for `dst`, pointing at page object `target`.
pdf_obj* copy_destination(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, int target, pdf_obj* dest)
{
    pdf_obj* copy = pdf_new_array(ctx, dst, pdf_array_len(ctx, dest));
    fz_try(ctx)
    {
        pdf_array_push_drop(ctx, copy, pdf_new_indirect(ctx, dst, target, 0));
        push_destination_tail(ctx, graft, copy, dest);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// A copy of a destination of `src` for `dst`, pointing at the copied page; null when it points
// anywhere else.
pdf_obj* remap_destination(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src,
                           const PageMap& map, pdf_obj* named_or_explicit)
{
    pdf_obj* dest = named_or_explicit;
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = pdf_lookup_dest(ctx, src, dest);
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    if (!pdf_is_array(ctx, dest) || pdf_array_len(ctx, dest) < 1) return nullptr;
    pdf_obj* page = pdf_array_get(ctx, dest, 0);
    int target = pdf_is_indirect(ctx, page) ? mapped_page(map, pdf_to_num(ctx, page)) : 0;
    if (target == 0) return nullptr;
    return copy_destination(ctx, graft, dst, target, dest);
}

bool is_name(fz_context* ctx, pdf_obj* key, pdf_obj* name) { return pdf_name_eq(ctx, key, name) != 0; }

// A copy of a non-GoTo action without its /Next chain, which could reach source pages.
pdf_obj* copy_action(fz_context* ctx, pdf_graft_map* graft, pdf_obj* action)
{
    pdf_obj* shallow = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, action));
    pdf_obj* copy = nullptr;
    fz_try(ctx)
    {
        pdf_dict_del(ctx, shallow, PDF_NAME(Next));
        copy = pdf_graft_mapped_object(ctx, graft, shallow);
    }
    fz_always(ctx) pdf_drop_obj(ctx, shallow);
    fz_catch(ctx) fz_rethrow(ctx);
    return copy;
}

// Copies one entry of an annotation into `copy`; false when the annotation must be left out
// because it is a link to a page that is not copied.
bool copy_annotation_entry(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src,
                           const PageMap& map, pdf_obj* copy, pdf_obj* key, pdf_obj* value)
{
    // References into the source's page tree, pop-ups and structure are not carried over.
    if (is_name(ctx, key, PDF_NAME(P)) || is_name(ctx, key, PDF_NAME(Popup)) || is_name(ctx, key, PDF_NAME(Parent)) ||
        is_name(ctx, key, PDF_NAME(IRT)) || is_name(ctx, key, PDF_NAME(StructParent))) {
        return true;
    }
    if (is_name(ctx, key, PDF_NAME(Dest))) {
        pdf_obj* dest = remap_destination(ctx, graft, dst, src, map, value);
        if (!dest) return false;
        pdf_dict_put_drop(ctx, copy, key, dest);
        return true;
    }
    if (is_name(ctx, key, PDF_NAME(A)) && pdf_is_dict(ctx, value)) {
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(S)), PDF_NAME(GoTo))) {
            pdf_dict_put_drop(ctx, copy, key, copy_action(ctx, graft, value));
            return true;
        }
        pdf_obj* dest = remap_destination(ctx, graft, dst, src, map, pdf_dict_get(ctx, value, PDF_NAME(D)));
        if (!dest) return false;
        pdf_obj* action = pdf_dict_put_dict(ctx, copy, PDF_NAME(A), 2);
        pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(GoTo));
        pdf_dict_put_drop(ctx, action, PDF_NAME(D), dest);
        return true;
    }
    pdf_dict_put_drop(ctx, copy, key, pdf_graft_mapped_object(ctx, graft, value));
    return true;
}

bool fill_annotation_copy(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src,
                          const PageMap& map, pdf_obj* annot, pdf_obj* copy)
{
    for (int i = 0; i < pdf_dict_len(ctx, annot); ++i) {
        if (!copy_annotation_entry(ctx, graft, dst, src, map, copy, pdf_dict_get_key(ctx, annot, i),
                                   pdf_dict_get_val(ctx, annot, i))) {
            return false;
        }
    }
    return true;
}

// Copies one annotation of a source page for the copied page; null when it is left out
// (pop-ups, form widgets, and links whose target is not among the copied pages).
pdf_obj* copy_annotation(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src,
                         const PageMap& map, pdf_obj* annot, pdf_obj* dst_page)
{
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    if (!pdf_is_dict(ctx, annot) || pdf_name_eq(ctx, subtype, PDF_NAME(Popup))) return nullptr;
    pdf_obj* copy = pdf_new_dict(ctx, dst, pdf_dict_len(ctx, annot));
    bool keep = false;
    fz_var(keep);
    fz_try(ctx)
    {
        keep = fill_annotation_copy(ctx, graft, dst, src, map, annot, copy);
        if (keep) pdf_dict_put(ctx, copy, PDF_NAME(P), dst_page);
        // A form widget remembers its source object until its field is rebuilt.
        if (keep && pdf_name_eq(ctx, subtype, PDF_NAME(Widget)) && pdf_is_indirect(ctx, annot)) {
            pdf_dict_puts_drop(ctx, copy, kSourceWidgetKey, pdf_new_int(ctx, pdf_to_num(ctx, annot)));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    bool is_link = pdf_name_eq(ctx, subtype, PDF_NAME(Link));
    if (!keep || (is_link && !pdf_dict_get(ctx, copy, PDF_NAME(Dest)) && !pdf_dict_get(ctx, copy, PDF_NAME(A)))) {
        pdf_drop_obj(ctx, copy);
        return nullptr;
    }
    return copy;
}

void copy_page_annotations(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src,
                           const PageMap& map, pdf_obj* src_page, pdf_obj* dst_page)
{
    pdf_obj* annots = pdf_dict_get(ctx, src_page, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    if (n == 0) return;
    pdf_obj* target = pdf_dict_put_array(ctx, dst_page, PDF_NAME(Annots), n);
    for (int i = 0; i < n; ++i) {
        pdf_obj* copy = copy_annotation(ctx, graft, dst, src, map, pdf_array_get(ctx, annots, i), dst_page);
        if (copy) pdf_array_push_drop(ctx, target, pdf_add_object_drop(ctx, dst, copy));
    }
    if (pdf_array_len(ctx, target) == 0) pdf_dict_del(ctx, dst_page, PDF_NAME(Annots));
}

// Field entries of a source field node, copied for `dst` without its links in the tree.
pdf_obj* copy_field_node(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_obj* node)
{
    pdf_obj* copy = pdf_new_dict(ctx, dst, pdf_dict_len(ctx, node));
    fz_try(ctx)
    {
        for (int i = 0; i < pdf_dict_len(ctx, node); ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, node, i);
            if (is_name(ctx, key, PDF_NAME(Kids)) || is_name(ctx, key, PDF_NAME(Parent)) ||
                is_name(ctx, key, PDF_NAME(P))) {
                continue;
            }
            pdf_dict_put_drop(ctx, copy, key, pdf_graft_mapped_object(ctx, graft, pdf_dict_get_val(ctx, node, i)));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return pdf_add_object_drop(ctx, dst, copy);
}

void attach_kid(fz_context* ctx, pdf_obj* parent, pdf_obj* kid)
{
    pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids)) kids = pdf_dict_put_array(ctx, parent, PDF_NAME(Kids), 4);
    pdf_array_push(ctx, kids, kid);
    pdf_dict_put(ctx, kid, PDF_NAME(Parent), parent);
}

// The copied document's form: its AcroForm with the source's resources, default appearance and
// NeedAppearances merged in (what the document already has wins).
pdf_obj* merged_acroform(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, dst), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    if (!pdf_is_dict(ctx, form)) {
        form = pdf_add_new_dict(ctx, dst, 4);
        pdf_dict_put_drop(ctx, root, PDF_NAME(AcroForm), form);
    }
    if (!pdf_is_array(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields))))
        pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 4);
    pdf_obj* source = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/AcroForm");
    if (!pdf_is_dict(ctx, source)) return form;
    if (pdf_to_bool(ctx, pdf_dict_gets(ctx, source, "NeedAppearances"))) {
        pdf_dict_puts_drop(ctx, form, "NeedAppearances", PDF_TRUE);
    }
    pdf_obj* da = pdf_dict_get(ctx, source, PDF_NAME(DA));
    if (da && !pdf_dict_get(ctx, form, PDF_NAME(DA))) pdf_dict_put(ctx, form, PDF_NAME(DA), da);
    pdf_obj* source_dr = pdf_dict_get(ctx, source, PDF_NAME(DR));
    if (pdf_is_dict(ctx, source_dr)) {
        pdf_obj* dr = pdf_dict_get(ctx, form, PDF_NAME(DR));
        if (!pdf_is_dict(ctx, dr)) dr = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 4);
        for (int i = 0; i < pdf_dict_len(ctx, source_dr); ++i) {
            pdf_obj* category = pdf_dict_get_key(ctx, source_dr, i);
            pdf_obj* entries = pdf_dict_get_val(ctx, source_dr, i);
            pdf_obj* target = pdf_dict_get(ctx, dr, category);
            if (!pdf_is_dict(ctx, entries)) continue;
            if (!pdf_is_dict(ctx, target)) target = pdf_dict_put_dict(ctx, dr, category, 4);
            for (int k = 0; k < pdf_dict_len(ctx, entries); ++k) {
                pdf_obj* name = pdf_dict_get_key(ctx, entries, k);
                if (pdf_dict_get(ctx, target, name)) continue;
                pdf_dict_put_drop(ctx, target, name,
                                  pdf_graft_mapped_object(ctx, graft, pdf_dict_get_val(ctx, entries, k)));
            }
        }
    }
    return form;
}

// Rebuilds the form fields of the widgets copied onto pages [at, at + n) of `dst`: each widget
// gets copies of its field ancestors, and the top fields join the document's form. A top field
// whose name the document already uses is renamed ("nombre" → "nombre_2") so that both keep
// their own values.
void keep_form_fields(fz_context* ctx, pdf_graft_map* graft, pdf_document* dst, pdf_document* src, int at, int n)
{
    std::map<int, pdf_obj*> copies;  // source field node → its copy (held by the document)
    std::set<std::string> names;
    pdf_obj* form = nullptr;
    guarded(ctx, "No se pudieron copiar los campos del formulario", [&] {
        for (int p = at; p < at + n; ++p) {
            pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, dst, p), PDF_NAME(Annots));
            for (int a = 0; a < pdf_array_len(ctx, annots); ++a) {
                pdf_obj* widget = pdf_array_get(ctx, annots, a);
                pdf_obj* marker = pdf_dict_gets(ctx, widget, kSourceWidgetKey);
                if (!marker) continue;
                if (!form) {
                    form = merged_acroform(ctx, graft, dst, src);
                    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
                    for (int f = 0; f < pdf_array_len(ctx, fields); ++f) {
                        names.insert(pdf_dict_get_text_string(ctx, pdf_array_get(ctx, fields, f), PDF_NAME(T)));
                    }
                }
                pdf_obj* source = pdf_new_indirect(ctx, src, pdf_to_int(ctx, marker), 0);
                pdf_dict_dels(ctx, widget, kSourceWidgetKey);
                pdf_obj* child = widget;
                pdf_obj* node = source;
                bool attached = false;
                for (int depth = 0; depth < 32 && !attached; ++depth) {
                    pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
                    if (!pdf_is_dict(ctx, parent) || !pdf_is_indirect(ctx, parent)) break;
                    auto found = copies.find(pdf_to_num(ctx, parent));
                    if (found != copies.end()) {
                        attach_kid(ctx, found->second, child);
                        attached = true;
                        break;
                    }
                    pdf_obj* copy = copy_field_node(ctx, graft, dst, parent);
                    copies[pdf_to_num(ctx, parent)] = copy;
                    attach_kid(ctx, copy, child);
                    pdf_drop_obj(ctx, copy);  // the document holds it
                    child = copy;
                    node = parent;
                }
                pdf_drop_obj(ctx, source);
                if (attached) continue;
                // `child` is a top field: it joins the form under a name of its own.
                const std::string name = pdf_dict_get_text_string(ctx, child, PDF_NAME(T));
                if (!name.empty() && names.count(name)) {
                    std::string renamed;
                    for (int k = 2;; ++k) {
                        renamed = name + "_" + std::to_string(k);
                        if (!names.count(renamed)) break;
                    }
                    pdf_dict_put_text_string(ctx, child, PDF_NAME(T), renamed.c_str());
                    names.insert(renamed);
                } else {
                    names.insert(name);
                }
                pdf_array_push(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)), child);
            }
        }
    });
}

}  // namespace

int copy_all_pages(fz_context* ctx, pdf_document* dst, int at, pdf_document* src)
{
    std::vector<pdf_obj*> source_pages = page_objects(ctx, src);
    const int n = static_cast<int>(source_pages.size());
    int dst_count = 0;
    guarded(ctx, "No se pudo leer el documento", [&] { dst_count = pdf_count_pages(ctx, dst); });
    if (at < 0 || at > dst_count) at = dst_count;
    if (dst_count + n > kMaxTreePages)
        throw EngineError(ErrorCode::unsupported, "El documento resultante tendría demasiadas páginas.");

    pdf_graft_map* raw_map = nullptr;
    guarded(ctx, ErrorCode::internal, "No se pudieron copiar las páginas",
            [&] { raw_map = pdf_new_graft_map(ctx, dst); });
    OwnedGraftMap graft(ctx, raw_map);

    std::vector<pdf_obj*> copies(static_cast<size_t>(n), nullptr);
    pdf_obj** out = copies.data();
    guarded(ctx, "No se pudieron copiar las páginas", [&] {
        for (int i = 0; i < n; ++i) {
            pdf_graft_mapped_page(ctx, graft.get(), at + i, src, i);
            out[i] = pdf_lookup_page_obj(ctx, dst, at + i);
        }
    });

    PageMap map;
    for (int i = 0; i < n; ++i) map.emplace_back(pdf_to_num(ctx, source_pages[i]), pdf_to_num(ctx, copies[i]));
    std::sort(map.begin(), map.end());
    guarded(ctx, "No se pudieron copiar las anotaciones", [&] {
        for (int i = 0; i < n; ++i) copy_page_annotations(ctx, graft.get(), dst, src, map, source_pages[i], out[i]);
    });
    keep_form_fields(ctx, graft.get(), dst, src, at, n);
    return n;
}

}  // namespace engine
