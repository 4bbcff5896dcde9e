// page_elements: text blocks and image placements, with boxes as fractions of the page as
// displayed. Expected boxes are computed here from the content stream's own numbers and the
// page's /Rotate, not through the engine's geometry code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "pdf/font_match.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

// Page size in points. It is used both to build the page and to work out the expected fractions,
// so the two stay in step.
constexpr float kWidth = 612, kHeight = 792;

// Three text lines in three fonts, an image drawn twice on the page and once more from inside a
// form XObject.
const char* kContent =
    "BT /F1 24 Tf 72 700 Td (Hello world) Tj ET\n"
    "q BT 1 0 0 rg /F2 14 Tf 72 480 Td (Bold italic) Tj ET Q\n"
    "BT /F3 10 Tf 300 200 Td (mono text) Tj ET\n"
    "q 100 0 0 50 72 600 cm /Im0 Do Q\n"
    "q 50 0 0 50 300 300 cm /Im0 Do Q\n"
    "q 1 0 0 1 200 100 cm /Fm0 Do Q\n";
// Im0 here is looked up in the form's own resources, not the page's, so build_elements_pdf has to
// register the image in both.
const char* kFormContent = "q 40 0 0 40 10 10 cm /Im0 Do Q";

// Returns a reference that the caller owns. The font handle can be dropped at once because the
// document's font object does not depend on the caller's hold on it.
pdf_obj* add_font(fz_context* ctx, pdf_document* doc, const char* name)
{
    fz_font* font = fz_new_base14_font(ctx, name);
    pdf_obj* ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
    fz_drop_font(ctx, font);
    return ref;
}

// Builds the single page with plain MuPDF calls, without the engine. It must run inside the
// caller's fz_try, since any of these calls can throw a MuPDF error.
void build_elements_pdf(fz_context* ctx, pdf_document* doc, int rotate)
{
    // A flat 4 by 4 RGB image is enough: the tests look at where it is placed, not at its pixels.
    fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), 4, 4, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pixmap, 0x80);
    fz_image* image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    pdf_obj* image_ref = pdf_add_image(ctx, doc, image);
    fz_drop_image(ctx, image);
    fz_drop_pixmap(ctx, pixmap);

    pdf_obj* form_dict = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put(ctx, form_dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, form_dict, PDF_NAME(Subtype), PDF_NAME(Form));
    // Content outside the BBox would be clipped. The form's image covers 10 to 50 in both
    // directions, well inside 100, so its whole box counts.
    pdf_dict_put_rect(ctx, form_dict, PDF_NAME(BBox), fz_make_rect(0, 0, 100, 100));
    // The dictionaries returned by pdf_dict_put_dict belong to their parent, so they are not
    // dropped here.
    pdf_obj* form_xobjects =
        pdf_dict_put_dict(ctx, pdf_dict_put_dict(ctx, form_dict, PDF_NAME(Resources), 1), PDF_NAME(XObject), 1);
    // This call takes a reference of its own, unlike the _drop variant used for the page further
    // down. That keeps image_ref valid until it is handed over there.
    pdf_dict_puts(ctx, form_xobjects, "Im0", image_ref);
    fz_buffer* form_buffer =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(kFormContent), strlen(kFormContent));
    pdf_obj* form_ref = pdf_add_stream(ctx, doc, form_buffer, form_dict, 0);
    fz_drop_buffer(ctx, form_buffer);
    pdf_drop_obj(ctx, form_dict);

    pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
    pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 3);
    // The _drop variant takes over the reference that add_font returns, so nothing is left to
    // release.
    pdf_dict_puts_drop(ctx, fonts, "F1", add_font(ctx, doc, "Helvetica"));
    pdf_dict_puts_drop(ctx, fonts, "F2", add_font(ctx, doc, "Times-BoldItalic"));
    pdf_dict_puts_drop(ctx, fonts, "F3", add_font(ctx, doc, "Courier"));
    pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 2);
    pdf_dict_puts_drop(ctx, xobjects, "Im0", image_ref);
    pdf_dict_puts_drop(ctx, xobjects, "Fm0", form_ref);
    fz_buffer* content =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(kContent), strlen(kContent));
    pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, kWidth, kHeight), rotate, resources, content);
    // pdf_add_page only creates the page object; this call links it into the page tree, with -1
    // meaning at the end. Without it the saved document would have no pages.
    pdf_insert_page(ctx, doc, -1, page);
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, content);
    pdf_drop_obj(ctx, resources);
}

// Keeps MuPDF's error handling and C++ exceptions apart: a MuPDF error is caught first, and is
// thrown as a runtime_error only once the document and the context are gone.
std::string make_elements_pdf(const std::string& path, int rotate)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = nullptr;
    bool failed = false;
    // fz_try is built on setjmp, so a variable assigned inside it must be marked this way to keep
    // its value when an error jumps out. Otherwise the cleanup could drop a stale pointer.
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        build_elements_pdf(ctx, doc, rotate);
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) failed = true;
    // The message belongs to the context, so it is copied into a string before the context is
    // dropped.
    std::string message = failed ? fz_caught_message(ctx) : "";
    fz_drop_context(ctx);
    if (failed) throw std::runtime_error("make_elements_pdf: " + message);
    return path;
}

// Measured from the top left corner of the page as displayed, with y growing downwards, whereas
// PDF user space grows upwards.
struct Fraction {
    double x, y;
};

// Where a user-space point appears, as fractions of the page turned clockwise by `rotate`.
Fraction displayed_fraction(int rotate, double x, double y)
{
    // The point (72, 600) gives 72 / 612 = 0.118 and 600 / 792 = 0.758. Unrotated it shows at
    // (0.118, 0.242), at 90 at (0.758, 0.118), at 180 at (0.882, 0.758) and at 270 at (0.242,
    // 0.882).
    switch (rotate) {
    case 90: return {y / kHeight, x / kWidth};
    case 180: return {(kWidth - x) / kWidth, y / kHeight};
    case 270: return {(kHeight - y) / kHeight, (kWidth - x) / kWidth};
    default: return {x / kWidth, (kHeight - y) / kHeight};
    }
}

struct Box {
    double x0, y0, x1, y1;
};

// The displayed box of a user-space rectangle.
Box displayed_box(int rotate, double ux0, double uy0, double ux1, double uy1)
{
    // Two opposite corners are enough for quarter turns, but which one ends up at the top left
    // depends on the rotation. Even unrotated, y 600 maps to 0.242 and y 650 to 0.179, so the
    // minimum and maximum restore the order.
    Fraction a = displayed_fraction(rotate, ux0, uy0), b = displayed_fraction(rotate, ux1, uy1);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool box_contains(const json& e, Fraction p)
{
    return e["x0"].get<double>() <= p.x && p.x <= e["x1"].get<double>() && e["y0"].get<double>() <= p.y &&
           p.y <= e["y1"].get<double>();
}

// The pointer leads into `texts`, which must outlive it. It is null when no block has exactly this
// text, so callers check it before use.
const json* block_with_text(const json& texts, const std::string& text)
{
    for (const json& t : texts) {
        if (t["text"] == text) return &t;
    }
    return nullptr;
}

}  // namespace

// The parameter is the page's /Rotate value in degrees.
class PageElementsRotation : public ::testing::TestWithParam<int> {};

TEST_P(PageElementsRotation, ImagePlacementsIncludingFormsWithDisplayedBoxes)
{
    const int rotate = GetParam();
    TempDir dir;
    std::string path = make_elements_pdf(dir.file("e.pdf"), rotate);
    json result = run_engine("page_elements", {{"path", path}});
    ASSERT_EQ(result["success"], true) << result.dump();
    const json& images = result["pages"]["1"]["images"];
    ASSERT_EQ(images.size(), 3u) << images.dump();
    // Cross-check the number of placements with poppler, which lists each drawing of an image.
    std::string listing;
    run_command("pdfimages -list '" + path + "' | tail -n +3 | wc -l", &listing);
    EXPECT_EQ(std::stoi(listing), 3);

    // Compared by index with the engine's list, so the order matters: the two direct drawings
    // first, then the one inside the form, as in the content stream.
    const std::vector<Box> expected = {
        displayed_box(rotate, 72, 600, 172, 650), displayed_box(rotate, 300, 300, 350, 350),
        displayed_box(rotate, 210, 110, 250, 150),  // form moved by (200,100), image at (10,10) inside
    };
    std::vector<std::string> ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        const json& image = images[i];
        EXPECT_EQ(image["xref"], images[0]["xref"]) << "one image object, three placements";
        EXPECT_NEAR(image["x0"].get<double>(), expected[i].x0, 1e-4) << i;
        EXPECT_NEAR(image["y0"].get<double>(), expected[i].y0, 1e-4) << i;
        EXPECT_NEAR(image["x1"].get<double>(), expected[i].x1, 1e-4) << i;
        EXPECT_NEAR(image["y1"].get<double>(), expected[i].y1, 1e-4) << i;
        // dump() turns an id into text whatever its json type, so the ids can be sorted and
        // compared.
        ids.push_back(image["id"].dump());
    }
    std::sort(ids.begin(), ids.end());
    // Sorting has put equal ids side by side; unique() returns the end only if it found no such
    // pair.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "ids unique within the page";
}

TEST_P(PageElementsRotation, TextBlocksWithFontStyleColourAndPosition)
{
    const int rotate = GetParam();
    TempDir dir;
    std::string path = make_elements_pdf(dir.file("e.pdf"), rotate);
    json result = run_engine("page_elements", {{"path", path}});
    ASSERT_EQ(result["success"], true) << result.dump();
    const json& texts = result["pages"]["1"]["texts"];
    ASSERT_EQ(texts.size(), 3u) << texts.dump();

    struct Expected {
        std::string text, family, color, font_name;
        double size;
        bool bold, italic;
        // Text boxes depend on font metrics, so the test asks only that the box holds a point
        // known to be inked. For "Hello world" it is 4 points right of the text's start and 5
        // above its baseline.
        double x, y;  // a user-space point inside the first glyph
    };
    const std::vector<Expected> cases = {
        {"Hello world", "sans", "#000000", "Helvetica", 24, false, false, 76, 705},
        {"Bold italic", "serif", "#ff0000", "Times-BoldItalic", 14, true, true, 75, 484},
        {"mono text", "mono", "#000000", "Courier", 10, false, false, 302, 203},
    };
    for (const Expected& c : cases) {
        const json* block = block_with_text(texts, c.text);
        ASSERT_NE(block, nullptr) << c.text << " in " << texts.dump();
        EXPECT_EQ((*block)["font_family"], c.family) << c.text;
        // The red is set between q and Q, so the mono text drawn after it must be black again.
        EXPECT_EQ((*block)["color"], c.color) << c.text;
        EXPECT_EQ((*block)["font_name"], c.font_name) << c.text;
        EXPECT_NEAR((*block)["font_size"].get<double>(), c.size, 0.05) << c.text;
        EXPECT_EQ((*block)["bold"], c.bold) << c.text;
        EXPECT_EQ((*block)["italic"], c.italic) << c.text;
        EXPECT_TRUE(box_contains(*block, displayed_fraction(rotate, c.x, c.y))) << c.text << " " << block->dump();
        EXPECT_TRUE((*block)["baseline_y"].is_number());
    }
}

INSTANTIATE_TEST_SUITE_P(AllRotations, PageElementsRotation, ::testing::Values(0, 90, 180, 270));

TEST(PageElements, CropBoxAndPagesWithoutElements)
{
    REQUIRE_CORPUS();
    TempDir dir;
    // Page 2 has neither text nor images: it gets no entry.
    std::string path = make_pdf(dir.file("two.pdf"), {{"Only text"}, {""}});
    json result = run_engine("page_elements", {{"path", path}});
    ASSERT_EQ(result["success"], true);
    EXPECT_TRUE(result["pages"].contains("1"));
    EXPECT_FALSE(result["pages"].contains("2"));
    // A page with text alone still carries an images array, so readers need not check for the key.
    EXPECT_TRUE(result["pages"]["1"]["images"].is_array());

    // With a crop box, fractions are of the cropped page: poppler's word box agrees.
    std::string cropped = corpus_copy(dir, "box-cropbox-5pages.pdf");
    json elements = run_engine("page_elements", {{"path", cropped}});
    ASSERT_EQ(elements["success"], true);
    std::string bbox;
    run_command("pdftotext -q -bbox -f 1 -l 1 '" + cropped + "' - ", &bbox);
    // First word and page size from poppler's XHTML.
    auto attr = [&](const std::string& from, const std::string& name) {
        // Finds the attribute's first occurrence after the given tag; the + 2 below skips the
        // equals sign and the opening quote, and stod stops at the closing one.
        size_t at = bbox.find(name + "=\"", bbox.find(from));
        return std::stod(bbox.substr(at + name.size() + 2));
    };
    double page_w = attr("<page", "width"), page_h = attr("<page", "height");
    // The centre of the word is used instead of its corners, so small differences between
    // poppler's box and the engine's do not matter.
    Fraction word{(attr("<word", "xMin") + attr("<word", "xMax")) / 2 / page_w,
                  (attr("<word", "yMin") + attr("<word", "yMax")) / 2 / page_h};
    bool inside_some_block = false;
    for (const json& t : elements["pages"]["1"]["texts"])
        inside_some_block = inside_some_block || box_contains(t, word);
    EXPECT_TRUE(inside_some_block) << word.x << "," << word.y << " " << elements["pages"]["1"].dump();
}

TEST(FontMatch, NamesAndFlagsMapToTheClosestFontId)
{
    struct Case {
        std::string name;
        engine::FontTraits traits;
        std::string id;
        bool bold, italic;
    };
    // Traits matter where the name tells nothing: F1 and F2 below get their family from them
    // alone.
    const engine::FontTraits none{}, serif{true, false}, mono{false, true};
    // The name decides where it can, and sans is the answer when neither name nor traits help, as
    // for T3Font_0 and the empty name. "Microsoft Sans Serif" holds both family words and must
    // still come out as sans.
    const std::vector<Case> cases = {
        {"ABCDEF+Calibri-Bold", none, "calibri", true, false},
        {"Carlito", none, "calibri", false, false},
        {"Arial-BoldItalicMT", none, "sans", true, true},
        {"Helvetica-Oblique", none, "sans", false, true},
        {"TimesNewRomanPSMT", none, "serif", false, false},
        {"Georgia,Italic", none, "georgia", false, true},
        {"SegoeUI-Semibold", none, "segoe", true, false},
        {"Verdana", none, "verdana", false, false},
        {"Tahoma-Bold", none, "tahoma", true, false},
        {"CourierNewPSMT", none, "mono", false, false},
        {"DejaVuSansMono", none, "mono", false, false},
        {"Microsoft Sans Serif", none, "sans", false, false},
        {"Century Gothic", none, "sans", false, false},
        {"QRSTUV+CMR10", none, "serif", false, false},
        {"CMBX12", none, "serif", true, false},
        {"CMTI10", none, "serif", false, true},
        {"CMTT9", none, "mono", false, false},
        {"CMSS10", none, "sans", false, false},
        {"F1", serif, "serif", false, false},
        {"F2", mono, "mono", false, false},
        {"T3Font_0", none, "sans", false, false},
        {"", none, "sans", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::closest_font_id(c.name, c.traits), c.id) << c.name;
        EXPECT_EQ(engine::font_is_bold(c.name, c.traits), c.bold) << c.name;
        EXPECT_EQ(engine::font_is_italic(c.name, c.traits), c.italic) << c.name;
    }
    // A subset prefix is six capital letters and a plus sign. The small f in the next name breaks
    // that pattern, so the name stays whole.
    EXPECT_EQ(engine::font_name_without_subset("ABCDEF+Calibri"), "Calibri");
    EXPECT_EQ(engine::font_name_without_subset("ABCDEf+Calibri"), "ABCDEf+Calibri");
}
