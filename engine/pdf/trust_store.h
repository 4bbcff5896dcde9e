#pragma once
// The certificates a signature's chain may end in: the system's store (Debian's ca-certificates,
// looked up by hash in OpenSSL's certificate folder) and the roots the user chose to trust in
// ZAVRO, kept as PEM files in $XDG_CONFIG_HOME/com.zavro.pdf/trusted-roots/.
#include <set>
#include <string>

#include "pdf/openssl_types.h"

namespace engine {

// The folder of the user's trusted roots ($XDG_CONFIG_HOME, else ~/.config).
std::string trusted_roots_folder();

class TrustStore {
public:
    TrustStore();
    X509_STORE* get() const { return store_.get(); }
    // Whether the user chose to trust this certificate (by its SHA-256 fingerprint).
    bool trusted_by_user(X509* certificate) const;

private:
    OwnedX509Store store_;
    std::set<std::string> user_roots_;
};

}  // namespace engine
