#pragma once
// Keeping a signed document's signatures valid through edits: which signatures hold when the
// document is opened, and proof, after an incremental save, that each of them still holds.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

struct KeptSignature {
    std::string field;
    std::vector<std::int64_t> byte_range;  // identifies the signature: incremental saves never move it
    std::string sub_filter;
};

// The /ByteRange and /SubFilter of a signature dictionary. A MuPDF call: inside fz_try.
std::vector<std::int64_t> byte_range_of(fz_context* ctx, pdf_obj* value);
std::string sub_filter_of(fz_context* ctx, pdf_obj* value);

// Every signature of `doc` (intact or not), told by its field, byte range and kind.
std::vector<KeptSignature> listed_signatures(fz_context* ctx, pdf_document* doc);

// Those of `listed` whose covered bytes are intact in `file`, the bytes of their document.
std::vector<KeptSignature> intact_signatures(const std::vector<KeptSignature>& listed, const std::string& file);

// Throws EngineError (internal) unless the file at `written` still holds every signature of
// `kept` and each is still intact. `password` opens it when it is protected.
void check_signatures_kept(fz_context* ctx, const std::string& written, const std::string& password,
                           const std::vector<KeptSignature>& kept, const std::string& shown);

// Throws EngineError (internal) unless the file at `written` holds a signature in the field
// named `field` that verifies over the bytes it covers.
void check_new_signature(fz_context* ctx, const std::string& written, const std::string& password,
                         const std::string& field, const std::string& shown);

// "1 firma deja de ser válida" / "3 firmas dejan de ser válidas".
std::string signatures_lost_text(std::size_t count);

}  // namespace engine
