/*
 * Reorders, drops and copies pages by editing PDF objects directly through MuPDF. A rearrangement
 * first reads the leaf pages of the tree, then writes the kept ones into a single flat Kids array,
 * and last clears what still points at the dropped ones, using their object numbers as identity.
 * Copying another document grafts its pages first and its annotations second, with a map of old to
 * new page numbers in between so that links can be redirected. MuPDF work runs inside guarded
 * blocks, while vectors are filled and EngineError is thrown outside them.
 */
#include "pdf/page_tree.h"

#include <algorithm>
#include <utility>

#include "pdf/document.h"

namespace engine {

// The helpers below run inside fz_try blocks (through `guarded`): they call MuPDF only and
// create no object with a destructor, so a MuPDF error may unwind through them.
namespace {

// Bounds the recursion through First links; an entry at this depth is kept or dropped as it is,
// without its children being walked.
constexpr int kMaxOutlineDepth = 64;
// Bounds both the name tree and the form field hierarchy, which also ends the recursion when a
// Kids array leads back to an ancestor, as neither walk marks its nodes.
constexpr int kMaxNameTreeDepth = 32;

// Sorted object numbers of removed pages.
struct RemovedPages {
    // A plain view without a destructor, so it can be used inside fz_try. The numbers belong to
    // the vector in remove_references_to_pages, which must outlive every walk, and they must be
    // ascending because lookups are binary searches.
    pdf_document* doc;
    const int* numbers;
    size_t count;
    // Also serves the structure walk: clean_outlines and clean_structure each create it, drop it
    // and reset it to null, so one walk never sees the marks of the other.
    pdf_obj* visited;  // outline items marked during the walk, unmarked at the end
};

// Compares by object number, so `page` must still be the reference and not a copy of the
// dictionary. Null counts as not removed, which lets callers pass a missing entry straight in.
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
    // The reference is returned unresolved because its object number is what gets compared. A
    // destination that names its page by a plain integer gives null and so never matches.
    return pdf_is_indirect(ctx, page) ? page : nullptr;
}

// The destination of a link annotation or outline item, named destinations resolved.
pdf_obj* destination_of(fz_context* ctx, pdf_document* doc, pdf_obj* holder)
{
    pdf_obj* dest = pdf_dict_get(ctx, holder, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, holder, PDF_NAME(A));
        // Other action types, such as opening a web address, do not lead to a page of this
        // document, so the holder is treated as having no destination.
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) return nullptr;
        dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    // The name is looked up in the document's own tables, so those entries must still exist when
    // outlines and links are examined.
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
    // Runs bottom-up: the items' own counts must already be final. With item counts 2, -3 and
    // none, visible is (1+2) + 1 + 1 = 5, stored as 5 for the root or an open parent and as -5 for
    // a closed one.
    int n = pdf_array_len(ctx, items);
    // Read before Count is overwritten below; its old sign is the only record of whether the entry
    // was open.
    bool was_open = pdf_dict_get_int(ctx, parent, PDF_NAME(Count)) > 0;
    int visible = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, items, i);
        pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
        // Prev and Next are rewritten for every item, since neighbours may have been dropped or
        // may have come up from a deeper level with links to their former siblings.
        if (i > 0) pdf_dict_put(ctx, item, PDF_NAME(Prev), pdf_array_get(ctx, items, i - 1));
        else pdf_dict_del(ctx, item, PDF_NAME(Prev));
        if (i + 1 < n) pdf_dict_put(ctx, item, PDF_NAME(Next), pdf_array_get(ctx, items, i + 1));
        else pdf_dict_del(ctx, item, PDF_NAME(Next));
        int child_count = pdf_dict_get_int(ctx, item, PDF_NAME(Count));
        visible += 1 + (child_count > 0 ? child_count : 0);
    }
    // An entry whose children are all gone becomes a leaf, so First, Last and Count go together;
    // the root keeps an explicit zero count.
    if (n == 0) {
        pdf_dict_del(ctx, parent, PDF_NAME(First));
        pdf_dict_del(ctx, parent, PDF_NAME(Last));
        if (is_root) pdf_dict_put_int(ctx, parent, PDF_NAME(Count), 0);
        else pdf_dict_del(ctx, parent, PDF_NAME(Count));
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
    // Decided before the children are walked, but applied after, because the surviving children
    // are needed in either case. With A, B, C where B is removed and holds B1 and B2, the level
    // becomes A, B1, B2, C.
    bool remove = points_at_removed(ctx, removed, item);
    if (depth >= kMaxOutlineDepth) {
        if (!remove) pdf_array_push(ctx, level, item);
        return;
    }
    // A temporary list for the level below. Pushing into `level` or linking takes further
    // references to the items, so dropping the list afterwards does not free them.
    pdf_obj* children = pdf_new_array(ctx, removed.doc, 4);
    fz_try(ctx)
    {
        filter_outline_level(ctx, removed, pdf_dict_get(ctx, item, PDF_NAME(First)), children, depth + 1);
        if (remove) {
            append_items(ctx, level, children);
        } else {
            // Relinks only below `item`. Its own Prev, Next and Parent are set later by whoever
            // links `level`, so the caller can still follow the original Next chain.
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
        // Marks stay set for the whole outline walk, so an item reached a second time by any route
        // ends that chain and no entry is listed twice.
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
    // Needed before the walk starts, since every marked item is recorded here for unmarking.
    removed.visited = pdf_new_array(ctx, removed.doc, 16);
    fz_try(ctx)
    {
        filter_outline_level(ctx, removed, pdf_dict_get(ctx, outlines, PDF_NAME(First)), level, 0);
        // Linking the top level comes last, when the full list of survivors, including entries
        // moved up from below, is known.
        link_outline_children(ctx, outlines, level, true);
    }
    fz_always(ctx)
    {
        // Unmarking also happens after a failure: a mark left behind would make a later walk over
        // the same object take it for a loop.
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
        // Goes backwards so that deleting an entry does not shift the ones still to be checked.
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
    // Names holds key and value in turn, so the walk steps over pairs from the end: with six
    // elements i is 4, 2, 0. A missing or empty array starts at -2 and does nothing.
    for (int i = pdf_array_len(ctx, names) - 2; i >= 0; i -= 2) {
        if (is_removed(ctx, removed, explicit_destination_page(ctx, pdf_array_get(ctx, names, i + 1)))) {
            // The value goes first; deleting the key first would move the value down to index i.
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
    // Named destinations can live in two places, a plain dictionary under the catalog's Dests and
    // a name tree under Names, and both are cleaned. Missing ones have length zero or fail the
    // dictionary check.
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
    // A field beyond the depth limit is reported as one to keep, so nothing is deleted without
    // having been examined.
    if (depth > kMaxNameTreeDepth) return false;
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    if (pdf_is_array(ctx, kids) && pdf_array_len(ctx, kids) > 0) {
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) {
            // Children are settled before their parent. A field with three widgets, two of them on
            // removed pages, ends with one kid and stays; if all three go, the array is empty and
            // the caller deletes the field too.
            if (clean_field(ctx, removed, pdf_array_get(ctx, kids, i), depth + 1)) pdf_array_delete(ctx, kids, i);
        }
        return pdf_array_len(ctx, kids) == 0;
    }
    // Only a widget whose P entry names a removed page goes; a leaf field without a widget, or a
    // widget without P, stays.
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

// Structure trees nest far deeper than name trees, hence a separate limit.
constexpr int kMaxStructureDepth = 256;

// Walks a structure element (or a marked-content / object reference) and its kids, removing
// every reference to a removed page: /Pg, and /Obj when it is an annotation of such a page.
// An entry left pointing at a removed page would keep that page, and all its content, in
// the saved file.
void clean_structure_item(fz_context* ctx, RemovedPages& removed, pdf_obj* item, int depth)
{
    if (!pdf_is_dict(ctx, item) || depth > kMaxStructureDepth) return;
    // Only indirect objects are marked; direct ones are held back by the depth limit alone. Marks
    // last for the whole walk, so a shared element is handled once.
    if (pdf_is_indirect(ctx, item)) {
        if (pdf_mark_obj(ctx, item)) return;  // seen already, or a loop
        pdf_array_push(ctx, removed.visited, item);
    }
    if (is_removed(ctx, removed, pdf_dict_gets(ctx, item, "Pg"))) pdf_dict_dels(ctx, item, "Pg");
    // An object reference may reach a removed page through an annotation, whose P entry leads back
    // to the page, so the target is checked as well as the item's own Pg.
    pdf_obj* target = pdf_dict_gets(ctx, item, "Obj");
    if (pdf_is_dict(ctx, target) && is_removed(ctx, removed, pdf_dict_get(ctx, target, PDF_NAME(P))))
        pdf_dict_dels(ctx, item, "Obj");
    pdf_obj* kids = pdf_dict_get(ctx, item, PDF_NAME(K));
    if (pdf_is_array(ctx, kids)) {
        for (int i = 0; i < pdf_array_len(ctx, kids); ++i)
            clean_structure_item(ctx, removed, pdf_array_get(ctx, kids, i), depth + 1);
    } else {
        // K may hold a single item instead of an array. Integers, which are content identifiers,
        // and a missing K both end at the dictionary check of the nested call.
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

// Makes the root Pages node the direct parent of all kept pages. `order` holds indices into
// `pages`: with five pages and order {4, 0, 2}, Kids becomes the fifth, first and third page and
// Count becomes 3.
void rebuild_flat_tree(fz_context* ctx, pdf_document* doc, pdf_obj* const* pages, int page_count,
                       const int* order, int kept)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    if (!pdf_is_dict(ctx, tree)) fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
    // Copy inherited attributes down while the old parents are still in place.
    for (int i = 0; i < page_count; ++i) pdf_flatten_inheritable_page_items(ctx, pages[i]);
    // Built completely before it replaces the old Kids, because the pointers in `pages` are
    // borrowed from the old arrays and may lose their owner at that replacement.
    pdf_obj* kids = pdf_new_array(ctx, doc, kept);
    fz_try(ctx)
    {
        for (int i = 0; i < kept; ++i) {
            pdf_array_push(ctx, kids, pages[order[i]]);
            pdf_dict_put(ctx, pages[order[i]], PDF_NAME(Parent), tree);
        }
        pdf_dict_put(ctx, tree, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, tree, PDF_NAME(Count), kept);
        pdf_dict_del(ctx, tree, PDF_NAME(Parent));
    }
    fz_always(ctx) pdf_drop_obj(ctx, kids);
    fz_catch(ctx) fz_rethrow(ctx);
}

constexpr int kMaxTreeDepth = 64;

// True for an inner node, not for a leaf. The Type name decides when there is one; without it, a
// Kids array marks an inner node, so damaged trees that omit Type can still be walked.
bool is_page_node(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Pages))) return true;
    return !pdf_is_name(ctx, type) && pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
}

void collect_page_kids(fz_context* ctx, pdf_obj* node, pdf_obj* out, int depth);

// Appends the leaves under `node` in order, as the references found in the Kids arrays.
void collect_pages(fz_context* ctx, pdf_obj* node, pdf_obj* out, int depth)
{
    if (depth > kMaxTreeDepth) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    // The mark is held only while the node's subtree is being walked, so it catches a node that is
    // its own ancestor, and the unmarking below leaves the tree clear even when the walk fails.
    if (pdf_mark_obj(ctx, node)) fz_throw(ctx, FZ_ERROR_GENERIC, "loop in page tree");
    fz_try(ctx) collect_page_kids(ctx, node, out, depth);
    fz_always(ctx) pdf_unmark_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
}

void collect_page_kids(fz_context* ctx, pdf_obj* node, pdf_obj* out, int depth)
{
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        // Entries that are not dictionaries are passed over; the shortfall then shows up when
        // page_objects compares the leaves with the declared count.
        if (!pdf_is_dict(ctx, kid)) continue;
        if (is_page_node(ctx, kid)) collect_pages(ctx, kid, out, depth + 1);
        else if (pdf_array_len(ctx, out) >= kMaxTreePages) fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
        else pdf_array_push(ctx, out, kid);
    }
}

// Source page object number → object number of its copy, sorted by source number.
using PageMap = std::vector<std::pair<int, int>>;

// Returns 0 for a page that was not copied. Copies have positive numbers, so the pair (n, 0) sorts
// just before the entry for n: in {(5,40), (9,44)}, 9 gives 44, while 7 lands on 9, differs and
// gives 0.
int mapped_page(const PageMap& map, int source_number)
{
    auto it = std::lower_bound(map.begin(), map.end(), std::make_pair(source_number, 0));
    return it != map.end() && it->first == source_number ? it->second : 0;
}

// Starts at 1 because the caller has already written the page into slot 0. Replacing a reference
// by null instead of skipping it keeps the later view parameters in their positions.
void push_destination_tail(fz_context* ctx, pdf_graft_map* graft, pdf_obj* copy, pdf_obj* dest)
{
    for (int i = 1; i < pdf_array_len(ctx, dest); ++i) {
        pdf_obj* item = pdf_array_get(ctx, dest, i);
        if (pdf_is_indirect(ctx, item)) pdf_array_push(ctx, copy, PDF_NULL);  // never a page reference
        else pdf_array_push_drop(ctx, copy, pdf_graft_mapped_object(ctx, graft, item));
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
    // Names are resolved in the source document, and the copy receives an explicit destination, so
    // the target needs no matching name entry.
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
    // Grafting follows references deeply, so Next is removed from a shallow copy first; the
    // source's own action dictionary stays unchanged.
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
        // One lost target rejects the whole annotation, so no link is left that leads nowhere.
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
            // Leaves `copy` half filled; copy_annotation discards it.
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
    // A link that ends with neither Dest nor A has nothing to follow and is left out, even though
    // no single entry rejected it.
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
        // Each copy becomes an indirect object of the target document, and the array takes over
        // the reference.
        if (copy) pdf_array_push_drop(ctx, target, pdf_add_object_drop(ctx, dst, copy));
    }
    if (pdf_array_len(ctx, target) == 0) pdf_dict_del(ctx, dst_page, PDF_NAME(Annots));
}

}  // namespace

// Turns 1-based page numbers into 0-based indices in the order requested, keeping the first of any
// repeats: {3, 1, 3} gives {2, 0}.
std::vector<int> selected_page_indices(const Document& doc, const std::vector<int>& numbers)
{
    if (numbers.empty()) throw EngineError("No se indicó ninguna página.");
    std::vector<int> indices;
    for (int number : numbers) {
        doc.require_page(number);
        if (std::find(indices.begin(), indices.end(), number - 1) == indices.end()) indices.push_back(number - 1);
    }
    return indices;
}

int checked_page_count(const Document& doc)
{
    int count = doc.page_count();
    if (count < 0 || count > kMaxTreePages) throw EngineError("El árbol de páginas del PDF está dañado.");
    return count;
}

// Returns borrowed pointers to the leaves in reading order. They hold only as long as the
// document's Kids arrays are unchanged, so callers take what they need before altering the tree.
std::vector<pdf_obj*> page_objects(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    guarded(ctx, "No se pudo leer el árbol de páginas del PDF", [&] { count = pdf_count_pages(ctx, doc); });
    // Checked before the count is used to size anything, and thrown outside `guarded`, since a C++
    // exception must not cross an fz_try block.
    if (count < 0 || count > kMaxTreePages) throw EngineError("El árbol de páginas del PDF está dañado.");
    pdf_obj* found = nullptr;
    guarded(ctx, "No se pudo leer el árbol de páginas del PDF", [&] {
        found = pdf_new_array(ctx, doc, count);
        fz_try(ctx)
        {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            collect_pages(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)), found, 0);
        }
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, found);
            fz_rethrow(ctx);
        }
    });
    OwnedObj owned(ctx, found);
    // Page numbers in requests follow the tree's /Count; a tree whose leaves disagree with it
    // cannot be rearranged safely.
    if (pdf_array_len(ctx, found) != count) throw EngineError("El árbol de páginas del PDF está dañado.");
    std::vector<pdf_obj*> pages;
    pages.reserve(static_cast<size_t>(count));
    // The references stay alive: the document's own Kids arrays hold them.
    for (int i = 0; i < count; ++i) pages.push_back(pdf_array_get(ctx, found, i));
    return pages;
}

void rearrange_pages(fz_context* ctx, pdf_document* doc, const std::vector<int>& order)
{
    std::vector<pdf_obj*> pages = page_objects(ctx, doc);
    const int count = static_cast<int>(pages.size());
    std::vector<int> kept_numbers;
    for (int index : order) {
        // Every index is checked before the tree is touched, so a bad order leaves the document
        // unchanged.
        if (index < 0 || index >= count) throw EngineError("El árbol de páginas del PDF está dañado.");
        kept_numbers.push_back(pdf_to_num(ctx, pages[index]));
    }
    std::sort(kept_numbers.begin(), kept_numbers.end());
    // Worked out before the rebuild, while the borrowed pages are still valid. With page objects
    // 4, 7, 9, 12 and order {3, 0}, the kept numbers are {4, 12} and the removed ones {7, 9}.
    std::vector<int> removed;
    for (pdf_obj* page : pages) {
        int number = pdf_to_num(ctx, page);
        // Number 0 means a page written directly into Kids, which no reference can point at.
        if (number > 0 && !std::binary_search(kept_numbers.begin(), kept_numbers.end(), number))
            removed.push_back(number);
    }
    const int kept = static_cast<int>(order.size());
    guarded(ctx, "No se pudieron reorganizar las páginas", [&] {
        rebuild_flat_tree(ctx, doc, pages.data(), count, order.data(), kept);
    });
    // Runs after the rebuild, so that clean_links goes through the pages of the new tree.
    if (!removed.empty()) remove_references_to_pages(ctx, doc, std::move(removed));
}

void remove_references_to_pages(fz_context* ctx, pdf_document* doc, std::vector<int> page_numbers)
{
    // The list may arrive unsorted and with repeats; the binary searches need it ascending.
    std::sort(page_numbers.begin(), page_numbers.end());
    page_numbers.erase(std::unique(page_numbers.begin(), page_numbers.end()), page_numbers.end());
    RemovedPages removed{doc, page_numbers.data(), page_numbers.size(), nullptr};
    guarded(ctx, "No se pudieron actualizar los marcadores y enlaces", [&] {
        clean_outlines(ctx, removed);
        clean_links(ctx, removed);
        clean_form_fields(ctx, removed);
        // Must follow outlines and links: they resolve names through these tables, and a name
        // deleted earlier would resolve to nothing, leaving the entries that use it in place.
        clean_named_destinations(ctx, removed);
        clean_structure(ctx, removed);
    });
}

// Inserts all pages of `src` before index `at` and returns how many. With ten pages in `dst`,
// three in `src` and `at` 4, the copies take indices 4 to 6 and the old page 4 moves to 7; an `at`
// out of range appends.
int copy_all_pages(fz_context* ctx, pdf_document* dst, int at, pdf_document* src)
{
    std::vector<pdf_obj*> source_pages = page_objects(ctx, src);
    const int n = static_cast<int>(source_pages.size());
    int dst_count = 0;
    guarded(ctx, "No se pudo leer el documento", [&] { dst_count = pdf_count_pages(ctx, dst); });
    if (at < 0 || at > dst_count) at = dst_count;
    if (dst_count + n > kMaxTreePages) throw EngineError("El documento resultante tendría demasiadas páginas.");

    pdf_graft_map* raw_map = nullptr;
    guarded(ctx, "No se pudieron copiar las páginas", [&] { raw_map = pdf_new_graft_map(ctx, dst); });
    // One graft map serves pages and annotations alike, so an object shared between them is copied
    // once.
    OwnedGraftMap graft(ctx, raw_map);

    std::vector<pdf_obj*> copies(static_cast<size_t>(n), nullptr);
    pdf_obj** out = copies.data();
    guarded(ctx, "No se pudieron copiar las páginas", [&] {
        for (int i = 0; i < n; ++i) {
            pdf_graft_mapped_page(ctx, graft.get(), at + i, src, i);
            out[i] = pdf_lookup_page_obj(ctx, dst, at + i);
        }
    });

    // Annotations wait until this map is complete, because a link on the first page may lead to
    // the last one.
    PageMap map;
    for (int i = 0; i < n; ++i)
        map.emplace_back(pdf_to_num(ctx, source_pages[i]), pdf_to_num(ctx, copies[i]));
    // Sorting by source number serves mapped_page and breaks the match with page positions, so the
    // loop below pairs pages through source_pages and out instead.
    std::sort(map.begin(), map.end());
    guarded(ctx, "No se pudieron copiar las anotaciones", [&] {
        for (int i = 0; i < n; ++i)
            copy_page_annotations(ctx, graft.get(), dst, src, map, source_pages[i], out[i]);
    });
    return n;
}

}  // namespace engine
