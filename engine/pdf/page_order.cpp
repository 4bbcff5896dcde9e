/*
 * Turns requested page numbers into indices and moves a document's pages without making new page
 * objects. A recursive walk gathers the leaves of the page tree into a plain vector. That vector
 * is the basis for writing a single flat Kids array in the wanted order. The object numbers of
 * dropped pages are worked out before the tree changes, and references to them are cleaned up
 * after it. Counts and indices are checked before the first write, so a refused request leaves the
 * tree as it was.
 */
#include "pdf/page_order.h"

#include <algorithm>
#include <utility>

#include "pdf/document.h"
#include "pdf/page_references.h"

namespace engine {

// The helpers below run inside fz_try blocks (through `guarded`): they call MuPDF only and
// create no object with a destructor, so a MuPDF error may unwind through them.
namespace {

// The values in `order` index `pages` unchecked here; rearrange_pages has tested their range.
void rebuild_flat_tree(fz_context* ctx, pdf_document* doc, pdf_obj* const* pages, int page_count, const int* order,
                       int kept)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    if (!pdf_is_dict(ctx, tree)) fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
    // Copy inherited attributes down while the old parents are still in place.
    for (int i = 0; i < page_count; ++i) pdf_flatten_inheritable_page_items(ctx, pages[i]);
    pdf_obj* kids = pdf_new_array(ctx, doc, kept);
    fz_try(ctx)
    {
        for (int i = 0; i < kept; ++i) {
            pdf_array_push(ctx, kids, pages[order[i]]);
            pdf_dict_put(ctx, pages[order[i]], PDF_NAME(Parent), tree);
        }
        // The tree takes its own reference to `kids`, so the drop below releases just the local
        // one.
        pdf_dict_put(ctx, tree, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, tree, PDF_NAME(Count), kept);
        pdf_dict_del(ctx, tree, PDF_NAME(Parent));
    }
    fz_always(ctx) pdf_drop_obj(ctx, kids);
    fz_catch(ctx) fz_rethrow(ctx);
}

constexpr int kMaxTreeDepth = 64;

// True for an intermediate node, false for a page. A /Type name decides; without one, having a
// Kids array is enough.
bool is_page_node(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Pages))) return true;
    return !pdf_is_name(ctx, type) && pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
}

// Recurses with collect_pages, which guards each node while this walks its kids.
void collect_page_kids(fz_context* ctx, pdf_obj* node, pdf_obj* out, int depth);

// Appends the leaves under `node` in order, as the references found in the Kids arrays.
void collect_pages(fz_context* ctx, pdf_obj* node, pdf_obj* out, int depth)
{
    if (depth > kMaxTreeDepth) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    // Marks cover just the path from the root, since each node is unmarked on the way out. Meeting
    // a mark therefore means a node is its own ancestor.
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
        // Skipped entries leave fewer leaves than /Count claims, which page_objects then refuses.
        if (!pdf_is_dict(ctx, kid)) continue;
        if (is_page_node(ctx, kid))
            collect_pages(ctx, kid, out, depth + 1);
        else if (pdf_array_len(ctx, out) >= kMaxTreePages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
        else
            pdf_array_push(ctx, out, kid);
    }
}

}  // namespace

std::vector<int> selected_page_indices(const Document& doc, const std::vector<int>& numbers)
{
    if (numbers.empty()) throw EngineError(ErrorCode::invalid_argument, "No se indicó ninguna página.");
    std::vector<int> indices;
    for (int number : numbers) {
        doc.require_page(number);
        // {3, 1, 3} gives {2, 0}: the first mention sets the position.
        if (std::find(indices.begin(), indices.end(), number - 1) == indices.end()) indices.push_back(number - 1);
    }
    return indices;
}

int checked_page_count(const Document& doc)
{
    int count = doc.page_count();
    if (count < 0 || count > kMaxTreePages)
        throw EngineError(ErrorCode::damaged, "El árbol de páginas del PDF está dañado.");
    return count;
}

std::vector<pdf_obj*> page_objects(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    guarded(ctx, "No se pudo leer el árbol de páginas del PDF", [&] { count = pdf_count_pages(ctx, doc); });
    if (count < 0 || count > kMaxTreePages)
        throw EngineError(ErrorCode::damaged, "El árbol de páginas del PDF está dañado.");
    pdf_obj* found = nullptr;
    guarded(ctx, "No se pudo leer el árbol de páginas del PDF", [&] {
        found = pdf_new_array(ctx, doc, count);
        fz_try(ctx)
        {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            collect_pages(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)), found, 0);
        }
        // No owner exists yet at this point, so the array has to be dropped by hand on an error.
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, found);
            fz_rethrow(ctx);
        }
    });
    OwnedObj owned(ctx, found);
    // Page numbers in requests follow the tree's /Count; a tree whose leaves disagree with it
    // cannot be rearranged safely.
    if (pdf_array_len(ctx, found) != count)
        throw EngineError(ErrorCode::damaged, "El árbol de páginas del PDF está dañado.");
    // Valid until the Kids arrays change: rebuilding the tree can release the references of pages
    // left out.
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
        if (index < 0 || index >= count)
            throw EngineError(ErrorCode::damaged, "El árbol de páginas del PDF está dañado.");
        kept_numbers.push_back(pdf_to_num(ctx, pages[index]));
    }
    std::sort(kept_numbers.begin(), kept_numbers.end());
    // With page objects 10, 12, 15 and order {2, 0}, the kept numbers sort to {10, 15} and 12 is
    // removed. Number 0 means a kid that is not an indirect reference, so nothing can be looked up
    // by it.
    std::vector<int> removed;
    for (pdf_obj* page : pages) {
        int number = pdf_to_num(ctx, page);
        if (number > 0 && !std::binary_search(kept_numbers.begin(), kept_numbers.end(), number))
            removed.push_back(number);
    }
    const int kept = static_cast<int>(order.size());
    guarded(ctx, "No se pudieron reorganizar las páginas",
            [&] { rebuild_flat_tree(ctx, doc, pages.data(), count, order.data(), kept); });
    // Runs after the rebuild because the link cleanup walks the document's current pages, which by
    // now are the kept ones.
    if (!removed.empty()) remove_references_to_pages(ctx, doc, std::move(removed));
}

}  // namespace engine
