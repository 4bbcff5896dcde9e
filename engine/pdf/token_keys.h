#pragma once
// Certificates and keys on USB tokens and smart cards, through p11-kit's proxy module, which
// loads every PKCS #11 module the system has registered (OpenSC, a vendor's driver), and in the
// user's NSS database (~/.pki/nssdb), through NSS's own software token. The private key never
// leaves the token: it signs the signature's attributes there, after the PIN (for the NSS
// database, its password).
#include <string>
#include <vector>

#include "pdf/signing_credentials.h"

namespace engine {

struct TokenCertificateInfo {
    std::string id;  // "p11:" or "nss:", then "<token serial>/<object id in hex>"
    std::string token, label, signer, organization, issuer, not_after;
    bool can_sign = false;
};

struct TokenListing {
    std::vector<TokenCertificateInfo> certificates;
    std::string problem;  // why none can be listed, in Spanish; empty when the tokens were read
};

TokenListing list_token_certificates();

// The certificate `id` of a connected token and its key, unlocked with `pin`. Throws EngineError:
// unsupported without a module, not_found when the token or certificate is not there,
// wrong_password for a wrong PIN, invalid_argument when the certificate cannot sign.
SigningCredentials load_token_credentials(const std::string& id, const std::string& pin);

}  // namespace engine
