// Digital signatures through the real engine: `signatures` reads a signature poppler's pdfsig
// made (signer, trust, what changed after it), every editing action keeps it valid by appending a
// revision, a change that must rewrite the file whole waits for the user's agreement, and
// sign_pdf makes CAdES signatures that pdfsig and openssl verify. The fixtures (certificates, NSS
// database, trust folder) are in signature_fixtures.h.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/signature_fixtures.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

namespace fs = std::filesystem;

// The name pdfsig gives the field of the signatures made here. The two-signature test later uses
// it to tell pdfsig's signature from the engine's, so a second signature in the same file needs
// another name, such as "Segunda" in the rewrite test.
constexpr const char* kField = "Conformidad";
constexpr const char* kReason = "Conforme";
constexpr auto npos = std::string::npos;

// A document of `pages` numbered pages signed by pdfsig in the field kField.
std::string pdfsig_signed(const TempDir& dir, const std::string& name, int pages = 1)
{
    // The unsigned original stays in the folder under the "sin-firmar-" prefix, and callers depend
    // on that: "firmado.pdf" leaves "sin-firmar-firmado.pdf", which one test uses as its unsigned
    // control and another encrypts with qpdf. Changing the prefix breaks both.
    const std::string plain = make_numbered_pdf(dir.file("sin-firmar-" + name), pages);
    sign_with_pdfsig(plain, dir.file(name), kReason, kField);
    return dir.file(name);
}

// Editing actions change the file at "path" in place, so a case works on its own copy and the
// signed source stays as it was for the next case and for before-and-after comparisons.
std::string copy_to(const TempDir& dir, const std::string& source, const std::string& name)
{
    fs::copy_file(source, dir.file(name), fs::copy_options::overwrite_existing);
    return dir.file(name);
}

// Merges the top-level keys of `extra` into a copy of `payload`; on a shared key `extra` wins. A
// braced list of pairs such as {{"path", pdf}} arrives as a JSON object, since each element is a
// pair that starts with a string.
json with(json payload, const json& extra)
{
    payload.update(extra);
    return payload;
}

// Lets a check search a field that may be absent: a value that is not a string comes back as its
// JSON text, so null gives "null" and the search fails with a readable message instead of throwing
// a type error.
std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Drops separators and case so that fingerprints written in different styles compare equal:
// "AB:0F" and "ab 0f" both become "ab0f". Letters a to f in ordinary words would pass as digits
// too, so labels must be cut off first.
std::string hex_digits(const std::string& text)
{
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    return hex;
}

// The hex digits of a certificate's fingerprint by `digest`, lower case.
std::string fingerprint(const std::string& pem, const std::string& digest)
{
    const std::string out = run_process({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-" + digest}).out;
    // openssl prints a label, an equals sign and then the colon-separated bytes. The label itself
    // contains hex characters, as in "sha256", so only the part after '=' is kept. With no '=' in
    // the output, npos + 1 wraps to 0 and the whole output is taken.
    return hex_digits(out.substr(out.find('=') + 1));
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa". The "startxref" counted below cannot overlap itself, so there
    // the result is the number of occurrences.
    for (size_t at = text.find(what); at != npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// sign_pdf with a certificate file; the certificate's password must not show in anything the
// engine writes, whatever the outcome.
EngineRun sign_with_engine(const std::string& pdf, const std::string& p12, const std::string& password,
                           const json& extra = json::object())
{
    // Signing runs with the folder that trusts nothing, so a successful signature shows that
    // signing does not depend on trusted roots. The tests judge trust afterwards, in a separate
    // call with a folder of their choice. Keys in `extra` are merged last and could override the
    // ones set here.
    const EngineRun run = run_engine_at(test_pki().empty_home, "sign_pdf",
                                        with({{"path", pdf},
                                              {"display_name", "contrato.pdf"},
                                              {"certificate_path", p12},
                                              {"certificate_password", password}},
                                             extra));
    // These checks do not stop the test, so the caller still gets the run and can examine its
    // response. They search for the password that was passed in, which covers the wrong one of the
    // error test as well. It must not be empty, because an empty string is found in any output.
    EXPECT_EQ(run.out.find(password), npos) << "the certificate password is on stdout";
    EXPECT_EQ(run.err.find(password), npos) << "the certificate password is on stderr";
    return run;
}

// Writes a one-page form with the text field "nombre" (numbered objects, object 1 the catalog).
std::string make_form(const std::string& path)
{
    // /Length counts the data alone, without the line break before "endstream". The page content
    // below is 40 bytes long, so its dictionary says /Length 40.
    auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // An object's number is its position in this list counted from 1, and the references are
    // written by hand: the widget is seventh, so both /Annots and /Fields name 7 0 R. Inserting or
    // moving an entry means renumbering the references. The one font, object 5, serves the page as
    // /F1 and the form as /Helv.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> /Annots [7 0 R] >>",
        stream("BT /F1 12 Tf 72 750 Td (Solicitud) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Fields [7 0 R] /DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /T (nombre) /FT /Tx /Rect [72 680 372 700] /P 3 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) >>",
    };
    return write_pdf_objects(path, objects);
}

// An 8 × 4 red PNG.
constexpr const char* kRedPng =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAECAIAAAA8r+mnAAAAEklEQVR4nGP4z8CAFWEXJUsCAFpeH+EeQoQoAAAAAElFTkSuQmCC";

// "" when poppler draws page 1 of `after` differently from `before`.
std::string page_one_redrawn(const std::string& before, const std::string& after)
{
    // The resolution is low because the question is just whether something changed: at 24 dpi a
    // 612 by 792 point page is 204 by 264 pixels. One differing gray value is enough, so this
    // shows that the page changed but not that the change is the right one.
    return render_gray(before, 1, 24).pixels != render_gray(after, 1, 24).pixels ? "" : "page 1 looks the same";
}

// "" when poppler reads `text` on page 1 of `path`. Blanks and line breaks are left out: poppler
// breaks a slanted watermark or a text fitted to its old box into pieces.
std::string page_one_shows(const std::string& path, const std::string& text)
{
    // Both the wanted and the extracted text go through this, so "Hoja 1" is searched as "Hoja1"
    // and matches even when split over two lines. The cast matters because isspace is undefined
    // for negative values, which the bytes of accented UTF-8 letters have where char is signed.
    auto solid = [](const std::string& t) {
        std::string out;
        for (char c : t)
            if (!std::isspace(static_cast<unsigned char>(c))) out += c;
        return out;
    };
    const std::string shown = pdftotext_page(path, 1);
    return solid(shown).find(solid(text)) != npos ? "" : "page 1 lacks \"" + text + "\": " + shown;
}

}  // namespace

// Reads one signature under three trust settings: the test CA trusted, nothing trusted, and a
// folder built from the root certificate the engine itself reported. The file does not change
// between the readings, so differences in trust and status come from the configuration folder.
TEST(SignatureVerification, ReadsAThirdPartySignatureWithItsSignerAndTrustsItOnlyThroughTheTrustFolder)
{
    const TestPki& pki = test_pki();
    TempDir dir;
    const std::string pdf = pdfsig_signed(dir, "firmado.pdf");
    // pdfsig must accept its own signature first. If this fails the fixtures are at fault, and the
    // engine's answers below would mean nothing.
    ASSERT_TRUE(pdfsig_all_valid(pdf)) << pdfsig_report(pdf);

    const json trusted = signature_records(pdf, pki.trust_home);
    ASSERT_EQ(trusted.size(), 1u) << trusted;
    // A non-const copy is taken so that operator[] on a missing key yields null and the comparison
    // fails normally. On a const json, reading a missing key that way is undefined behaviour.
    json s = trusted[0];
    EXPECT_EQ(s["field"], kField);
    EXPECT_EQ(s["signer"], kSignerName);
    EXPECT_EQ(s["organization"], kSignerOrganization);
    EXPECT_NE(text_of(s["issuer"]).find(kCaName), npos) << s["issuer"];
    EXPECT_EQ(s["reason"], kReason);
    EXPECT_EQ(s["sub_filter"], "adbe.pkcs7.detached");
    EXPECT_EQ(s["visible"], false);
    EXPECT_EQ(s["intact"], true);
    EXPECT_EQ(s["covers_whole_document"], true);
    EXPECT_EQ(s["changes_after"], "none");
    EXPECT_EQ(s["certificate_trusted"], true);
    EXPECT_EQ(s["certificate_valid_at_signing"], true);
    EXPECT_EQ(s["root_trusted_by_user"], true);
    EXPECT_NE(text_of(s["root_name"]).find(kCaName), npos) << s["root_name"];
    // The fingerprint may use either SHA-256 or SHA-1. Removing separators and case first means
    // the test fixes which certificate is named, not how the fingerprint is written.
    const std::string root = hex_digits(text_of(s["root_fingerprint"]));
    EXPECT_TRUE(root == fingerprint(pki.ca_pem, "sha256") || root == fingerprint(pki.ca_pem, "sha1"))
        << "not the test CA's fingerprint: " << s["root_fingerprint"];
    EXPECT_EQ(s["status"], "valid");
    const std::time_t signed_at = parse_iso8601(text_of(s["signed_at"]));
    // Allows a minute either way between pdfsig signing and this check. An unreadable date parses
    // as -1, which lies decades from the current time and so fails here too.
    EXPECT_LE(std::llabs(static_cast<long long>(signed_at - std::time(nullptr))), 60) << s["signed_at"];
    // Nobody asks whether the certificate was revoked: the summary says so.
    EXPECT_NE(text_of(s["summary"]).find("revocación"), npos) << s["summary"];

    // Without the trust folder the same signature is intact but its certificate unverified.
    const json untrusted = signature_records(pdf, pki.empty_home);
    ASSERT_EQ(untrusted.size(), 1u) << untrusted;
    json u = untrusted[0];
    // Integrity and trust are separate answers: the signed bytes still match, yet the overall
    // status is "untrusted" because no accepted root stands behind the certificate.
    EXPECT_EQ(u["intact"], true);
    EXPECT_EQ(u["certificate_trusted"], false);
    EXPECT_EQ(u["root_trusted_by_user"], false);
    EXPECT_EQ(u["status"], "untrusted");

    // The root it names is the one to trust: put in a trust folder, it makes the signature valid.
    ASSERT_NE(text_of(u["root_pem"]).find("BEGIN CERTIFICATE"), npos) << u["root_pem"];
    const json again = signature_records(pdf, trust_home_with(dir, "confia", text_of(u["root_pem"])));
    ASSERT_EQ(again.size(), 1u);
    // The defaults given to value() here and in the later tests are answers that would fail the
    // check, so a missing key counts as a failure and not as a pass.
    EXPECT_EQ(again[0].value("certificate_trusted", false), true);
    EXPECT_EQ(again[0].value("status", ""), "valid");

    EXPECT_EQ(run_engine("info", {{"path", pdf}})["signature_count"], 1);
    const std::string plain = dir.file("sin-firmar-firmado.pdf");
    EXPECT_EQ(run_engine("info", {{"path", plain}})["signature_count"], 0);
    // An unsigned document answers with an empty list and not with an error: signature_records
    // also returns an empty list when the action fails, but it fails the test in that case.
    EXPECT_TRUE(signature_records(plain, pki.trust_home).empty());
}

// pdfsig signs now with certificates whose validity ended in 2021 or starts in 2040, so the
// signing moment is outside both periods. sign_pdf refuses these certificates, as the error test
// at the end checks, which is why the signatures come from pdfsig.
TEST(SignatureVerification, ACertificateOutsideItsDatesAtSigningIsNotValid)
{
    struct Case {
        Signer signer;
        std::string not_before, not_after;
    };
    const std::vector<Case> cases = {
        {Signer::expired, "2020-01-01T00:00:00Z", "2021-01-01T00:00:00Z"},
        {Signer::not_yet_valid, "2040-01-01T00:00:00Z", "2041-01-01T00:00:00Z"},
    };
    TempDir dir;
    const std::string plain = make_numbered_pdf(dir.file("plano.pdf"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.not_before);
        const std::string pdf = dir.file(c.not_before + ".pdf");
        sign_with_pdfsig(plain, pdf, kReason, kField, c.signer);
        // The CA that issued both certificates is trusted in this folder, so a missing root cannot
        // be what makes the status "untrusted".
        const json records = signature_records(pdf, test_pki().trust_home);
        ASSERT_EQ(records.size(), 1u);
        json s = records[0];
        EXPECT_EQ(s["intact"], true);
        EXPECT_EQ(s["certificate_valid_at_signing"], false);
        EXPECT_EQ(s["status"], "untrusted");
        // Both sides are compared as seconds since the epoch, so the engine may write another
        // offset for the same instant: 2020-01-01T01:00:00+01:00 equals the expected
        // 2020-01-01T00:00:00Z.
        EXPECT_EQ(parse_iso8601(text_of(s["certificate_not_before"])), parse_iso8601(c.not_before))
            << s["certificate_not_before"];
        EXPECT_EQ(parse_iso8601(text_of(s["certificate_not_after"])), parse_iso8601(c.not_after))
            << s["certificate_not_after"];
    }
}

// Changes one byte in place in two spots, the page content and the signature value, and expects
// "damaged" for both. Lengths and offsets stay the same, so the PDF structure still opens and the
// damage shows up in the signature check.
TEST(SignatureVerification, AChangedByteInTheSignedDataOrTheSignatureIsDamage)
{
    TempDir dir;
    const std::string signed_pdf = pdfsig_signed(dir, "firmado.pdf");
    const std::string file = read_file(signed_pdf);
    const std::vector<SignedBytes> signatures = signed_bytes(signed_pdf);
    ASSERT_EQ(signatures.size(), 1u);
    const SignedBytes& s = signatures[0];
    struct Case {
        std::string label;
        size_t at;
        char byte;
    };
    // The page's text in its content stream, inside the first signed range: the file still opens.
    const size_t text = file.find("(Page 1)");
    ASSERT_NE(text, npos);
    // Offset 6 in "(Page 1)" is the digit: the parenthesis is 0, "Page" is 1 to 4 and the space is
    // 5. The range's length serves as its end here, which holds for a first range that starts at
    // byte 0.
    ASSERT_LT(text + 6, static_cast<size_t>(s.ranges[1]));
    // The last byte of the CMS, within the signature value, as hex digits inside /Contents <…>.
    const size_t signature_value = static_cast<size_t>(s.ranges[0] + s.ranges[1]) + 1 + 2 * (s.der.size() - 1);
    // The replacements must differ from what they replace. '7' replaces the page's '1', and a
    // signature digit becomes '0' unless it already is '0', in which case it becomes '1', so it
    // stays a valid hex digit.
    const std::vector<Case> cases = {
        {"content", text + 6, '7'},
        {"signature", signature_value, file[signature_value] == '0' ? '1' : '0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string changed = file;
        changed[c.at] = c.byte;
        const std::string pdf = dir.file(c.label + ".pdf");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before pdfsig and the engine open it.
        std::ofstream(pdf, std::ios::binary) << changed;
        ASSERT_FALSE(pdfsig_all_valid(pdf)) << "the change did not touch the signature:\n" << pdfsig_report(pdf);
        // The altered file must still load as a one-page document, so that "damaged" below is a
        // verdict on the signature and not a failure to read the PDF.
        EXPECT_EQ(page_count(pdf), 1);

        const json records = signature_records(pdf, test_pki().trust_home);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].value("intact", true), false) << records[0];
        EXPECT_EQ(records[0].value("status", ""), "damaged") << records[0];
    }
}

// Both edits leave the signature cryptographically valid and the file longer than what it covers.
// What separates them is the kind of change: a highlight is reported as "annotations" and keeps
// the status "valid", while deleting a page is "other" and gives "changed".
TEST(SignatureChanges, AnnotationsAfterSigningAreToldApartFromOtherChanges)
{
    struct Case {
        std::string label, action;
        json payload;
        std::string changes_after, status;
    };
    const std::vector<Case> cases = {
        {"highlight",
         "add_box_annotation",
         {{"page", 1}, {"mode", "highlight"}, {"x0", 0.1}, {"y0", 0.05}, {"x1", 0.5}, {"y1", 0.15}},
         "annotations",
         "valid"},
        {"delete_pages", "delete_pages", {{"pages", {2}}}, "other", "changed"},
    };
    TempDir dir;
    const std::string signed_pdf = pdfsig_signed(dir, "firmado.pdf", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pdf = copy_to(dir, signed_pdf, c.label + ".pdf");
        json result = run_engine(c.action, with(c.payload, {{"path", pdf}}));
        ASSERT_EQ(result["success"], true) << result;

        const std::vector<PdfsigSignature> poppler = pdfsig_signatures(pdf);
        ASSERT_EQ(poppler.size(), 1u) << pdfsig_report(pdf);
        EXPECT_EQ(poppler[0].validation, "Signature is Valid.");
        // poppler agrees that the signature holds but no longer covers the file to its end, which
        // is what an appended revision looks like from outside.
        EXPECT_FALSE(poppler[0].total_document);

        const json records = signature_records(pdf, test_pki().trust_home);
        ASSERT_EQ(records.size(), 1u);
        json s = records[0];
        EXPECT_EQ(s["intact"], true);
        EXPECT_EQ(s["covers_whole_document"], false);
        EXPECT_EQ(s["changes_after"], c.changes_after);
        EXPECT_EQ(s["status"], c.status);
    }
}

// Runs one table of actions against fresh copies of a signed file and applies the same checks to
// each: the old bytes are kept, the edit is visible, and both pdfsig and the engine still accept
// the signature. To cover a new editing action, add a row with its payload and a check that its
// effect is there.
TEST(SignatureKeeping, EveryEditingActionAppendsARevisionThatLeavesTheSignatureValid)
{
    TempDir dir;
    const std::string signed_pdf = pdfsig_signed(dir, "firmado.pdf", 3);
    const std::string signed_form = dir.file("formulario-firmado.pdf");
    // The form actions need a document with a real text field, which the numbered pages lack, so
    // they get a signed file of their own. Rows choose it with `form = true`.
    sign_with_pdfsig(make_form(dir.file("formulario.pdf")), signed_form, kReason, kField);
    const std::string other = make_numbered_pdf(dir.file("otra.pdf"), 1);

    using Payload = std::function<json(const std::string& pdf)>;
    using Effect = std::function<std::string(const std::string& before, const std::string& after)>;
    struct Row {
        std::string label, action;
        // A payload is a function of the file's path because editing a text block first has to ask
        // the engine what is on the page. Rows that need no such lookup wrap a constant with
        // `fixed`. The loop adds "path" itself.
        Payload payload;
        Effect effect;  // "" when the change is there
        bool form = false;
    };
    // The returned lambda captures the payload by value. It runs later, from the table, when the
    // argument no longer exists, so a reference would dangle. The same goes for the text and the
    // count in the helpers below.
    auto fixed = [](const json& payload) { return [payload](const std::string&) { return payload; }; };
    auto box = [](const std::string& mode) {
        return json{{"page", 1}, {"mode", mode}, {"x0", 0.05}, {"y0", 0.05}, {"x1", 0.6}, {"y1", 0.15}};
    };
    auto shows = [](const std::string& text) {
        return [text](const std::string&, const std::string& after) { return page_one_shows(after, text); };
    };
    auto pages_become = [](int count) {
        return [count](const std::string&, const std::string& after) {
            const int pages = page_count(after);
            return pages == count ? "" : std::to_string(pages) + " pages";
        };
    };
    const std::vector<Row> rows = {
        {"add_text", "add_text",
         fixed({{"page", 1},
                {"x", 0.2},
                {"y", 0.5},
                {"text", "Añadido después"},
                {"font_size", 14},
                {"font_family", "sans"},
                {"bold", false},
                {"italic", false},
                {"underline", false},
                {"color", "#111827"}}),
         shows("Añadido después")},
        {"highlight", "add_box_annotation", fixed(box("highlight")), page_one_redrawn},
        {"rect", "add_box_annotation", fixed(with(box("rect"), {{"color", "#ff0000"}})), page_one_redrawn},
        {"redact", "add_box_annotation", fixed(box("redact")),
         [](const std::string&, const std::string& after) {
             // Redaction is judged by text extraction, not by appearance: a black box drawn over
             // text that can still be extracted would fail here.
             return pdftotext_page(after, 1).find("Page 1") == npos ? "" : "the redacted text is still there";
         }},
        {"rotate_pages", "rotate_pages", fixed({{"pages", {1}}, {"angle", 90}}),
         [](const std::string&, const std::string& after) {
             return page_rotation(after, 1) == 90 ? "" : "page 1 is not turned";
         }},
        {"delete_pages", "delete_pages", fixed({{"pages", {2}}}), pages_become(2)},
        {"reorder_pages", "reorder_pages", fixed({{"order", {3, 1, 2}}}), shows("Page 3")},
        {"add_page_numbers", "add_page_numbers", fixed({{"position", "bottom-center"}}), page_one_redrawn},
        {"add_watermark", "add_watermark", fixed({{"text", "COPIA"}, {"color", "#c00000"}, {"opacity", 0.4}}),
         shows("COPIA")},
        {"replace_text", "replace_text", fixed({{"find", "Page 1"}, {"replace", "Hoja 1"}, {"page", 1}}),
         shows("Hoja 1")},
        {"edit_text_block", "edit_text_block",
         [](const std::string& pdf) {
             // The block's position and font are read from the file the action will edit, then
             // sent back with the new text. If several blocks read "Page 1", the last one is used.
             json elements = run_engine("page_elements", {{"path", pdf}});
             json block;
             for (const json& b : elements["pages"]["1"]["texts"])
                 if (b.value("text", "") == "Page 1") block = b;
             // When the block is missing the test fails here with the full list of elements, but a
             // payload is still built, without the position and font keys, so the remaining rows
             // go on running.
             EXPECT_FALSE(block.is_null()) << elements;
             json payload = {{"page", 1}, {"text", "Editado"}, {"underline", false}};
             for (const char* key : {"x0", "y0", "x1", "y1", "baseline_y", "font_name", "font_family", "font_size",
                                     "color", "bold", "italic"})
                 if (block.is_object() && block.contains(key)) payload[key] = block[key];
             return payload;
         },
         shows("Editado")},
        {"add_image_stamp", "add_image_stamp",
         fixed({{"page", 1},
                {"x", 0.1},
                {"y", 0.3},
                {"width", 0.3},
                {"height", 0.15},
                {"image_base64", kRedPng},
                {"caption", "Recibido"}}),
         page_one_redrawn},
        {"insert_pdf", "insert_pdf", fixed({{"insert_path", other}, {"after_page", 1}}), pages_become(4)},
        {"fill_form", "fill_form", fixed({{"fields", json::array({{{"name", "nombre"}, {"value", "Ana Núñez"}}})}}),
         shows("Ana Núñez"), true},
        {"flatten_form", "flatten_form", fixed(json::object()),
         [](const std::string&, const std::string& after) {
             // The text field became content; the signature is the form's one field left.
             const json fields = run_engine("form_fields", {{"path", after}})["fields"];
             return fields.size() == 1 && fields[0]["kind"] == "signature" ? "" : "fields left: " + fields.dump();
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string source = row.form ? signed_form : signed_pdf;
        const std::string pdf = copy_to(dir, source, row.label + ".pdf");
        const std::string before = read_file(pdf);
        json result = run_engine(row.action, with(row.payload(pdf), {{"path", pdf}}));
        EXPECT_EQ(result["success"], true) << result;
        // A failed action is already recorded as a failure. Moving on to the next row avoids a
        // string of misleading errors from checking a file that was not edited, and the rest of
        // the table still runs.
        if (result["success"] != true) continue;

        // The signed revision stays byte for byte at the start of the file.
        const std::string after = read_file(pdf);
        EXPECT_GT(after.size(), before.size());
        // The signature's /ByteRange holds absolute file offsets, so the old bytes must stay
        // identical and in the same place. Together with the size check this proves that the
        // action only appended.
        EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "the signed revision was rewritten";
        // The effect is measured against the untouched source, because by now the working copy has
        // been edited in place.
        EXPECT_EQ(row.effect(source, pdf), "");
        EXPECT_TRUE(pdfsig_all_valid(pdf)) << pdfsig_report(pdf);

        const json records = signature_records(pdf, test_pki().trust_home);
        ASSERT_EQ(records.size(), 1u) << records;
        EXPECT_EQ(records[0].value("intact", false), true) << records[0];
        // How the engine classifies the change is left open here, since it differs between
        // annotations and other edits. It must not claim that nothing happened after signing.
        EXPECT_NE(records[0].value("changes_after", "none"), "none") << records[0];
    }
}

// Compressing, encrypting and decrypting cannot be done by appending, so each is tried twice on
// the same file. The first call, without "break_signatures", must be refused and leave the file
// alone; the second, with the flag set, must succeed.
TEST(SignatureRewrites, WholeFileRewritesOfASignedDocumentWaitForTheUsersAgreement)
{
    TempDir dir;
    const std::string signed_pdf = pdfsig_signed(dir, "firmado.pdf");
    const std::string twice = dir.file("dos-firmas.pdf");
    sign_with_pdfsig(signed_pdf, twice, "Visto bueno", "Segunda");
    const std::string locked_plain = dir.file("cifrado.pdf");
    // Encryption comes before signing, because encrypting a signed file would rewrite it and break
    // the signature. qpdf takes the user password, the owner password and the key length in that
    // order; both passwords are the same here, so the one word serves for signing, checking and
    // decrypting.
    ASSERT_EQ(run_process({"qpdf", "--encrypt", "clave", "clave", "256", "--", dir.file("sin-firmar-firmado.pdf"),
                           locked_plain})
                  .status,
              0);
    const std::string locked = dir.file("cifrado-firmado.pdf");
    sign_with_pdfsig(locked_plain, locked, kReason, kField, Signer::valid, "clave");
    // Confirms that the encrypted file really carries a valid signature, so the decrypt case tests
    // a refusal that protects something.
    ASSERT_TRUE(pdfsig_all_valid(locked, "clave")) << pdfsig_report(locked, "clave");
    EXPECT_EQ(run_engine("info", {{"path", twice}})["signature_count"], 2);

    struct Case {
        std::string label, action, source;
        json payload;
        std::string counted;                                    // how the message counts the signatures
        std::function<std::string(const std::string&)> effect;  // "" when the agreed change is there
    };
    auto opens = [](const std::string& password) {
        return [password](const std::string& pdf) {
            return page_count(pdf, password) == 1 ? "" : "does not open with \"" + password + "\"";
        };
    };
    const std::vector<Case> cases = {
        {"compress", "compress_pdf", signed_pdf, {{"level", "medium"}}, "1 firma", opens("")},
        {"compress_two", "compress_pdf", twice, {{"level", "medium"}}, "2 firmas", opens("")},
        {"encrypt",
         "encrypt_pdf",
         signed_pdf,
         {{"user_password", "nueva"}},
         "1 firma",
         [](const std::string& pdf) { return needs_password(pdf) ? "" : "not protected"; }},
        {"decrypt",
         "decrypt_pdf",
         locked,
         {{"password", "clave"}},
         "1 firma",
         [](const std::string& pdf) { return needs_password(pdf) ? "still protected" : ""; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pdf = copy_to(dir, c.source, c.label + ".pdf");
        const std::string before = read_file(pdf);
        json refused = run_engine(c.action, with(c.payload, {{"path", pdf}}));
        EXPECT_EQ(refused["success"], false) << refused;
        EXPECT_EQ(refused["code"], "signatures_would_break") << refused;
        const std::string message = refused.value("message", "");
        EXPECT_NE(message.find(c.counted), npos) << message;
        // "1 firma" is also the beginning of "1 firmas", so the search above would accept the
        // wrong plural. This second search rules it out.
        if (c.counted == "1 firma") {
            EXPECT_EQ(message.find("1 firmas"), npos) << message;
        }
        // Compared with == inside EXPECT_TRUE so that a failure does not print two whole binary
        // files. Equality of all bytes also rules out a harmless-looking appended revision.
        EXPECT_TRUE(read_file(pdf) == before) << "changed after a refusal";

        json agreed = run_engine(c.action, with(c.payload, {{"path", pdf}, {"break_signatures", true}}));
        EXPECT_EQ(agreed["success"], true) << agreed;
        EXPECT_EQ(c.effect(pdf), "");
    }
}

// The counterpart of the refusals above: with no signature to protect, the same action must
// succeed without "break_signatures" and may replace the file entirely.
TEST(SignatureRewrites, AnUnsignedDocumentIsCompressedWithoutAskingAndWrittenWhole)
{
    // Long uncompressed page content, which compression shrinks: a smaller file cannot be an
    // incremental update, which only ever appends.
    std::string content;
    for (int line = 0; line < 600; ++line)
        content += "BT /F1 10 Tf 72 " + std::to_string(60 + line % 60 * 11) + " Td (Linea de relleno " +
                   std::to_string(line) + ") Tj ET\n";
    TempDir dir;
    const std::string pdf = make_raw_pdf(dir.file("plano.pdf"), {RawPage{content}, RawPage{content}});
    const size_t before = read_file(pdf).size();
    // A file written in one go has one "startxref", and an appended revision adds another.
    // Starting from exactly one makes the same count after compression meaningful.
    ASSERT_EQ(count_of(read_file(pdf), "startxref"), 1);

    json result = run_engine("compress_pdf", {{"path", pdf}, {"level", "medium"}});
    ASSERT_EQ(result["success"], true) << result;
    const std::string after = read_file(pdf);
    EXPECT_LT(after.size(), before / 2);
    EXPECT_EQ(count_of(after, "startxref"), 1);
    EXPECT_EQ(page_count(pdf), 2);
}

// Signs once without a visible box and once with one, then checks the result from four sides:
// pdfsig, openssl on the raw CMS, the engine's own reading, and the pixels poppler draws.
TEST(SignatureSigning, SignsWithACadesSignatureThatPopplerAndOpensslVerify)
{
    struct Case {
        std::string label;
        json placement;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"invisible", {{"page", nullptr}}, false},
        {"visible", {{"page", 1}, {"x0", 0.1}, {"y0", 0.7}, {"x1", 0.5}, {"y1", 0.8}}, true},
    };
    const TestPki& pki = test_pki();
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pdf = make_numbered_pdf(dir.file(c.label + ".pdf"), 1);
        // The page must be drawn before signing, because the engine signs the file in place and
        // the unsigned look is gone afterwards.
        const GrayPage unsigned_page = render_gray(pdf, 1, 50);
        const EngineRun run = sign_with_engine(pdf, pki.p12(Signer::valid), kCertificatePassword,
                                               with(c.placement, {{"reason", "Aprobado"}, {"location", "Bogotá"}}));
        json result = run.response;
        ASSERT_EQ(result["success"], true) << result << "\n" << run.err.substr(0, 400);
        const std::string field = text_of(result["field"]);
        EXPECT_FALSE(field.empty());
        // The reported size must be that of the finished file on disk, including everything the
        // signing appended.
        EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(pdf).size()));

        const std::vector<PdfsigSignature> poppler = pdfsig_signatures(pdf);
        ASSERT_EQ(poppler.size(), 1u) << pdfsig_report(pdf);
        EXPECT_EQ(poppler[0].validation, "Signature is Valid.");
        EXPECT_EQ(poppler[0].type, "ETSI.CAdES.detached");
        EXPECT_TRUE(poppler[0].total_document);
        EXPECT_EQ(poppler[0].certificate, "Certificate is Trusted.");
        EXPECT_EQ(cms_verify_error(pdf), "");

        // CAdES: the signer's certificate bound by signingCertificateV2, no signingTime (the time
        // is the dictionary's /M), SHA-256 digests.
        const std::string cms = cms_dump(pdf);
        EXPECT_NE(cms.find("id-smime-aa-signingCertificateV2"), npos) << cms;
        EXPECT_EQ(cms.find("(1.2.840.113549.1.9.5)"), npos) << "signingTime present";
        // The dump names digest algorithms in more than one place, so the search narrows in three
        // steps: the signer section, its "digestAlgorithm:" entry, and the first "algorithm:"
        // after that. The search is case-sensitive, so the capital A in "digestAlgorithm:" is not
        // mistaken for the last step. A missing step falls back to position 0, and the assertion
        // below then rejects it.
        const size_t signer_info = cms.find("signerInfos:");
        const size_t digest = cms.find("digestAlgorithm:", signer_info == npos ? 0 : signer_info);
        const size_t algorithm = cms.find("algorithm:", digest == npos ? 0 : digest);
        ASSERT_TRUE(signer_info != npos && digest != npos && algorithm != npos) << cms;
        EXPECT_NE(cms.substr(algorithm, cms.find('\n', algorithm) - algorithm).find("sha256"), npos) << cms;

        const json records = signature_records(pdf, pki.trust_home);
        ASSERT_EQ(records.size(), 1u);
        json s = records[0];
        EXPECT_EQ(s["field"], field);
        EXPECT_EQ(s["signer"], kSignerName);
        EXPECT_EQ(s["organization"], kSignerOrganization);
        EXPECT_EQ(s["reason"], "Aprobado");
        EXPECT_EQ(s["location"], "Bogotá");
        EXPECT_EQ(s["sub_filter"], "ETSI.CAdES.detached");
        EXPECT_EQ(s["intact"], true);
        EXPECT_EQ(s["covers_whole_document"], true);
        EXPECT_EQ(s["changes_after"], "none");
        EXPECT_EQ(s["certificate_trusted"], true);
        EXPECT_EQ(s["status"], "valid");
        EXPECT_EQ(s["visible"], c.visible);
        const std::time_t signed_at = parse_iso8601(text_of(s["signed_at"]));
        EXPECT_LE(std::llabs(static_cast<long long>(signed_at - std::time(nullptr))), 60) << s["signed_at"];

        // poppler draws a visible signature inside its box and nothing outside it, an invisible
        // one nowhere.
        const GrayPage signed_page = render_gray(pdf, 1, 50);
        // Both images are read at the same coordinates in the loop below, so a difference in size
        // would compare the wrong pixels or read past the end.
        ASSERT_EQ(signed_page.width, unsigned_page.width);
        ASSERT_EQ(signed_page.height, unsigned_page.height);
        const int w = signed_page.width, h = signed_page.height;
        // Turns the box's fractions into pixels, rounding down. On a page drawn 425 by 550 pixels
        // the box spans columns 42 to 212 and rows 385 to 440.
        const int bx0 = static_cast<int>(0.1 * w), bx1 = static_cast<int>(0.5 * w);
        const int by0 = static_cast<int>(0.7 * h), by1 = static_cast<int>(0.8 * h);
        int inside = 0, outside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (signed_page.at(x, y) == unsigned_page.at(x, y)) continue;
                // The margin of two pixels absorbs the rounding of the edges and the soft border
                // of antialiased lines, which would otherwise count as drawing outside the box.
                const bool in_box = x >= bx0 - 2 && x <= bx1 + 2 && y >= by0 - 2 && y <= by1 + 2;
                ++(in_box ? inside : outside);
            }
        }
        EXPECT_EQ(outside, 0);
        if (!c.visible) {
            EXPECT_EQ(inside, 0);
            // The invisible case stops here because its placement has no coordinates to compare,
            // and reading a missing key from a const json is undefined.
            continue;
        }
        // At least one pixel in a hundred of the box must have changed, so a stray dot does not
        // pass for an appearance. A box of 170 by 55 pixels needs more than 93.
        EXPECT_GT(inside, (bx1 - bx0) * (by1 - by0) / 100) << "the box shows no signature";
        EXPECT_EQ(s["page"], 1);
        // A coordinate missing from the record reads as -1 and fails. The tolerance of 0.01 is one
        // percent of the page's width or height.
        for (const char* key : {"x0", "y0", "x1", "y1"})
            EXPECT_NEAR(s.value(key, -1.0), c.placement[key].get<double>(), 0.01) << key;
    }
}

// The engine adds its signature to a document pdfsig has already signed. The new one must be
// appended, leaving the first valid although it no longer covers the whole file.
TEST(SignatureSigning, ASecondSignatureKeepsTheFirstValid)
{
    TempDir dir;
    const std::string pdf = pdfsig_signed(dir, "firmado.pdf");
    const std::string before = read_file(pdf);
    const EngineRun run =
        sign_with_engine(pdf, test_pki().p12(Signer::valid), kCertificatePassword, {{"reason", "Visto bueno"}});
    ASSERT_EQ(run.response["success"], true) << run.response;
    const std::string after = read_file(pdf);
    EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "the first signature's revision was rewritten";

    const std::vector<PdfsigSignature> poppler = pdfsig_signatures(pdf);
    ASSERT_EQ(poppler.size(), 2u) << pdfsig_report(pdf);
    EXPECT_EQ(poppler[0].field, kField);
    EXPECT_EQ(poppler[0].validation, "Signature is Valid.");
    EXPECT_FALSE(poppler[0].total_document);
    EXPECT_EQ(poppler[1].validation, "Signature is Valid.");
    EXPECT_EQ(poppler[1].type, "ETSI.CAdES.detached");
    EXPECT_TRUE(poppler[1].total_document);
    // This verifies the latest signature, which is the engine's. The first is covered by pdfsig's
    // verdict above and the "intact" check below.
    EXPECT_EQ(cms_verify_error(pdf), "");

    const json records = signature_records(pdf, test_pki().trust_home);
    ASSERT_EQ(records.size(), 2u) << records;
    for (const json& s : records) EXPECT_EQ(s.value("intact", false), true) << s;
    // The order of the engine's records is not assumed: the first signature is found by its field
    // name. `first` refers to an element of `records` itself, so comparing addresses on the next
    // line picks the other one.
    const json& first = records[0].value("field", "") == kField ? records[0] : records[1];
    const json& second = &first == &records[0] ? records[1] : records[0];
    EXPECT_EQ(first.value("covers_whole_document", true), false);
    EXPECT_EQ(second.value("covers_whole_document", false), true);
    EXPECT_EQ(second.value("changes_after", ""), "none");
    EXPECT_EQ(second.value("reason", ""), "Visto bueno");
    EXPECT_EQ(run_engine("info", {{"path", pdf}})["signature_count"], 2);
}

// A self-signed certificate is its own root. The signature is sound from the start, but it becomes
// trusted only when that very certificate is placed in the trust folder.
TEST(SignatureSigning, ASelfSignedCertificateSignsButIsTrustedOnlyOnceItIsItsOwnTrustedRoot)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("propio.pdf"), 1);
    const EngineRun run = sign_with_engine(pdf, test_pki().p12(Signer::self_signed), kCertificatePassword);
    ASSERT_EQ(run.response["success"], true) << run.response;
    const std::vector<PdfsigSignature> poppler = pdfsig_signatures(pdf);
    ASSERT_EQ(poppler.size(), 1u) << pdfsig_report(pdf);
    // Only the signature's validity is checked with pdfsig. Its opinion of the certificate is left
    // out, because the database it consults trusts the test CA, which did not issue this one.
    EXPECT_EQ(poppler[0].validation, "Signature is Valid.");

    // The test CA in the trust folder does not vouch for it.
    const json records = signature_records(pdf, test_pki().trust_home);
    ASSERT_EQ(records.size(), 1u);
    json s = records[0];
    EXPECT_EQ(s["intact"], true);
    EXPECT_EQ(s["certificate_trusted"], false);
    EXPECT_EQ(s["status"], "untrusted");
    // The engine must hand over the root even when it does not trust it, since the next step
    // builds a trust folder from that text.
    EXPECT_NE(text_of(s["root_pem"]).find("BEGIN CERTIFICATE"), npos) << s["root_pem"];

    const json trusted = signature_records(pdf, trust_home_with(dir, "propia", text_of(s["root_pem"])));
    ASSERT_EQ(trusted.size(), 1u);
    EXPECT_EQ(trusted[0].value("certificate_trusted", false), true) << trusted[0];
    EXPECT_EQ(trusted[0].value("status", ""), "valid") << trusted[0];
}

// A refused signature must give a machine-readable code and a message, and must not touch the
// document. Four of the cases share "invalid_argument", so where the user needs to know the exact
// cause the wording is checked as well.
TEST(SignatureSigningErrors, ARefusedCertificateLeavesTheDocumentAndSaysWhy)
{
    const TestPki& pki = test_pki();
    TempDir dir;
    struct Case {
        std::string label, p12, password, code;
        std::vector<std::string> words;  // the message names the reason with one of them
    };
    const std::vector<Case> cases = {
        {"wrong_password", pki.p12(Signer::valid), "otra-clave-5521", "wrong_password", {}},
        {"damaged", pki.damaged_p12, kCertificatePassword, "invalid_argument", {}},
        {"missing", dir.file("no-existe.p12"), kCertificatePassword, "not_found", {}},
        {"expired", pki.p12(Signer::expired), kCertificatePassword, "invalid_argument", {"venció", "vencido"}},
        {"not_yet_valid", pki.p12(Signer::not_yet_valid), kCertificatePassword, "invalid_argument", {"todavía no"}},
        {"encipher_only", pki.p12(Signer::encipher_only), kCertificatePassword, "invalid_argument", {"uso"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pdf = make_numbered_pdf(dir.file(c.label + ".pdf"), 1);
        const std::string before = read_file(pdf);
        const EngineRun run = sign_with_engine(pdf, c.p12, c.password);
        json response = run.response;
        EXPECT_EQ(response["success"], false) << response;
        EXPECT_EQ(response["code"], c.code) << response;
        const std::string message = text_of(response["message"]);
        EXPECT_FALSE(message.empty());
        // An empty list means the wording is free and a message merely has to exist. Otherwise one
        // of the words is enough: for an expired certificate, "venció" and "vencido" are equally
        // acceptable.
        if (!c.words.empty()) {
            bool named = false;
            for (const std::string& word : c.words) named = named || message.find(word) != npos;
            EXPECT_TRUE(named) << message;
        }
        EXPECT_TRUE(read_file(pdf) == before) << "changed after a refusal";
    }
}
