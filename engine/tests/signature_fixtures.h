#pragma once
// Fixtures for the digital-signature tests, all made when the tests run with the tools of the
// field: a test certificate authority and signer certificates (openssl), an NSS database holding
// the signer for poppler's pdfsig, which makes the third-party signatures the tests start from
// and judges the engine's own, openssl's CMS verification of a signature's bytes, and the
// engine run with a configuration folder of trusted roots.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace engine_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessResult {
    int status = -1;  // the exit status, or -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// Runs a program without a shell: argv[0] is looked up in PATH, `env` adds to (or replaces in)
// this process's environment, `input` is written to its stdin.
ProcessResult run_process(const std::vector<std::string>& argv, const Environment& env = {},
                          const std::string& input = "");

// The certificates a test can sign with. All but self_signed are issued by the test CA to
// "José Pérez" of "Notaría Primera" with one key; they differ in their dates and key usage.
enum class Signer {
    valid,          // digitalSignature, nonRepudiation; valid from now for a year
    expired,        // valid 2020-01-01 to 2021-01-01
    not_yet_valid,  // valid 2040-01-01 to 2041-01-01
    encipher_only,  // keyUsage keyEncipherment only
    self_signed,    // its own issuer, not the test CA
};

constexpr const char* kSignerName = "José Pérez";
constexpr const char* kSignerOrganization = "Notaría Primera";
constexpr const char* kCaName = "Autoridad de Prueba ZAVRO";
// The password of every .p12 of the fixtures.
constexpr const char* kCertificatePassword = "Cl4ve-del-Certificado-9137";

// Made once per test run in a temporary folder removed at exit.
struct TestPki {
    std::string dir;
    std::string ca_pem;       // the test CA's certificate
    std::string damaged_p12;  // the valid signer's .p12 cut in half
    std::string trust_home;   // an XDG_CONFIG_HOME whose com.zavro.pdf/trusted-roots holds the CA
    std::string empty_home;   // an XDG_CONFIG_HOME trusting nothing
    std::string nickname;     // the signer's nickname in the NSS databases

    std::string p12(Signer signer) const;      // key and certificate (and the CA that issued it), under the password
    std::string pem(Signer signer) const;      // the signer's certificate
    std::string nss_dir(Signer signer) const;  // "sql:DIR": an NSS database with that signer and the CA
                                               // trusted (valid, expired and not_yet_valid only)
};

const TestPki& test_pki();

// An XDG_CONFIG_HOME in `dir` whose trusted-roots folder holds `pem_text` as its one root.
std::string trust_home_with(const TempDir& dir, const std::string& name, const std::string& pem_text);

// pdfsig -add-signature: signs `input` into `output` (adbe.pkcs7.detached) in a new invisible
// field named `field`; throws with pdfsig's message when it fails.
void sign_with_pdfsig(const std::string& input, const std::string& output, const std::string& reason,
                      const std::string& field, Signer signer = Signer::valid, const std::string& password = "");

// pdfsig's report on `pdf`, checked against the NSS database that trusts the test CA.
std::string pdfsig_report(const std::string& pdf, const std::string& password = "");

struct PdfsigSignature {
    std::string field;
    std::string type;             // "adbe.pkcs7.detached", "ETSI.CAdES.detached"
    std::string validation;       // "Signature is Valid.", …
    std::string certificate;      // "Certificate is Trusted.", …
    bool total_document = false;  // "Total document signed"
};

// The signatures of pdfsig's report, in its order.
std::vector<PdfsigSignature> pdfsig_signatures(const std::string& pdf, const std::string& password = "");
// True when pdfsig finds at least one signature and says "Signature is Valid." of every one.
bool pdfsig_all_valid(const std::string& pdf, const std::string& password = "");

// The bytes a signature covers and the DER of its /Contents, read from the file with a scanner
// good for the files the tests make (the /ByteRange [a b c d] arrays as written).
struct SignedBytes {
    long long ranges[4] = {0, 0, 0, 0};
    std::string data;  // bytes [a, a+b) and [c, c+d)
    std::string der;   // the CMS, its zero padding removed
};
// One entry per /ByteRange of the file, in file order: the last is the latest signature.
std::vector<SignedBytes> signed_bytes(const std::string& pdf);

// openssl cms -verify of the latest signature of `pdf` over its signed bytes, with the test CA:
// "" when it verifies, else openssl's message.
std::string cms_verify_error(const std::string& pdf);
// openssl cms -cmsout -print of the latest signature.
std::string cms_dump(const std::string& pdf);

// The real engine with XDG_CONFIG_HOME set to `config_home`, with its stdout and stderr.
struct EngineRun {
    json response;  // null when stdout is not one JSON value
    std::string out;
    std::string err;
};
EngineRun run_engine_at(const std::string& config_home, const std::string& action, const json& payload);

// The engine's `signatures` of `pdf` seen from `config_home`; every record must carry every key
// SignatureInfo declares. Fails the test and answers an empty list when the action fails.
json signature_records(const std::string& pdf, const std::string& config_home, const std::string& password = "");

// Seconds since the epoch of an ISO 8601 date and time ("2027-01-04T10:20:30Z", "…+01:00",
// "…-0500"); -1 when it cannot be read.
std::time_t parse_iso8601(const std::string& text);

// A page drawn by pdftoppm in 8-bit gray.
struct GrayPage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // row by row from the top-left corner
    unsigned char at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
GrayPage render_gray(const std::string& pdf, int page, int dpi);

}  // namespace engine_test
