#pragma once
// Cleaning what points at pages that left a document: outline entries, link annotations, named
// destinations, form fields and the tagged structure would otherwise keep a removed page, and
// all its content, in the saved file.
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

// Removes outline entries, link annotations, named destinations and form fields that point at
// the given page objects (object numbers), and the structure tree's references to them. Outline
// entries below a removed entry move up to its place.
void remove_references_to_pages(fz_context* ctx, pdf_document* doc, std::vector<int> page_numbers);

}  // namespace engine
