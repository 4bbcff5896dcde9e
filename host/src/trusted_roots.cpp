#include "trusted_roots.hpp"

#include "config_file.hpp"
#include "engine_link/os_error.hpp"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace fs = std::filesystem;

namespace zavro::host {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
// Blanks and line breaks (of any convention) around and inside the block; a larger text than
// this cannot hold a certificate of kMaxCertificateBytes and is not scanned at all.
constexpr std::size_t kMaxPemBytes = 4 * kMaxCertificateBytes;
// Base64 of kMaxCertificateBytes: 4 characters for every 3 bytes begun.
constexpr std::size_t kMaxBase64Chars = (kMaxCertificateBytes + 2) / 3 * 4;

constexpr const char* kInvalidCertificate =
    "El certificado no es válido. Comprueba que sea un solo certificado en formato PEM.";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One DER element starting at `at`: its tag and where its contents begin and end, which lie
// inside `bytes`.
struct Element {
    unsigned char tag;
    std::size_t begin;
    std::size_t end;
};

std::optional<Element> read_element(std::string_view bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char tag = byte(at);
    std::size_t pos = at + 1;
    const unsigned char first = byte(pos++);
    std::size_t length = first;
    if (first & 0x80) {
        // DER's definite form with the fewest length bytes: no indefinite length (0x80), no
        // leading zero byte, no long form for what the short one holds. Three bytes already
        // exceed the largest certificate kept.
        const std::size_t count = first & 0x7f;
        if (count == 0 || count > 3 || bytes.size() - pos < count || byte(pos) == 0) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte(pos + i);
        pos += count;
        if (length < 0x80) return std::nullopt;
    }
    if (bytes.size() - pos < length) return std::nullopt;
    return Element{tag, pos, pos + length};
}

// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE, signatureAlgorithm SEQUENCE,
// signatureValue BIT STRING }, filling the bytes exactly. A key, a request or any other DER
// put in a CERTIFICATE block has another shape.
bool has_certificate_shape(std::string_view der)
{
    const auto outer = read_element(der, 0);
    if (!outer || outer->tag != 0x30 || outer->end != der.size()) return false;
    std::size_t at = outer->begin;
    for (unsigned char tag : {0x30, 0x30, 0x03}) {
        const auto element = read_element(der, at);
        if (!element || element->tag != tag || element->end > outer->end) return false;
        at = element->end;
    }
    return at == outer->end;
}

std::string base64_of(std::string_view bytes)
{
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result = text;
    g_free(text);
    return result;
}

// A full disk is worth telling apart; anything else is a failure to write.
Outcome write_failure(const std::string& prefix, int error)
{
    const ErrorCode code =
        error_code_of_os_error(error) == ErrorCode::NoSpace ? ErrorCode::NoSpace : ErrorCode::IoError;
    return Outcome::failure(code, prefix + os_error_text(error));
}

int write_all(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The folder, private to the user whatever the umask made of it: what it holds decides which
// signatures are shown as trusted.
int ensure_private_folder(const fs::path& folder)
{
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return errno;
    return ::chmod(folder.c_str(), 0700) == 0 ? 0 : errno;
}

// Replaces `path` with a 0600 file holding `bytes`: a temporary file beside it (whose name does
// not end in ".pem", so the engine never reads one half written), synced, then renamed over
// it. A link at `path` is replaced, never written through.
int replace_private_file(const fs::path& path, std::string_view bytes)
{
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (!error) error = write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder. Some file systems cannot sync a
    // folder; the file is in place all the same, so that is no failure.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace

fs::path trusted_roots_folder() { return config_file_path("trusted-roots"); }

std::optional<std::string> certificate_der_of_pem(std::string_view pem)
{
    if (pem.size() > kMaxPemBytes) return std::nullopt;
    while (!pem.empty() && is_blank(pem.front())) pem.remove_prefix(1);
    while (!pem.empty() && is_blank(pem.back())) pem.remove_suffix(1);
    // Nothing but blanks outside the one block: a second block, a key beside the certificate
    // or explanatory text all make it something else than one certificate.
    if (pem.size() < kBegin.size() + kEnd.size() || pem.substr(0, kBegin.size()) != kBegin ||
        pem.substr(pem.size() - kEnd.size()) != kEnd)
        return std::nullopt;
    const std::string_view body = pem.substr(kBegin.size(), pem.size() - kBegin.size() - kEnd.size());

    std::string base64;
    for (char c : body) {
        if (is_blank(c)) continue;
        const bool alphabet = g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=';
        if (!alphabet || base64.size() == kMaxBase64Chars) return std::nullopt;
        base64.push_back(c);
    }
    if (base64.empty() || base64.size() % 4 != 0) return std::nullopt;

    gsize length = 0;
    guchar* decoded = g_base64_decode(base64.c_str(), &length);
    std::string der(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    // GLib's decoder skips what it does not expect (padding in the middle, stray bits after the
    // last byte); only text that is exactly the encoding of its bytes is taken.
    if (der.size() > kMaxCertificateBytes || base64_of(der) != base64) return std::nullopt;
    if (!has_certificate_shape(der)) return std::nullopt;
    return der;
}

std::string pem_of_certificate_der(std::string_view der)
{
    const std::string base64 = base64_of(der);
    std::string pem(kBegin);
    pem += '\n';
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        pem += base64.substr(at, 64);
        pem += '\n';
    }
    pem += kEnd;
    pem += '\n';
    return pem;
}

std::string certificate_fingerprint(std::string_view der)
{
    gchar* hex =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(der.data()), der.size());
    std::string result = hex;
    g_free(hex);
    return result;
}

bool is_certificate_fingerprint(std::string_view text)
{
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Outcome trust_root_certificate(const fs::path& folder, std::string_view pem)
{
    const auto der = certificate_der_of_pem(pem);
    if (!der) return Outcome::failure(ErrorCode::InvalidArgument, kInvalidCertificate);
    const std::string fingerprint = certificate_fingerprint(*der);
    if (int e = ensure_private_folder(folder))
        return write_failure("No se pudo crear la carpeta de certificados de confianza: ", e);
    if (int e = replace_private_file(folder / (fingerprint + ".pem"), pem_of_certificate_der(*der)))
        return write_failure("No se pudo guardar el certificado de confianza: ", e);
    return Outcome::success(fingerprint);
}

Outcome untrust_root_certificate(const fs::path& folder, std::string_view fingerprint)
{
    if (!is_certificate_fingerprint(fingerprint))
        return Outcome::failure(ErrorCode::InvalidArgument, "La huella del certificado no es válida.");
    const fs::path path = folder / (std::string(fingerprint) + ".pem");
    // No file, or no folder where it would be: the certificate is not trusted, so there is
    // nothing to take back.
    const int error = ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (error && error != ENOENT && error != ENOTDIR)
        return Outcome::failure(ErrorCode::IoError,
                                "No se pudo quitar el certificado de confianza: " + os_error_text(error));
    return Outcome::success(nullptr);
}

}  // namespace zavro::host
