// The user's trusted root certificates: what a page may hand in, the file kept for it, taking it
// back, and what a failing folder answers.
#include "trusted_roots.hpp"

#include "bridge.hpp"
#include "temp_dir.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>

using nlohmann::json;
using zavro::ErrorCode;
using zavro::Outcome;
using zavro::host::certificate_der_of_pem;
using zavro::host::is_certificate_fingerprint;
using zavro::host::kMaxCertificateBytes;
using zavro::host::pem_of_certificate_der;
using zavro::testing::read_file;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Made once with `openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
// -subj /CN=Prueba2 -days 36500`; the fingerprints are those of
// `openssl x509 -noout -fingerprint -sha256`, in lowercase without colons.
const std::string kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBejCCASGgAwIBAgIUYvay8VxYsj0zkOY5CA0Nyq8D4H0wCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHUHJ1ZWJhMjAgFw0yNzAxMDQwMTE0MTZaGA8yMTI2MTIxMTAx
MTQxNlowEjEQMA4GA1UEAwwHUHJ1ZWJhMjBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABFm+BWddZjXY6U0E0mYqpnsWOmZvkV8aYyVxKUueeLgJZOsxMgBEjkKPjRN2
6VUjn6UHUltjpb+Kw97355I2kQejUzBRMB0GA1UdDgQWBBTLYDlGew86XN0FDdFp
4l0nc1Cy+DAfBgNVHSMEGDAWgBTLYDlGew86XN0FDdFp4l0nc1Cy+DAPBgNVHRMB
Af8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIDxTxq/M/nulTLK+VW2Di/Q18sEA
6YjWdmnwnyttLnbdAiB9doPu7BJKZMNcMPZLt3C2xiaxBMsSv70iISkLGl+ZGg==
-----END CERTIFICATE-----
)";
const std::string kFingerprint = "21add9763c75d10066ec89eaa2386be04ff85ae92bcfa3c13d554ac740ad90a4";

const std::string kOtherCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBezCCASGgAwIBAgIUIGsGK5FQlNjyHz/YdNzTz4RsxLwwCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHUHJ1ZWJhMTAgFw0yNzAxMDQwMTE0MTZaGA8yMTI2MTIxMTAx
MTQxNlowEjEQMA4GA1UEAwwHUHJ1ZWJhMTBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABPe3MgQO6yISkgFMzKVu9CUY/uZOup8jyHfTbrI0t2tLab9RB7CpLGk/uBNG
hukCrSjloj1657gow4He/DfhzyejUzBRMB0GA1UdDgQWBBRMvLwB/HMbQwWryTSP
2Pa2pUY8jjAfBgNVHSMEGDAWgBRMvLwB/HMbQwWryTSP2Pa2pUY8jjAPBgNVHRMB
Af8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIHCB6p3/Ap05BMD+nQNY7nGyZivY
WA0ZIQbG3cYFt3g4AiEA+Hcdak519r9PDInkrbmxfsdFF4YBmh9ajUNCXa36Lrc=
-----END CERTIFICATE-----
)";
const std::string kOtherFingerprint = "2f091b30da56ca5811cf7a5da096d2bd0805d9e058c57619d1661849c476d28b";

// The first certificate's key (a throwaway made for these tests) and its public half.
const std::string kPrivateKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgBInTLmIwRqNzBi5/
lZ88lI0AuuE+mmxIDnK2ukGk1BmhRANCAARZvgVnXWY12OlNBNJmKqZ7Fjpmb5Ff
GmMlcSlLnni4CWTrMTIARI5Cj40TdulVI5+lB1JbY6W/isPe9+eSNpEH
-----END PRIVATE KEY-----
)";
const std::string kPublicKey = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWb4FZ11mNdjpTQTSZiqmexY6Zm+R
XxpjJXEpS554uAlk6zEyAESOQo+NE3bpVSOfpQdSW2Olv4rD3vfnkjaRBw==
-----END PUBLIC KEY-----
)";

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";
const char* const kInvalidCertificate =
    "El certificado no es válido. Comprueba que sea un solo certificado en formato PEM.";
const char* const kInvalidFingerprint = "La huella del certificado no es válida.";

// GLib reads XDG_CONFIG_HOME once and keeps it for the life of the process, so the folder is set
// for the whole program before any test runs; no test of it touches the user's own settings.
class PrivateConfigHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_ = std::make_unique<TempDir>();
        ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }
    static fs::path path() { return std::getenv("XDG_CONFIG_HOME"); }

private:
    std::unique_ptr<TempDir> folder_;
};
[[maybe_unused]] ::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new PrivateConfigHome);

// The base64 between the markers of a PEM block, blanks left out.
std::string base64_of_pem(const std::string& pem, const std::string& begin = kBegin, const std::string& end = kEnd)
{
    const std::size_t from = pem.find(begin) + begin.size();
    std::string base64;
    for (char c : pem.substr(from, pem.find(end) - from)) {
        if (c != '\n') base64 += c;
    }
    return base64;
}

// A certificate block of base64 cut into lines of `width`, each after `indent` and ended by `eol`.
std::string block_of(const std::string& base64, std::size_t width, const std::string& indent, const std::string& eol)
{
    std::string pem = kBegin + eol;
    for (std::size_t at = 0; at < base64.size(); at += width) pem += indent + base64.substr(at, width) + eol;
    return pem + kEnd + eol;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A DER element with its length in the fewest bytes.
std::string der(unsigned char tag, const std::string& content)
{
    std::string length;
    std::size_t n = content.size();
    if (n < 0x80) {
        length = std::string(1, static_cast<char>(n));
    } else {
        for (; n > 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xff));
        length.insert(length.begin(), static_cast<char>(0x80 | length.size()));
    }
    return std::string(1, static_cast<char>(tag)) + length + content;
}

// A certificate's outline (two SEQUENCEs and a BIT STRING in a SEQUENCE) of `size` bytes in all.
std::string outline_of_size(std::size_t size)
{
    // Both headers take 4 bytes at these sizes; the last two elements take 5.
    const std::string outline = der(0x30, der(0x30, std::string(size - 13, '\0')) + der(0x30, "") + der(0x03, "\0"s));
    EXPECT_EQ(outline.size(), size);
    return outline;
}

int mode_of(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// The commands as the page calls them, with the folder under the test's XDG_CONFIG_HOME emptied
// before and after each test.
class TrustedRoots : public ::testing::Test {
protected:
    TrustedRoots() { fs::remove_all(PrivateConfigHome::path() / "com.zavro.pdf"); }
    ~TrustedRoots() override { fs::remove_all(PrivateConfigHome::path() / "com.zavro.pdf"); }

    Outcome call(const std::string& name, const json& args)
    {
        int answers = 0;
        Outcome outcome;
        zavro::host::dispatch_command(name, args, host, [&](const Outcome& o) {
            ++answers;
            outcome = o;
        });
        EXPECT_EQ(answers, 1) << name;
        return outcome;
    }
    Outcome trust(const std::string& pem) { return call("trust_root_certificate", {{"pem", pem}}); }
    Outcome untrust(const std::string& fingerprint)
    {
        return call("untrust_root_certificate", {{"fingerprint", fingerprint}});
    }

    const fs::path folder = PrivateConfigHome::path() / "com.zavro.pdf" / "trusted-roots";
    zavro::host::HostServices host;
};

}  // namespace

TEST(TrustedRootsFolder, IsUnderXdgConfigHome)
{
    EXPECT_EQ(zavro::host::trusted_roots_folder(), PrivateConfigHome::path() / "com.zavro.pdf" / "trusted-roots");
}

TEST_F(TrustedRoots, TrustedCertificateIsKeptNormalisedUnderItsFingerprintAndTakenBack)
{
    // Whatever the umask, the folder and the file are the user's alone.
    const mode_t umask_before = ::umask(0);
    struct Shape {
        const char* label;
        std::string pem;
    } shapes[] = {
        {"as openssl writes it", kCertificate},
        {"CRLF and blanks around", "\n \t" + block_of(base64_of_pem(kCertificate), 64, "", "\r\n") + "\r\n\r\n"},
        {"one line", kBegin + base64_of_pem(kCertificate) + kEnd},
        {"76-character indented lines", block_of(base64_of_pem(kCertificate), 76, "   ", "\n")},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        const Outcome outcome = trust(shape.pem);
        ASSERT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(outcome.value, kFingerprint);
        // Trusting it again, in any shape, rewrites the same one file, written whole.
        EXPECT_EQ(names_in(folder), std::set<std::string>{kFingerprint + ".pem"});
        EXPECT_EQ(read_file(folder / (kFingerprint + ".pem")), kCertificate);
        EXPECT_EQ(mode_of(folder / (kFingerprint + ".pem")), 0600);
        EXPECT_EQ(mode_of(folder), 0700);
    }
    ::umask(umask_before);

    const Outcome other = trust(kOtherCertificate);
    ASSERT_TRUE(other.ok) << other.message;
    EXPECT_EQ(other.value, kOtherFingerprint);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{kFingerprint + ".pem", kOtherFingerprint + ".pem"}));

    Outcome removed = untrust(kFingerprint);
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_TRUE(removed.value.is_null());
    EXPECT_EQ(names_in(folder), std::set<std::string>{kOtherFingerprint + ".pem"});
    // Taking back what is no longer trusted has nothing to do.
    removed = untrust(kFingerprint);
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_TRUE(removed.value.is_null());
    EXPECT_EQ(names_in(folder), std::set<std::string>{kOtherFingerprint + ".pem"});
}

TEST_F(TrustedRoots, FolderMadeWiderIsMadePrivateAgain)
{
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(trust(kCertificate).ok);
    EXPECT_EQ(mode_of(folder), 0700);
}

TEST_F(TrustedRoots, AnythingButOneCertificateIsRefusedAndNothingIsWritten)
{
    const std::string base64 = base64_of_pem(kCertificate);
    const struct Case {
        const char* label;
        std::string pem;
    } cases[] = {
        {"empty", ""},
        {"blanks only", " \n\t\r\n"},
        {"junk", "hola, esto no es un certificado"},
        {"empty block", kBegin + "\n" + kEnd + "\n"},
        {"no end marker", kCertificate.substr(0, kCertificate.find(kEnd))},
        {"two certificates", kCertificate + kOtherCertificate},
        {"certificate and its private key", kCertificate + kPrivateKey},
        {"private key before the certificate", kPrivateKey + kCertificate},
        {"private key alone", kPrivateKey},
        {"public key alone", kPublicKey},
        {"text before the block", "Bag Attributes\n    friendlyName: Prueba2\n" + kCertificate},
        {"text after the block", kCertificate + "fin\n"},
        {"header lines inside the block", replaced(kCertificate, "\nMIIB", "\nProc-Type: 4,ENCRYPTED\n\nMIIB")},
        {"character outside base64", replaced(kCertificate, "MIIB", "MI*B")},
        {"NUL inside the block", replaced(kCertificate, "MIIB", "MI\0IB"s)},
        {"one character short", replaced(kCertificate, "MIIB", "MIB")},
        {"padding in the middle", block_of(base64.substr(0, 64) + "====" + base64.substr(64), 64, "", "\n")},
        {"stray bits after the last byte", replaced(kCertificate, "ZGg==", "ZGh==")},
        {"private key in a certificate block",
         block_of(base64_of_pem(kPrivateKey, "-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----"), 64, "",
                  "\n")},
        {"public key in a certificate block",
         block_of(base64_of_pem(kPublicKey, "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"), 64, "", "\n")},
        {"far too long", kCertificate + std::string(300 * 1024, '\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome outcome = trust(c.pem);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.code, ErrorCode::InvalidArgument);
        EXPECT_EQ(outcome.message, kInvalidCertificate);
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(TrustedRootsDer, OnlyCertificateShapedDerUpToTheLimitIsTaken)
{
    const std::string cert = base64_of_pem(kCertificate);
    gsize length = 0;
    guchar* bytes = g_base64_decode(cert.c_str(), &length);
    const std::string real(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    // The real certificate is 30 82 01 7a …: its contents follow a four-byte header.
    ASSERT_EQ(real.substr(0, 4), "\x30\x82\x01\x7a"s);
    const std::string contents = real.substr(4);
    const std::string spki = der(0x30, der(0x30, der(0x06, "\x2a\x86\x48\xce\x3d\x02\x01")) + der(0x03, "\0\x04"s));

    const struct Case {
        const char* label;
        std::string der;
        bool taken;
    } cases[] = {
        {"the certificate", real, true},
        {"one byte short", real.substr(0, real.size() - 1), false},
        {"one byte more", real + '\0', false},
        {"a SET around it", "\x31" + real.substr(1), false},
        {"outer length one more than its contents", "\x30\x82\x01\x7b"s + contents, false},
        {"outer length one less than its contents", "\x30\x82\x01\x79"s + contents, false},
        {"indefinite length", "\x30\x80"s + contents + "\0\0"s, false},
        {"length with a leading zero byte", "\x30\x83\x00\x01\x7a"s + contents, false},
        {"small outline", der(0x30, der(0x30, "") + der(0x30, "") + der(0x03, "\0"s)), true},
        {"short length in the long form", "\x30\x81\x07"s + der(0x30, "") + der(0x30, "") + der(0x03, "\0"s), false},
        {"a public key's outline", spki, false},
        {"a fourth element", der(0x30, contents + der(0x05, "")), false},
        {"outline at the size limit", outline_of_size(kMaxCertificateBytes), true},
        {"outline one byte over the limit", outline_of_size(kMaxCertificateBytes + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pem = pem_of_certificate_der(c.der);
        const auto taken = certificate_der_of_pem(pem);
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) EXPECT_EQ(*taken, c.der);
    }
    // The PEM written back holds lines of 64 characters, whatever the size.
    const std::string large = pem_of_certificate_der(outline_of_size(kMaxCertificateBytes));
    std::size_t longest = 0;
    for (std::size_t at = 0, next; at < large.size(); at = next + 1) {
        next = large.find('\n', at);
        longest = std::max(longest, next - at);
    }
    EXPECT_EQ(longest, 64u);
}

TEST_F(TrustedRoots, FingerprintMustBe64LowercaseHexDigits)
{
    ASSERT_TRUE(trust(kCertificate).ok);
    // A file beside the folder that a fingerprint naming a path would reach.
    write_file(folder.parent_path() / "x.pem", "no se toca");
    std::string upper = kFingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string hex63 = kFingerprint.substr(0, 63);
    const struct Case {
        const char* label;
        std::string fingerprint;
    } cases[] = {
        {"empty", ""},
        {"path beside the folder", "../x"},
        {"path of 64 characters", "../" + kFingerprint.substr(0, 61)},
        {"uppercase", upper},
        {"63 digits", hex63},
        {"65 digits", kFingerprint + "0"},
        {"with the file's extension", kFingerprint + ".pem"},
        {"a letter past f", hex63 + "g"},
        {"a slash at the end", hex63 + "/"},
        {"a blank first", " " + hex63},
        {"a NUL inside", hex63.substr(0, 32) + '\0' + hex63.substr(32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(is_certificate_fingerprint(c.fingerprint));
        const Outcome outcome = untrust(c.fingerprint);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.code, ErrorCode::InvalidArgument);
        EXPECT_EQ(outcome.message, kInvalidFingerprint);
    }
    EXPECT_TRUE(is_certificate_fingerprint(kFingerprint));
    EXPECT_EQ(read_file(folder.parent_path() / "x.pem"), "no se toca");
    EXPECT_EQ(names_in(folder), std::set<std::string>{kFingerprint + ".pem"});
}

TEST(TrustedRootsFailures, FolderThatCannotBeWrittenIsAnIoErrorAndLeavesNothingBehind)
{
    TempDir tmp;
    const std::string file = kFingerprint + ".pem";

    // A file where the folder should be: nothing can be kept there, and nothing is trusted there.
    write_file(tmp / "roots", "un archivo, no una carpeta");
    Outcome outcome = zavro::host::trust_root_certificate(tmp / "roots", kCertificate);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::IoError);
    EXPECT_EQ(outcome.message.rfind("No se pudo crear la carpeta de certificados de confianza: ", 0), 0u)
        << outcome.message;
    EXPECT_TRUE(zavro::host::untrust_root_certificate(tmp / "roots", kFingerprint).ok);
    EXPECT_TRUE(zavro::host::untrust_root_certificate(tmp / "missing", kFingerprint).ok);

    // A folder in place of the certificate's file: the rename fails, the temporary file goes.
    write_file(tmp / "folder" / file / "inside", "ocupado");
    outcome = zavro::host::trust_root_certificate(tmp / "folder", kCertificate);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::IoError);
    EXPECT_EQ(outcome.message.rfind("No se pudo guardar el certificado de confianza: ", 0), 0u) << outcome.message;
    EXPECT_EQ(names_in(tmp / "folder"), std::set<std::string>{file});

    // …and it cannot be removed as a certificate either.
    outcome = zavro::host::untrust_root_certificate(tmp / "folder", kFingerprint);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::IoError);
    EXPECT_EQ(outcome.message.rfind("No se pudo quitar el certificado de confianza: ", 0), 0u) << outcome.message;
    EXPECT_TRUE(fs::is_directory(tmp / "folder" / file));
}
