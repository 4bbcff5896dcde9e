#pragma once
// Verifying one signature against the bytes of the file: which bytes it covers, whether they
// still hash to the signed digest, who signed and whether the certificate chain is trusted.
// Everything is read from the file's bytes themselves, never from MuPDF's idea of them, so a
// repaired or changed document cannot make a broken signature look intact.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf/trust_store.h"

namespace engine {

// The bytes a signature covers, as its /ByteRange names them, and its /Contents.
struct SignedBytes {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // offset, length
    std::string der;           // the signature container from /Contents (trailing zeros kept)
    std::int64_t end = 0;      // where the covered bytes end: the signed revision's length
    bool well_formed = false;  // two ranges from the first byte, whose gap is exactly /Contents
};

// `byte_range` as read from the signature dictionary (offset, length, offset, length).
SignedBytes signed_bytes(const std::string& file, const std::vector<std::int64_t>& byte_range);

struct SignatureVerdict {
    bool readable = false;  // the container is a signature this engine can check
    bool intact = false;    // the covered bytes hash to the signed digest, signed by the signer's key
    std::string problem;    // why it is not readable or not intact, for the summary
    std::string signer;
    std::string organization;
    std::string issuer;
    std::string signing_time;  // from the container, when it holds one (ISO 8601)
    long long signing_epoch = 0;
    bool trusted = false;
    std::string trust_problem;
    bool valid_at_signing = false;
    std::string not_before, not_after;
    std::string root_name, root_fingerprint, root_pem;
    bool root_trusted_by_user = false;
};

// Whether the covered bytes are as signed: the cheap part of verify_signature, without the
// certificate chain (the save check asks it of every signature after each write).
bool signature_intact(const std::string& file, const SignedBytes& bytes, const std::string& sub_filter);

// Everything about the signature. `claimed_time` is the signature dictionary's /M (seconds since
// 1970, 0 when absent): the time the chain is judged at when the container names none.
// `stored_der` is /Contents as the signature dictionary holds it: it names the signer when the
// covered bytes cannot be found.
SignatureVerdict verify_signature(const std::string& file, const SignedBytes& bytes, const std::string& sub_filter,
                                  long long claimed_time, const TrustStore& trust, const std::string& stored_der = "");

}  // namespace engine
