#pragma once
// A signing certificate with its private key, read from a .p12/.pfx file as the certification
// entities issue them, and checked before anything is signed with it: that it opens with the
// password, holds a key that matches the certificate, is valid today and may sign documents.
// The key lives only in this process, for the one request.
#include <string>

#include "pdf/openssl_types.h"

namespace engine {

struct SigningCredentials {
    OwnedPkey key;
    OwnedX509 certificate;
    OwnedX509Stack chain;  // the other certificates of the file (issuers), possibly none
    std::string common_name;
    std::string organization;
};

// Throws EngineError: not_found when the file is missing, invalid_argument when it is no
// certificate file or the certificate cannot sign (expired, not yet valid, key usage), and
// wrong_password when the password does not open it.
SigningCredentials load_signing_credentials(const std::string& path, const std::string& password);

}  // namespace engine
