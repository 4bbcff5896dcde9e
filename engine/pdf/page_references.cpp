#include "pdf/page_references.h"

#include <algorithm>

namespace engine {

// The helpers below run inside fz_try blocks (through `guarded`): they call MuPDF only and
// create no object with a destructor, so a MuPDF error may unwind through them.
namespace {

constexpr int kMaxOutlineDepth = 64;
constexpr int kMaxNameTreeDepth = 32;

// Sorted object numbers of removed pages.
struct RemovedPages {
    pdf_document* doc;
    const int* numbers;
    size_t count;
    pdf_obj* visited;  // outline items marked during the walk, unmarked at the end
};

bool is_removed(fz_context* ctx, const RemovedPages& removed, pdf_obj* page)
{
    if (!page) return false;
    return std::binary_search(removed.numbers, removed.numbers + removed.count, pdf_to_num(ctx, page));
}

// The page an explicit destination (array, or dictionary holding /D) points at.
pdf_obj* explicit_destination_page(fz_context* ctx, pdf_obj* dest)
{
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    if (!pdf_is_array(ctx, dest) || pdf_array_len(ctx, dest) < 1) return nullptr;
    pdf_obj* page = pdf_array_get(ctx, dest, 0);
    return pdf_is_indirect(ctx, page) ? page : nullptr;
}

// The destination of a link annotation or outline item, named destinations resolved.
pdf_obj* destination_of(fz_context* ctx, pdf_document* doc, pdf_obj* holder)
{
    pdf_obj* dest = pdf_dict_get(ctx, holder, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, holder, PDF_NAME(A));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) return nullptr;
        dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = pdf_lookup_dest(ctx, doc, dest);
    return dest;
}

bool points_at_removed(fz_context* ctx, const RemovedPages& removed, pdf_obj* holder)
{
    pdf_obj* page = explicit_destination_page(ctx, destination_of(ctx, removed.doc, holder));
    return page && std::binary_search(removed.numbers, removed.numbers + removed.count, pdf_to_num(ctx, page));
}

// Links the surviving `items` as the children of `parent` and sets the counts of open and
// closed entries: an open entry counts its visible descendants, a closed one the negative.
void link_outline_children(fz_context* ctx, pdf_obj* parent, pdf_obj* items, bool is_root)
{
    int n = pdf_array_len(ctx, items);
    bool was_open = pdf_dict_get_int(ctx, parent, PDF_NAME(Count)) > 0;
    int visible = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, items, i);
        pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
        if (i > 0)
            pdf_dict_put(ctx, item, PDF_NAME(Prev), pdf_array_get(ctx, items, i - 1));
        else
            pdf_dict_del(ctx, item, PDF_NAME(Prev));
        if (i + 1 < n)
            pdf_dict_put(ctx, item, PDF_NAME(Next), pdf_array_get(ctx, items, i + 1));
        else
            pdf_dict_del(ctx, item, PDF_NAME(Next));
        int child_count = pdf_dict_get_int(ctx, item, PDF_NAME(Count));
        visible += 1 + (child_count > 0 ? child_count : 0);
    }
    if (n == 0) {
        pdf_dict_del(ctx, parent, PDF_NAME(First));
        pdf_dict_del(ctx, parent, PDF_NAME(Last));
        if (is_root)
            pdf_dict_put_int(ctx, parent, PDF_NAME(Count), 0);
        else
            pdf_dict_del(ctx, parent, PDF_NAME(Count));
        return;
    }
    pdf_dict_put(ctx, parent, PDF_NAME(First), pdf_array_get(ctx, items, 0));
    pdf_dict_put(ctx, parent, PDF_NAME(Last), pdf_array_get(ctx, items, n - 1));
    pdf_dict_put_int(ctx, parent, PDF_NAME(Count), is_root || was_open ? visible : -visible);
}

void filter_outline_level(fz_context* ctx, RemovedPages& removed, pdf_obj* first, pdf_obj* level, int depth);

void append_items(fz_context* ctx, pdf_obj* array, pdf_obj* items)
{
    for (int i = 0; i < pdf_array_len(ctx, items); ++i) pdf_array_push(ctx, array, pdf_array_get(ctx, items, i));
}

// Adds `item` to `level` with its surviving children, or, when it points at a removed page, its
// surviving children in its place.
void filter_outline_item(fz_context* ctx, RemovedPages& removed, pdf_obj* item, pdf_obj* level, int depth)
{
    bool remove = points_at_removed(ctx, removed, item);
    if (depth >= kMaxOutlineDepth) {
        if (!remove) pdf_array_push(ctx, level, item);
        return;
    }
    pdf_obj* children = pdf_new_array(ctx, removed.doc, 4);
    fz_try(ctx)
    {
        filter_outline_level(ctx, removed, pdf_dict_get(ctx, item, PDF_NAME(First)), children, depth + 1);
        if (remove) {
            append_items(ctx, level, children);
        } else {
            link_outline_children(ctx, item, children, false);
            pdf_array_push(ctx, level, item);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, children);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Collects into `level` the entries of the sibling chain from `first` that survive.
void filter_outline_level(fz_context* ctx, RemovedPages& removed, pdf_obj* first, pdf_obj* level, int depth)
{
    for (pdf_obj* item = first; pdf_is_dict(ctx, item); item = pdf_dict_get(ctx, item, PDF_NAME(Next))) {
        if (pdf_mark_obj(ctx, item)) break;  // a loop in the chain
        pdf_array_push(ctx, removed.visited, item);
        filter_outline_item(ctx, removed, item, level, depth);
    }
}

void clean_outlines(fz_context* ctx, RemovedPages& removed)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, removed.doc), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
    if (!pdf_is_dict(ctx, outlines)) return;
    pdf_obj* level = pdf_new_array(ctx, removed.doc, 8);
    removed.visited = pdf_new_array(ctx, removed.doc, 16);
    fz_try(ctx)
    {
        filter_outline_level(ctx, removed, pdf_dict_get(ctx, outlines, PDF_NAME(First)), level, 0);
        link_outline_children(ctx, outlines, level, true);
    }
    fz_always(ctx)
    {
        for (int i = 0; i < pdf_array_len(ctx, removed.visited); ++i)
            pdf_unmark_obj(ctx, pdf_array_get(ctx, removed.visited, i));
        pdf_drop_obj(ctx, removed.visited);
        removed.visited = nullptr;
        pdf_drop_obj(ctx, level);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void clean_links(fz_context* ctx, const RemovedPages& removed)
{
    int pages = pdf_count_pages(ctx, removed.doc);
    for (int p = 0; p < pages; ++p) {
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, removed.doc, p), PDF_NAME(Annots));
        for (int i = pdf_array_len(ctx, annots) - 1; i >= 0; --i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)) &&
                points_at_removed(ctx, removed, annot)) {
                pdf_array_delete(ctx, annots, i);
            }
        }
    }
}

void clean_name_tree(fz_context* ctx, const RemovedPages& removed, pdf_obj* node, int depth)
{
    if (!pdf_is_dict(ctx, node) || depth > kMaxNameTreeDepth) return;
    pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
    for (int i = pdf_array_len(ctx, names) - 2; i >= 0; i -= 2) {
        if (is_removed(ctx, removed, explicit_destination_page(ctx, pdf_array_get(ctx, names, i + 1)))) {
            pdf_array_delete(ctx, names, i + 1);
            pdf_array_delete(ctx, names, i);
        }
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i)
        clean_name_tree(ctx, removed, pdf_array_get(ctx, kids, i), depth + 1);
}

void clean_named_destinations(fz_context* ctx, const RemovedPages& removed)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, removed.doc), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    for (int i = pdf_dict_len(ctx, dests) - 1; i >= 0; --i) {
        if (is_removed(ctx, removed, explicit_destination_page(ctx, pdf_dict_get_val(ctx, dests, i))))
            pdf_dict_del(ctx, dests, pdf_dict_get_key(ctx, dests, i));
    }
    pdf_obj* tree = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Names)), PDF_NAME(Dests));
    clean_name_tree(ctx, removed, tree, 0);
}

// Removes widgets that sat on removed pages from the field hierarchy; a field left without
// widgets goes too. Returns whether `field` itself should be removed.
bool clean_field(fz_context* ctx, const RemovedPages& removed, pdf_obj* field, int depth)
{
    if (depth > kMaxNameTreeDepth) return false;
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    if (pdf_is_array(ctx, kids) && pdf_array_len(ctx, kids) > 0) {
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) {
            if (clean_field(ctx, removed, pdf_array_get(ctx, kids, i), depth + 1)) pdf_array_delete(ctx, kids, i);
        }
        return pdf_array_len(ctx, kids) == 0;
    }
    return pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(Subtype)), PDF_NAME(Widget)) &&
           is_removed(ctx, removed, pdf_dict_get(ctx, field, PDF_NAME(P)));
}

void clean_form_fields(fz_context* ctx, const RemovedPages& removed)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, removed.doc), PDF_NAME(Root));
    pdf_obj* fields = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), PDF_NAME(Fields));
    for (int i = pdf_array_len(ctx, fields) - 1; i >= 0; --i) {
        if (clean_field(ctx, removed, pdf_array_get(ctx, fields, i), 0)) pdf_array_delete(ctx, fields, i);
    }
}

constexpr int kMaxStructureDepth = 256;

// Walks a structure element (or a marked-content / object reference) and its kids, removing
// every reference to a removed page: /Pg, and /Obj when it is an annotation of such a page.
// An entry left pointing at a removed page would keep that page, and all its content, in
// the saved file.
void clean_structure_item(fz_context* ctx, RemovedPages& removed, pdf_obj* item, int depth)
{
    if (!pdf_is_dict(ctx, item) || depth > kMaxStructureDepth) return;
    if (pdf_is_indirect(ctx, item)) {
        if (pdf_mark_obj(ctx, item)) return;  // seen already, or a loop
        pdf_array_push(ctx, removed.visited, item);
    }
    if (is_removed(ctx, removed, pdf_dict_gets(ctx, item, "Pg"))) pdf_dict_dels(ctx, item, "Pg");
    pdf_obj* target = pdf_dict_gets(ctx, item, "Obj");
    if (pdf_is_dict(ctx, target) && is_removed(ctx, removed, pdf_dict_get(ctx, target, PDF_NAME(P))))
        pdf_dict_dels(ctx, item, "Obj");
    pdf_obj* kids = pdf_dict_get(ctx, item, PDF_NAME(K));
    if (pdf_is_array(ctx, kids)) {
        for (int i = 0; i < pdf_array_len(ctx, kids); ++i)
            clean_structure_item(ctx, removed, pdf_array_get(ctx, kids, i), depth + 1);
    } else {
        clean_structure_item(ctx, removed, kids, depth + 1);
    }
}

// Removes the tagged structure's references to removed pages, so that nothing in the file
// reaches a removed page's content any more.
void clean_structure(fz_context* ctx, RemovedPages& removed)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, removed.doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_gets(ctx, root, "StructTreeRoot");
    if (!pdf_is_dict(ctx, tree)) return;
    removed.visited = pdf_new_array(ctx, removed.doc, 64);
    fz_try(ctx) { clean_structure_item(ctx, removed, tree, 0); }
    fz_always(ctx)
    {
        for (int i = 0; i < pdf_array_len(ctx, removed.visited); ++i)
            pdf_unmark_obj(ctx, pdf_array_get(ctx, removed.visited, i));
        pdf_drop_obj(ctx, removed.visited);
        removed.visited = nullptr;
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

void remove_references_to_pages(fz_context* ctx, pdf_document* doc, std::vector<int> page_numbers)
{
    std::sort(page_numbers.begin(), page_numbers.end());
    page_numbers.erase(std::unique(page_numbers.begin(), page_numbers.end()), page_numbers.end());
    RemovedPages removed{doc, page_numbers.data(), page_numbers.size(), nullptr};
    guarded(ctx, "No se pudieron actualizar los marcadores y enlaces", [&] {
        clean_outlines(ctx, removed);
        clean_links(ctx, removed);
        clean_form_fields(ctx, removed);
        clean_named_destinations(ctx, removed);
        clean_structure(ctx, removed);
    });
}

}  // namespace engine
