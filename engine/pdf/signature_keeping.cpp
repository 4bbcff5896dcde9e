/*
 * Makes sure that a written file still carries the signatures it should. Signatures are listed
 * from an open document as field name, byte range and kind, and verified against raw file bytes
 * with signature_check. The two check functions reopen the written file, list it afresh and
 * compare; they return quietly on success and throw through refuse_written() otherwise. An
 * existing signature is recognised by its byte range, a new one by its field name.
 */
#include "pdf/signature_keeping.h"

#include <algorithm>
#include <cstdio>

#include "pdf/files.h"
#include "pdf/pdf_file.h"
#include "pdf/signature_check.h"
#include "pdf/signature_fields.h"

namespace engine {

std::vector<std::int64_t> byte_range_of(fz_context* ctx, pdf_obj* value)
{
    std::vector<std::int64_t> range;
    pdf_obj* array = pdf_dict_get(ctx, value, PDF_NAME(ByteRange));
    // The cap bounds the work on a damaged array; anything that is not an array has length 0 and
    // gives an empty range.
    const int n = std::min(pdf_array_len(ctx, array), 64);
    for (int i = 0; i < n; ++i) range.push_back(pdf_array_get_int(ctx, array, i));
    return range;
}

std::string sub_filter_of(fz_context* ctx, pdf_obj* value)
{
    const char* name = pdf_to_name(ctx, pdf_dict_get(ctx, value, PDF_NAME(SubFilter)));
    // A missing entry becomes an empty string, which the verification handles as a detached
    // signature.
    return name ? name : "";
}

std::vector<KeptSignature> listed_signatures(fz_context* ctx, pdf_document* doc)
{
    std::vector<KeptSignature> listed;
    for (const SignatureField& field : signed_fields(ctx, doc)) {
        KeptSignature signature;
        signature.field = field.name;
        // A signature whose entries cannot be read is left out of the list. Nothing is verified
        // yet at this point.
        if (attempt(ctx, [&] {
                signature.byte_range = byte_range_of(ctx, field.value);
                signature.sub_filter = sub_filter_of(ctx, field.value);
            }))
            listed.push_back(signature);
    }
    return listed;
}

std::vector<KeptSignature> intact_signatures(const std::vector<KeptSignature>& listed, const std::string& file)
{
    std::vector<KeptSignature> intact;
    for (const KeptSignature& signature : listed) {
        // Filtering matters for check_signatures_kept(): given a signature that was already
        // broken, it would refuse the written file on that account.
        if (signature_intact(file, signed_bytes(file, signature.byte_range), signature.sub_filter))
            intact.push_back(signature);
    }
    return intact;
}

namespace {

// The technical reason goes to stderr and the user gets the general message. Callers rely on this
// never returning: check_new_signature() ends with it, and written_signatures() goes on to use the
// document it failed to open.
[[noreturn]] void refuse_written(const std::string& shown, const std::string& why)
{
    std::fprintf(stderr, "written file rejected: %s\n", why.c_str());
    throw EngineError(ErrorCode::internal, "No se pudo comprobar que las firmas de " + shown +
                                               " son válidas; el documento no se ha modificado.");
}

// The signatures of the written file, as it will be opened.
std::vector<KeptSignature> written_signatures(fz_context* ctx, const std::string& written, const std::string& password,
                                              const std::string& shown)
{
    pdf_document* reopened = nullptr;
    if (!attempt(ctx, [&] { reopened = open_pdf_file(ctx, written.c_str()); })) refuse_written(shown, "does not open");
    // Takes ownership straight after opening, so the document is released however the function
    // ends.
    OwnedPdfDocument owned(ctx, reopened);
    attempt(ctx, [&] {
        // Must come before the listing: field names in a protected document are encrypted, and
        // check_new_signature() compares them.
        if (pdf_needs_password(ctx, reopened)) pdf_authenticate_password(ctx, reopened, password.c_str());
    });
    return listed_signatures(ctx, reopened);
}

}  // namespace

void check_new_signature(fz_context* ctx, const std::string& written, const std::string& password,
                         const std::string& field, const std::string& shown)
{
    const std::string file = read_file_bytes(written);
    for (const KeptSignature& signature : written_signatures(ctx, written, password, shown)) {
        if (signature.field != field) continue;
        // The first field with the right name decides: it either verifies or the file is refused.
        if (signature_intact(file, signed_bytes(file, signature.byte_range), signature.sub_filter)) return;
        refuse_written(shown, "the new signature does not verify");
    }
    // Reached when no listed signature had the name.
    refuse_written(shown, "the new signature is missing");
}

void check_signatures_kept(fz_context* ctx, const std::string& written, const std::string& password,
                           const std::vector<KeptSignature>& kept, const std::string& shown)
{
    // With nothing to keep, the file is neither read nor reopened.
    if (kept.empty()) return;
    const std::string file = read_file_bytes(written);
    // Byte ranges are compared because a signature covers fixed offsets: data appended after it
    // leaves them as they were.
    std::vector<std::vector<std::int64_t>> present;
    for (const KeptSignature& signature : written_signatures(ctx, written, password, shown))
        present.push_back(signature.byte_range);
    for (const KeptSignature& signature : kept) {
        if (std::find(present.begin(), present.end(), signature.byte_range) == present.end())
            refuse_written(shown, "signature " + signature.field + " is gone");
        // Being listed is not enough, as the dictionary can survive while the bytes it covers have
        // changed; so the kept range is verified on the new file.
        if (!signature_intact(file, signed_bytes(file, signature.byte_range), signature.sub_filter))
            refuse_written(shown, "signature " + signature.field + " no longer verifies");
    }
}

std::string signatures_lost_text(std::size_t count)
{
    // Only exactly one takes the singular; 0 gives "0 firmas dejan de ser válidas".
    return count == 1 ? "1 firma deja de ser válida" : std::to_string(count) + " firmas dejan de ser válidas";
}

}  // namespace engine
