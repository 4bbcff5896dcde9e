#pragma once
// The root certificates the user chose to trust for signatures: one PEM file per certificate,
// named by the SHA-256 fingerprint of its DER, in $XDG_CONFIG_HOME/com.zavro.pdf/trusted-roots/,
// where the engine looks for them when it follows a signature's chain to its root.
//
// The certificate arrives from the page, which took it from a document someone sent: the text is
// checked as untrusted input, and the file holds a PEM written here from the decoded bytes, never
// the text as it came.

#include "engine_link/outcome.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zavro::host {

// The largest certificate kept; real ones are a few KiB, chains of them a few more.
inline constexpr std::size_t kMaxCertificateBytes = 64 * 1024;

// $XDG_CONFIG_HOME/com.zavro.pdf/trusted-roots (~/.config without it).
std::filesystem::path trusted_roots_folder();

// The DER bytes of the certificate in `pem`, or none unless the text is exactly one
// "-----BEGIN CERTIFICATE-----" … "-----END CERTIFICATE-----" block (blanks around and inside
// it aside) of canonical base64 decoding to at most kMaxCertificateBytes shaped as a
// certificate: a DER SEQUENCE of two SEQUENCEs and a BIT STRING, lengths consistent.
std::optional<std::string> certificate_der_of_pem(std::string_view pem);

// The PEM block of DER bytes, 64 base64 characters a line, ending in a newline.
std::string pem_of_certificate_der(std::string_view der);

// The lowercase hex SHA-256 of DER bytes (64 characters).
std::string certificate_fingerprint(std::string_view der);

// Exactly 64 lowercase hex digits: the only names the folder's files are steered by.
bool is_certificate_fingerprint(std::string_view text);

// Keeps the certificate as <fingerprint>.pem in `folder` (created 0700 when missing, the file
// 0600, replaced by a synced rename so a crash leaves the old file or the new one) and answers
// the fingerprint. Trusting a certificate again rewrites the same file.
Outcome trust_root_certificate(const std::filesystem::path& folder, std::string_view pem);

// Removes <fingerprint>.pem from `folder` and answers null; a certificate that is not trusted
// leaves nothing to remove and is no failure.
Outcome untrust_root_certificate(const std::filesystem::path& folder, std::string_view fingerprint);

}  // namespace zavro::host
