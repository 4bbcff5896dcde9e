#pragma once
// Page-tree surgery that MuPDF 1.21 lacks: rearranging pages while keeping every page object
// (so links, bookmarks and form fields that point at a page keep pointing at it), cleaning
// references to pages that were removed, and copying whole documents' pages with their
// annotations and internal links.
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
// parents. Pages not listed leave the tree; references to them are removed (see below).
void rearrange_pages(fz_context* ctx, pdf_document* doc, const std::vector<int>& order);

// Removes outline entries, link annotations, named destinations and form fields that point at
// the given page objects (object numbers). Outline entries below a removed entry move up to
// its place.
void remove_references_to_pages(fz_context* ctx, pdf_document* doc, std::vector<int> page_numbers);

// Copies every page of `src` into `dst` before page index `at` (0-based; -1 appends), with its
// content, resources and annotations. Links between pages of `src` are pointed at the copies.
// Returns the number of pages copied.
int copy_all_pages(fz_context* ctx, pdf_document* dst, int at, pdf_document* src);

}  // namespace engine
