#pragma once
// Owning pointers to OpenSSL objects, each released with its own free function.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

namespace engine {

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* ptr) const { Free(ptr); }
};
template <typename T, void (*Free)(T*)>
using OpenSslOwned = std::unique_ptr<T, OpenSslFree<T, Free>>;

inline void free_x509_stack(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }

using OwnedBio = OpenSslOwned<BIO, BIO_free_all>;
using OwnedX509 = OpenSslOwned<X509, X509_free>;
using OwnedX509Stack = OpenSslOwned<STACK_OF(X509), free_x509_stack>;
using OwnedX509Store = OpenSslOwned<X509_STORE, X509_STORE_free>;
using OwnedX509StoreCtx = OpenSslOwned<X509_STORE_CTX, X509_STORE_CTX_free>;
using OwnedCms = OpenSslOwned<CMS_ContentInfo, CMS_ContentInfo_free>;
using OwnedPkey = OpenSslOwned<EVP_PKEY, EVP_PKEY_free>;
using OwnedPkcs12 = OpenSslOwned<PKCS12, PKCS12_free>;
using OwnedMdCtx = OpenSslOwned<EVP_MD_CTX, EVP_MD_CTX_free>;

// A certificate's SHA-256 fingerprint in lowercase hex: how the trusted roots are named.
std::string sha256_fingerprint(X509* certificate);
// The certificate as PEM text.
std::string pem_of(X509* certificate);
// A name entry of a certificate's subject or issuer (NID_commonName, NID_organizationName), as
// UTF-8; empty when absent.
std::string name_entry(const X509_NAME* name, int nid);
// An ASN.1 time as ISO 8601 in UTC ("2027-01-04T13:05:00Z"); empty when unreadable.
std::string iso_time(const ASN1_TIME* time);
// Seconds since 1970 of an ASN.1 time; 0 when unreadable.
long long epoch_of(const ASN1_TIME* time);

}  // namespace engine
