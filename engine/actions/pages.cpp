// Page actions on the working copy, in place: rotate, delete and reorder.
// Deleting and reordering keep every surviving page object, so links, bookmarks and form fields
// that point at a page keep pointing at it.
#include <algorithm>
#include <vector>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/page_order.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// Brings an angle into 0 to 270 in quarter turns, rounding down whatever falls between them: 450
// gives 90, and 135 gives 90 too.
int normalised_rotation(int degrees)
{
    // In C++ the remainder keeps the sign of the dividend, so -90 % 360 is -90; adding 360 and
    // reducing again gives 270.
    int r = ((degrees % 360) + 360) % 360;
    return r - r % 90;
}

}  // namespace

RotatePagesResult rotate_pages(Context& ctx, const RotatePagesRequest& request)
{
    Document doc = open_document(ctx, request);
    const int angle = request.angle;
    // Negative multiples pass as well, since -90 % 90 is 0.
    if (angle % 90 != 0) {
        throw EngineError(ErrorCode::invalid_argument, "El ángulo de rotación debe ser múltiplo de 90 grados.");
    }
    const std::vector<int> indices = selected_page_indices(doc, request.pages);
    pdf_document* pdf = doc.pdf();
    guarded(ctx, "No se pudieron rotar las páginas", [&] {
        for (int index : indices) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, pdf, index);
            // The present rotation may be inherited from a parent node of the page tree.
            int present = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
            // Written on the page's own dictionary, so pages sharing an inherited value keep
            // theirs. A page at 270 turned by 180 makes 450, stored as 90.
            pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), normalised_rotation(present + angle));
        }
    });
    return {doc.save_in_place()};
}

DeletePagesResult delete_pages(Context& ctx, const DeletePagesRequest& request)
{
    Document doc = open_document(ctx, request);
    const int count = checked_page_count(doc);
    std::vector<int> doomed = selected_page_indices(doc, request.pages);
    if (static_cast<int>(doomed.size()) >= count) {
        throw EngineError(ErrorCode::invalid_argument,
                          "No se pueden eliminar todas las páginas: el documento debe conservar al menos una.");
    }
    // binary_search below needs ascending order.
    std::sort(doomed.begin(), doomed.end());
    std::vector<int> kept;
    // Collects the surviving zero-based indices in their present order: five pages with doomed {3,
    // 1} keep {0, 2, 4}.
    for (int i = 0; i < count; ++i) {
        if (!std::binary_search(doomed.begin(), doomed.end(), i)) kept.push_back(i);
    }
    rearrange_pages(ctx, doc.pdf(), kept);
    return {doc.save_in_place()};
}

ReorderPagesResult reorder_pages(Context& ctx, const ReorderPagesRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::vector<int>& order = request.order;
    const int count = checked_page_count(doc);
    std::vector<bool> seen(static_cast<size_t>(std::max(count, 0)), false);
    // The right length, with every number in range and none repeated, means each page appears
    // exactly once. For three pages, {3, 1, 2} becomes {2, 0, 1}, while {1, 1, 3} stops at the
    // second 1.
    bool permutation = static_cast<int>(order.size()) == count;
    std::vector<int> indices;
    for (int number : order) {
        if (!permutation) break;
        // The range tests must come first: they keep number - 1 within seen.
        if (number < 1 || number > count || seen[number - 1])
            permutation = false;
        else
            seen[number - 1] = true;
        // A rejected number is pushed too, but the throw below discards the list.
        indices.push_back(number - 1);
    }
    if (!permutation) {
        throw EngineError(ErrorCode::invalid_argument,
                          "El nuevo orden de páginas no es válido: debe incluir cada una de las " +
                              std::to_string(count) + " páginas del documento una sola vez.");
    }
    rearrange_pages(ctx, doc.pdf(), indices);
    return {doc.save_in_place()};
}

}  // namespace engine
