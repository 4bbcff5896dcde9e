// signatures: every digital signature of the document, verified against the file's bytes.
// sign_pdf: signs the document with a certificate file, as an incremental update.
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/signature_fields.h"
#include "pdf/signature_report.h"
#include "pdf/trust_store.h"
#include "request/actions.gen.h"

namespace engine {

SignaturesResult signatures(Context& ctx, const SignaturesRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string file = read_file_bytes(doc.path());
    const TrustStore trust;
    json records = json::array();
    for (const SignatureField& field : signed_fields(ctx, doc.pdf())) {
        records.push_back(signature_record(signature_facts(ctx, doc.pdf(), field, file, request.password, trust)));
    }
    return {std::move(records)};
}

}  // namespace engine
