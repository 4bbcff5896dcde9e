/*
 * Finds signing certificates through PKCS #11 and builds credentials whose private key stays on
 * the token. Listing and loading follow the same path: a Module is loaded for one Source, its
 * slots are walked, and a Session on each slot reads the certificate objects. Listing writes ids
 * made of source prefix, token serial and object id, and loading takes such an id apart to find
 * the same object again. Loading then logs in, looks up the private key and hands Module and
 * Session over to a TokenKey, which signs with them until it is destroyed. A Session uses its
 * Module's function table, so the Module has to outlive it.
 */
#include "pdf/token_keys.h"

// PKCS #11 headers in the standard form leave pointer and function syntax to the program that
// includes them, so these macros have to stay above pkcs11.h.
#define CK_PTR *
#define CK_DECLARE_FUNCTION(returnType, name) returnType name
#define CK_DECLARE_FUNCTION_POINTER(returnType, name) returnType(*name)
#define CK_CALLBACK_FUNCTION(returnType, name) returnType(*name)
#include <dlfcn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "request/error.h"

namespace engine {

namespace {

// p11-kit's proxy: every module the system registered, in one. A fixed list of the system's own
// places, never a path from the request.
constexpr const char* kProxyPaths[] = {
    "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so",
    "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so",
    "/usr/lib64/p11-kit-proxy.so",
    "/usr/lib/p11-kit-proxy.so",
};

const char* kNoModule =
    "No hay ningún controlador de tokens o tarjetas instalado: instala p11-kit y el controlador de tu token "
    "(por ejemplo, OpenSC) e inténtalo de nuevo.";

// PKCS #11 pads its fixed-width text fields with blanks and does not end them with a zero byte, so
// the size has to be passed in. Only the end is cut: "ABC   " gives "ABC", and a field of blanks
// gives the empty text.
std::string trimmed(const unsigned char* text, std::size_t size)
{
    std::string value(reinterpret_cast<const char*>(text), size);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    return value;
}

// Two lower-case digits per byte, so the bytes 0x01 0xAB give "01ab". Loading compares this text
// exactly, so changing the case or width would stop earlier ids from matching.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a byte from 0x80 up could be negative as plain char and would index
    // outside the digits.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// NSS's own software token, which holds the certificates of the user's NSS database
// (~/.pki/nssdb, where Firefox-based and GNOME programs keep them).
constexpr const char* kNssPaths[] = {
    "/usr/lib/x86_64-linux-gnu/libsoftokn3.so",
    "/usr/lib/aarch64-linux-gnu/libsoftokn3.so",
    "/usr/lib64/libsoftokn3.so",
    "/usr/lib/libsoftokn3.so",
};

// Where the certificates are looked for: the system's tokens and cards, and the user's NSS
// database. A certificate's id starts with its source.
enum class Source { tokens, nss_database };
// Both prefixes are four characters long, and load_token_credentials cuts exactly four; a prefix
// of another length needs a change there too.
constexpr const char* kTokensPrefix = "p11:";
constexpr const char* kNssPrefix = "nss:";

// The user's NSS database folder, when it holds one.
std::string nss_database()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    const std::string folder = std::string(home) + "/.pki/nssdb";
    // cert9.db is the SQLite form of the database, which is the one the "sql:" in Module's
    // parameters asks for. An unreadable file counts as no database.
    return access((folder + "/cert9.db").c_str(), R_OK) == 0 ? folder : "";
}

// A loaded PKCS #11 module, initialised for this process; finalised and unloaded with it.
class Module {
public:
    // Failure is not thrown: each early return leaves ready_ false, so callers must test ready()
    // before they use f().
    explicit Module(Source source)
    {
        std::string parameters;
        if (source == Source::nss_database) {
            const std::string folder = nss_database();
            // The folder goes between single quotes in the parameters below, where a quote of its
            // own would end the value early.
            if (folder.empty() || folder.find('\'') != std::string::npos) return;
            parameters = "configdir='sql:" + folder + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly";
        }
        // The first path that opens wins and the rest are passed over. The two lists must keep the
        // same length: with different array types the conditional would yield a plain pointer,
        // which a range-based for cannot walk.
        for (const char* path : source == Source::tokens ? kProxyPaths : kNssPaths) {
            if (!handle_) handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        }
        if (!handle_) return;
        // This is the one symbol looked up by name; the other calls go through the table it fills
        // in.
        auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        if (!get_list || get_list(&functions_) != CKR_OK || !functions_) return;
        CK_C_INITIALIZE_ARGS arguments{};
        arguments.flags = CKF_OS_LOCKING_OK;
        // NSS's software token takes its configuration as a string in pReserved. The proxy has no
        // parameters and gets a null argument instead of this struct.
        arguments.pReserved = parameters.empty() ? nullptr : parameters.data();
        const CK_RV initialised = functions_->C_Initialize(parameters.empty() ? nullptr : &arguments);
        // A module that reports it is already initialised can be called as well, so that answer
        // also counts as ready.
        ready_ = initialised == CKR_OK || initialised == CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    ~Module()
    {
        // Finalising comes before dlclose, because functions_ points into the loaded library.
        if (ready_) functions_->C_Finalize(nullptr);
        if (handle_) dlclose(handle_);
    }
    // A copy would finalise and unload the same library a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ready() const { return ready_; }
    CK_FUNCTION_LIST* f() const { return functions_; }

    // Needs a ready module. The first call, with no buffer, only asks for the count, and the
    // second fills the list; CK_TRUE leaves out slots with no token in them. An error gives the
    // same empty list as having no tokens.
    std::vector<CK_SLOT_ID> slots_with_tokens() const
    {
        CK_ULONG count = 0;
        if (functions_->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return {};
        std::vector<CK_SLOT_ID> slots(count);
        if (functions_->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return {};
        // The second call rewrites count, which is lower if a token was pulled out between the two
        // calls.
        slots.resize(count);
        return slots;
    }

private:
    void* handle_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool ready_ = false;
};

// A read-only session on one slot, closed on destruction. It keeps a reference to the Module, not
// a share in it.
class Session {
public:
    Session(const Module& module, CK_SLOT_ID slot) : module_(module)
    {
        // Zero is PKCS #11's invalid handle, so callers test get() before using the session.
        if (module.f()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) != CKR_OK) session_ = 0;
    }
    ~Session()
    {
        if (session_) module_.f()->C_CloseSession(session_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    CK_SESSION_HANDLE get() const { return session_; }

    // Returns the objects of one class, narrowed to those whose CKA_ID equals id when it is given.
    // That shared id is how a certificate is paired with its keys.
    std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS kind, const std::string* id = nullptr) const
    {
        CK_ATTRIBUTE pattern[2] = {{CKA_CLASS, &kind, sizeof kind}, {CKA_ID, nullptr, 0}};
        // The second term of the pattern takes part only when an id is given.
        CK_ULONG terms = 1;
        if (id) {
            pattern[1].pValue = const_cast<char*>(id->data());
            pattern[1].ulValueLen = id->size();
            terms = 2;
        }
        std::vector<CK_OBJECT_HANDLE> found;
        if (module_.f()->C_FindObjectsInit(session_, pattern, terms) != CKR_OK) return found;
        CK_OBJECT_HANDLE batch[16];
        CK_ULONG count = 0;
        // Reads in batches until one comes back empty: 40 objects arrive as 16, 16, 8 and 0. An
        // error also ends the loop and keeps what was found so far.
        while (module_.f()->C_FindObjects(session_, batch, 16, &count) == CKR_OK && count > 0)
            found.insert(found.end(), batch, batch + count);
        // A session allows one search at a time, so this one must be closed before find can run
        // again.
        module_.f()->C_FindObjectsFinal(session_);
        return found;
    }

    // Asks for the length first, then for the bytes. An attribute that is absent, withheld or
    // unreadable gives the empty string, the same as one with no content. The result is raw bytes,
    // not necessarily text.
    std::string attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        CK_ATTRIBUTE query = {type, nullptr, 0};
        if (module_.f()->C_GetAttributeValue(session_, object, &query, 1) != CKR_OK ||
            query.ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return "";
        std::string value(query.ulValueLen, '\0');
        query.pValue = value.data();
        if (module_.f()->C_GetAttributeValue(session_, object, &query, 1) != CKR_OK) return "";
        return value;
    }

private:
    const Module& module_;
    CK_SESSION_HANDLE session_ = 0;
};

struct TokenIdentity {
    std::string label, serial;
};

// If the token does not answer, label and serial are both empty.
TokenIdentity identity_of(const Module& module, CK_SLOT_ID slot)
{
    CK_TOKEN_INFO info{};
    if (module.f()->C_GetTokenInfo(slot, &info) != CKR_OK) return {};
    return {trimmed(info.label, sizeof info.label), trimmed(info.serialNumber, sizeof info.serialNumber)};
}

OwnedX509 certificate_from(const std::string& der)
{
    // d2i_X509 moves the pointer it is given, so it gets a copy. Bytes that are not a certificate
    // give a null result, which callers test.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return OwnedX509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

bool may_sign(X509* certificate)
{
    // X509_cmp_current_time returns 0 for a date it cannot read, so the strict comparisons also
    // refuse a certificate with a broken date.
    const bool dated = X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
                       X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
    // A certificate without the key usage extension has no restriction on use; with it, either of
    // the two signing bits is enough.
    const bool usage = !(X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) ||
                       (X509_get_key_usage(certificate) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
    return dated && usage;
}

// The key on the token, used in a session that stays logged in for the one request.
class TokenKey : public SigningKey {
public:
    // Expects a session that is already logged in and a key handle found through it. It takes over
    // both module and session.
    TokenKey(std::unique_ptr<Module> module, std::unique_ptr<Session> session, CK_OBJECT_HANDLE key, bool elliptic,
             std::size_t bound)
        : module_(std::move(module)), session_(std::move(session)), key_(key), elliptic_(elliptic), bound_(bound)
    {
    }
    ~TokenKey() override
    {
        // Logging out needs the session open, and closing the session needs the module loaded,
        // hence this order.
        module_->f()->C_Logout(session_->get());
        session_.reset();
    }

    // Hashes here and sends the token only the digest. Any failure gives the empty string, not an
    // exception, so the caller has to test for it.
    std::string sign(const std::string& data) override
    {
        unsigned char digest[32];
        unsigned int digest_length = 0;
        if (!EVP_Digest(data.data(), data.size(), digest, &digest_length, EVP_sha256(), nullptr)) return "";
        // RSA: PKCS #1 v1.5 over the DigestInfo, which every token does (not all hash themselves).
        static const unsigned char kSha256Info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        std::string input =
            elliptic_ ? std::string() : std::string(reinterpret_cast<const char*>(kSha256Info), sizeof kSha256Info);
        // For RSA the input is 19 prefix bytes plus the 32 of the digest, 51 in all; for elliptic
        // curves it is the digest alone.
        input.append(reinterpret_cast<const char*>(digest), digest_length);
        CK_MECHANISM mechanism = {elliptic_ ? CKM_ECDSA : CKM_RSA_PKCS, nullptr, 0};
        if (module_->f()->C_SignInit(session_->get(), &mechanism, key_) != CKR_OK) return "";
        CK_ULONG length = 0;
        auto* in = reinterpret_cast<CK_BYTE*>(input.data());
        // With no buffer C_Sign only reports the length and leaves the operation active, so the
        // second call needs no new C_SignInit.
        if (module_->f()->C_Sign(session_->get(), in, input.size(), nullptr, &length) != CKR_OK) return "";
        std::string signature(length, '\0');
        if (module_->f()->C_Sign(session_->get(), in, input.size(), reinterpret_cast<CK_BYTE*>(signature.data()),
                                 &length) != CKR_OK)
            return "";
        // The length reported first may be an upper limit; the second call sets the real one.
        signature.resize(length);
        return elliptic_ ? ecdsa_der(signature) : signature;
    }

    std::size_t signature_bound() const override { return bound_; }

private:
    // A token gives r and s side by side; the container holds them as a DER ECDSA-Sig-Value.
    static std::string ecdsa_der(const std::string& raw)
    {
        // The two halves must be equal: a P-256 signature has 64 bytes, 32 for r and 32 for s.
        if (raw.empty() || raw.size() % 2 != 0) return "";
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
        const int half = static_cast<int>(raw.size() / 2);
        ECDSA_SIG* value = ECDSA_SIG_new();
        // On success the signature object owns both numbers, so freeing it frees them too.
        if (!value || !ECDSA_SIG_set0(value, BN_bin2bn(bytes, half, nullptr), BN_bin2bn(bytes + half, half, nullptr))) {
            ECDSA_SIG_free(value);
            return "";
        }
        // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which is released once copied.
        unsigned char* der = nullptr;
        const int length = i2d_ECDSA_SIG(value, &der);
        ECDSA_SIG_free(value);
        if (length <= 0) return "";
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        return out;
    }

    // Declared before session_ because members are destroyed in reverse order.
    std::unique_ptr<Module> module_;
    std::unique_ptr<Session> session_;
    CK_OBJECT_HANDLE key_;
    bool elliptic_;
    std::size_t bound_;
};

}  // namespace

namespace {

// The certificates of one source, added to `listing`; false when the source cannot be read.
bool list_source(Source source, TokenListing& listing, bool* any_token)
{
    Module module(source);
    if (!module.ready()) return false;
    for (CK_SLOT_ID slot : module.slots_with_tokens()) {
        const TokenIdentity token = identity_of(module, slot);
        Session session(module, slot);
        // A slot that refuses a session is skipped and does not count as a connected token.
        if (!session.get()) continue;
        *any_token = *any_token || source == Source::tokens;
        for (CK_OBJECT_HANDLE object : session.find(CKO_CERTIFICATE)) {
            OwnedX509 certificate = certificate_from(session.attribute(object, CKA_VALUE));
            if (!certificate) continue;
            const std::string id = session.attribute(object, CKA_ID);
            TokenCertificateInfo info;
            // Serial "1234" and object id 0x01 0xAB on a token give "p11:1234/01ab".
            info.id = std::string(source == Source::tokens ? kTokensPrefix : kNssPrefix) + token.serial + "/" + hex(id);
            info.token = source == Source::tokens ? token.label : "Base de datos de certificados (NSS)";
            info.label = session.attribute(object, CKA_LABEL);
            info.signer = name_entry(X509_get_subject_name(certificate.get()), NID_commonName);
            info.organization = name_entry(X509_get_subject_name(certificate.get()), NID_organizationName);
            info.issuer = name_entry(X509_get_issuer_name(certificate.get()), NID_commonName);
            info.not_after = iso_time(X509_get0_notAfter(certificate.get()));
            // A token shows its private keys only after the PIN: before it, a key is known by its
            // public half, or a certificate is taken to have one unless it is an issuer's.
            const bool key_seen =
                !session.find(CKO_PRIVATE_KEY, &id).empty() || !session.find(CKO_PUBLIC_KEY, &id).empty();
            // This is a forecast made without the PIN; loading can still find that the private key
            // is not there.
            info.can_sign = may_sign(certificate.get()) && (key_seen || X509_check_ca(certificate.get()) == 0);
            listing.certificates.push_back(info);
        }
    }
    return true;
}

}  // namespace

TokenListing list_token_certificates()
{
    TokenListing listing;
    bool any_token = false;
    const bool tokens = list_source(Source::tokens, listing, &any_token);
    // The result is ignored because having no NSS database is normal and not a problem to report.
    list_source(Source::nss_database, listing, &any_token);
    // The order matters: one certificate from either source clears the problem, even with no token
    // module installed. Otherwise the first cause that applies is reported.
    if (!listing.certificates.empty())
        listing.problem = "";
    else if (!tokens)
        listing.problem = kNoModule;
    else if (!any_token)
        listing.problem = "No se encontró ningún token o tarjeta conectado.";
    else
        listing.problem = "No se encontró ningún certificado en los tokens o tarjetas conectados.";
    // Objects that failed to parse leave entries in OpenSSL's error queue, which later code could
    // take for its own.
    ERR_clear_error();
    return listing;
}

SigningCredentials load_token_credentials(const std::string& id, const std::string& pin)
{
    const bool from_nss = id.rfind(kNssPrefix, 0) == 0;
    // An id without a prefix is used whole and looked up among the tokens.
    const std::string named = id.rfind(kTokensPrefix, 0) == 0 || from_nss ? id.substr(4) : id;
    auto module = std::make_unique<Module>(from_nss ? Source::nss_database : Source::tokens);
    if (!module->ready()) {
        if (from_nss) throw EngineError(ErrorCode::not_found, "No se encontró la base de datos de certificados (NSS).");
        throw EngineError(ErrorCode::unsupported, kNoModule);
    }
    // The last slash splits the id, since the hex part cannot contain one and a serial might:
    // "A/12/01ab" gives serial "A/12" and object "01ab".
    const std::size_t slash = named.rfind('/');
    const std::string serial = slash == std::string::npos ? "" : named.substr(0, slash);
    const std::string object_hex = slash == std::string::npos ? "" : named.substr(slash + 1);
    for (CK_SLOT_ID slot : module->slots_with_tokens()) {
        if (identity_of(*module, slot).serial != serial) continue;
        // Declared after module, so when an exception leaves this function the session closes
        // before the module is unloaded.
        auto session = std::make_unique<Session>(*module, slot);
        if (!session->get()) continue;
        for (CK_OBJECT_HANDLE object : session->find(CKO_CERTIFICATE)) {
            const std::string object_id = session->attribute(object, CKA_ID);
            if (hex(object_id) != object_hex) continue;
            SigningCredentials credentials;
            credentials.certificate = certificate_from(session->attribute(object, CKA_VALUE));
            // Leaves this token and goes on with the next slot; if none matches, the not_found at
            // the end is thrown.
            if (!credentials.certificate) break;
            credentials.chain.reset(sk_X509_new_null());
            // Every other readable certificate on the token goes in, whether or not it issued this
            // one. The stack takes ownership through release().
            for (CK_OBJECT_HANDLE other : session->find(CKO_CERTIFICATE)) {
                if (other == object) continue;
                if (OwnedX509 issuer = certificate_from(session->attribute(other, CKA_VALUE)))
                    sk_X509_push(credentials.chain.get(), issuer.release());
            }
            // Checked before C_Login, so a certificate refused here does not use up a PIN attempt.
            require_certificate_can_sign(credentials.certificate.get(),
                                         "del token " + identity_of(*module, slot).label);
            const CK_RV login = module->f()->C_Login(
                session->get(), CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.data())), pin.size());
            if (login == CKR_PIN_INCORRECT || login == CKR_PIN_INVALID || login == CKR_PIN_LEN_RANGE)
                throw EngineError(ErrorCode::wrong_password, "El PIN del token no es correcto.");
            if (login == CKR_PIN_LOCKED)
                throw EngineError(ErrorCode::invalid_argument,
                                  "El token está bloqueado por demasiados intentos con un PIN incorrecto.");
            // Login state belongs to the token and is shared by the program's sessions, so being
            // logged in already is good enough.
            if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN)
                throw EngineError(ErrorCode::io_error, "No se pudo abrir el token con el PIN.");
            const std::vector<CK_OBJECT_HANDLE> keys = session->find(CKO_PRIVATE_KEY, &object_id);
            if (keys.empty()) {
                // No TokenKey exists yet to log out in its destructor, so it is done here before
                // throwing.
                module->f()->C_Logout(session->get());
                throw EngineError(ErrorCode::invalid_argument,
                                  "El token no tiene la clave privada de este certificado: no se puede firmar con él.");
            }
            const std::string type = session->attribute(keys.front(), CKA_KEY_TYPE);
            CK_KEY_TYPE key_type = CKK_RSA;
            // The attribute comes as the raw bytes of a CK_KEY_TYPE. If the size does not fit, the
            // key is treated as RSA.
            if (type.size() == sizeof key_type) std::memcpy(&key_type, type.data(), sizeof key_type);
            EVP_PKEY* public_key = X509_get0_pubkey(credentials.certificate.get());
            // At least 256 bytes: a 4096-bit RSA key gives 512, while a P-256 key, whose signature
            // takes about 72, is raised to 256.
            const std::size_t bound = static_cast<std::size_t>(std::max(EVP_PKEY_size(public_key), 256));
            credentials.common_name = name_entry(X509_get_subject_name(credentials.certificate.get()), NID_commonName);
            credentials.organization =
                name_entry(X509_get_subject_name(credentials.certificate.get()), NID_organizationName);
            // Only the pointers move, so the session's reference to its Module stays valid. Both
            // locals are null afterwards, so nothing may use them past this point.
            credentials.key = std::make_unique<TokenKey>(std::move(module), std::move(session), keys.front(),
                                                         key_type == CKK_EC, bound);
            return credentials;
        }
    }
    throw EngineError(ErrorCode::not_found,
                      "No se encontró el certificado en los tokens conectados: conecta el token e inténtalo de nuevo.");
}

}  // namespace engine
