// add_page_numbers and add_watermark: readable on every page whatever its rotation, with one small
// embedded font; and both over the corpus together with replace_text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/test_support.h"

using namespace engine_test;

namespace {

std::vector<RawPage> rotated_pages()
{
    std::vector<RawPage> pages;
    for (int rotate : {0, 90, 180, 270, 0}) {
        RawPage p{"BT /F1 12 Tf 72 400 Td (cuerpo) Tj ET"};
        p.rotate = rotate;
        pages.push_back(p);
    }
    float crop[4] = {50, 100, 450, 700};
    std::copy(crop, crop + 4, pages.back().crop);
    return pages;
}

}  // namespace

TEST(PageNumbers, EachPageShowsItsNumberAtTheBottomCentreAsDisplayed)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("n.pdf"), rotated_pages());
    const auto before = read_file(pdf).size();
    json result = run_engine("add_page_numbers", {{"path", pdf}, {"position", "bottom-center"}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(pdf).size()));
    EXPECT_LT(read_file(pdf).size() - before, 15u * 1024) << "one small subset for all pages";
    for (int page = 1; page <= 5; ++page) {
        const bool swapped = page == 2 || page == 4;
        double w = swapped ? 792 : 612, h = swapped ? 612 : 792, ox = 0, oy = 0;
        if (page == 5) {
            w = 400, h = 600, ox = 50, oy = 92;  // the crop box inside poppler's frame
        }
        // Bottom band, middle third: just the number, read left to right.
        EXPECT_EQ(pdftotext_region(pdf, page, ox + w / 3, oy + h - 40, w / 3, 40), std::to_string(page)) << page;
        EXPECT_EQ(pdftotext_region(pdf, page, ox, oy, w, h - 60).find(std::to_string(page)), std::string::npos) << page;
    }
}

TEST(Watermark, TextCrossesEveryPageTranslucentWithASmallFont)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("w.pdf"), rotated_pages());
    const auto before = read_file(pdf).size();
    json result = run_engine("add_watermark",
                             {{"path", pdf}, {"text", "BORRADOR ñandú"}, {"color", "#ff0000"}, {"opacity", 0.3}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_LT(read_file(pdf).size() - before, 20u * 1024);
    for (int page = 1; page <= 5; ++page) {
        EXPECT_NE(page_text(pdf, page).find("BORRADOR ñandú"), std::string::npos) << page;
        EXPECT_NE(pdftotext_page(pdf, page).find("cuerpo"), std::string::npos) << "content stays: " << page;
    }
    // Drawn translucent in red: the page centre is light red, not opaque red, as rendered.
    std::string ppm;
    run_command("pdftoppm -r 20 -f 1 -l 1 '" + pdf + "'", &ppm);
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h * 3));
    int reddish = 0, opaque = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (pixels[i] > 200 && pixels[i + 1] < 235 && pixels[i + 2] < 235) ++reddish;
        if (pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60) ++opaque;
    }
    EXPECT_GT(reddish, 20);
    EXPECT_EQ(opaque, 0);
}

// A page whose own content leaves its graphics state broken (more Q than q, q never closed, a
// clip to one point, a tiny matrix, white paint, invisible text, an open text object or marked
// content): what is drawn over it still shows, as poppler renders it.
TEST(Decorations, ShowOnPagesWhoseContentLeavesItsStateBroken)
{
    const std::vector<std::string> contents = {
        "Q Q 0 0 1 1 re W n 0.01 0 0 0.01 0 0 cm 1 1 1 rg 1 1 1 RG 3 Tr",
        "q q 0 0 1 1 re W n 0.01 0 0 0.01 0 0 cm 1 1 1 rg",
        "Q q Q Q q 3 Tr 1 1 1 rg BT /F1 12 Tf 72 400 Td (cuerpo) Tj",
        "/Artifact BMC q 0 0 1 1 re W n BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI 0.01 0 0 0.01 0 0 cm",
        "BT /F1 12 Tf 72 400 Td (cuerpo) Tj ET",
    };
    TempDir dir;
    std::vector<RawPage> pages;
    for (const std::string& content : contents) pages.push_back(RawPage{content});
    std::string pdf = make_raw_pdf(dir.file("broken.pdf"), pages);
    json numbers = run_engine("add_page_numbers", {{"path", pdf}, {"position", "bottom-center"}});
    ASSERT_EQ(numbers["success"], true) << numbers;
    json watermark =
        run_engine("add_watermark", {{"path", pdf}, {"text", "COPIA"}, {"color", "#000000"}, {"opacity", 1.0}});
    ASSERT_EQ(watermark["success"], true) << watermark;
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' > /dev/null"), 0);
    for (int page = 1; page <= static_cast<int>(contents.size()); ++page) {
        const std::string& content = contents[page - 1];
        EXPECT_EQ(pdftotext_region(pdf, page, 204, 752, 204, 40), std::to_string(page)) << content;
        // The number (gray #333) in the bottom band, the watermark (black) across the middle.
        EXPECT_GT(dark_pixels_in(pdf, page, 280, 755, 52, 30, 128), 3) << "number hidden: " << content;
        EXPECT_GT(dark_pixels_in(pdf, page, 100, 250, 412, 292, 40), 200) << "watermark hidden: " << content;
    }
}

TEST(Watermark, BadInputFailsAndLeavesTheFile)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("b.pdf"), rotated_pages());
    const std::string before = read_file(pdf);
    for (const json& payload : {json{{"path", pdf}, {"text", "  "}, {"color", "#ff0000"}, {"opacity", 0.2}},
                                json{{"path", pdf}, {"text", "x"}, {"color", "ff0000"}, {"opacity", 0.2}},
                                json{{"path", pdf}, {"text", "x"}, {"color", "#ff0000"}}}) {
        json result = run_engine("add_watermark", payload);
        EXPECT_EQ(result["success"], false) << payload;
        EXPECT_FALSE(result.value("message", "").empty());
        EXPECT_EQ(read_file(pdf), before);
    }
}

TEST(CorpusRobustness, NumbersWatermarkAndReplaceOnEveryFile)
{
    REQUIRE_CORPUS();
    const std::vector<std::pair<std::string, json>> requests = {
        {"add_page_numbers", {{"position", "bottom-center"}}},
        {"add_watermark", {{"text", "CONFIDENCIAL"}, {"color", "#2563eb"}, {"opacity", 0.22}}},
        {"replace_text", {{"find", "e"}, {"replace", "é"}, {"page", 1}}},
    };
    expect_robust_over_corpus(requests);
}
