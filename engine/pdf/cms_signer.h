#pragma once
// The signature container of a PDF signature, PAdES baseline B-B: a detached CMS SignedData
// over the signed bytes, SHA-256, with the ESS signing-certificate-v2 attribute and the
// certificate chain inside, and no signing-time attribute (the time is the signature
// dictionary's /M). And MuPDF's signer interface over it, which MuPDF calls while it saves.
#include <string>

#include "pdf/mupdf.h"
#include "pdf/signing_credentials.h"

namespace engine {

// The DER container signing `data`; throws EngineError (internal) when OpenSSL cannot make one
// that verifies.
std::string cades_signature(const SigningCredentials& credentials, const std::string& data);

// An upper bound of the container's size, which MuPDF reserves in the file before signing.
std::size_t cades_signature_bound(const SigningCredentials& credentials);

// A MuPDF signer that signs with `credentials`, which must outlive it (and the save). Released
// with pdf_drop_signer.
pdf_pkcs7_signer* new_cades_signer(fz_context* ctx, const SigningCredentials& credentials);

}  // namespace engine
