/*
 * Builds a throwaway certificate authority with five signers, signs PDFs with them and reads the
 * signatures back through pdfsig, openssl and the engine itself. External programs are started by
 * run_process, directly and without a shell; tool wraps it for steps that must succeed and throws
 * when one fails. The certificates are made once, on the first call of test_pki, and later calls
 * share them. signed_bytes takes the signature out of the raw file, so that cms_verify_error can
 * check it without a PDF library.
 */
#include "tests/signature_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace engine_test {

namespace fs = std::filesystem;

namespace {

// execve does not search PATH, so this does it beforehand in the parent. An empty folder in PATH
// means the current one. The PATH looked at is this process's own, not one given in run_process's
// `env`. A program that is not found keeps its bare name.
std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a fixture tool that must succeed; throws with what it said otherwise.
ProcessResult tool(const std::vector<std::string>& argv, const Environment& env = {})
{
    ProcessResult result = run_process(argv, env);
    if (result.status != 0) {
        std::string command;
        for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " failed (" + std::to_string(result.status) + "): " + result.err +
                                 result.out);
    }
    return result;
}

}  // namespace

// Passes the arguments as they are, so spaces and quotes need no escaping, feeds the program
// `input` and collects both outputs until they close, without a time limit. The status is the exit
// code, 127 when the program cannot be started and -1 when a signal ended it. A failing program is
// an ordinary result; exceptions are for an empty argv and for pipe or fork errors.
ProcessResult run_process(const std::vector<std::string>& argv, const Environment& env, const std::string& input)
{
    if (argv.empty()) throw std::invalid_argument("run_process without a program");
    // Everything the child needs is built before fork: only async-signal-safe calls run after it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Inherited entries with an overridden name are left out, since with two entries of one
        // name it would be up to the child which one counts.
        const bool replaced =
            std::any_of(env.begin(), env.end(), [&](const auto& override) { return override.first == name; });
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    // These arrays point into argv and `environment`, which must not change from here on: a
    // push_back there could move the strings.
    std::vector<char*> args, envp;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = find_program(argv[0]);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag. A child that kept the write end of its own stdin would never
    // see the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // execve keeps ignored signals ignored, so SIGPIPE goes back to its default first. If execve
    // returns it has failed, and _exit leaves without flushing stream buffers copied from the
    // parent, whose text could otherwise appear twice.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    // A child that stops reading its stdin early must not end this process with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ProcessResult result;
    size_t written = 0;
    int to_child = in[1];
    if (input.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    int from_out = out[0], from_err = err[0];
    char chunk[65536];
    // Reading and writing share one loop: if all input were written first, a child blocked on a
    // full output pipe would stop reading and both would wait for ever. The loop ends when both
    // outputs have closed, even if input is left; -1 marks a closed end.
    while (from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
        if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == to_child) {
                // The pipe is non-blocking, so a write takes what fits, at times less than asked,
                // and `written` remembers where to go on.
                const ssize_t put = ::write(to_child, input.data() + written, input.size() - written);
                if (put > 0) written += static_cast<size_t>(put);
                // Other errors, such as EPIPE from a child that has stopped reading, count as
                // everything written: the pipe is closed and the outputs are still collected.
                if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
                if (written == input.size()) {
                    ::close(to_child);
                    to_child = -1;
                }
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                (fds[i].fd == from_out ? result.out : result.err).append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(fds[i].fd);
                (fds[i].fd == from_out ? from_out : from_err) = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    int status = 0;
    // Waited for only after the outputs have been read, or a child with much to say could hang on
    // a full pipe.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// The openssl configuration of the test CA: the extensions of each kind of certificate, and
// `openssl ca`'s database in `dir` (the only way OpenSSL 3.0 sets arbitrary validity dates).
std::string openssl_config(const std::string& dir)
{
    // -subj replaces the name in [dn]. The issued certificates share one subject, which
    // unique_subject = no permits in the database, and copy_extensions = none keeps extensions of
    // the request out. signer_ext and encipher_ext differ in keyUsage alone, so a test that
    // compares them turns on that one point.
    return "[req]\n"
           "distinguished_name = dn\n"
           "string_mask = utf8only\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = unused\n"
           "[ca_ext]\n"
           "basicConstraints = critical,CA:TRUE\n"
           "keyUsage = critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[signer_ext]\n"
           "basicConstraints = CA:FALSE\n"
           "keyUsage = critical,digitalSignature,nonRepudiation\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid\n"
           "[encipher_ext]\n"
           "basicConstraints = CA:FALSE\n"
           "keyUsage = critical,keyEncipherment\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid\n"
           "[self_ext]\n"
           "basicConstraints = CA:FALSE\n"
           "keyUsage = critical,digitalSignature,nonRepudiation\n"
           "subjectKeyIdentifier = hash\n"
           "[ca]\n"
           "default_ca = test_ca\n"
           "[test_ca]\n"
           "database = " +
           dir + "/index.txt\n" + "new_certs_dir = " + dir + "/issued\n" + "serial = " + dir +
           "/serial\n"
           "default_md = sha256\n"
           "policy = any_name\n"
           "unique_subject = no\n"
           "copy_extensions = none\n"
           "[any_name]\n"
           "commonName = supplied\n"
           "organizationName = optional\n";
}

// The label goes into the names of a signer's .pem, .p12 and NSS folder, so no two signers may
// share one.
const char* signer_label(Signer signer)
{
    switch (signer) {
    case Signer::valid: return "signer";
    case Signer::expired: return "expired";
    case Signer::not_yet_valid: return "not-yet-valid";
    case Signer::encipher_only: return "encipher-only";
    case Signer::self_signed: return "self-signed";
    }
    return "signer";
}

struct PkiHolder {
    TempDir dir;
    TestPki pki;
};

// Order matters: the configuration and database come before the CA, the CA before the certificates
// it issues, those before the .p12 bundles, and the bundles before the NSS databases that import
// them. A failing step throws and nothing is returned.
std::unique_ptr<PkiHolder> make_pki()
{
    auto holder = std::make_unique<PkiHolder>();
    TestPki& pki = holder->pki;
    const std::string d = holder->dir.path();
    pki.dir = d;
    fs::create_directories(d + "/issued");
    const std::string config = d + "/openssl.cnf";
    write_text(config, openssl_config(d));
    // openssl ca needs both files to exist. The serial is hexadecimal and goes up with each
    // certificate issued, so the four below get 1000 to 1003.
    write_text(d + "/index.txt", "");
    write_text(d + "/serial", "1000\n");

    pki.ca_pem = d + "/ca.pem";
    tool({"openssl",     "req",         "-config",
          config,        "-x509",       "-new",
          "-newkey",     "rsa:2048",    "-nodes",
          "-keyout",     d + "/ca.key", "-out",
          pki.ca_pem,    "-days",       "3650",
          "-utf8",       "-subj",       std::string("/CN=") + kCaName + "/O=Pruebas ZAVRO",
          "-extensions", "ca_ext"});
    const std::string subject = std::string("/CN=") + kSignerName + "/O=" + kSignerOrganization;
    // One key and one request serve all signers, so their certificates do not differ by key or
    // subject. -nodes leaves the key unencrypted, so no tool stops to ask for a password.
    const std::string key = d + "/signer.key", request = d + "/signer.csr";
    tool({"openssl", "req", "-config", config, "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
          "-utf8", "-subj", subject});

    struct Issue {
        Signer signer;
        std::string extensions;
        std::vector<std::string> dates;
    };
    const std::vector<Issue> issued = {
        {Signer::valid, "signer_ext", {"-days", "365"}},
        {Signer::expired, "signer_ext", {"-startdate", "20200101000000Z", "-enddate", "20210101000000Z"}},
        {Signer::not_yet_valid, "signer_ext", {"-startdate", "20400101000000Z", "-enddate", "20410101000000Z"}},
        {Signer::encipher_only, "encipher_ext", {"-days", "365"}},
    };
    for (const Issue& issue : issued) {
        std::vector<std::string> argv = {"openssl",
                                         "ca",
                                         "-config",
                                         config,
                                         "-batch",
                                         "-notext",
                                         "-utf8",
                                         "-cert",
                                         pki.ca_pem,
                                         "-keyfile",
                                         d + "/ca.key",
                                         "-in",
                                         request,
                                         "-out",
                                         pki.pem(issue.signer),
                                         "-extensions",
                                         issue.extensions};
        argv.insert(argv.end(), issue.dates.begin(), issue.dates.end());
        tool(argv);
    }
    // Signed with its own key by openssl req, so it does not enter the CA's database and no chain
    // leads from it to the test CA.
    tool({"openssl", "req", "-config", config, "-x509", "-new", "-key", key, "-out", pki.pem(Signer::self_signed),
          "-days", "365", "-utf8", "-subj", subject, "-extensions", "self_ext"});

    // The friendly name becomes the certificate's nickname in NSS.
    pki.nickname = "firmante";
    for (Signer signer :
         {Signer::valid, Signer::expired, Signer::not_yet_valid, Signer::encipher_only, Signer::self_signed}) {
        std::vector<std::string> argv = {"openssl",
                                         "pkcs12",
                                         "-export",
                                         "-in",
                                         pki.pem(signer),
                                         "-inkey",
                                         key,
                                         "-name",
                                         pki.nickname,
                                         "-passout",
                                         std::string("pass:") + kCertificatePassword,
                                         "-out",
                                         pki.p12(signer)};
        if (signer != Signer::self_signed) argv.insert(argv.end(), {"-certfile", pki.ca_pem});
        tool(argv);
    }
    // Half a bundle: its outer length announces more bytes than follow, so it cannot be parsed
    // whole.
    const std::string whole = read_file(pki.p12(Signer::valid));
    pki.damaged_p12 = d + "/damaged.p12";
    write_text(pki.damaged_p12, whole.substr(0, whole.size() / 2));

    // Only these three get an NSS database. For the other two nss_dir still gives a name, but
    // nothing here creates that folder, so sign_with_pdfsig needs one of the three.
    for (Signer signer : {Signer::valid, Signer::expired, Signer::not_yet_valid}) {
        const std::string nss = pki.nss_dir(signer);
        // substr(4) drops "sql:", which the NSS tools want and the file system does not know.
        fs::create_directories(nss.substr(4));
        tool({"certutil", "-N", "-d", nss, "--empty-password"});
        tool({"pk12util", "-i", pki.p12(signer), "-d", nss, "-W", kCertificatePassword});
        // Marks the CA as a trusted issuer in the database, so that pdfsig can accept the
        // certificates it issued.
        tool({"certutil", "-A", "-n", "ca", "-t", "CT,C,C", "-i", pki.ca_pem, "-d", nss});
        const ProcessResult listed = tool({"certutil", "-L", "-d", nss});
        if (listed.out.find(pki.nickname) == std::string::npos)
            throw std::runtime_error("the signer is not in " + nss + ":\n" + listed.out);
    }

    // Two configuration folders to hand to run_engine_at: one with the test CA among the trusted
    // roots, one with nothing in it.
    pki.trust_home = d + "/trusting-home";
    fs::create_directories(pki.trust_home + "/com.zavro.pdf/trusted-roots");
    fs::copy_file(pki.ca_pem, pki.trust_home + "/com.zavro.pdf/trusted-roots/autoridad-de-prueba.pem");
    pki.empty_home = d + "/empty-home";
    fs::create_directories(pki.empty_home);
    return holder;
}

}  // namespace

std::string TestPki::p12(Signer signer) const { return dir + "/" + signer_label(signer) + ".p12"; }
std::string TestPki::pem(Signer signer) const { return dir + "/" + signer_label(signer) + ".pem"; }
std::string TestPki::nss_dir(Signer signer) const { return "sql:" + dir + "/nss-" + signer_label(signer); }

const TestPki& test_pki()
{
    // If make_pki throws, the static stays uninitialised and the next call tries again from the
    // start, in a new holder.
    static const std::unique_ptr<PkiHolder> holder = make_pki();
    return holder->pki;
}

std::string trust_home_with(const TempDir& dir, const std::string& name, const std::string& pem_text)
{
    const std::string home = dir.file(name);
    fs::create_directories(home + "/com.zavro.pdf/trusted-roots");
    write_text(home + "/com.zavro.pdf/trusted-roots/root.pem", pem_text);
    return home;
}

// Throws when pdfsig fails. The options come first and the two file names last; an empty password
// leaves out -upw altogether.
void sign_with_pdfsig(const std::string& input, const std::string& output, const std::string& reason,
                      const std::string& field, Signer signer, const std::string& password)
{
    const TestPki& pki = test_pki();
    std::vector<std::string> argv = {"pdfsig",     "-add-signature", "-nssdir", pki.nss_dir(signer),         "-nick",
                                     pki.nickname, "-reason",        reason,    "-new-signature-field-name", field};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {input, output});
    tool(argv);
}

// Gives back what pdfsig prints even when it ends with an error. The database is the valid
// signer's whoever signed the PDF, because it trusts the test CA.
std::string pdfsig_report(const std::string& pdf, const std::string& password)
{
    // Without -no-ocsp: with it poppler 22.12 reports every certificate as "Unknown issue"; the test
    // certificates name no OCSP responder, so nothing is asked over the network anyway.
    std::vector<std::string> argv = {"pdfsig", "-nssdir", test_pki().nss_dir(Signer::valid)};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(pdf);
    return run_process(argv).out;
}

// Each line that starts with "Signature #" opens a new record and the lines after it fill that
// one. Lines before the first belong to none and are dropped, and a label that does not appear
// leaves its field as it was.
std::vector<PdfsigSignature> pdfsig_signatures(const std::string& pdf, const std::string& password)
{
    std::vector<PdfsigSignature> signatures;
    std::istringstream lines(pdfsig_report(pdf, password));
    auto after = [](const std::string& line, const std::string& label) -> std::string {
        const auto at = line.find(label);
        return at == std::string::npos ? std::string() : line.substr(at + label.size());
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Signature #", 0) == 0) {
            signatures.emplace_back();
            continue;
        }
        if (signatures.empty()) continue;
        PdfsigSignature& s = signatures.back();
        if (std::string v = after(line, "- Signature Field Name: "); !v.empty()) s.field = v;
        if (std::string v = after(line, "- Signature Type: "); !v.empty()) s.type = v;
        if (std::string v = after(line, "- Signature Validation: "); !v.empty()) s.validation = v;
        if (std::string v = after(line, "- Certificate Validation: "); !v.empty()) s.certificate = v;
        if (line.find("- Total document signed") != std::string::npos) s.total_document = true;
    }
    return signatures;
}

// Asks about the signatures themselves, not about the verdict on their certificates. The test for
// empty is needed because all_of is true for no signatures.
bool pdfsig_all_valid(const std::string& pdf, const std::string& password)
{
    const std::vector<PdfsigSignature> signatures = pdfsig_signatures(pdf, password);
    return !signatures.empty() && std::all_of(signatures.begin(), signatures.end(), [](const PdfsigSignature& s) {
        return s.validation == "Signature is Valid.";
    });
}

namespace {

// The length of the DER value starting at `der` (its tag, length and contents), or the whole text
// when its header cannot be read.
size_t der_length(const std::string& der)
{
    // A short header holds the length in one byte: 30 03 means 2 + 3 = 5 bytes. From 80 up the low
    // bits count the length bytes: 30 82 01 0A has two, 0x010A = 266, so 2 + 2 + 266 = 270.
    if (der.size() < 2) return der.size();
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
    if (byte(1) < 0x80) return std::min(der.size(), 2 + static_cast<size_t>(byte(1)));
    const size_t count = byte(1) & 0x7f;
    // A count of 0 is the indefinite form, which has no length to read, and no more than four
    // length bytes are accepted. The minimum below keeps the result within the text when the
    // header promises too much.
    if (count == 0 || count > 4 || der.size() < 2 + count) return der.size();
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | byte(2 + i);
    return std::min(der.size(), 2 + count + length);
}

// Skips whatever is no hex digit, so the angle brackets and line breaks of a PDF hex string may
// stay in: "<30 0A>" gives the two bytes 30 and 0A.
std::string hex_to_bytes(const std::string& hex)
{
    std::string bytes;
    int high = -1;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

}  // namespace

// Searches the raw bytes for /ByteRange in file order, so a signature added by a later incremental
// update comes last. Occurrences without four readable numbers that fit the file are passed over.
// /ByteRange [0 100 300 50] gives bytes 0 to 99 and 300 to 349 as data; the 200 bytes between are
// read as the hex string with the signature.
std::vector<SignedBytes> signed_bytes(const std::string& pdf)
{
    const std::string file = read_file(pdf);
    std::vector<SignedBytes> found;
    for (size_t at = file.find("/ByteRange"); at != std::string::npos; at = file.find("/ByteRange", at + 1)) {
        size_t p = at + std::strlen("/ByteRange");
        while (p < file.size() && std::isspace(static_cast<unsigned char>(file[p]))) ++p;
        if (p >= file.size() || file[p] != '[') continue;
        ++p;
        SignedBytes s;
        bool read = true;
        for (long long& value : s.ranges) {
            while (p < file.size() && std::isspace(static_cast<unsigned char>(file[p]))) ++p;
            if (p >= file.size() || !std::isdigit(static_cast<unsigned char>(file[p]))) {
                read = false;
                break;
            }
            value = 0;
            while (p < file.size() && std::isdigit(static_cast<unsigned char>(file[p])))
                value = value * 10 + (file[p++] - '0');
        }
        const long long a = s.ranges[0], b = s.ranges[1], c = s.ranges[2], d = s.ranges[3];
        const long long size = static_cast<long long>(file.size());
        if (!read || a < 0 || b < 0 || a + b > c || c + d > size) continue;
        s.data = file.substr(a, b) + file.substr(c, d);
        const std::string contents = hex_to_bytes(file.substr(a + b, c - a - b));
        // The space for /Contents is reserved before signing and padded afterwards, so the DER
        // length says where the signature ends.
        s.der = contents.substr(0, der_length(contents));
        found.push_back(std::move(s));
    }
    return found;
}

namespace {

// Writes the latest signature's signed bytes and CMS into `dir`; false when the file has none.
bool write_latest_signature(const std::string& pdf, const TempDir& dir)
{
    const std::vector<SignedBytes> all = signed_bytes(pdf);
    if (all.empty()) return false;
    write_text(dir.file("data.bin"), all.back().data);
    write_text(dir.file("sig.der"), all.back().der);
    return true;
}

}  // namespace

// Checks the last signature in the file and its chain up to the test CA, and gives "" when openssl
// accepts both. Without a usable signature the answer tells a PDF that has no /ByteRange from one
// whose range cannot be read.
std::string cms_verify_error(const std::string& pdf)
{
    TempDir dir;
    if (!write_latest_signature(pdf, dir)) {
        const std::string file = read_file(pdf);
        const size_t at = file.rfind("/ByteRange");
        if (at == std::string::npos) return "no /ByteRange in " + pdf;
        return "no readable byte range: " + file.substr(at, file.find(']', at) + 1 - at);
    }
    // The signature is detached, so -content supplies the signed bytes, and -binary keeps their
    // line ends untouched. -purpose any leaves what the certificate was issued for out of the
    // verdict.
    const ProcessResult verified =
        run_process({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", dir.file("sig.der"), "-content",
                     dir.file("data.bin"), "-CAfile", test_pki().ca_pem, "-purpose", "any", "-out", "/dev/null"});
    return verified.status == 0 ? "" : "openssl cms -verify: " + verified.err;
}

// Prints the structure without verifying it; "" when there is no signature to read.
std::string cms_dump(const std::string& pdf)
{
    TempDir dir;
    if (!write_latest_signature(pdf, dir)) return "";
    return run_process({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", dir.file("sig.der")}).out;
}

// Sends one request on the engine's stdin, with only XDG_CONFIG_HOME changed in its environment.
// An answer that is no JSON fails the test and leaves `response` null, so callers should test its
// type before reading members.
EngineRun run_engine_at(const std::string& config_home, const std::string& action, const json& payload)
{
    EngineRun run;
    const ProcessResult result = run_process({ZAVRO_ENGINE_BIN}, {{"XDG_CONFIG_HOME", config_home}},
                                             json{{"action", action}, {"payload", payload}}.dump());
    run.out = result.out;
    run.err = result.err;
    run.response = json::parse(result.out, nullptr, false);
    if (run.response.is_discarded()) {
        ADD_FAILURE() << action << ": the engine (exit status " << result.status
                      << ") answered no JSON value: " << result.out.substr(0, 400)
                      << "\nstderr: " << result.err.substr(0, 400);
        run.response = json();
    } else {
        expect_declared_response(action, run.response);
    }
    return run;
}

// A refused request fails the test and gives an empty array, so a caller can loop over the result
// either way.
json signature_records(const std::string& pdf, const std::string& config_home, const std::string& password)
{
    json payload = {{"path", pdf}};
    if (!password.empty()) payload["password"] = password;
    const EngineRun run = run_engine_at(config_home, "signatures", payload);
    if (!run.response.is_object() || run.response.value("success", false) != true ||
        !run.response.contains("signatures") || !run.response.at("signatures").is_array()) {
        ADD_FAILURE() << "signatures failed: " << run.response << "\nstderr: " << run.err.substr(0, 400);
        return json::array();
    }
    // The fields come from the protocol's own declaration, so one added there is looked for here
    // without a change to this code.
    const json& declared = protocol()["records"]["SignatureInfo"];
    for (const json& record : run.response.at("signatures")) {
        for (const auto& [key, spec] : declared.items()) {
            if (key == "about") continue;
            EXPECT_TRUE(record.contains(key)) << "SignatureInfo lacks " << key << ": " << record;
        }
    }
    return run.response.at("signatures");
}

// Gives UTC seconds, or -1 for text that does not match. A zone is required, since a time without
// one fixes no moment. "12:00:00+02:00" has an offset of 7200 seconds, and subtracting it gives
// 10:00:00 UTC.
std::time_t parse_iso8601(const std::string& text)
{
    int year, month, day, hour, minute, second;
    int used = 0;
    // %n stores how many characters were read and is not counted in the result, so 6 means that
    // all six numbers are there.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) !=
        6)
        return -1;
    size_t p = static_cast<size_t>(used);
    if (p < text.size() && text[p] == '.') {  // fractions of a second
        ++p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    }
    long offset = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        int oh = 0, om = 0;
        const std::string zone = text.substr(p + 1);
        if (std::sscanf(zone.c_str(), "%2d:%2d", &oh, &om) < 1 && std::sscanf(zone.c_str(), "%2d%2d", &oh, &om) < 1)
            return -1;
        offset = (text[p] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
    } else if (p >= text.size() || text[p] != 'Z') {
        return -1;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so the time zone of the machine plays no part.
    return ::timegm(&tm) - offset;
}

// Given no output name, pdftoppm writes the page to stdout as a binary PGM: "P5", width, height
// and 255 as text, then one byte a pixel. Pages count from 1. A failed or cut-off drawing gives an
// empty GrayPage.
GrayPage render_gray(const std::string& pdf, int page, int dpi)
{
    const ProcessResult drawn = run_process(
        {"pdftoppm", "-r", std::to_string(dpi), "-gray", "-f", std::to_string(page), "-l", std::to_string(page), pdf});
    GrayPage result;
    std::istringstream in(drawn.out);
    std::string magic;
    int max = 0;
    in >> magic >> result.width >> result.height >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping white space in
    // general would swallow first pixels with values such as 10 or 32.
    in.get();
    if (magic != "P5" || result.width <= 0 || result.height <= 0 || max != 255) return GrayPage{};
    result.pixels.resize(static_cast<size_t>(result.width) * result.height);
    in.read(reinterpret_cast<char*>(result.pixels.data()), static_cast<std::streamsize>(result.pixels.size()));
    if (in.gcount() != static_cast<std::streamsize>(result.pixels.size())) return GrayPage{};
    return result;
}

}  // namespace engine_test
