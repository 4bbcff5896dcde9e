#pragma once
// Proof that a written PDF holds what the document in memory holds, before it replaces anything.
//
// The written file is opened again as the user will open it (with the same password) and must:
// open without repair, have the same number of pages, all of which load, keep the protection it
// was written with (method, key length, permissions), and draw the checked pages exactly as the
// document in memory does (same rotation, same annotations, the same glyphs, images and paths in
// the same place). Drawing is counted, not rasterised, and only on the pages the action loaded
// (a sample of them when there are many), so the check stays cheap on long documents.
#include <set>
#include <string>

#include "pdf/mupdf.h"

namespace engine {

// How a document is protected, as far as a reader can tell.
struct Protection {
    bool encrypted = false;
    std::string method;  // "RC4", "AES", … (MuPDF's name); empty when not encrypted
    int key_bits = 0;
    int permissions = 0;
    bool operator==(const Protection& other) const;
};

Protection protection_of(fz_context* ctx, pdf_document* doc);
// "sin protección", "RC4 de 40 bits", "AES de 128 bits", …
std::string describe(const Protection& protection);

struct WrittenExpectation {
    Protection protection;
    std::string password;  // opens the written file when it asks for one
    std::set<int> pages;   // 1-based pages whose drawing must match; others must only load
};

// Throws EngineError (internal, naming `shown`) when the file at `written` does not hold
// `source` as promised. `source` is the document in memory that was written.
void check_written(fz_context* ctx, pdf_document* source, const std::string& written, const WrittenExpectation& expect,
                   const std::string& shown);

// At most `limit` of `pages`: the first, the last and evenly spread ones between.
std::set<int> sample_pages(const std::set<int>& pages, std::size_t limit);

}  // namespace engine
