#include "pdf/cms_signer.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "request/error.h"

namespace engine {

namespace {

[[noreturn]] void fail(const char* step)
{
    std::fprintf(stderr, "signature container: %s failed\n", step);
    ERR_print_errors_fp(stderr);
    throw EngineError(ErrorCode::internal, "No se pudo crear la firma digital.");
}

void append_der_length(std::string& out, std::size_t length)
{
    if (length < 0x80) {
        out.push_back(static_cast<char>(length));
        return;
    }
    std::string bytes;
    for (; length > 0; length >>= 8) bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
}

// The signed attributes as the signature covers them: a DER SET OF, its members in the order of
// their encodings. The signer info is given its attributes in that same order, since OpenSSL
// checks a signature over the attributes in the order it holds them.
std::string signed_attributes_der(CMS_SignerInfo* info)
{
    std::vector<std::pair<std::string, X509_ATTRIBUTE*>> encoded;
    while (CMS_signed_get_attr_count(info) > 0) {
        X509_ATTRIBUTE* attribute = CMS_signed_delete_attr(info, 0);
        unsigned char* der = nullptr;
        const int length = i2d_X509_ATTRIBUTE(attribute, &der);
        if (length <= 0) fail("encoding an attribute");
        encoded.emplace_back(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)), attribute);
        OPENSSL_free(der);
    }
    std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    bool kept = true;
    for (auto& [der, attribute] : encoded) {
        body += der;
        kept = kept && CMS_signed_add1_attr(info, attribute) == 1;
        X509_ATTRIBUTE_free(attribute);
    }
    if (!kept) fail("ordering the attributes");
    std::string set(1, '\x31');
    append_der_length(set, body.size());
    return set + body;
}

struct CadesSigner {
    pdf_pkcs7_signer base;
    int refs;
    const SigningCredentials* credentials;
};

pdf_pkcs7_signer* keep_signer(fz_context*, pdf_pkcs7_signer* signer)
{
    reinterpret_cast<CadesSigner*>(signer)->refs += 1;
    return signer;
}

void drop_signer(fz_context* ctx, pdf_pkcs7_signer* signer)
{
    auto* own = reinterpret_cast<CadesSigner*>(signer);
    if (--own->refs == 0) fz_free(ctx, own);
}

char* copy_text(fz_context* ctx, const std::string& text)
{
    return text.empty() ? nullptr : fz_strdup(ctx, text.c_str());
}

pdf_pkcs7_distinguished_name* signing_name(fz_context* ctx, pdf_pkcs7_signer* signer)
{
    const SigningCredentials& credentials = *reinterpret_cast<CadesSigner*>(signer)->credentials;
    auto* name = static_cast<pdf_pkcs7_distinguished_name*>(fz_calloc(ctx, 1, sizeof(pdf_pkcs7_distinguished_name)));
    name->cn = copy_text(ctx, credentials.common_name);
    name->o = copy_text(ctx, credentials.organization);
    return name;
}

size_t max_digest_size(fz_context*, pdf_pkcs7_signer* signer)
{
    return cades_signature_bound(*reinterpret_cast<CadesSigner*>(signer)->credentials);
}

// Called by MuPDF inside its own error handling: no C++ exception may leave it, and no MuPDF
// error may jump over a C++ object, so the bytes are read first and the C++ work comes after.
int create_digest(fz_context* ctx, pdf_pkcs7_signer* signer, fz_stream* in, unsigned char* digest, size_t digest_len)
{
    fz_buffer* buffer = nullptr;
    fz_try(ctx) { buffer = fz_read_all(ctx, in, 0); }
    fz_catch(ctx) { return 0; }
    unsigned char* data = nullptr;
    const size_t length = fz_buffer_storage(ctx, buffer, &data);
    int written = 0;
    try {
        const std::string container = cades_signature(*reinterpret_cast<CadesSigner*>(signer)->credentials,
                                                      std::string(reinterpret_cast<char*>(data), length));
        if (container.size() <= digest_len) {
            std::memcpy(digest, container.data(), container.size());
            written = static_cast<int>(container.size());
        }
    } catch (...) {
        written = 0;
    }
    fz_drop_buffer(ctx, buffer);
    return written;
}

}  // namespace

std::size_t cades_signature_bound(const SigningCredentials& credentials)
{
    std::size_t size = 4096 + 2 * credentials.key->signature_bound();
    size += static_cast<std::size_t>(std::max(0, i2d_X509(credentials.certificate.get(), nullptr))) * 2;
    for (int i = 0; i < sk_X509_num(credentials.chain.get()); ++i)
        size += static_cast<std::size_t>(std::max(0, i2d_X509(sk_X509_value(credentials.chain.get(), i), nullptr)));
    return size;
}

std::string cades_signature(const SigningCredentials& credentials, const std::string& data)
{
    // The container is put together here rather than by CMS_final, which always adds a
    // signing-time attribute (PAdES wants the time in /M only) and needs the private key in this
    // process, which a token never gives out: the key only signs the attributes.
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    OwnedCms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms) fail("starting the container");
    EVP_PKEY* public_key = X509_get0_pubkey(credentials.certificate.get());
    CMS_SignerInfo* info = CMS_add1_signer(cms.get(), credentials.certificate.get(), public_key, EVP_sha256(),
                                           flags | CMS_CADES | CMS_NOSMIMECAP);
    if (!info) fail("adding the signer");
    for (int i = 0; i < sk_X509_num(credentials.chain.get()); ++i) {
        X509* issuer = sk_X509_value(credentials.chain.get(), i);
        if (X509_cmp(issuer, credentials.certificate.get()) != 0 && !CMS_add1_cert(cms.get(), issuer))
            fail("adding the chain");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &digest_length, EVP_sha256(), nullptr)) fail("hashing");
    if (!CMS_signed_add1_attr_by_NID(info, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) ||
        !CMS_signed_add1_attr_by_NID(info, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest,
                                     static_cast<int>(digest_length)))
        fail("adding the attributes");
    const std::string signature = credentials.key->sign(signed_attributes_der(info));
    if (signature.empty() ||
        !ASN1_STRING_set(CMS_SignerInfo_get0_signature(info), signature.data(), static_cast<int>(signature.size())))
        fail("signing");

    // Proof before the container goes into the document: it verifies over the same bytes.
    OwnedBio check(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (CMS_verify(cms.get(), nullptr, nullptr, check.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        fail("verifying the new signature");
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) fail("encoding the container");
    std::string container(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    ERR_clear_error();
    return container;
}

pdf_pkcs7_signer* new_cades_signer(fz_context* ctx, const SigningCredentials& credentials)
{
    auto* signer = static_cast<CadesSigner*>(fz_calloc(ctx, 1, sizeof(CadesSigner)));
    signer->base.keep = keep_signer;
    signer->base.drop = drop_signer;
    signer->base.get_signing_name = signing_name;
    signer->base.max_digest_size = max_digest_size;
    signer->base.create_digest = create_digest;
    signer->refs = 1;
    signer->credentials = &credentials;
    return &signer->base;
}

}  // namespace engine
