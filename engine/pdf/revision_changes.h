#pragma once
// What the revisions written after a signature did to the document, as far as can be told from
// the objects they replaced or added: nothing that changes what is shown, annotations and form
// filling (which a signed document may receive), or anything else (pages, content, resources).
#include <cstdint>
#include <string>

#include "pdf/mupdf.h"

namespace engine {

enum class LaterChanges { none, annotations, other };

const char* name_of(LaterChanges changes);

// `doc` is the whole file `file` as opened, authenticated with `password` when protected;
// `signed_length` is where the signed revision ends. Never throws: what cannot be compared
// counts as `other`.
LaterChanges changes_after(fz_context* ctx, pdf_document* doc, const std::string& file, std::int64_t signed_length,
                           const std::string& password);

// Whether anything but white space follows the first `signed_length` bytes of `file`.
bool revisions_after(const std::string& file, std::int64_t signed_length);

}  // namespace engine
