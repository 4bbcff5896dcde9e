// A success is true: what an action saves is checked before it replaces the working copy, and
// independent readers (qpdf, poppler) find the change, the content and the protection in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "pdf/document.h"
#include "pdf/save_check.h"
#include "request/error.h"
#include "request/time_limit.h"
#include "test_support.h"

using namespace engine_test;

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// qpdf's revision line ("R = 2"), or "not encrypted".
std::string qpdf_revision(const std::string& path, const std::string& password)
{
    std::string out;
    run_command("qpdf --show-encryption --password=" + quoted(password) + " " + quoted(path) + " 2>&1", &out);
    if (out.find("File is not encrypted") != std::string::npos) return "not encrypted";
    auto at = out.find("R = ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

bool qpdf_finds_no_error(const std::string& path, const std::string& password = "")
{
    return run_command("qpdf --check --password=" + quoted(password) + " " + quoted(path) + " >/dev/null 2>&1") == 0;
}

json with_path(json payload, const std::string& path, const std::string& password = "")
{
    payload["path"] = path;
    payload["password"] = password;
    return payload;
}

// A one-page PDF written by hand whose cross-reference table sends object 3 (the page's
// resources) into the middle of object 2: it opens, and MuPDF repairs it the first time it
// reads object 3, as with files cut short or edited by hand.
std::string make_needs_repair_pdf(const std::string& path)
{
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 4 0 R >>",
        "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents 5 0 R >>",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
        "<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
        "<< /Length 44 >>\nstream\nBT /F1 24 Tf 72 700 Td (Pagina reparada) Tj ET\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (int i = 0; i < 5; ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    offsets[2] = offsets[1] + 20;  // object 3 is not where the table says
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
}

}  // namespace

// Every legacy protection qpdf writes, with and without a user password, survives compressing and
// in-place edits: same revision, content still readable by poppler, no error for qpdf.
TEST(Integrity, LegacyProtectionIsKeptAndContentStaysReadable)
{
    TempDir dir;
    const std::string plain = make_numbered_pdf(dir.file("plain.pdf"), 3);
    struct Protection {
        const char* name;
        const char* qpdf_args;
        const char* user_password;
    };
    const Protection protections[] = {
        {"rc4-40", "40", ""},
        {"rc4-40-user", "40", "u"},
        {"rc4-128", "128 --use-aes=n", ""},
        {"rc4-128-user", "128 --use-aes=n", "u"},
        {"aes-128", "128 --use-aes=y", ""},
        {"aes-128-user", "128 --use-aes=y", "u"},
    };
    const std::pair<std::string, json> actions[] = {
        {"compress_pdf", {{"level", "low"}}},
        {"compress_pdf", {{"level", "high"}}},
        {"rotate_pages", {{"pages", {2}}}},
        {"add_page_numbers", json::object()},
        {"add_watermark", {{"text", "BORRADOR"}, {"color", "#c00000"}, {"opacity", 0.3}}},
    };
    for (const Protection& protection : protections) {
        const std::string source = dir.file(std::string(protection.name) + ".pdf");
        ASSERT_EQ(run_command("qpdf --allow-weak-crypto --encrypt " + quoted(protection.user_password) +
                              " owner-secret " + protection.qpdf_args + " -- " + plain + " " + source),
                  0);
        const std::string revision = qpdf_revision(source, protection.user_password);
        for (const auto& [action, payload] : actions) {
            SCOPED_TRACE(std::string(protection.name) + " " + action + " " + payload.dump());
            const std::string work = dir.file("work.pdf");
            run_command("cp " + source + " " + work);
            json response = run_engine(action, with_path(payload, work, protection.user_password));
            ASSERT_TRUE(response["success"].get<bool>()) << response.dump();
            EXPECT_EQ(qpdf_revision(work, protection.user_password), revision);
            EXPECT_TRUE(qpdf_finds_no_error(work, protection.user_password));
            EXPECT_NE(pdftotext_page(work, 3, protection.user_password).find("Page 3"), std::string::npos);
        }
    }
}

// AES-128 streams with clear strings: MuPDF 1.21 cannot write that protection back so that other
// readers decode the pages, so an edit is refused with the file untouched, and lifting the
// protection still works.
TEST(Integrity, ProtectionThatCannotBeKeptIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string source = dir.file("clear-strings.pdf");
    ASSERT_EQ(run_command("python3 " ZAVRO_SOURCE_DIR "/engine/tests/fixtures/make_aes128_clear_strings.py " + source),
              0);
    ASSERT_TRUE(qpdf_finds_no_error(source));
    const std::string before = read_file(source);
    for (const auto& [action, payload] : std::vector<std::pair<std::string, json>>{
             {"rotate_pages", {{"pages", {1}}}},
             {"add_page_numbers", json::object()},
             {"compress_pdf", {{"level", "low"}}},
         }) {
        SCOPED_TRACE(action);
        json response = run_engine(action, with_path(payload, source));
        EXPECT_FALSE(response["success"].get<bool>());
        EXPECT_EQ(response["code"], "unsupported");
        EXPECT_NE(response["message"].get<std::string>().find("Quite la protección"), std::string::npos);
        EXPECT_EQ(read_file(source), before);
    }
    json lifted = run_engine("decrypt_pdf", with_path(json::object(), source));
    ASSERT_TRUE(lifted["success"].get<bool>()) << lifted.dump();
    EXPECT_EQ(qpdf_revision(source, ""), "not encrypted");
    EXPECT_TRUE(qpdf_finds_no_error(source));
    EXPECT_NE(pdftotext_page(source, 1).find("Contenido cifrado"), std::string::npos);
}

// A file MuPDF repairs in the middle of an action used to lose the change while the action
// answered success; the change is now in the saved file, as poppler reads it.
TEST(Integrity, ChangesToAFileRepairedWhileEditingAreSaved)
{
    TempDir dir;
    const std::string source = make_needs_repair_pdf(dir.file("repair.pdf"));
    const std::string other = make_numbered_pdf(dir.file("other.pdf"), 2);
    const std::string work = dir.file("work.pdf");

    run_command("cp " + source + " " + work);
    ASSERT_TRUE(run_engine("rotate_pages", with_path({{"pages", {1}}, {"angle", 90}}, work))["success"].get<bool>());
    std::string info;
    run_command("pdfinfo " + work + " 2>/dev/null", &info);
    EXPECT_NE(info.find("Page rot:        90"), std::string::npos) << info;

    run_command("cp " + source + " " + work);
    json inserted = run_engine("insert_pdf", with_path({{"insert_path", other}, {"after_page", 1}}, work));
    ASSERT_TRUE(inserted["success"].get<bool>()) << inserted.dump();
    EXPECT_EQ(inserted["inserted"], 2);
    run_command("pdfinfo " + work + " 2>/dev/null", &info);
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(pdftotext_page(work, 1).find("Pagina reparada"), std::string::npos);
    EXPECT_NE(pdftotext_page(work, 3).find("Page 2"), std::string::npos);

    run_command("cp " + source + " " + work);
    ASSERT_TRUE(run_engine("add_watermark",
                           with_path({{"text", "COPIA"}, {"color", "#0000ff"}, {"opacity", 0.5}}, work))["success"]
                    .get<bool>());
    std::string text = pdftotext_page(work, 1);
    text.erase(std::remove_if(text.begin(), text.end(), ::isspace), text.end());  // drawn askew, read in pieces
    EXPECT_NE(text.find("COPIA"), std::string::npos) << text;
    EXPECT_TRUE(qpdf_finds_no_error(work));
}

// The check itself: a written file that does not hold the document is refused, whatever differs.
TEST(Integrity, AWrittenFileThatDiffersFromTheDocumentIsRefused)
{
    TempDir dir;
    engine::Context ctx;
    const std::string source_path = make_pdf(dir.file("source.pdf"), {{"Uno"}, {"Dos"}});
    engine::Document source(ctx, source_path);
    source.load_page(2);
    engine::WrittenExpectation expect;
    expect.pages = {1, 2};

    EXPECT_NO_THROW(engine::check_written(ctx, source.pdf(), source_path, expect, "source.pdf"));

    struct Written {
        const char* why;
        std::string path;
        engine::WrittenExpectation expect;
    };
    engine::WrittenExpectation protected_expect = expect;
    protected_expect.protection = {true, "AES", 256, -4};
    const Written refused[] = {
        {"other text", make_pdf(dir.file("text.pdf"), {{"Uno"}, {"Tres"}}), expect},
        {"one page less", make_pdf(dir.file("short.pdf"), {{"Uno"}}), expect},
        {"rotated", make_pdf(dir.file("rotated.pdf"), {{"Uno"}, {"Dos", 612, 792, 90}}), expect},
        {"lost protection", source_path, protected_expect},
        {"not a PDF", (std::ofstream(dir.file("junk.pdf")) << "junk", dir.file("junk.pdf")), expect},
    };
    for (const Written& written : refused) {
        SCOPED_TRACE(written.why);
        try {
            engine::check_written(ctx, source.pdf(), written.path, written.expect, "source.pdf");
            ADD_FAILURE() << "accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.code(), engine::ErrorCode::internal);
            EXPECT_STREQ(error.what(),
                         "No se pudo comprobar el resultado al guardar source.pdf; el documento no se ha modificado.");
        }
    }
}

TEST(Integrity, PagesCheckedOnALongDocumentAreASpreadIncludingBothEnds)
{
    std::set<int> all;
    for (int page = 1; page <= 429; ++page) all.insert(page);
    const std::set<int> sample = engine::sample_pages(all, 24);
    EXPECT_EQ(sample.size(), 24u);
    EXPECT_EQ(*sample.begin(), 1);
    EXPECT_EQ(*sample.rbegin(), 429);
    EXPECT_EQ(engine::sample_pages({3, 7}, 24), (std::set<int>{3, 7}));
}

// Once a result has replaced the file the answer is a success: a time limit that passes during
// the rename is not answered as a failure. Without the commit it still fires.
TEST(IntegrityDeathTest, TheTimeLimitDoesNotFireAfterTheResultReplacedTheFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("ZAVRO_ENGINE_TIME_LIMIT", "1", 1);
    EXPECT_EXIT(
        {
            engine::start_time_limit();
            engine::CommitWindow window;
            ::sleep(2);  // the limit passes while the rename would run
            window.committed();
            ::sleep(1);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            engine::start_time_limit();
            {
                engine::CommitWindow window;
                ::sleep(2);  // the rename failed: nothing was replaced
            }
            ::sleep(1);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("ZAVRO_ENGINE_TIME_LIMIT");
}

// A full disk is told as such, in Spanish, and leaves neither a changed file nor a temporary one.
TEST(Integrity, AFullDiskIsReportedInSpanishAndLeavesTheFileWhole)
{
    TempDir dir;
    const std::string disk = dir.file("disk");
    run_command("mkdir -p " + disk);
    if (run_command("mount -t tmpfs -o size=64k tmpfs " + disk + " 2>/dev/null") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    const std::string work = disk + "/informe.pdf";
    make_numbered_pdf(work, 40);
    // Fill what is left.
    run_command("dd if=/dev/zero of=" + disk + "/relleno bs=1k count=1000 2>/dev/null");
    const std::string before = read_file(work);
    json response =
        run_engine("add_watermark", with_path({{"text", "LLENO"}, {"color", "#000000"}, {"opacity", 1.0}}, work));
    std::string listing;
    run_command("ls -A " + disk, &listing);
    const bool unchanged = read_file(work) == before;
    run_command("umount " + disk);
    EXPECT_TRUE(unchanged);
    EXPECT_FALSE(response["success"].get<bool>());
    EXPECT_EQ(response["code"], "no_space");
    EXPECT_NE(response["message"].get<std::string>().find("no queda espacio libre en el disco"), std::string::npos)
        << response.dump();
    EXPECT_EQ(listing, "informe.pdf\nrelleno\n");
}
