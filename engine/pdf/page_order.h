#pragma once
// The order of a document's pages: which pages a request names, the page objects in page order,
// and rebuilding the page tree in a new order (MuPDF 1.21 has no call that keeps each page
// object, which links, bookmarks and form fields point at).
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

class Document;

// Upper bound on pages handled by page-tree operations: a damaged /Count can claim billions.
constexpr int kMaxTreePages = 100000;

// The 0-based indices of 1-based page numbers from a request, in the given order with repeats
// dropped. Throws the user's message for an empty list or a page that does not exist.
std::vector<int> selected_page_indices(const Document& doc, const std::vector<int>& numbers);

// The document's page count, refused when the page tree claims more pages than any real
// document has (a damaged /Count would otherwise make per-page work run for hours).
int checked_page_count(const Document& doc);

// The page objects of the document in page order (borrowed references).
// Throws EngineError when the page tree cannot be walked or claims an absurd page count.
std::vector<pdf_obj*> page_objects(fz_context* ctx, pdf_document* doc);

// Rebuilds the page tree as one flat node holding `order` (0-based indices into the present
// pages). Each kept page object stays the same object: inherited attributes (Resources,
// MediaBox, CropBox, Rotate) are copied down first so the page looks the same outside its old
// parents. Pages not listed leave the tree, and references to them are removed
// (remove_references_to_pages).
void rearrange_pages(fz_context* ctx, pdf_document* doc, const std::vector<int>& order);

}  // namespace engine
