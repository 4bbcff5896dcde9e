/*
 * Turns certificates, their names and ASN.1 times into plain text or numbers, with an empty string
 * or 0 for null or failed input.
 */
#include "pdf/openssl_types.h"

#include "pdf/iso_date.h"

#include <openssl/pem.h>

#include <cstdio>
#include <ctime>

namespace engine {

std::string sha256_fingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || !X509_digest(certificate, EVP_sha256(), digest, &length)) return "";
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 gives "a7", so the 32-byte digest becomes 64 characters.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

std::string pem_of(X509* certificate)
{
    OwnedBio out(BIO_new(BIO_s_mem()));
    if (!certificate || !out || !PEM_write_bio_X509(out.get(), certificate)) return "";
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied before `out` frees it.
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : "";
}

std::string name_entry(const X509_NAME* name, int nid)
{
    // Searching from -1 includes entry 0; of repeated entries the first is taken.
    const int index = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    if (index < 0) return "";
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return "";
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string iso_time(const ASN1_TIME* time)
{
    struct tm parts {};
    // ASN1_TIME_to_tm reads null as the current time, so null is ruled out first.
    if (!time || !ASN1_TIME_to_tm(time, &parts)) return "";
    return iso_utc(parts);
}

long long epoch_of(const ASN1_TIME* time)
{
    struct tm parts {};
    if (!time || !ASN1_TIME_to_tm(time, &parts)) return 0;
    // timegm takes the fields as UTC; mktime would apply the local zone.
    return static_cast<long long>(timegm(&parts));
}

}  // namespace engine
