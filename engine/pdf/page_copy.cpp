#include "pdf/page_copy.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pdf/page_order.h"

namespace engine {

// The helpers below run inside fz_try blocks (through `guarded`): they call MuPDF only and
// create no object with a destructor, so a MuPDF error may unwind through them.
namespace {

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
    if (!pdf_is_dict(ctx, annot) || pdf_name_eq(ctx, subtype, PDF_NAME(Popup)) ||
        pdf_name_eq(ctx, subtype, PDF_NAME(Widget))) {
        return nullptr;
    }
    pdf_obj* copy = pdf_new_dict(ctx, dst, pdf_dict_len(ctx, annot));
    bool keep = false;
    fz_var(keep);
    fz_try(ctx)
    {
        keep = fill_annotation_copy(ctx, graft, dst, src, map, annot, copy);
        if (keep) pdf_dict_put(ctx, copy, PDF_NAME(P), dst_page);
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
    return n;
}

}  // namespace engine
