// add_text, add_box_annotation, add_image_stamp and insert_image_file, checked with poppler and a
// fresh MuPDF reader; and the same actions over the whole corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "tests/test_support.h"

using namespace engine_test;

namespace {

// Mixes accented letters, inverted punctuation, guillemets and the euro sign. The euro lies
// outside Latin-1, so an encoding or a ToUnicode map limited to Latin-1 would lose it.
const std::string kSpanish = "¿Añadir? ¡Sí! 12 € «ñandú» pingüino ÁÉÍÓÚ Ñ";

// Pages of every geometry the coordinate conversion has to get right; `displayed` is the page's
// size as shown.
struct Geometry {
    RawPage page;
    float shown_w, shown_h;
    float poppler_x = 0, poppler_y = 0;  // where poppler's region frame puts the crop box's corner
};

// Returns six cases in a fixed order: the uncropped page at 0, 90, 180 and 270 degrees, then the
// cropped page at 0 and 90. The test below builds its PDF from this list and looks up page n at
// index n - 1, so the order must be the same on each call.
std::vector<Geometry> geometries()
{
    RawPage plain{"BT /F1 12 Tf 72 72 Td (base) Tj ET"};
    std::vector<Geometry> out;
    for (int rotate : {0, 90, 180, 270}) {
        RawPage p = plain;
        p.rotate = rotate;
        // A quarter turn exchanges the sides: 90 % 180 is 90, so 612 × 792 is shown as 792 × 612,
        // while 180 % 180 is 0 and keeps the size.
        bool swapped = rotate % 180 != 0;
        out.push_back({p, swapped ? 792.f : 612.f, swapped ? 612.f : 792.f});
    }
    for (int rotate : {0, 90}) {
        RawPage p = plain;
        p.rotate = rotate;
        float crop[4] = {50, 100, 450, 700};  // 400 × 600, offset from the origin
        std::copy(crop, crop + 4, p.crop);
        // Poppler measures from the top left of the uncropped page as shown. Unrotated, the crop's
        // corner is 50 from the left and 792 - 700 = 92 from the top. Turned by 90, the page's
        // bottom left becomes the top left, so the crop's bottom (100) becomes the x offset and
        // its left (50) the y offset.
        out.push_back({p, rotate ? 600.f : 400.f, rotate ? 400.f : 600.f, rotate ? 100.f : 50.f, rotate ? 50.f : 92.f});
    }
    return out;
}

// Builds a complete add_text request with plain styling, so a test changes just the fields it is
// about. x and y are fractions of the page as displayed, measured from its top left corner; page
// counts from 1.
json text_payload(const std::string& path, int page, double x, double y, const std::string& text)
{
    return {{"path", path},      {"page", page},          {"x", x},        {"y", y},          {"text", text},
            {"font_size", 14},   {"font_family", "sans"}, {"bold", false}, {"italic", false}, {"underline", false},
            {"color", "#111827"}};
}

struct AnnotInfo {
    std::string type;
    fz_rect rect;  // displayed: the quad of a highlight, the bounds of others
    // Counts the annotations walked on the page; type and rect describe the first of them.
    int count = 0;
};

// The first annotation of a page, read back with a fresh MuPDF context.
AnnotInfo first_annotation(const std::string& path, int page_number)
{
    AnnotInfo info;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_try(ctx)
    {
        pdf_document* doc = pdf_open_document(ctx, path.c_str());
        // MuPDF numbers pages from 0, the engine's requests from 1.
        pdf_page* page = pdf_load_page(ctx, doc, page_number - 1);
        for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
            // The first annotation fills in type and rect, but the loop goes on so that count also
            // reveals a duplicate.
            if (info.count++ == 0) {
                info.type = pdf_string_from_annot_type(ctx, pdf_annot_type(ctx, a));
                info.rect = pdf_annot_type(ctx, a) == PDF_ANNOT_HIGHLIGHT
                                ? fz_rect_from_quad(pdf_annot_quad_point(ctx, a, 0))
                                : pdf_bound_annot(ctx, a);
            }
        }
        fz_drop_page(ctx, &page->super);
        pdf_drop_document(ctx, doc);
    }
    // A MuPDF error does not leave this function: it shows up as a type that matches no expected
    // annotation name.
    fz_catch(ctx) { info.type = "error"; }
    fz_drop_context(ctx);
    return info;
}

// Asks for the elements of the whole document and picks one page by its number, which is a string
// key in the answer. A page that is not listed counts as having no texts and no images, so callers
// can index both lists directly.
json elements_of(const std::string& path, int page)
{
    json result = run_engine("page_elements", {{"path", path}});
    return result["pages"].value(std::to_string(page), json{{"texts", json::array()}, {"images", json::array()}});
}

}  // namespace

// All pages live in one file and each request edits the result of the one before. The checks start
// after the last edit, so they also show that a later edit leaves the lines on earlier pages
// alone.
TEST(AddText, SpanishLineIsUprightAtThePointOnEveryPageGeometry)
{
    TempDir dir;
    std::vector<RawPage> pages;
    for (const Geometry& g : geometries()) pages.push_back(g.page);
    std::string pdf = make_raw_pdf(dir.file("geometry.pdf"), pages);
    for (size_t i = 0; i < pages.size(); ++i) {
        int page = static_cast<int>(i) + 1;
        json result = run_engine("add_text", text_payload(pdf, page, 0.25, 0.4, kSpanish));
        ASSERT_EQ(result["success"], true) << result;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const Geometry& g = geometries()[i];
        int page = static_cast<int>(i) + 1;
        // Turns the requested fractions into poppler's frame. On page 6, shown as 600 × 400 with
        // its corner at (100, 50), x is 0.25 × 600 + 100 = 250 and y is 0.4 × 400 + 50 = 210.
        const double x = 0.25 * g.shown_w + g.poppler_x, y = 0.4 * g.shown_h + g.poppler_y;
        // The line starts at the point and reads left to right as shown.
        EXPECT_EQ(pdftotext_region(pdf, page, x - 2, y - 1, g.shown_w, 22), kSpanish) << "page " << page;
        // Looks at everything down to 4 points above the requested top; 2000 is wider than all
        // these pages. A line placed too high would be found here.
        EXPECT_EQ(pdftotext_region(pdf, page, 0, 0, 2000, y - 4).find("Añadir"), std::string::npos) << "page " << page;
        // From 20 points past the start, the first word must no longer be whole. Text that began
        // further right would still show it complete.
        EXPECT_EQ(pdftotext_region(pdf, page, x + 20, y - 1, 2000, 22).find("¿Añadir"), std::string::npos)
            << "page " << page;
        EXPECT_NE(page_text(pdf, page).find(kSpanish), std::string::npos) << "page " << page;
    }
    // qpdf gives a nonzero status for warnings as well as errors, so the edited file has to be
    // free of both.
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' > /dev/null"), 0);
}

// Each case edits its own copy of the same page, so the font list and the growth in size come from
// one font. The last case uses an id outside the known ones and expects the sans family, still
// with the requested style.
TEST(AddText, EveryFontIdEmbedsASmallSubsetOfItsFamily)
{
    struct Case {
        std::string id;
        bool bold, italic;
        std::string base_font;
    };
    const std::vector<Case> cases = {
        {"sans", false, false, "LiberationSans"},
        {"serif", false, false, "LiberationSerif"},
        {"calibri", false, false, "Carlito"},
        {"georgia", false, false, "DejaVuSerif"},
        {"segoe", false, false, "Carlito"},
        {"verdana", false, false, "DejaVuSans"},
        {"tahoma", false, false, "DejaVuSansCondensed"},
        {"mono", false, false, "LiberationMono"},
        {"sans", true, true, "LiberationSans-BoldItalic"},
        {"serif", true, false, "LiberationSerif-Bold"},
        {"unknown-id", false, true, "LiberationSans-Italic"},
    };
    TempDir dir;
    std::string original = make_raw_pdf(dir.file("one.pdf"), {RawPage{"BT /F1 12 Tf 72 72 Td (base) Tj ET"}});
    const auto before = read_file(original).size();
    for (const Case& c : cases) {
        // The two flags become digits in the name, which keeps cases with the same id apart:
        // sans00.pdf for the regular style and sans11.pdf for bold italic.
        std::string pdf = dir.file(c.id + std::to_string(c.bold) + std::to_string(c.italic) + ".pdf");
        std::filesystem::copy_file(original, pdf);
        json payload = text_payload(pdf, 1, 0.1, 0.1, kSpanish);
        payload["font_family"] = c.id;
        payload["bold"] = c.bold;
        payload["italic"] = c.italic;
        json result = run_engine("add_text", payload);
        ASSERT_EQ(result["success"], true) << result;
        std::string fonts;
        run_command("pdffonts '" + pdf + "'", &fonts);
        // "ABCDEF+Name  CID TrueType  Identity-H  yes yes yes": embedded, subset, with ToUnicode.
        bool found = false;
        std::istringstream lines(fonts);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            // A subset's name has a six-letter tag and a plus sign in front, so the plus is at
            // index 6 and the real name starts at 7. Comparing the whole remainder keeps
            // LiberationSans from matching LiberationSans-BoldItalic.
            if (name.size() > 7 && name[6] == '+' && name.substr(7) == c.base_font) {
                found = line.find("yes yes yes") != std::string::npos;
            }
        }
        EXPECT_TRUE(found) << c.id << "\n" << fonts;
        EXPECT_EQ(pdftotext_page(pdf, 1).find(kSpanish) != std::string::npos, true) << c.id;
        // Growth is measured against the untouched page. Staying below 40 KiB (40,960 bytes) shows
        // that the font was cut down to the glyphs in use.
        EXPECT_LT(read_file(pdf).size() - before, 40u * 1024) << c.id;
    }
}

// The two files get the same request except for the underline flag, so the plain one shows that
// the band is empty without it and any dark pixels in the other come from the line.
TEST(AddText, UnderlineIsDrawnUnderTheText)
{
    TempDir dir;
    std::string plain = make_raw_pdf(dir.file("plain.pdf"), {RawPage{""}});
    std::string underlined = dir.file("underlined.pdf");
    std::filesystem::copy_file(plain, underlined);
    for (const std::string& pdf : {plain, underlined}) {
        // Capitals without descenders: a letter reaching below the baseline would put dark pixels
        // into the band even without an underline.
        json payload = text_payload(pdf, 1, 0.1, 0.1, "HOLA MUNDO");
        payload["underline"] = pdf == underlined;
        payload["font_size"] = 20;
        ASSERT_EQ(run_engine("add_text", payload)["success"], true);
    }
    // The band just under the baseline (top at 79.2 pt, baseline about 17 pt lower).
    const int x = 62, y = 79 + 18, w = 80, h = 4;
    // The text starts at 0.1 × 612 = 61.2 across and 0.1 × 792 = 79.2 down, so the band begins at
    // the text's left edge and covers 97 to 101 from the top.
    EXPECT_EQ(dark_pixels_in(plain, 1, x, y, w, h), 0);
    EXPECT_GT(dark_pixels_in(underlined, 1, x, y, w, h), 60);
}

// Each case is drawn twice on fresh files, once from the top left corner to the bottom right and
// once the other way. Both must give one annotation of the same type in the same place, also on
// rotated pages.
TEST(BoxAnnotation, HighlightAndRectangleAreAnnotationsWhicheverWayTheDragWent)
{
    struct Case {
        std::string mode, type;
        int rotate;
    };
    const std::vector<Case> cases = {
        {"highlight", "Highlight", 0}, {"rect", "Square", 0}, {"highlight", "Highlight", 90}, {"rect", "Square", 270}};
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        fz_rect seen[2];
        for (int reversed = 0; reversed < 2; ++reversed) {
            RawPage page{"BT /F1 12 Tf 72 72 Td (texto) Tj ET"};
            page.rotate = c.rotate;
            std::string pdf = make_raw_pdf(dir.file("box" + std::to_string(n++) + ".pdf"), {page});
            json payload = {{"path", pdf}, {"page", 1}, {"mode", c.mode}, {"color", "#ff0000"},
                            {"x0", 0.2},   {"y0", 0.3}, {"x1", 0.6},      {"y1", 0.5}};
            // Exchanges both pairs of coordinates, as a drag that started at the bottom right
            // corner would send them.
            if (reversed) payload.update({{"x0", 0.6}, {"y0", 0.5}, {"x1", 0.2}, {"y1", 0.3}});
            ASSERT_EQ(run_engine("add_box_annotation", payload)["success"], true);
            AnnotInfo annot = first_annotation(pdf, 1);
            EXPECT_EQ(annot.type, c.type);
            EXPECT_EQ(annot.count, 1);
            seen[reversed] = annot.rect;
        }
        // The fractions refer to the page as shown. At 90 or 270 degrees w is 792, so 0.2 to 0.6
        // across means 158.4 to 475.2 points.
        const float w = c.rotate % 180 ? 792 : 612, h = c.rotate % 180 ? 612 : 792;
        // The annotation covers the dragged area as displayed (a border may add a little).
        EXPECT_NEAR(seen[0].x0, 0.2 * w, 3) << c.mode << c.rotate;
        EXPECT_NEAR(seen[0].y0, 0.3 * h, 3) << c.mode << c.rotate;
        EXPECT_NEAR(seen[0].x1, 0.6 * w, 3) << c.mode << c.rotate;
        EXPECT_NEAR(seen[0].y1, 0.5 * h, 3) << c.mode << c.rotate;
        // The 3 points allowed above are for borders; the direction of the drag may change nothing
        // beyond rounding.
        EXPECT_NEAR(seen[0].x0, seen[1].x0, 0.01);
        EXPECT_NEAR(seen[0].y1, seen[1].y1, 0.01);
    }
}

// The same content is redacted at all four rotations within one file, so an area converted wrongly
// for one rotation either leaves the secret word or takes something else with it.
TEST(BoxAnnotation, RedactionRemovesTheTextUnderTheAreaAndNothingElse)
{
    TempDir dir;
    // The second Td is relative, which puts the public word at y 500, 200 points below the secret
    // one. The image covers 300 to 400 across and 300 to 350 up. Both are well clear of the
    // redacted area.
    const std::string content =
        "BT /F1 20 Tf 72 700 Td (Secreto) Tj 0 -200 Td (Publico) Tj ET q 100 0 0 50 300 300 cm /Im1 Do Q";
    std::vector<RawPage> pages;
    for (int rotate : {0, 90, 180, 270}) {
        RawPage p{content};
        p.rotate = rotate;
        pages.push_back(p);
    }
    std::string pdf = make_raw_pdf(dir.file("secret.pdf"), pages);
    for (int page = 1; page <= 4; ++page) {
        json secret;
        // The word is looked up because its displayed position changes with the rotation. The
        // answer is kept in a named variable since the loop below refers into it; a temporary
        // would be gone before the first pass.
        const json elements = elements_of(pdf, page);
        for (const json& block : elements["texts"]) {
            if (block["text"] == "Secreto") secret = block;
        }
        ASSERT_FALSE(secret.is_null()) << page << elements;
        // The box is the word's own bounds widened by 0.01 of the page on each side, about 6
        // points of 612 and 8 of 792. Its corners are given in reverse order, so this also covers
        // a backwards drag for redaction.
        json result = run_engine("add_box_annotation", {{"path", pdf},
                                                        {"page", page},
                                                        {"mode", "redact"},
                                                        {"color", "#000000"},
                                                        {"x0", secret["x1"].get<double>() + 0.01},
                                                        {"y0", secret["y1"].get<double>() + 0.01},
                                                        {"x1", secret["x0"].get<double>() - 0.01},
                                                        {"y1", secret["y0"].get<double>() - 0.01}});
        ASSERT_EQ(result["success"], true) << result;
        // The word must be gone from the content, not merely covered: text extraction would still
        // find it under a black box.
        const std::string text = pdftotext_page(pdf, page);
        EXPECT_EQ(text.find("Secreto"), std::string::npos) << page;
        EXPECT_EQ(page_text(pdf, page).find("Secreto"), std::string::npos) << page;
        EXPECT_NE(text.find("Publico"), std::string::npos) << page;
        EXPECT_EQ(first_annotation(pdf, page).count, 0) << "the redaction annotation is applied and gone";
        EXPECT_EQ(elements_of(pdf, page)["images"].size(), 1u) << "an image outside the area stays";
    }
}

// Each request must fail with a message containing the given fragment, and the target must stay
// identical byte for byte. The cases cover bad fields, a missing page, password problems, a
// damaged file and unusable images.
TEST(BoxAnnotation, FailuresAreSpanishAndLeaveTheFileAsItWas)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string pdf = make_raw_pdf(dir.file("f.pdf"), {RawPage{"BT /F1 20 Tf 72 700 Td (Hola) Tj ET"}});
    std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    std::string bomb = corpus_copy(dir, "bad-jbig2-bomb.pdf");
    const json box = {{"page", 1}, {"mode", "redact"}, {"color", "#000000"}, {"x0", 0.1},
                      {"y0", 0.1}, {"x1", 0.5},        {"y1", 0.5}};
    // Takes base by value, so changes made for one case do not reach the shared box. update
    // replaces existing keys and adds new ones.
    auto with = [](json base, const json& changes) {
        base.update(changes);
        return base;
    };
    struct Case {
        std::string action;
        json payload;
        std::string message_part;
    };
    // Setting x1 to 0.1 makes it equal to x0, which leaves a box of zero width. The image cases
    // pass a PDF as the picture, and a data URL whose four base64 characters hold three bytes,
    // fewer than a PNG signature needs.
    const std::vector<Case> cases = {
        {"add_box_annotation", with(box, {{"path", pdf}, {"page", 3}}), "La página 3 no existe"},
        {"add_box_annotation", with(box, {{"path", pdf}, {"mode", "blur"}}), "Modo de marcado desconocido"},
        {"add_box_annotation", with(box, {{"path", pdf}, {"color", "rojo"}}), "color"},
        {"add_box_annotation", with(box, {{"path", pdf}, {"x1", 0.1}}), "vacía"},
        {"add_box_annotation", with(box, {{"path", locked}, {"password", "mal"}}), "Contraseña incorrecta"},
        {"add_box_annotation", with(box, {{"path", bomb}}), "dañado"},
        {"add_text", text_payload(pdf, 1, 0.1, 0.1, "   "), "No hay texto"},
        {"add_text", with(text_payload(pdf, 1, 0.1, 0.1, "x"), {{"font_size", "grande"}}), "font_size"},
        {"add_text", text_payload(locked, 1, 0.1, 0.1, "x"), "protegido con contraseña"},
        {"insert_image_file",
         {{"path", pdf}, {"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.3}, {"height", 0.22}, {"image_path", pdf}},
         "imagen"},
        {"add_image_stamp",
         {{"path", pdf},
          {"page", 1},
          {"x", 0.1},
          {"y", 0.1},
          {"width", 0.22},
          {"height", 0.085},
          {"image_base64", "data:image/png;base64,AAAA"},
          {"caption", ""}},
         "imagen"},
    };
    for (const Case& c : cases) {
        // The file to compare is taken from the request itself, so the locked and damaged files
        // are checked as well as the plain one.
        const std::string path = c.payload["path"];
        const std::string before = read_file(path);
        json result = run_engine(c.action, c.payload);
        EXPECT_EQ(result["success"], false) << c.action << " " << c.payload;
        // A missing message is read as empty text, which fails the search here and prints the
        // whole answer.
        EXPECT_NE(result.value("message", "").find(c.message_part), std::string::npos) << result;
        EXPECT_EQ(read_file(path), before) << c.action << " " << c.payload;
    }
}

TEST(ImagePlacement, ImagesKeepProportionsTransparencyAndStayOnThePage)
{
    TempDir dir;
    const std::string png = dir.file("sig.png"), jpg = dir.file("photo.jpg"), webp = dir.file("pic.webp"),
                      bmp = dir.file("pic.bmp");
    // xc:none is a transparent canvas, so the area around the ellipse carries alpha that must
    // survive the insertion.
    ASSERT_EQ(run_command("convert -size 200x80 xc:none -fill blue -draw 'ellipse 100,40 90,30 0,360' '" + png + "'"),
              0);
    for (const std::string& file : {jpg, webp, bmp}) {
        ASSERT_EQ(run_command("convert -size 200x80 xc:red '" + file + "'"), 0) << file;
    }
    // -w0 turns off line wrapping, so the result can be joined into a data URL as it is.
    auto base64_of = [](const std::string& path) {
        std::string out;
        run_command("base64 -w0 '" + path + "'", &out);
        return out;
    };
    struct Case {
        std::string action, file, media;
        double x;
    };
    // The stamps at x 0.9 reach past the right edge and are moved back inside.
    const std::vector<Case> cases = {
        {"insert_image_file", png, "", 0.1},         {"insert_image_file", jpg, "", 0.1},
        {"insert_image_file", webp, "", 0.8},        {"insert_image_file", bmp, "", 0.1},
        {"add_image_stamp", png, "image/png", 0.9},  {"add_image_stamp", jpg, "image/jpeg", 0.1},
        {"add_image_stamp", webp, "image/webp", 0.9}};
    int n = 0;
    for (const Case& c : cases) {
        std::string pdf = make_raw_pdf(dir.file("img" + std::to_string(n++) + ".pdf"), {RawPage{""}});
        json payload = {{"path", pdf}, {"page", 1}, {"x", c.x}, {"y", 0.2}};
        // The two actions receive the picture differently: one as a path on disk, the other as a
        // data URL with a caption.
        if (c.action == "insert_image_file") {
            payload.update({{"width", 0.3}, {"height", 0.22}, {"image_path", c.file}});
        } else {
            payload.update({{"width", 0.22},
                            {"height", 0.085},
                            {"caption", "Juan Pérez · 14/12/2025"},
                            {"image_base64", "data:" + c.media + ";base64," + base64_of(c.file)}});
        }
        json result = run_engine(c.action, payload);
        ASSERT_EQ(result["success"], true) << c.action << " " << c.file << " " << result;
        json images = elements_of(pdf, 1)["images"];
        // A transparency mask must not be reported as a second image.
        ASSERT_EQ(images.size(), 1u) << c.file;
        const json& box = images[0];
        // Fractions are turned into points before the ratio is taken, because the page is not
        // square: a correct 2.5 would come out as 2.5 × 792 / 612, about 3.24, from the fractions
        // alone.
        const double w = (box["x1"].get<double>() - box["x0"].get<double>()) * 612;
        const double h = (box["y1"].get<double>() - box["y0"].get<double>()) * 792;
        EXPECT_NEAR(w / h, 2.5, 0.02) << c.action << " " << c.file;
        EXPECT_LE(box["x1"].get<double>(), 1.0 + 1e-6) << c.action << " " << c.file;
        // An image that would overflow may start further left, but no further than needed for its
        // box to fit. At x 0.8 with width 0.3 the limit is 0.7; at x 0.9 with width 0.22 it is
        // 0.78. The small margin absorbs rounding.
        EXPECT_GE(box["x0"].get<double>(), std::min(c.x, 1 - payload["width"].get<double>()) - 1e-6);
        if (c.action == "add_image_stamp") {
            EXPECT_NE(pdftotext_page(pdf, 1).find("Juan Pérez · 14/12/2025"), std::string::npos) << c.file;
        }
        // PDF keeps alpha in a separate soft mask image, which pdfimages lists as smask. The other
        // pictures are opaque, so the check is for the PNG.
        if (c.file == png) {
            std::string list;
            run_command("pdfimages -list '" + pdf + "'", &list);
            EXPECT_NE(list.find("smask"), std::string::npos) << "transparency kept\n" << list;
        }
    }
}

TEST(CorpusRobustness, TextHighlightAndRedactionOnEveryFile)
{
    REQUIRE_CORPUS();
    // Page 1 is used throughout because a higher number may not exist in every file. Highlight and
    // redaction share the same box, so the same area is tried both with an added annotation and
    // with content removed.
    const std::vector<std::pair<std::string, json>> requests = {
        {"add_text", text_payload("", 1, 0.1, 0.1, kSpanish)},
        {"add_box_annotation",
         {{"page", 1},
          {"mode", "highlight"},
          {"color", "#ffff00"},
          {"x0", 0.1},
          {"y0", 0.1},
          {"x1", 0.6},
          {"y1", 0.3}}},
        {"add_box_annotation",
         {{"page", 1}, {"mode", "redact"}, {"color", "#000000"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.6}, {"y1", 0.3}}},
    };
    expect_robust_over_corpus(requests);
}

// Redacting part of a scanned page wipes the pixels under the box and keeps the photo a JPEG of
// about its own size, as poppler reads it back.
TEST(Redaction, AScannedPhotoStaysAJpegOfItsSizeWithThePixelsUnderTheBoxWiped)
{
    TempDir dir;
    const std::string jpg = dir.file("scan.jpg"), pdf = dir.file("scan.pdf");
    // A plasma picture has detail everywhere, so pixels left under the box would be visible and
    // storing the scan without loss would swell the file.
    ASSERT_EQ(run_command("convert -size 800x1000 plasma:fractal -quality 75 '" + jpg + "'"), 0);
    ASSERT_EQ(run_engine("images_to_pdf", {{"paths", {jpg}}, {"output_path", pdf}})["success"], true);
    const auto before = read_file(pdf).size();
    json result = run_engine("add_box_annotation", {{"path", pdf},
                                                    {"page", 1},
                                                    {"mode", "redact"},
                                                    {"color", "#000000"},
                                                    {"x0", 0.1},
                                                    {"y0", 0.1},
                                                    {"x1", 0.6},
                                                    {"y1", 0.3}});
    ASSERT_EQ(result["success"], true) << result;
    // Allows growth to less than one and a half times: 400,000 bytes must stay below 600,000.
    // Multiplying first matters, as 3 / 2 alone is 1 in integers.
    EXPECT_LT(read_file(pdf).size(), before * 3 / 2) << "was " << before;
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' > /dev/null"), 0);
    std::string list;
    run_command("pdfimages -list '" + pdf + "'", &list);
    EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
    // The page is 600×750 pt (800×1000 px at 96 dpi): inside the box every pixel is blank.
    std::string pgm;
    // At 72 dpi one pixel is one point. The box covers 60 to 360 across and 75 to 225 down; the
    // region read is 70 to 350 and 85 to 215, leaving 10 pixels on each side so that a blended
    // edge does not count.
    run_command("pdftoppm -r 72 -gray -x 70 -y 85 -W 280 -H 130 '" + pdf + "'", &pgm);
    std::istringstream in(pgm);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    // One whitespace byte separates the header from the pixels. From here on bytes are read with
    // get, since >> would skip pixel values that happen to be whitespace codes.
    in.get();
    ASSERT_EQ(width * height, 280 * 130);
    int marked = 0;
    // A gray value of 235 or more counts as blank, which leaves room for JPEG noise. Past the end
    // of the data get returns -1, which counts as marked, so a truncated picture fails too.
    for (int i = 0; i < width * height; ++i) marked += in.get() < 235;
    EXPECT_EQ(marked, 0);
}
