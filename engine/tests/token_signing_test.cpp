// Signing with a key on a token: a software token (SoftHSM) registered with p11-kit holds the
// test signer's key and certificate and the CA's certificate; the engine reaches it through
// p11-kit's proxy, as it reaches a USB token or smart card through OpenSC.
#define CK_PTR *
// The macros have to stand above the PKCS#11 include, because a definition takes effect in the
// text that follows it.
#define CK_DECLARE_FUNCTION(returnType, name) returnType name
#define CK_DECLARE_FUNCTION_POINTER(returnType, name) returnType(*name)
#define CK_CALLBACK_FUNCTION(returnType, name) returnType(*name)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <fstream>

#include "tests/signature_fixtures.h"

namespace engine_test {
namespace {

constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenLabel = "Token de Prueba";
// Also the text searched for in the engine's output below. C_Login in store_certificate is given
// its length as a literal 4, so a PIN of another length needs that number changed too.
constexpr const char* kPin = "4821";

// Returns the certificate in DER form and puts the DER encoding of its subject name in `subject`.
// A file that cannot be opened or holds no PEM certificate gives "" and leaves `subject` as it
// was.
std::string der_of(const std::string& pem_path, std::string* subject)
{
    FILE* file = std::fopen(pem_path.c_str(), "r");
    X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    if (!certificate) return "";
    // Starting from a null pointer makes i2d_X509 allocate the buffer itself, which is why
    // OPENSSL_free releases it once the bytes are copied.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    unsigned char* name = nullptr;
    // The name still belongs to the certificate, so it is encoded before X509_free and not freed
    // separately.
    const int name_length = i2d_X509_NAME(X509_get_subject_name(certificate), &name);
    subject->assign(reinterpret_cast<char*>(name), static_cast<std::size_t>(name_length));
    OPENSSL_free(name);
    X509_free(certificate);
    return bytes;
}

// softhsm2-util stores keys, not certificates: those go in through the module itself.
void store_certificate(const std::string& pem_path, unsigned char id, const char* label)
{
    // SOFTHSM2_CONF must already point at the test's configuration here, since the module runs
    // inside the test process and finds its token folder through it.
    void* module = dlopen(kSoftHsm, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    ASSERT_EQ(get_list(&f), CKR_OK);
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    // Goes in as the capacity of `slots` and comes back as the number of slots filled in; more
    // than 8 slots with a token would make the call fail.
    CK_ULONG count = 8;
    CK_SLOT_ID slots[8];
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    // Handle 0 means no session, so the loop ends at the first token that opens.
    for (CK_ULONG i = 0; i < count && !session; ++i) {
        CK_TOKEN_INFO info{};
        f->C_GetTokenInfo(slots[i], &info);
        // PKCS#11 labels are 32 bytes padded with blanks and have no terminating null. "Token de
        // Prueba" is 15 characters followed by 17 blanks, hence the explicit size and the
        // comparison of the beginning alone.
        if (std::string(reinterpret_cast<char*>(info.label), sizeof info.label).rfind(kTokenLabel, 0) == 0)
            f->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    }
    ASSERT_NE(session, 0u);
    ASSERT_EQ(f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(kPin)), 4), CKR_OK);
    std::string subject;
    std::string value = der_of(pem_path, &subject);
    ASSERT_FALSE(value.empty());
    CK_OBJECT_CLASS kind = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    // The entries point at the locals above, which must outlive C_CreateObject. CKA_TOKEN makes
    // the object stay on the token after the session closes, so the engine's own process can find
    // it; CKA_ID is what ties a certificate to the key with the same id.
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &kind, sizeof kind},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_VALUE, value.data(), value.size()},
        {CKA_SUBJECT, subject.data(), subject.size()},
        {CKA_ID, &id, 1},
        {CKA_LABEL, const_cast<char*>(label), std::strlen(label)},
    };
    CK_OBJECT_HANDLE object = 0;
    // EXPECT instead of ASSERT, so that a refused object still reaches the logout, finalize and
    // unload below.
    EXPECT_EQ(f->C_CreateObject(session, attributes, sizeof attributes / sizeof attributes[0], &object), CKR_OK);
    f->C_Logout(session);
    f->C_CloseSession(session);
    f->C_Finalize(nullptr);
    dlclose(module);
}

// A SoftHSM configuration of its own for the test process and the engines it starts.
class TokenSigning : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, while TearDown still runs; unsetting a
        // variable that was not set does no harm.
        if (access(kSoftHsm, R_OK) != 0) GTEST_SKIP() << "SoftHSM is not installed (" << kSoftHsm << ")";
        std::string tokens = dir_.file("tokens");
        ASSERT_EQ(run_process({"mkdir", "-p", tokens}).status, 0);
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before the variable names it.
        std::ofstream(dir_.file("softhsm2.conf"))
            << "directories.tokendir = " << tokens << "\nobjectstore.backend = file\nlog.level = ERROR\n";
        setenv("SOFTHSM2_CONF", dir_.file("softhsm2.conf").c_str(), 1);
    }
    // Runs before `dir_` is destroyed, so later tests in this process do not inherit the path of a
    // deleted configuration.
    void TearDown() override { unsetenv("SOFTHSM2_CONF"); }

    // A token holding the valid signer's key and certificate (id 01) and the CA's (id 02).
    void make_token()
    {
        const TestPki& pki = test_pki();
        ProcessResult init = run_process(
            {"softhsm2-util", "--init-token", "--free", "--label", kTokenLabel, "--pin", kPin, "--so-pin", "903517"});
        ASSERT_EQ(init.status, 0) << init.err << init.out;
        // The signer's key is rewritten as unencrypted PKCS#8, the form softhsm2-util imports.
        ASSERT_EQ(run_process({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pki.dir + "/signer.key", "-out",
                               dir_.file("key.p8")})
                      .status,
                  0);
        ProcessResult key = run_process({"softhsm2-util", "--import", dir_.file("key.p8"), "--token", kTokenLabel,
                                         "--label", "firmante", "--id", "01", "--pin", kPin});
        ASSERT_EQ(key.status, 0) << key.err << key.out;
        // Id 0x01 equals the "--id 01" of the imported key, so the two form a pair. The CA's 0x02
        // has no key beside it, which the can_sign check relies on.
        store_certificate(pki.pem(Signer::valid), 0x01, "firmante");
        store_certificate(pki.ca_pem, 0x02, "autoridad");
    }

    EngineRun engine(const std::string& action, const json& payload)
    {
        return run_engine_at(test_pki().trust_home, action, payload);
    }

    // Holds the token store, its configuration, the converted key and the PDFs, all removed
    // together with the fixture.
    TempDir dir_;
};

TEST_F(TokenSigning, ListsTheTokensCertificatesAndSignsWithTheKeyThatNeverLeavesIt)
{
    make_token();
    const EngineRun listed = engine("token_certificates", json::object());
    ASSERT_EQ(listed.response.value("success", false), true) << listed.out;
    EXPECT_EQ(listed.response["problem"], "");
    // Both start as JSON null, so is_object() below fails if the listing lacks the certificate.
    json signer, authority;
    for (const json& certificate : listed.response["certificates"]) {
        if (certificate["signer"] == kSignerName) signer = certificate;
        if (certificate["signer"] == kCaName) authority = certificate;
    }
    ASSERT_TRUE(signer.is_object()) << listed.out;
    ASSERT_TRUE(authority.is_object()) << listed.out;
    EXPECT_EQ(signer["token"], kTokenLabel);
    EXPECT_EQ(signer["organization"], kSignerOrganization);
    EXPECT_EQ(signer["can_sign"], true);
    EXPECT_EQ(authority["can_sign"], false) << "no key of the CA is on the token";

    const std::string pdf = make_numbered_pdf(dir_.file("contrato.pdf"), 2);
    const std::string before = read_file(pdf);
    // The wrong PIN is tried first on the same file: it must leave the bytes unchanged, and the
    // single signature counted at the end then comes from the second run.
    const EngineRun wrong = engine(
        "sign_pdf",
        {{"path", pdf}, {"token_certificate", signer["id"]}, {"certificate_password", "0000"}, {"reason", "Aprobado"}});
    EXPECT_EQ(wrong.response["code"], "wrong_password") << wrong.out;
    EXPECT_EQ(read_file(pdf), before);

    const EngineRun signed_run = engine("sign_pdf", {{"path", pdf},
                                                     {"token_certificate", signer["id"]},
                                                     {"certificate_password", kPin},
                                                     {"page", 1},
                                                     {"x0", 0.1},
                                                     {"y0", 0.7},
                                                     {"x1", 0.5},
                                                     {"y1", 0.8},
                                                     {"reason", "Aprobado"}});
    ASSERT_EQ(signed_run.response.value("success", false), true) << signed_run.out << signed_run.err;
    // The PIN must not show up in stdout or stderr, whether the signing failed or succeeded.
    for (const EngineRun* run : {&wrong, &signed_run}) {
        EXPECT_EQ(run->out.find(kPin), std::string::npos);
        EXPECT_EQ(run->err.find(kPin), std::string::npos);
    }
    // The result is checked in three ways: by pdfsig, by verifying the CMS data, and by the
    // engine's own signature records.
    const std::vector<PdfsigSignature> found = pdfsig_signatures(pdf);
    ASSERT_EQ(found.size(), 1u) << pdfsig_report(pdf);
    EXPECT_EQ(found[0].validation, "Signature is Valid.") << pdfsig_report(pdf);
    EXPECT_EQ(found[0].type, "ETSI.CAdES.detached");
    EXPECT_EQ(cms_verify_error(pdf), "");
    const json records = signature_records(pdf, test_pki().trust_home);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["status"], "valid") << records[0]["summary"];
    EXPECT_EQ(records[0]["signer"], kSignerName);
}

// make_token() is not called, so the configured token folder stays empty. Listing still counts as
// a success, with an empty array and the explanation in `problem`.
TEST_F(TokenSigning, SaysPlainlyWhenNoTokenHoldsACertificate)
{
    const EngineRun listed = engine("token_certificates", json::object());
    ASSERT_EQ(listed.response.value("success", false), true) << listed.out;
    EXPECT_EQ(listed.response["certificates"], json::array());
    EXPECT_NE(listed.response["problem"].get<std::string>().find("No se encontró ningún"), std::string::npos)
        << listed.response["problem"];

    const std::string pdf = make_numbered_pdf(dir_.file("a.pdf"), 1);
    // The id matches no listed certificate, so the answer is not_found even though a PIN is
    // supplied.
    const EngineRun missing =
        engine("sign_pdf", {{"path", pdf}, {"token_certificate", "p11:0123/01"}, {"certificate_password", kPin}});
    EXPECT_EQ(missing.response["code"], "not_found") << missing.out;
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// The user's NSS database (~/.pki/nssdb) is the third place a certificate may be in.
TEST(NssDatabaseSigning, SignsWithACertificateOfTheUsersNssDatabase)
{
    TempDir home;
    // The NSS prefix is 4 characters long: "sql:/a/b" becomes "/a/b", a plain path that cp
    // accepts.
    const std::string database = test_pki().nss_dir(Signer::valid).substr(4);  // past "sql:"
    // Creates the parent alone. If nssdb already existed, cp -r would put the database inside it
    // instead of copying it under that name.
    ASSERT_EQ(run_process({"mkdir", "-p", home.file(".pki")}).status, 0);
    ASSERT_EQ(run_process({"cp", "-r", database, home.file(".pki/nssdb")}).status, 0);
    // HOME leads the engine to the copied database, while the trust settings still come from the
    // shared test PKI.
    const Environment env = {{"HOME", home.path()}, {"XDG_CONFIG_HOME", test_pki().trust_home}};
    auto engine = [&](const std::string& action, const json& payload) {
        const ProcessResult run =
            run_process({ZAVRO_ENGINE_BIN}, env, json{{"action", action}, {"payload", payload}}.dump());
        // With exceptions turned off, output that is not JSON becomes a discarded value instead of
        // throwing here.
        return json::parse(run.out, nullptr, false);
    };

    const json listed = engine("token_certificates", json::object());
    json signer;
    for (const json& certificate : listed["certificates"])
        if (certificate["signer"] == kSignerName) signer = certificate;
    ASSERT_TRUE(signer.is_object()) << listed;
    EXPECT_EQ(signer["token"], "Base de datos de certificados (NSS)");
    // Searching backwards from position 0 tests the prefix alone: 0 when the id begins with
    // "nss:", npos otherwise.
    EXPECT_EQ(signer["id"].get<std::string>().rfind("nss:", 0), 0u) << signer;
    EXPECT_EQ(signer["can_sign"], true);

    const std::string pdf = make_numbered_pdf(home.file("acta.pdf"), 1);
    const json signed_answer =
        engine("sign_pdf", {{"path", pdf}, {"token_certificate", signer["id"]}, {"certificate_password", ""}});
    ASSERT_EQ(signed_answer.value("success", false), true) << signed_answer;
    EXPECT_TRUE(pdfsig_all_valid(pdf)) << pdfsig_report(pdf);
    EXPECT_EQ(cms_verify_error(pdf), "");
}

}  // namespace
}  // namespace engine_test
