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
    const int n = std::min(pdf_array_len(ctx, array), 64);
    for (int i = 0; i < n; ++i) range.push_back(pdf_array_get_int(ctx, array, i));
    return range;
}

std::string sub_filter_of(fz_context* ctx, pdf_obj* value)
{
    const char* name = pdf_to_name(ctx, pdf_dict_get(ctx, value, PDF_NAME(SubFilter)));
    return name ? name : "";
}

bool holds_signatures(fz_context* ctx, pdf_document* doc) { return !signed_fields(ctx, doc).empty(); }

std::vector<KeptSignature> intact_signatures(fz_context* ctx, pdf_document* doc, const std::string& file)
{
    std::vector<KeptSignature> intact;
    for (const SignatureField& field : signed_fields(ctx, doc)) {
        KeptSignature kept;
        kept.field = field.name;
        if (!attempt(ctx, [&] {
                kept.byte_range = byte_range_of(ctx, field.value);
                kept.sub_filter = sub_filter_of(ctx, field.value);
            }))
            continue;
        if (signature_intact(file, signed_bytes(file, kept.byte_range), kept.sub_filter)) intact.push_back(kept);
    }
    return intact;
}

void check_signatures_kept(fz_context* ctx, const std::string& written, const std::string& password,
                           const std::vector<KeptSignature>& kept, const std::string& shown)
{
    if (kept.empty()) return;
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "written file rejected: %s\n", why.c_str());
        throw EngineError(ErrorCode::internal, "No se pudo comprobar que las firmas de " + shown +
                                                   " siguen siendo válidas; el documento "
                                                   "no se ha modificado.");
    };
    const std::string file = read_file_bytes(written);
    pdf_document* reopened = nullptr;
    if (!attempt(ctx, [&] { reopened = open_pdf_file(ctx, written.c_str()); })) refuse("does not open");
    OwnedPdfDocument owned(ctx, reopened);
    attempt(ctx, [&] {
        if (pdf_needs_password(ctx, reopened)) pdf_authenticate_password(ctx, reopened, password.c_str());
    });
    std::vector<std::vector<std::int64_t>> present;
    for (const SignatureField& field : signed_fields(ctx, reopened)) {
        attempt(ctx, [&] { present.push_back(byte_range_of(ctx, field.value)); });
    }
    for (const KeptSignature& signature : kept) {
        if (std::find(present.begin(), present.end(), signature.byte_range) == present.end())
            refuse("signature " + signature.field + " is gone");
        if (!signature_intact(file, signed_bytes(file, signature.byte_range), signature.sub_filter))
            refuse("signature " + signature.field + " no longer verifies");
    }
}

std::string signatures_lost_text(std::size_t count)
{
    return count == 1 ? "1 firma deja de ser válida" : std::to_string(count) + " firmas dejan de ser válidas";
}

}  // namespace engine
