// One damaged page (an image of zero width) does not sink a whole-document action: the page is
// kept as it is, the others are done, and the result names the pages left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/test_support.h"

using namespace engine_test;

namespace {

std::string three_pages_second_damaged(const std::string& path)
{
    return make_raw_pdf(path, {RawPage{"BT /F1 24 Tf 72 700 Td (texto uno) Tj ET"},
                               RawPage{"BT /F1 24 Tf 72 700 Td (texto dos) Tj ET q 100 0 0 100 72 300 cm /Im0 Do Q"},
                               RawPage{"BT /F1 24 Tf 72 700 Td (texto tres) Tj ET"}});
}

// Three pages whose second is no page at all (its object is a number), the rest text.
std::string second_page_not_a_page(const std::string& path)
{
    std::ofstream(path)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
           "/Resources << /Font << /F1 8 0 R >> >> >> endobj\n"
           "4 0 obj 42 endobj\n"
           "5 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
           "/Resources << /Font << /F1 8 0 R >> >> >> endobj\n"
           "6 0 obj << /Length 44 >> stream\nBT /F1 24 Tf 72 700 Td (texto uno) Tj ET\nendstream endobj\n"
           "7 0 obj << /Length 45 >> stream\nBT /F1 24 Tf 72 700 Td (texto tres) Tj ET\nendstream endobj\n"
           "8 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
    return path;
}

}  // namespace

TEST(DamagedPage, TextOfTheOtherPagesIsExtractedAndTheSkippedOneNamed)
{
    TempDir dir;
    // MuPDF reads past an image it cannot load: all the text is there, nothing skipped.
    json whole = run_engine("extract_text", {{"path", three_pages_second_damaged(dir.file("image.pdf"))}});
    ASSERT_EQ(whole["success"], true) << whole;
    EXPECT_EQ(whole["text"], "texto uno\n\ntexto dos\n\ntexto tres");
    EXPECT_EQ(whole["skipped_pages"], json::array());
    // A page that cannot be loaded at all is named.
    json result = run_engine("extract_text", {{"path", second_page_not_a_page(dir.file("page.pdf"))}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["text"], "texto uno\n\n\n\ntexto tres");
    EXPECT_EQ(result["skipped_pages"], json::array({2}));
    // Page by page (the search's count): the same text, one entry per page, the lost one empty.
    json by_page = run_engine("page_texts", {{"path", dir.file("page.pdf")}});
    ASSERT_EQ(by_page["success"], true) << by_page;
    EXPECT_EQ(by_page["texts"], json::array({"texto uno", "", "texto tres"}));
    EXPECT_EQ(by_page["skipped_pages"], json::array({2}));
    // The page list's pictures: a page with an image that cannot be decoded, and one that is no
    // page at all, have none and are named.
    json undecodable = run_engine(
        "page_thumbnails", {{"path", dir.file("image.pdf")}, {"pages", {1, 2, 3}}, {"width", 128}, {"height", 181}});
    ASSERT_EQ(undecodable["success"], true) << undecodable.dump().substr(0, 300);
    EXPECT_EQ(undecodable["thumbnails"].size(), 2u);
    EXPECT_EQ(undecodable["skipped_pages"], json::array({2}));
    json pictures = run_engine("page_thumbnails",
                               {{"path", dir.file("page.pdf")}, {"pages", {1, 2, 3}}, {"width", 128}, {"height", 181}});
    ASSERT_EQ(pictures["success"], true) << pictures.dump().substr(0, 300);
    ASSERT_EQ(pictures["thumbnails"].size(), 2u);
    EXPECT_EQ(pictures["thumbnails"][0]["page"], 1);
    EXPECT_EQ(pictures["thumbnails"][1]["page"], 3);
    EXPECT_EQ(pictures["skipped_pages"], json::array({2}));
    // When no page can be read, the document is what is damaged: an honest failure.
    const std::string only_bad = dir.file("only.pdf");
    std::ofstream(only_bad) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj 42 endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    for (const char* action : {"extract_text", "page_texts"}) {
        json none = run_engine(action, {{"path", only_bad}});
        EXPECT_EQ(none["success"], false) << action << none;
        EXPECT_EQ(none["code"], "damaged") << action << none;
    }
}

TEST(DamagedPage, WholeDocumentActionsFinishTheOtherPagesAndNameTheSkippedOne)
{
    TempDir dir;
    struct Case {
        std::string action;
        json payload;
    };
    const std::vector<Case> cases = {
        {"pdf_to_word", {{"output_path", dir.file("out.docx")}}},
        {"compress_pdf", {{"level", "high"}}},
        {"replace_text", {{"find", "texto"}, {"replace", "TEXTO"}, {"page", nullptr}}},
    };
    for (const Case& c : cases) {
        const std::string pdf = three_pages_second_damaged(dir.file(c.action + ".pdf"));
        json payload = c.payload;
        payload["path"] = pdf;
        json result = run_engine(c.action, payload);
        ASSERT_EQ(result["success"], true) << c.action << " " << result;
        EXPECT_EQ(result["skipped_pages"], json::array({2})) << c.action << " " << result;
        if (c.action == "pdf_to_word") EXPECT_GT(std::filesystem::file_size(dir.file("out.docx")), 0u);
        if (c.action == "replace_text") {
            EXPECT_EQ(result["replaced"], 2) << result;
            EXPECT_NE(pdftotext_page(pdf, 1).find("TEXTO uno"), std::string::npos);
            EXPECT_NE(pdftotext_page(pdf, 2).find("texto dos"), std::string::npos) << "kept as it was";
            EXPECT_NE(pdftotext_page(pdf, 3).find("TEXTO tres"), std::string::npos);
        }
        EXPECT_EQ(run_command("qpdf --check '" + pdf + "' > /dev/null"), 0) << c.action;
        EXPECT_EQ(page_count(pdf), 3) << c.action;
    }
}
