/*
 * Turns a PKCS #12 file and its password into a key, a certificate and its chain, or stops with an
 * error that tells the user which check failed. The checks go from the file's form to the
 * password, the decryption, the match of key and certificate, and at last dates and permitted use,
 * so each message can blame one cause. OpenSSL results are handed to owning types before the later
 * checks can throw. The resulting ProcessKey then signs data without needing the file again.
 */
#include "pdf/signing_credentials.h"

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>

#include "pdf/files.h"
#include "request/error.h"

namespace engine {

namespace {

// Many certificate files still protect their contents with RC2 or 3DES, which OpenSSL 3 keeps in
// its legacy provider.
void load_legacy_algorithms()
{
    // Set before loading, so the providers are tried once per process even if loading fails; the
    // caller finds out by parsing again.
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one.
    // Without this line the ordinary algorithms could go missing once the legacy ones are in.
    OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
}

// "4/1/2027", as dates are written in Colombia.
std::string local_date(const ASN1_TIME* time)
{
    // ASN1_TIME_to_tm gives UTC, so the day shown is the UTC day. Months count from 0 and years
    // from 1900: tm_mon 0 and tm_year 127 print as month 1 of 2027.
    struct tm parts {};
    if (!ASN1_TIME_to_tm(time, &parts)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d/%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

}  // namespace

void require_certificate_can_sign(X509* certificate, const std::string& shown)
{
    // One reading of the clock serves both date checks.
    const time_t now = std::time(nullptr);
    // X509_cmp_time is negative when the certificate's time is at or before `now`, so a
    // certificate expiring this very second is refused, while one starting this second is accepted
    // below.
    if (X509_cmp_time(X509_get0_notAfter(certificate), const_cast<time_t*>(&now)) < 0) {
        throw EngineError(ErrorCode::invalid_argument, "No se puede firmar con el certificado " + shown +
                                                           ": venció el " +
                                                           local_date(X509_get0_notAfter(certificate)) + ".");
    }
    if (X509_cmp_time(X509_get0_notBefore(certificate), const_cast<time_t*>(&now)) > 0) {
        throw EngineError(ErrorCode::invalid_argument, "No se puede firmar con el certificado " + shown +
                                                           ": todavía no es válido (lo será desde el " +
                                                           local_date(X509_get0_notBefore(certificate)) + ").");
    }
    // Without the extension every use is allowed; with it, one of the two signing uses is needed.
    if ((X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) &&
        !(X509_get_key_usage(certificate) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) {
        throw EngineError(ErrorCode::invalid_argument, "No se puede firmar con el certificado " + shown +
                                                           ": su uso autorizado no incluye firmar documentos.");
    }
}

std::string ProcessKey::sign(const std::string& data)
{
    // The first EVP_DigestSign call has no output buffer and only asks for the largest size; the
    // second signs.
    OwnedMdCtx md(EVP_MD_CTX_new());
    std::size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &length, bytes, data.size()) != 1)
        return "";
    std::string signature(length, '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes, data.size()) != 1)
        return "";
    // ECDSA signatures in DER vary in length: for a P-256 key the first call reports 72 bytes and
    // the second may write 70. Cutting to the real length keeps stray zero bytes out of the
    // result.
    signature.resize(length);
    return signature;
}

// An upper limit, not the exact length: 256 bytes for a 2048-bit RSA key, 72 for P-256. It can be
// asked before anything is signed.
std::size_t ProcessKey::signature_bound() const { return static_cast<std::size_t>(EVP_PKEY_size(key_.get())); }

SigningCredentials load_signing_credentials(const std::string& path, const std::string& password)
{
    const std::string shown = file_name_of(path);
    require_file(path, shown);
    const std::string bytes = read_file_bytes(path);
    // d2i_PKCS12 moves the pointer it is given, so it gets this separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    OwnedPkcs12 file(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!file) {
        ERR_clear_error();
        throw EngineError(ErrorCode::invalid_argument,
                          "El archivo " + shown + " no es un certificado digital (.p12 o .pfx) o está dañado.");
    }
    // An empty password may have been written as none at all: OpenSSL tells the two apart.
    const char* pass = password.c_str();
    // The MAC is checked apart from the parsing so that a wrong password can be told from a
    // damaged file or an unknown cipher. A file without a MAC skips this, and its password is
    // first tried by PKCS12_parse.
    if (PKCS12_mac_present(file.get()) && !PKCS12_verify_mac(file.get(), pass, static_cast<int>(password.size()))) {
        if (!password.empty() || !PKCS12_verify_mac(file.get(), nullptr, 0)) {
            ERR_clear_error();
            throw EngineError(ErrorCode::wrong_password, "La contraseña del certificado no es correcta.");
        }
        // The parse below must use the same form of empty password that passed here, since "" and
        // null derive different keys.
        pass = nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // A first failure may only mean that the cipher is a legacy one, so those are loaded just for
    // files that need them and the parse is repeated. A failed parse hands over no key or
    // certificate, so the same variables can be reused.
    if (!PKCS12_parse(file.get(), pass, &key, &certificate, &chain)) {
        ERR_clear_error();
        load_legacy_algorithms();
        if (!PKCS12_parse(file.get(), pass, &key, &certificate, &chain)) {
            ERR_clear_error();
            throw EngineError(ErrorCode::invalid_argument, "No se pudo leer la clave del certificado " + shown +
                                                               ": el archivo está dañado o usa un "
                                                               "cifrado que no se reconoce.");
        }
    }
    OwnedPkey owned_key(key);
    SigningCredentials credentials;
    credentials.certificate.reset(certificate);
    // A file with no other certificates can leave `chain` null; an empty stack replaces it, so
    // code walking the issuers simply finds none.
    credentials.chain.reset(chain ? chain : sk_X509_new_null());
    // PKCS12_parse can succeed on a file lacking a key or a certificate, so both are tested before
    // being compared.
    if (!key || !certificate || X509_check_private_key(certificate, key) != 1) {
        ERR_clear_error();
        throw EngineError(ErrorCode::invalid_argument,
                          "El archivo " + shown + " no contiene la clave privada de su certificado.");
    }
    require_certificate_can_sign(certificate, shown);
    // The key moves to its final owner only after passing the checks. The raw `certificate`
    // pointer stays usable below because `credentials` owns it.
    credentials.key = std::make_unique<ProcessKey>(std::move(owned_key));
    credentials.common_name = name_entry(X509_get_subject_name(certificate), NID_commonName);
    credentials.organization = name_entry(X509_get_subject_name(certificate), NID_organizationName);
    return credentials;
}

}  // namespace engine
