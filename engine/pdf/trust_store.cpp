#include "pdf/trust_store.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <string_view>

namespace engine {

namespace {

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string trusted_roots_folder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && *config ? config : "";
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/com.zavro.pdf/trusted-roots";
}

TrustStore::TrustStore() : store_(X509_STORE_new())
{
    if (!store_) return;
    // The hashed folder is read lazily, one certificate per issuer looked up, instead of parsing
    // the whole bundle on every verification.
    X509_STORE_load_path(store_.get(), X509_get_default_cert_dir());
    const std::string folder = trusted_roots_folder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (!ends_with(entry->d_name, ".pem")) continue;
        OwnedBio in(BIO_new_file((folder + "/" + entry->d_name).c_str(), "r"));
        if (!in) continue;
        while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
            OwnedX509 owned(certificate);
            if (X509_STORE_add_cert(store_.get(), certificate)) user_roots_.insert(sha256_fingerprint(certificate));
        }
    }
    closedir(dir);
    ERR_clear_error();  // the end of each file is read as a failed certificate
}

bool TrustStore::trusted_by_user(X509* certificate) const
{
    return user_roots_.count(sha256_fingerprint(certificate)) > 0;
}

}  // namespace engine
