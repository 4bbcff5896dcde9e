#pragma once
// A signing certificate with its private key, read from a .p12/.pfx file as the certification
// entities issue them, and checked before anything is signed with it: that it opens with the
// password, holds a key that matches the certificate, is valid today and may sign documents.
// The key lives only in this process, for the one request.
#include <memory>
#include <string>
#include <utility>

#include "pdf/openssl_types.h"

namespace engine {

// What signs: a private key in this process, or one on a token that signs for it.
class SigningKey {
public:
    virtual ~SigningKey() = default;
    // The signature of `data` (SHA-256, then the key's own scheme: PKCS #1 v1.5 for RSA, DER
    // ECDSA for elliptic curves), as it goes into the container; empty on failure.
    virtual std::string sign(const std::string& data) = 0;
    // The largest signature the key makes.
    virtual std::size_t signature_bound() const = 0;
};

// A private key held here.
class ProcessKey : public SigningKey {
public:
    explicit ProcessKey(OwnedPkey key) : key_(std::move(key)) {}
    std::string sign(const std::string& data) override;
    std::size_t signature_bound() const override;

private:
    OwnedPkey key_;
};

struct SigningCredentials {
    std::unique_ptr<SigningKey> key;
    OwnedX509 certificate;
    OwnedX509Stack chain;  // the other certificates of the file (issuers), possibly none
    std::string common_name;
    std::string organization;
};

// Throws EngineError (invalid_argument, naming the certificate `shown`) when the certificate has
// expired, is not valid yet, or its key usage does not allow signing.
void require_certificate_can_sign(X509* certificate, const std::string& shown);

// Throws EngineError: not_found when the file is missing, invalid_argument when it is no
// certificate file or the certificate cannot sign (expired, not yet valid, key usage), and
// wrong_password when the password does not open it.
SigningCredentials load_signing_credentials(const std::string& path, const std::string& password);

}  // namespace engine
