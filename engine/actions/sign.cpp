// sign_pdf: signs the document with the certificate of a .p12/.pfx file.
#include "pdf/document.h"
#include "request/actions.gen.h"

namespace engine {

SignPdfResult sign_pdf(Context& ctx, const SignPdfRequest& request)
{
    Document doc = open_document(ctx, request);
    throw EngineError(ErrorCode::unsupported, "Todavía no se puede firmar.");
}

}  // namespace engine
