// Password protection: encrypt_pdf writes AES-256 under the user's password with an owner
// password of its own; decrypt_pdf removes protection only with the right password; a failure
// leaves the working copy byte for byte as it was.
#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace engine_test;

namespace {

// Both values go into the shell command between single quotes, so a password with a space stays
// one argument, but a single quote in either would end it early. Standard error is merged in, and
// the exit status is dropped, so a qpdf failure shows up as report text.
std::string encryption_report(const std::string& path, const std::string& password)
{
    std::string out;
    run_command("qpdf --show-encryption --password='" + password + "' '" + path + "' 2>&1", &out);
    return out;
}

}  // namespace

TEST(Protect, EncryptWritesAes256UnderTheUserPasswordAndDecryptRemovesIt)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 3);
    json locked = run_engine("encrypt_pdf", {{"path", pdf}, {"user_password", "clave segura"}});
    ASSERT_EQ(locked["success"], true) << locked;
    // The size is compared with the file read back after the call, which also shows that the
    // result was written over the input path.
    EXPECT_EQ(locked["size_bytes"], static_cast<long long>(read_file(pdf).size()));
    EXPECT_TRUE(needs_password(pdf));
    // A find result of 0 means that the page's text begins with "Page 2", not merely that it
    // contains it.
    EXPECT_EQ(page_text(pdf, 2, "clave segura").find("Page 2"), 0u);
    const std::string report = encryption_report(pdf, "clave segura");
    // Revision 6 of the standard security handler and the AESv3 crypt filter together identify
    // AES-256.
    EXPECT_NE(report.find("R = 6"), std::string::npos) << report;
    EXPECT_NE(report.find("AESv3"), std::string::npos) << report;
    // The owner password is not the user password (nor anything fixed the user could not change).
    EXPECT_NE(report.find("Supplied password is user password"), std::string::npos) << report;
    // qpdf prints a line for each role the supplied password matches, so this one would appear too
    // if both passwords were equal.
    EXPECT_EQ(report.find("Supplied password is owner password"), std::string::npos) << report;

    // Taken after encryption, so the comparison below is against the locked bytes.
    const std::string before = read_file(pdf);
    json wrong = run_engine("decrypt_pdf", {{"path", pdf}, {"password", "otra"}});
    EXPECT_EQ(wrong["success"], false);
    EXPECT_EQ(wrong["message"], "Contraseña incorrecta.");
    EXPECT_EQ(read_file(pdf), before);

    json open = run_engine("decrypt_pdf", {{"path", pdf}, {"password", "clave segura"}});
    ASSERT_EQ(open["success"], true) << open;
    EXPECT_FALSE(needs_password(pdf));
    EXPECT_NE(encryption_report(pdf, "").find("File is not encrypted"), std::string::npos);
    EXPECT_EQ(page_text(pdf, 3).find("Page 3"), 0u);
    // qpdf --check exits with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' >/dev/null"), 0);
}

TEST(Protect, ReprotectingReplacesTheOldPassword)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string pdf = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    // Read under the old password before the change, as the reference for the text read under the
    // new one.
    const std::string text = page_text(pdf, 1, "abc");
    json result = run_engine(
        "encrypt_pdf", {{"path", pdf}, {"password", "abc"}, {"current_password", "abc"}, {"user_password", "nueva"}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(page_text(pdf, 1, "nueva"), text);
    EXPECT_EQ(run_engine("extract_text", {{"path", pdf}, {"password", "abc"}})["message"], "Contraseña incorrecta.");
}

TEST(Protect, RefusedRequestsLeaveTheFileAsItWas)
{
    // GTEST_SKIP returns from the function that runs it, so this must stand in the test body
    // before the first corpus access.
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 1);
    const std::string locked = corpus_copy(dir, "enc-rc4-128-user-view.pdf");
    struct Case {
        std::string action;
        json payload;
    };
    // The cases share two files and run in order, so each relies on the earlier refusals having
    // changed nothing. The 200-byte password is over the 127 bytes that AES-256 protection in PDF
    // allows.
    const std::vector<Case> cases = {
        {"encrypt_pdf", {{"path", pdf}, {"user_password", ""}}},
        {"encrypt_pdf", {{"path", pdf}, {"user_password", std::string(200, 'x')}}},
        {"encrypt_pdf", {{"path", locked}, {"user_password", "nueva"}}},  // no current password
        {"encrypt_pdf", {{"path", locked}, {"password", "mal"}, {"user_password", "nueva"}}},
        {"decrypt_pdf", {{"path", locked}, {"password", "mal"}}},
        {"decrypt_pdf", {{"path", pdf}}},  // password missing
    };
    for (const Case& c : cases) {
        const std::string path = c.payload["path"];
        const std::string before = read_file(path);
        json result = run_engine(c.action, c.payload);
        // The payload is cut to 120 characters so that the 200-character password does not flood
        // the failure message.
        EXPECT_EQ(result["success"], false) << c.action << " " << c.payload.dump().substr(0, 120);
        EXPECT_FALSE(result["message"].get<std::string>().empty());
        EXPECT_EQ(read_file(path), before) << c.action;
    }
    // The older RC4 protection comes off with its own password too.
    ASSERT_EQ(run_engine("decrypt_pdf", {{"path", locked}, {"password", "view"}})["success"], true);
    EXPECT_FALSE(needs_password(locked));
    EXPECT_EQ(page_count(locked), 30);
}

TEST(Protect, InfoNamesTheProtectionMethodWithoutThePassword)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 2);
    json plain = run_engine("info", {{"path", pdf}});
    ASSERT_EQ(plain["success"], true) << plain;
    EXPECT_EQ(plain["encryption"], "");

    ASSERT_EQ(run_engine("encrypt_pdf", {{"path", pdf}, {"user_password", "clave"}})["success"], true);
    // No password is sent: info has to succeed on a locked file and report the method anyway.
    json locked = run_engine("info", {{"path", pdf}});
    ASSERT_EQ(locked["success"], true) << locked;
    EXPECT_EQ(locked["needs_pass"], true);
    EXPECT_EQ(locked["encryption"], "AES 256");

    // RC4 with a 128-bit key and an empty user password: opens without asking, still protected.
    const std::string rc4 = dir.file("rc4.pdf");
    // The fixture is written while the command string is being built, so it exists before qpdf
    // starts. qpdf needs --allow-weak-crypto to write RC4, and --use-aes=n selects RC4 rather than
    // AES at 128 bits.
    ASSERT_EQ(run_command("qpdf --allow-weak-crypto --encrypt '' dueño 128 --use-aes=n -- '" +
                          make_numbered_pdf(dir.file("src.pdf"), 1) + "' '" + rc4 + "'"),
              0);
    json weak = run_engine("info", {{"path", rc4}});
    ASSERT_EQ(weak["success"], true) << weak;
    EXPECT_EQ(weak["needs_pass"], false);
    EXPECT_EQ(weak["encryption"], "RC4 128");
}
