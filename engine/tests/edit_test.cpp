// edit_text_block, replace_text and modify_image on fixtures, checked with poppler and page
// listings made from scratch.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/test_support.h"

using namespace engine_test;

namespace {

// The two lines sit 200 points apart, each in its own text object, so an edit of the upper one can
// be checked against a neighbour that must stay as it is.
const std::string kTwoBlocks =
    "BT /F1 20 Tf 72 700 Td (Primero arriba) Tj ET BT /F1 20 Tf 72 500 Td (Segundo abajo) Tj ET";

// Pages are keyed by their number as a string. A page without an entry yields two empty arrays, so
// callers can loop over texts or images without testing for the page first.
json elements_of(const std::string& path, int page)
{
    json result = run_engine("page_elements", {{"path", path}});
    return result["pages"].value(std::to_string(page), json{{"texts", json::array()}, {"images", json::array()}});
}

// Returns a copy of the first block whose whole text equals `text`, or a null json when there is
// none. Callers check is_null() before they read fields from it.
json block_with(const std::string& path, int page, const std::string& text)
{
    // The listing needs a name of its own: looping over elements_of(...)["texts"] directly would
    // leave the loop reading from a destroyed temporary.
    const json elements = elements_of(path, page);
    for (const json& block : elements["texts"]) {
        if (block["text"] == text) return block;
    }
    return nullptr;
}

// The edit request the content editor sends for `block`, with the new text and style.
json edit_of(const std::string& path, int page, const json& block, const std::string& text)
{
    // The style is copied from the block as it was listed, so only the text differs unless the
    // test changes the payload afterwards. Underline is set to false by hand instead of being read
    // from the block.
    json payload = {{"path", path},
                    {"page", page},
                    {"text", text},
                    {"font_family", block["font_family"]},
                    {"font_size", block["font_size"]},
                    {"color", block["color"]},
                    {"bold", block["bold"]},
                    {"italic", block["italic"]},
                    {"underline", false}};
    // The box still describes the block before the edit, in fractions of the displayed page. That
    // is how the request points at its block, so the block must be listed again after each edit.
    for (const char* key : {"x0", "y0", "x1", "y1", "baseline_y", "font_name"}) payload[key] = block[key];
    return payload;
}

// Fonts in use whose name holds `family`.
int font_count(const std::string& path, const std::string& family)
{
    // pdffonts prints two header lines, which tail skips. With no match grep -c still prints 0, so
    // the conversion below has a number to read.
    std::string out;
    run_command("pdffonts '" + path + "' | tail -n +3 | grep -c '" + family + "'", &out);
    return std::stoi(out);
}

}  // namespace

// Nine runs: three rotations by three kinds of edit. Each checks that the old text is gone, that
// the neighbour is still there, and that the new text has the expected place and size.
TEST(EditTextBlock, ChangesMovesAndDeletesOnlyThatBlockOnRotatedPages)
{
    struct Case {
        std::string name;
        std::string text;
        bool move;
    };
    // Text made of spaces alone is the request to delete the block; there is no separate delete
    // action. The accents and the euro sign make the new text go beyond ASCII.
    const std::vector<Case> cases = {
        {"change", "Año ñú €", false}, {"move", "Movido aquí", true}, {"delete", "  ", false}};
    TempDir dir;
    for (int rotate : {0, 90, 270}) {
        for (const Case& c : cases) {
            RawPage page{kTwoBlocks};
            page.rotate = rotate;
            // Edits change the file in place, so each run builds its own, such as move90.pdf, and
            // no case sees the result of another.
            std::string pdf = make_raw_pdf(dir.file(c.name + std::to_string(rotate) + ".pdf"), {page});
            json block = block_with(pdf, 1, "Primero arriba");
            ASSERT_FALSE(block.is_null()) << elements_of(pdf, 1);
            json payload = edit_of(pdf, 1, block, c.text);
            // nx0 and ny0 give the new top left corner as page fractions. Without them the block
            // is expected to stay where it was.
            if (c.move) payload.update({{"nx0", 0.5}, {"ny0", 0.6}});
            json result = run_engine("edit_text_block", payload);
            ASSERT_EQ(result["success"], true) << c.name << rotate << result;

            const json after = elements_of(pdf, 1);
            std::vector<std::string> texts;
            for (const json& b : after["texts"]) texts.push_back(b["text"]);
            // Poppler reads the text independently of the engine, so old text that is still in the
            // file shows up here even if page_elements no longer lists it.
            const std::string all = pdftotext_page(pdf, 1);
            EXPECT_EQ(all.find("Primero"), std::string::npos) << c.name << rotate;
            EXPECT_NE(all.find("Segundo abajo"), std::string::npos) << "the neighbour stays: " << c.name << rotate;
            if (c.name == "delete") {
                EXPECT_EQ(texts, std::vector<std::string>{"Segundo abajo"}) << rotate;
                // After a deletion there is no new block to measure, so the position checks below
                // are skipped.
                continue;
            }
            json moved = block_with(pdf, 1, c.text);
            ASSERT_FALSE(moved.is_null()) << c.name << rotate << after;
            // The shorter text lies within the old block's box, shifted by the move.
            const double dx = c.move ? 0.5 - block["x0"].get<double>() : 0;
            // Unrotated, the block's top is about 70 points down the page: 70 / 792 is 0.088, so a
            // move to 0.6 shifts it by about 0.512. The same shift is added to both the top and
            // the bottom bound.
            const double dy = c.move ? 0.6 - block["y0"].get<double>() : 0;
            // In page fractions: 0.01 is about 6 points along a 612 point side and 8 along a 792
            // point one.
            const double slack = 0.01;
            // The four bounds ask for containment, not equality, since the new text is shorter
            // than the old and need not fill its box.
            EXPECT_GE(moved["x0"].get<double>(), block["x0"].get<double>() + dx - slack) << c.name << rotate;
            EXPECT_LE(moved["x1"].get<double>(), block["x1"].get<double>() + dx + slack) << c.name << rotate;
            EXPECT_GE(moved["y0"].get<double>(), block["y0"].get<double>() + dy - slack) << c.name << rotate;
            EXPECT_LE(moved["y1"].get<double>(), block["y1"].get<double>() + dy + slack) << c.name << rotate;
            EXPECT_NEAR(moved["font_size"].get<double>(), 20, 0.5) << c.name << rotate;
        }
    }
}

TEST(EditTextBlock, LongerTextWrapsWithinTheBlockWidth)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("wrap.pdf"), {RawPage{kTwoBlocks}});
    json block = block_with(pdf, 1, "Primero arriba");
    ASSERT_FALSE(block.is_null());
    const std::string text = "Este texto es bastante más largo que el bloque original";
    ASSERT_EQ(run_engine("edit_text_block", edit_of(pdf, 1, block, text))["success"], true);
    // The page is not rotated, so x fractions turn into points with the width of 612. The region
    // read below is 2 points wider on each side to allow for rounding.
    const double x0 = block["x0"].get<double>() * 612, x1 = block["x1"].get<double>() * 612;
    // Every word is inside the old block's columns, on several lines.
    // Down to just above the neighbouring block (its top is at 270 pt).
    std::string inside = pdftotext_region(pdf, 1, x0 - 2, 0, x1 - x0 + 4, 266);
    // Lines are joined again with single spaces, so the comparison with `text` holds wherever the
    // breaks fall, but fails if a word is lost, cut in two or out of order.
    std::string flattened;
    std::istringstream lines(inside);
    int line_count = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank lines between the wrapped ones must neither add a space nor count as a line.
        if (line.empty()) continue;
        flattened += (flattened.empty() ? "" : " ") + line;
        ++line_count;
    }
    EXPECT_EQ(flattened, text);
    // The new text has 55 characters and the old block is as wide as 14, so about four lines are
    // expected; three leaves room for differing letter widths.
    EXPECT_GE(line_count, 3);
}

TEST(EditTextBlock, TheBlocksOwnEmbeddedFontIsReusedWhenItHasTheGlyphs)
{
    TempDir dir;
    // The page starts without text, so the LiberationSerif font counted below can only come from
    // add_text.
    std::string pdf = make_raw_pdf(dir.file("own.pdf"), {RawPage{""}});
    json add = {{"path", pdf},
                {"page", 1},
                {"x", 0.1},
                {"y", 0.1},
                {"text", "Hola mundo cruel"},
                {"font_size", 16},
                {"font_family", "serif"},
                {"bold", false},
                {"italic", false},
                {"underline", false},
                {"color", "#123456"}};
    ASSERT_EQ(run_engine("add_text", add)["success"], true);
    ASSERT_EQ(font_count(pdf, "LiberationSerif"), 1);
    json block = block_with(pdf, 1, "Hola mundo cruel");
    ASSERT_FALSE(block.is_null()) << elements_of(pdf, 1);

    // Same family, glyphs all in the subset: no new font.
    ASSERT_EQ(run_engine("edit_text_block", edit_of(pdf, 1, block, "mundo loco"))["success"], true);
    // Each letter of "mundo loco" occurs in "Hola mundo cruel": m, u, n, d and o in the second
    // word, l in the first and c in the third.
    EXPECT_EQ(font_count(pdf, "LiberationSerif"), 1);
    EXPECT_EQ(pdftotext_page(pdf, 1), "mundo loco");

    // A character the subset lacks needs a font for it.
    block = block_with(pdf, 1, "mundo loco");
    // The block is listed again because the edit changed its text and box, and the next request
    // must describe it as it is now.
    ASSERT_FALSE(block.is_null());
    ASSERT_EQ(run_engine("edit_text_block", edit_of(pdf, 1, block, "mundo ño"))["success"], true);
    EXPECT_EQ(pdftotext_page(pdf, 1), "mundo ño");
    // The ñ is not among the letters first embedded, so a second LiberationSerif entry joins the
    // first.
    EXPECT_EQ(font_count(pdf, "LiberationSerif"), 2);
}

TEST(EditTextBlock, AMissingBlockIsASpanishFailureAndTheFileStays)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("none.pdf"), {RawPage{kTwoBlocks}});
    const std::string before = read_file(pdf);
    // The box covers an empty part of the page: it starts 60% across and down, while the two texts
    // start at x 72, about 92 and 292 points down. Bold, italic, underline, baseline_y and
    // font_name are left out, so the message check below also shows that the failure is about the
    // block.
    json payload = {{"path", pdf},     {"page", 1},         {"x0", 0.6},   {"y0", 0.6},
                    {"x1", 0.9},       {"y1", 0.7},         {"text", "x"}, {"font_family", "sans"},
                    {"font_size", 12}, {"color", "#000000"}};
    json result = run_engine("edit_text_block", payload);
    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result.value("message", "").find("No se encontró el bloque"), std::string::npos) << result;
    EXPECT_EQ(read_file(pdf), before);
}

TEST(ReplaceText, ReplacesEveryOccurrenceOnOnePageOrAll)
{
    // Three occurrences per page, two of them in the same string. Over both pages that makes the 6
    // expected for a null page, and 3 when one page is named.
    const std::string content = "BT /F1 14 Tf 72 700 Td (gato y gato) Tj 0 -40 Td (un gato) Tj ET";
    struct Case {
        // Kept as json because the request takes either a page number or null, which stands for
        // the whole document.
        json page;
        std::string replacement;
        int replaced;
        std::string page1, page2;
    };
    const std::vector<Case> cases = {
        {nullptr, "perro", 6, "perro y perro\nun perro", "perro y perro\nun perro"},
        {2, "ñandú", 3, "gato y gato\nun gato", "ñandú y ñandú\nun ñandú"},
        {1, "", 3, "y\nun", "gato y gato\nun gato"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        RawPage rotated{content};
        rotated.rotate = 90;
        std::string pdf = make_raw_pdf(dir.file("r" + std::to_string(n++) + ".pdf"), {RawPage{content}, rotated});
        json result =
            run_engine("replace_text", {{"path", pdf}, {"find", "gato"}, {"replace", c.replacement}, {"page", c.page}});
        ASSERT_EQ(result["success"], true) << result;
        EXPECT_EQ(result["replaced"], c.replaced);
        // Evens out the spacing that poppler reports around replaced words, so only words and line
        // breaks are compared. With an empty replacement, " y \nun" becomes "y\nun": the leading
        // space is skipped and the one before the break is removed.
        auto squeeze = [](std::string text) {
            std::string out;
            for (char ch : text) {
                if (ch == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
                // Removing one space is enough, since the line above has already reduced a run of
                // spaces to one.
                if (ch == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
                out += ch;
            }
            return out;
        };
        EXPECT_EQ(squeeze(pdftotext_page(pdf, 1)), c.page1) << c.page;
        EXPECT_EQ(squeeze(pdftotext_page(pdf, 2)), c.page2) << c.page;
    }
}

TEST(ReplaceText, NothingFoundIsSuccessWithZeroAndTheFileUntouched)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("n.pdf"), {RawPage{kTwoBlocks}});
    const std::string before = read_file(pdf);
    json result = run_engine("replace_text", {{"path", pdf}, {"find", "ausente"}, {"replace", "x"}, {"page", nullptr}});
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["replaced"], 0);
    // Equal bytes show that a search without matches does not write the document again.
    EXPECT_EQ(read_file(pdf), before);
}

TEST(ModifyImage, ActsOnTheOnePlacementAskedForWhenAnImageIsDrawnTwice)
{
    // The same image object drawn twice, the second time inside a rotated page.
    const std::string content = "q 100 0 0 50 100 600 cm /Im1 Do Q q 100 0 0 50 300 200 cm /Im1 Do Q";
    TempDir dir;
    const std::string replacement = dir.file("new.png");
    // The picture is square while the placement is 100 by 50 points, so stretching it to fill the
    // box would show in its proportions.
    ASSERT_EQ(run_command("convert -size 60x60 xc:blue '" + replacement + "'"), 0);
    struct Case {
        std::string mode;
        int rotate;
    };
    const std::vector<Case> cases = {{"delete", 0},  {"move", 0},   {"replace", 0},
                                     {"delete", 90}, {"move", 180}, {"replace", 270}};
    int n = 0;
    for (const Case& c : cases) {
        RawPage page{content};
        page.rotate = c.rotate;
        std::string pdf = make_raw_pdf(dir.file("m" + std::to_string(n++) + ".pdf"), {page});
        const json before = elements_of(pdf, 1)["images"];
        ASSERT_EQ(before.size(), 2u);
        // Both placements share one xref, so the xref alone cannot tell them apart; the box in the
        // request has to pick the second.
        ASSERT_EQ(before[0]["xref"], before[1]["xref"]);
        const json& target = before[1];
        json payload = {{"path", pdf},        {"page", 1},          {"mode", c.mode},     {"xref", target["xref"]},
                        {"x0", target["x0"]}, {"y0", target["y0"]}, {"x1", target["x1"]}, {"y1", target["y1"]}};
        // The target box is about 122 by 119 points on this page, against 100 by 50 before, so the
        // move resizes the image as well.
        if (c.mode == "move") payload.update({{"nx0", 0.05}, {"ny0", 0.8}, {"nx1", 0.25}, {"ny1", 0.95}});
        if (c.mode == "replace") payload["image_path"] = replacement;
        json result = run_engine("modify_image", payload);
        ASSERT_EQ(result["success"], true) << c.mode << c.rotate << result;

        const json after = elements_of(pdf, 1)["images"];
        // Looks for a placement with this box, within 0.01 on each side. `same_image` says whether
        // it must be the original image object or a different one; placements of the other kind
        // are skipped.
        auto has_box = [&](double x0, double y0, double x1, double y1, bool same_image) {
            for (const json& image : after) {
                if ((image["xref"] == target["xref"]) != same_image) continue;
                if (std::abs(image["x0"].get<double>() - x0) < 0.01 &&
                    std::abs(image["y0"].get<double>() - y0) < 0.01 &&
                    std::abs(image["x1"].get<double>() - x1) < 0.01 &&
                    std::abs(image["y1"].get<double>() - y1) < 0.01) {
                    return true;
                }
            }
            return false;
        };
        const json& other = before[0];
        EXPECT_TRUE(has_box(other["x0"], other["y0"], other["x1"], other["y1"], true))
            << "the other placement stays " << c.mode << c.rotate << after;
        // Holds for each mode: the original image must no longer be at the target box, whether it
        // was deleted, moved or replaced by another object.
        EXPECT_FALSE(has_box(target["x0"], target["y0"], target["x1"], target["y1"], true))
            << c.mode << c.rotate << after;
        if (c.mode == "delete") EXPECT_EQ(after.size(), 1u);
        if (c.mode == "move") EXPECT_TRUE(has_box(0.05, 0.8, 0.25, 0.95, true)) << c.rotate << after;
        if (c.mode == "replace") {
            ASSERT_EQ(after.size(), 2u);
            // The square replacement keeps its proportions inside the old box, centred in it.
            const json& fresh = after[0]["xref"] == target["xref"] ? after[1] : after[0];
            // At 90 and 270 degrees the displayed page is 792 wide and 612 tall, so the fractions
            // need the sides exchanged before width and height can be compared in points.
            const bool swapped = c.rotate % 180 != 0;
            const double w = (fresh["x1"].get<double>() - fresh["x0"].get<double>()) * (swapped ? 792 : 612);
            const double h = (fresh["y1"].get<double>() - fresh["y0"].get<double>()) * (swapped ? 612 : 792);
            // A square fitted into 100 by 50 points is 50 by 50, a ratio of 1; stretched to the
            // box it would be 2, or 0.5 on a page turned sideways.
            EXPECT_NEAR(w / h, 1.0, 0.02) << c.rotate;
            EXPECT_GE(fresh["x0"].get<double>(), target["x0"].get<double>() - 1e-3);
            EXPECT_LE(fresh["x1"].get<double>(), target["x1"].get<double>() + 1e-3);
        }
    }
}

TEST(ModifyImage, AnUnknownPlacementFailsAndTheFileStays)
{
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("u.pdf"), {RawPage{"q 100 0 0 50 100 600 cm /Im1 Do Q"}});
    const json image = elements_of(pdf, 1)["images"][0];
    const std::string before = read_file(pdf);
    // Two requests: an xref that no image on the page has, and the real xref with a box far from
    // the image, which lies between 0.16 and 0.33 across and 0.18 and 0.24 down.
    for (const json& xref : {json(9999), image["xref"]}) {
        json payload = {{"path", pdf}, {"page", 1}, {"mode", "delete"}, {"xref", xref},
                        {"x0", 0.8},   {"y0", 0.8}, {"x1", 0.9},        {"y1", 0.9}};
        // update() overwrites the "delete" set above, so the second request is a replacement whose
        // picture file does not exist either.
        if (xref == image["xref"]) payload.update({{"mode", "replace"}, {"image_path", dir.file("missing.png")}});
        json result = run_engine("modify_image", payload);
        EXPECT_EQ(result["success"], false) << xref;
        EXPECT_FALSE(result.value("message", "").empty());
        EXPECT_EQ(read_file(pdf), before);
    }
}
