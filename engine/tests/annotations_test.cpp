// annotations, add_annotation, update_annotation and delete_annotation, judged by readers other
// than MuPDF: qpdf for what the file says, poppler's pdftoppm for what it draws and pdftotext
// for where the words are, pdfsig for the signatures a change must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "tests/qpdf_annotations.h"
#include "tests/signature_fixtures.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

// Exercises the engine's annotation actions end to end on temporary PDFs. A test builds or copies
// a file, sends an action with `run_engine`, then reads the same path again: `listed` for the
// engine's own view, `qpdf_annotations` for the dictionaries, `render_gray` for the pixels. The
// actions change the file in place, so ids, bytes and drawings to compare against must be taken
// before the call. Requests and listings use fractions of the shown page with y downwards, the
// drawings use 72 dpi pixels, where one pixel is one point, and the file uses points with y
// upwards. Much of the arithmetic converts between these three.
struct ManifestFile {
    std::string name;
    // Handed to the engine and to qpdf alike, so that both open the same file.
    std::string password;
    // Searched for the substring "damaged", so the cell may hold other words around it.
    std::string kind;
};

// Reads the tab-separated list of corpus files, taking columns 0, 5 and 6. A list that cannot be
// opened gives an empty vector and no error, which is why the corpus listing test also demands a
// minimum number of files with annotations.
std::vector<ManifestFile> manifest()
{
    std::vector<ManifestFile> files;
    std::ifstream in(corpus_path("MANIFEST.tsv"));
    std::string line;
    // The first line holds no file and is read only to step over it.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // Short rows are skipped, which also keeps the indexing in range. `std::getline` yields no
        // cell after a trailing tab, so a row whose seventh cell is empty counts six cells and is
        // skipped too.
        if (cells.size() >= 7) files.push_back({cells[0], cells[5], cells[6]});
    }
    return files;
}

// Merges `changes` over `base`, and a key in both takes the value from `changes`: {"page": 1} with
// {"page": 3} gives page 3. `base` is taken by value, so a shared payload can be the start of many
// cases without being altered. Nested values are replaced whole, not merged.
json with(json base, const json& changes)
{
    base.update(changes);
    return base;
}

// Asks the engine for the annotations of `pdf`. The check is an EXPECT because gtest's ASSERT
// macros need a function that returns void. After a failure the caller gets an empty array when
// the answer has no list, so callers that index the result check its size or use `at`, or look
// entries up by id.
json listed(const std::string& pdf, const std::string& password = "")
{
    json payload = {{"path", pdf}};
    // The key is left out, not sent empty, when there is no password.
    if (!password.empty()) payload["password"] = password;
    const json result = run_engine("annotations", payload);
    EXPECT_EQ(result["success"], true) << result;
    return result.value("annotations", json::array());
}

// Keeps the order of the listing, so comparing two of these vectors also catches annotations that
// changed places.
std::vector<std::string> ids_of(const json& annotations)
{
    std::vector<std::string> ids;
    for (const json& a : annotations) ids.push_back(a["id"]);
    return ids;
}

// Returns a pointer into `annotations`, or null when the id is not there. The array must outlive
// the pointer: passing a temporary is fine for a check within the same expression, but the result
// must not be stored.
const json* listed_with_id(const json& annotations, const std::string& id)
{
    for (const json& a : annotations) {
        if (a["id"] == id) return &a;
    }
    return nullptr;
}

std::string copy_to(const TempDir& dir, const std::string& from, const std::string& name)
{
    const std::string to = dir.file(name);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// A rectangle in points of the page as drawn (top-left origin).
struct Area {
    // Left, top, right and bottom. The comparisons need x0 <= x1 and y0 <= y1, otherwise no pixel
    // counts as inside. The case tables also keep page fractions in this type and scale them to
    // points before use.
    double x0, y0, x1, y1;
};

// Pixels that differ between two drawings of a page, inside `area` and outside it grown by
// `margin` points.
struct Changed {
    // Pixels that fall in the margin band around the area count in neither number.
    int inside = 0;
    int outside = 0;
};

// Compares two drawings pixel by pixel. Drawings of different size are reported as a failure and
// give zero for both counts, so a caller that expects some change inside fails as well.
Changed changed_pixels(const GrayPage& before, const GrayPage& after, Area area, double margin)
{
    Changed changed;
    if (before.width != after.width || before.height != after.height) {
        ADD_FAILURE() << "the drawings differ in size";
        return changed;
    }
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            // Shades up to 24 levels apart count as equal, so slight differences in smoothing are
            // not taken for a change.
            if (std::abs(before.at(x, y) - after.at(x, y)) <= 24) continue;
            // The centre of the pixel decides where it belongs: pixel 10 is tested at 10.5, so an
            // area that starts at 10.6 leaves it out.
            const double cx = x + 0.5, cy = y + 0.5;
            // The two tests are not opposites. With x1 = 100 and a margin of 5, a centre at 99.5
            // is inside, one at 103.5 is ignored and one at 105.5 is outside. With a margin of 0
            // each pixel falls on one side or the other.
            if (cx >= area.x0 && cx <= area.x1 && cy >= area.y0 && cy <= area.y1) ++changed.inside;
            if (cx < area.x0 - margin || cx > area.x1 + margin || cy < area.y0 - margin || cy > area.y1 + margin)
                ++changed.outside;
        }
    }
    return changed;
}

// The engine's box of a listed annotation, in points of `page` as drawn.
Area area_of(const json& annotation, const GrayPage& page)
{
    // Scales by the size of the drawing, so 0.1 on a 612 pixel wide page becomes 61.2. This fits
    // only where the drawing shows exactly the page the fractions refer to. On a cropped page
    // pdftoppm draws the whole media box and the offset of the shown part must be added, as the
    // note test does by hand.
    return {annotation["x0"].get<double>() * page.width, annotation["y0"].get<double>() * page.height,
            annotation["x1"].get<double>() * page.width, annotation["y1"].get<double>() * page.height};
}

// Pixels of an RGB drawing (pdftoppm, 72 dpi) inside `area` close to `rgb`.
int pixels_of_color(const std::string& pdf, Area area, const int rgb[3])
{
    // With no output name pdftoppm writes to standard output, and with no -gray the format is a
    // binary RGB PPM. Only page 1 is looked at.
    const ProcessResult drawn = run_process({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", pdf});
    std::istringstream in(drawn.out);
    std::string magic;
    // The zeros matter when nothing was drawn: the header does not parse, the buffer stays empty,
    // both loops have no rounds and the count is 0, which fails the caller's minimum.
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    // One whitespace byte separates the header from the pixels, and reading `max` stops in front
    // of it. Left in place, it would shift the colour channels by one byte.
    in.get();
    // Three bytes for a pixel, rows from the top without padding. The cast makes the
    // multiplication run in `size_t`.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    int count = 0;
    // The area is cut to the page and to whole pixels, with the right and bottom ends excluded:
    // 61.2 to 153 covers columns 61 to 152. The clamping keeps the index below inside the buffer
    // even if an area reaches over the edge.
    for (int y = std::max(0, static_cast<int>(area.y0)); y < std::min(height, static_cast<int>(area.y1)); ++y) {
        for (int x = std::max(0, static_cast<int>(area.x0)); x < std::min(width, static_cast<int>(area.x1)); ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // The three channels must all be within 40 of the target. For pure red, (220, 30, 30)
            // counts, while a half-covered edge pixel such as (255, 128, 128) does not, so thin
            // strokes score lower than their area.
            if (std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 && std::abs(p[2] - rgb[2]) < 40) ++count;
        }
    }
    return count;
}

// A blank page of every geometry the coordinate conversion must get right: its size as shown,
// and where pdftoppm (which draws the whole media box) puts the shown part.
struct Geometry {
    std::string label;
    RawPage page;
    // Size of the shown page after cropping and turning; fractions are multiplied by these to get
    // points.
    double width, height;
    // Offset of the shown part from the top-left of the drawing, added after scaling. It is zero
    // unless the page is cropped.
    double left = 0, top = 0;
    // Width the drawing must have at 72 dpi. For the cropped page it is the media box's 612,
    // although 400 points are shown.
    int drawn_width = 0;
};

std::vector<Geometry> geometries()
{
    RawPage plain{""};
    RawPage turned{""};
    // A quarter turn swaps the sides, so 612 by 792 is shown as 792 by 612.
    turned.rotate = 90;
    RawPage cropped{""};
    // In user space, with y upwards: 450 - 50 = 400 wide and 700 - 100 = 600 high. The shown part
    // starts 50 from the left and 792 - 700 = 92 from the top of the media box, which are the
    // numbers in the table below.
    const float crop[4] = {50, 100, 450, 700};
    std::copy(crop, crop + 4, cropped.crop);
    return {{"plain", plain, 612, 792, 0, 0, 612},
            {"turned", turned, 792, 612, 0, 0, 792},
            {"cropped", cropped, 400, 600, 50, 92, 612}};
}

}  // namespace

// Pairs the two readings by position, so the order of the listing is checked along with its
// content. Ids are checked by the rule that applies to the annotation: its own name when that is
// unique, else its object number when it has no name.
TEST(AnnotationList, ListsEveryAnnotationOfTheCorpusAsQpdfReadsIt)
{
    REQUIRE_CORPUS();
    int files_with_annotations = 0;
    for (const ManifestFile& file : manifest()) {
        if (file.kind.find("damaged") != std::string::npos) continue;
        SCOPED_TRACE(file.name);
        TempDir dir;
        const std::string pdf = corpus_copy(dir, file.name);
        const json annotations = listed(pdf, file.password);
        const std::vector<QpdfAnnotation> read = qpdf_annotations(pdf, file.password);

        // A pop-up window with a parent is part of that annotation; everything else is listed, in
        // page order and the page's order, with its text.
        std::vector<const QpdfAnnotation*> expected;
        for (const QpdfAnnotation& a : read) {
            // The pointers refer into `read`, which stays unchanged until the end of this round.
            if (!(a.subtype == "Popup" && a.has_parent)) expected.push_back(&a);
        }
        // Fatal because the loop below indexes the listing by the length of `expected`, so a
        // shorter listing would be read past its end.
        ASSERT_EQ(annotations.size(), expected.size()) << annotations.dump().substr(0, 400);
        std::set<std::string> ids;
        std::map<std::string, int> names;
        // Counted ahead of the comparison because a name shared by two annotations cannot serve as
        // an id. For such duplicates the loop checks just that the engine's ids differ.
        for (const QpdfAnnotation* a : expected) ++names[qpdf_text(a->value.value("/NM", json()))];
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const json& a = annotations[i];
            const QpdfAnnotation& q = *expected[i];
            EXPECT_EQ(a["page"], q.page) << i;
            EXPECT_EQ(a["contents"], q.contents) << i;
            // Links and form fields are listed but marked as not editable; the refusal test
            // further down checks that changing them fails.
            EXPECT_EQ(a["editable"], q.subtype != "Link" && q.subtype != "Widget") << q.subtype;
            // `insert` reports false for an id already in the set. The set spans the whole file,
            // so ids must differ across pages too.
            EXPECT_TRUE(ids.insert(a["id"].get<std::string>()).second) << "id listed twice: " << a["id"];
            // An annotation the document names uniquely is known by that name.
            const std::string name = qpdf_text(q.value.value("/NM", json()));
            if (!name.empty() && names[name] == 1) EXPECT_EQ(a["id"], name);
            // An annotation with an object of its own has a key like "12 0 R", and the part before
            // the first space gives "obj:12". One written directly inside the page's list has no
            // such key, and its id is not compared here.
            if (name.empty() && q.key.find(" R") != std::string::npos)
                EXPECT_EQ(a["id"], "obj:" + q.key.substr(0, q.key.find(' ')));
        }
        if (!read.empty()) ++files_with_annotations;
    }
    // Keeps the test from passing without having compared anything, for instance with an empty
    // manifest.
    EXPECT_GE(files_with_annotations, 20);
}

TEST(AnnotationList, DatesRepliesAndColoursReadAsTheFileWritesThem)
{
    TempDir dir;
    // A note answered by a reply, with its dates, colour, opacity and author written by hand.
    const std::string pdf = write_pdf_objects(
        dir.file("respuestas.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [4 0 R 5 0 R 6 0 R] >>",
         "<< /Type /Annot /Subtype /Text /Rect [60 700 80 720] /Contents (Pregunta) /T (Ana) /C [1 0 0] /CA 0.5 "
         "/M (D:20240131101500+05'00') /CreationDate (D:20240130000000Z) /Popup 6 0 R >>",
         "<< /Type /Annot /Subtype /Text /Rect [60 700 80 720] /Contents (Respuesta) /IRT 4 0 R /C [1 0 0 0] >>",
         "<< /Type /Annot /Subtype /Popup /Rect [90 600 290 700] /Parent 4 0 R >>"});
    const json annotations = listed(pdf);
    // The page has three annotations, but the pop-up has a /Parent and is not listed.
    ASSERT_EQ(annotations.size(), 2u) << annotations;
    const json& note = annotations[0];
    const json& reply = annotations[1];
    // The note has no /NM, so its id comes from its object number, 4.
    EXPECT_EQ(note["id"], "obj:4");
    EXPECT_EQ(note["kind"], "note");
    EXPECT_EQ(note["author"], "Ana");
    EXPECT_EQ(note["color"], "#ff0000");
    EXPECT_NEAR(note["opacity"].get<double>(), 0.5, 1e-6);
    // The file's time is five hours ahead of UTC, so 10:15 becomes 05:15. The creation date ends
    // in Z and passes unchanged.
    EXPECT_EQ(note["modified"], "2024-01-31T05:15:00Z");
    EXPECT_EQ(note["created"], "2024-01-30T00:00:00Z");
    EXPECT_EQ(note["has_appearance"], false);
    EXPECT_NEAR(note["x0"].get<double>(), 60.0 / 600, 1e-6);
    // The top edge of /Rect is y = 720 on a page 800 high, so y0 is (800 - 720) / 800 = 0.1. The
    // lower edge, 700, gives y1 = 0.125.
    EXPECT_NEAR(note["y0"].get<double>(), 80.0 / 800, 1e-6);
    EXPECT_NEAR(note["x1"].get<double>(), 80.0 / 600, 1e-6);
    EXPECT_NEAR(note["y1"].get<double>(), 100.0 / 800, 1e-6);
    // The /IRT reference comes back as the id under which the note itself is listed, so a client
    // can join the two.
    EXPECT_EQ(reply["reply_to"], "obj:4");
    EXPECT_EQ(reply["color"], "#00ffff");  // CMYK cyan
    // A date or a parent that the file lacks is an empty string in the listing, not a missing key.
    EXPECT_EQ(reply["modified"], "");
    EXPECT_EQ(note["reply_to"], "");
}

// Puts 11 kinds on 3 page geometries, a new file for each of the 33 pairs. With one annotation to
// a file, whatever differs between the two drawings comes from it, and a misplaced one cannot hide
// behind another.
TEST(AddAnnotation, EveryKindIsDrawnWhereItWasPutAndReadBackByQpdf)
{
    struct Case {
        // The engine's name for the kind and the PDF /Subtype it must become. They are not one to
        // one: "line" and "arrow" both become Line.
        std::string kind, subtype;
        // Keys merged over the common payload; they differ by kind (a box, quads, strokes or two
        // end points).
        json geometry;
        Area expected;  // page fractions where the drawing must be; for a note, the centre of its icon
        double margin;  // points around it the drawing may reach (line width, arrowhead; a note's icon)
    };
    // `expected` is the box around all of the geometry. The highlight's two quads, 0.1 to 0.5 by
    // 0.1 to 0.13 and 0.1 to 0.3 by 0.14 to 0.17, give 0.1 to 0.5 by 0.1 to 0.17. The arrow has
    // the line's geometry but a margin of 14 instead of 3, since its head is wider than the
    // stroke.
    const std::vector<Case> cases = {
        {"note", "Text", {{"x0", 0.3}, {"y0", 0.3}, {"x1", 0.34}, {"y1", 0.33}}, {0.32, 0.315, 0.32, 0.315}, 10},
        {"highlight",
         "Highlight",
         {{"quads", {{0.1, 0.1, 0.5, 0.13}, {0.1, 0.14, 0.3, 0.17}}}},
         {0.1, 0.1, 0.5, 0.17},
         4},
        {"underline", "Underline", {{"quads", {{0.1, 0.1, 0.5, 0.13}}}}, {0.1, 0.1, 0.5, 0.13}, 2},
        {"strikeout", "StrikeOut", {{"quads", {{0.1, 0.1, 0.5, 0.13}}}}, {0.1, 0.1, 0.5, 0.13}, 2},
        {"squiggly", "Squiggly", {{"quads", {{0.1, 0.1, 0.5, 0.13}}}}, {0.1, 0.1, 0.5, 0.13}, 2},
        {"ink",
         "Ink",
         {{"strokes", {{{0.2, 0.5}, {0.3, 0.6}, {0.4, 0.5}}, {{0.2, 0.7}, {0.4, 0.7}}}}, {"width", 3}},
         {0.2, 0.5, 0.4, 0.7},
         3},
        {"line", "Line", {{"start", {0.2, 0.2}}, {"end", {0.7, 0.4}}, {"width", 2}}, {0.2, 0.2, 0.7, 0.4}, 3},
        {"arrow", "Line", {{"start", {0.2, 0.2}}, {"end", {0.7, 0.4}}, {"width", 2}}, {0.2, 0.2, 0.7, 0.4}, 14},
        {"square",
         "Square",
         {{"x0", 0.5}, {"y0", 0.6}, {"x1", 0.8}, {"y1", 0.8}, {"fill", "#00ff00"}},
         {0.5, 0.6, 0.8, 0.8},
         0},
        {"circle",
         "Circle",
         {{"x0", 0.5}, {"y0", 0.6}, {"x1", 0.8}, {"y1", 0.8}, {"width", 4}},
         {0.5, 0.6, 0.8, 0.8},
         0},
        {"freetext",
         "FreeText",
         {{"x0", 0.1}, {"y0", 0.4}, {"x1", 0.6}, {"y1", 0.5}, {"font_size", 18}},
         {0.1, 0.4, 0.6, 0.5},
         0},
    };
    TempDir dir;
    int n = 0;
    for (const Geometry& g : geometries()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind + " on the " + g.label + " page");
            const std::string pdf = make_raw_pdf(dir.file("k" + std::to_string(n++) + ".pdf"), {g.page});
            const GrayPage before = render_gray(pdf, 1, 72);
            // Accents and guillemets make the later comparison cover the text encoding: the engine
            // writes the string and qpdf must decode the same one.
            const std::string text = "Nota de revisión: «" + c.kind + "» ñandú";
            const json result = run_engine("add_annotation", with({{"path", pdf},
                                                                   {"page", 1},
                                                                   {"kind", c.kind},
                                                                   {"author", "Lucía Gómez"},
                                                                   {"contents", text},
                                                                   {"color", "#0000ff"}},
                                                                  c.geometry));
            ASSERT_EQ(result["success"], true) << result;
            const std::string id = result["id"];

            const GrayPage after = render_gray(pdf, 1, 72);
            // The offsets below hold only if pdftoppm drew the whole media box, so a drawing of
            // another width stops the test here instead of giving misleading pixel counts.
            ASSERT_EQ(after.width, g.drawn_width);
            // Fractions of the shown page become pixels of the drawing. On the cropped page the
            // square's corner (0.5, 0.6) lands at 50 + 0.5 * 400 = 250 and 92 + 0.6 * 600 = 452.
            const Area expected = {g.left + c.expected.x0 * g.width, g.top + c.expected.y0 * g.height,
                                   g.left + c.expected.x1 * g.width, g.top + c.expected.y1 * g.height};
            const bool icon = c.kind == "note";
            // A note's expected area is a single point, which would contain practically no pixel,
            // so it is grown to a 16 point square around the icon's centre.
            const Area drawn =
                icon ? Area{expected.x0 - 8, expected.y0 - 8, expected.x1 + 8, expected.y1 + 8} : expected;
            // The extra point allows for strokes that cover part of a neighbouring pixel, and it
            // gives kinds with a margin of 0 their only tolerance.
            const Changed changed = changed_pixels(before, after, drawn, c.margin + 1);
            // A count inside shows that the annotation was drawn; zero outside shows that it was
            // drawn nowhere else.
            EXPECT_GT(changed.inside, 40);
            EXPECT_EQ(changed.outside, 0);

            const std::vector<QpdfAnnotation> read = qpdf_annotations(pdf);
            // Looks the annotation up by name, so the id in the answer must be the one written to
            // the file.
            const QpdfAnnotation* made = named_annotation(read, id);
            ASSERT_NE(made, nullptr) << "no annotation named " << id;
            EXPECT_EQ(made->subtype, c.subtype);
            EXPECT_EQ(made->contents, text);
            EXPECT_EQ(qpdf_text(made->value["/T"]), "Lucía Gómez");
            EXPECT_TRUE(made->value["/AP"].contains("/N")) << "no appearance";
            // `rfind` with position 0 can match only at the start, so this tests for the prefix
            // "D:20" of a PDF date in this century.
            EXPECT_EQ(qpdf_text(made->value["/M"]).rfind("D:20", 0), 0u) << made->value["/M"];
            EXPECT_EQ(qpdf_text(made->value["/CreationDate"]).rfind("D:20", 0), 0u);
            // A note opens a pop-up window of its own.
            const QpdfAnnotation* popup = find_annotation(read, made->popup);
            // One comparison covers both directions: a note must have a pop-up whose parent points
            // back to it, and another kind must not have one.
            EXPECT_EQ(popup != nullptr && popup->parent == made->key, c.kind == "note");

            // The engine lists it under the id it answered.
            const json annotations = listed(pdf);
            const json* entry = listed_with_id(annotations, id);
            ASSERT_NE(entry, nullptr);
            // An arrow must come back as "arrow" although its subtype in the file is Line.
            EXPECT_EQ((*entry)["kind"], c.kind);
            EXPECT_EQ((*entry)["color"], "#0000ff");
        }
    }
}

TEST(AddAnnotation, UnderlinesMadeFromPdftotextWordBoxesLieOnTheWords)
{
    // pdftotext -bbox gives word boxes in points from the top-left of the media box as drawn;
    // qpdf gives the quad points in user space. Each geometry says how the two meet.
    struct Case {
        std::string label;
        RawPage page;
        double shown_w, shown_h, left, top;  // the displayed page within pdftotext's frame
        // User space point of a point in pdftotext's frame.
        std::function<std::pair<double, double>(double, double)> user;
    };
    RawPage plain{"BT /F1 20 Tf 72 700 Td (Hola mundo desde ZAVRO) Tj ET"};
    RawPage cropped = plain;
    // Shows 400 by 650 points, starting 50 from the left and 792 - 750 = 42 from the top. Words
    // keep their media box coordinates, so this case shares the plain page's conversion to user
    // space and differs only in the fractions.
    const float crop[4] = {50, 100, 450, 750};
    std::copy(crop, crop + 4, cropped.crop);
    RawPage turned = plain;
    turned.rotate = 90;
    // User space has y upwards, so upright pages flip it: y = 92 becomes 700. On the page turned
    // by 90 degrees, user x runs down the drawing and user y runs to the right, so the two swap:
    // (700, 72) in pdftotext's frame is (72, 700) in user space.
    const std::vector<Case> cases = {
        {"plain", plain, 612, 792, 0, 0, [](double x, double y) { return std::make_pair(x, 792 - y); }},
        {"cropped", cropped, 400, 650, 50, 42, [](double x, double y) { return std::make_pair(x, 792 - y); }},
        {"turned", turned, 792, 612, 0, 0, [](double x, double y) { return std::make_pair(y, x); }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pdf = make_raw_pdf(dir.file(c.label + ".pdf"), {c.page});
        std::string html;
        run_command("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -", &html);
        std::vector<std::array<double, 4>> words;
        // Searching on from `at + 1` steps past the tag just found, which would otherwise match
        // again without end.
        for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
            // Zeroed first, so a tag that does not parse leaves zeros and not indeterminate
            // values.
            std::array<double, 4> box{};
            std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box[0],
                        &box[1], &box[2], &box[3]);
            words.push_back(box);
        }
        // The page's text has four words. A different count would mean the boxes were not read as
        // intended, and an empty list would leave nothing to compare.
        ASSERT_EQ(words.size(), 4u) << html;
        json quads = json::array();
        for (const auto& w : words) {
            // Moves a box from pdftotext's frame to fractions of the shown page. On the cropped
            // page a word starting at x = 72 gets (72 - 50) / 400 = 0.055.
            quads.push_back({(w[0] - c.left) / c.shown_w, (w[1] - c.top) / c.shown_h, (w[2] - c.left) / c.shown_w,
                             (w[3] - c.top) / c.shown_h});
        }
        const json result = run_engine("add_annotation", {{"path", pdf},
                                                          {"page", 1},
                                                          {"kind", "underline"},
                                                          {"author", "Revisor"},
                                                          {"color", "#00aa00"},
                                                          {"quads", quads}});
        ASSERT_EQ(result["success"], true) << result;
        const std::vector<QpdfAnnotation> read = qpdf_annotations(pdf);
        const QpdfAnnotation* made = named_annotation(read, result["id"]);
        ASSERT_NE(made, nullptr);
        const std::vector<double> points = numbers_of(made->value["/QuadPoints"]);
        // A quad is four x, y pairs, so eight numbers for a word. The check also keeps the
        // indexing below in range.
        ASSERT_EQ(points.size(), 8 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Reduces the four corners to their bounding box, so the order in which the quad lists
            // them does not matter. The starting values lie far beyond any point on the page.
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (int k = 0; k < 4; ++k) {
                x0 = std::min(x0, points[8 * i + 2 * k]), x1 = std::max(x1, points[8 * i + 2 * k]);
                y0 = std::min(y0, points[8 * i + 2 * k + 1]), y1 = std::max(y1, points[8 * i + 2 * k + 1]);
            }
            // `a` and `b` are opposite corners of the word, but flipping y makes the upper one the
            // larger, so their minimum and maximum are taken again before comparing.
            const auto a = c.user(words[i][0], words[i][1]), b = c.user(words[i][2], words[i][3]);
            EXPECT_NEAR(x0, std::min(a.first, b.first), 1) << "word " << i;
            EXPECT_NEAR(x1, std::max(a.first, b.first), 1) << "word " << i;
            EXPECT_NEAR(y0, std::min(a.second, b.second), 1) << "word " << i;
            EXPECT_NEAR(y1, std::max(a.second, b.second), 1) << "word " << i;
        }
    }
}

TEST(UpdateAnnotation, MovesRecoloursAndRetextsWhatQpdfAndPdftoppmSee)
{
    // Annotations of every family apart on one page, one of them written by another program
    // (no name, no appearance), changed one at a time.
    TempDir dir;
    // The black square is object 4 and has no /NM, /M or /AP. It therefore starts out as "obj:4"
    // with an empty modification date, and the update has to supply all three.
    const std::string pdf = write_pdf_objects(
        dir.file("cambios.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Square /Rect [400 650 550 750] /C [0 0 0] /Border [0 0 3] /Contents (Ajeno) >>"});
    // Adds an annotation with common defaults, which the given payload may override, as the free
    // text does with its contents. On failure it records the error and returns an empty id, which
    // the lookups below then fail to find.
    auto add = [&](const json& payload) {
        const json result = run_engine(
            "add_annotation",
            with({{"path", pdf}, {"page", 1}, {"author", "Ana"}, {"color", "#000000"}, {"contents", "antes"}},
                 payload));
        EXPECT_EQ(result["success"], true) << result;
        return result.value("id", "");
    };
    const std::string square = add({{"kind", "square"}, {"x0", 0.05}, {"y0", 0.05}, {"x1", 0.25}, {"y1", 0.15}});
    const std::string ink =
        add({{"kind", "ink"}, {"strokes", {{{0.05, 0.3}, {0.15, 0.4}, {0.25, 0.3}}}}, {"width", 3}});
    const std::string highlight = add({{"kind", "highlight"}, {"quads", {{0.05, 0.5, 0.3, 0.53}}}});
    const std::string line = add({{"kind", "arrow"}, {"start", {0.05, 0.65}}, {"end", {0.3, 0.75}}});
    const std::string text =
        add({{"kind", "freetext"}, {"x0", 0.05}, {"y0", 0.85}, {"x1", 0.4}, {"y1", 0.9}, {"contents", "Texto libre"}});
    const std::string foreign = "obj:4";

    struct Case {
        std::string id;
        json change;
        // Still needed when the annotation stays put, because the new colour is looked for inside
        // it.
        Area box;  // the new box in fractions, when it moves
        bool moves;
    };
    // The cases run in order on one file, each starting from the result of the one before. The
    // target boxes avoid the places still taken by other annotations. This has to stay so: the old
    // place must end up blank, and red left in a target box by an earlier case would count for a
    // later one.
    const std::vector<Case> cases = {
        {square,
         {{"x0", 0.5}, {"y0", 0.2}, {"x1", 0.8}, {"y1", 0.3}, {"color", "#ff0000"}},
         {0.5, 0.2, 0.8, 0.3},
         true},
        {ink,
         {{"x0", 0.55}, {"y0", 0.35}, {"x1", 0.95}, {"y1", 0.45}, {"color", "#ff0000"}},
         {0.55, 0.35, 0.95, 0.45},
         true},
        {highlight,
         {{"x0", 0.5}, {"y0", 0.5}, {"x1", 0.9}, {"y1", 0.55}, {"color", "#ff0000"}},
         {0.5, 0.5, 0.9, 0.55},
         true},
        {line,
         {{"x0", 0.55}, {"y0", 0.6}, {"x1", 0.95}, {"y1", 0.75}, {"color", "#ff0000"}},
         {0.55, 0.6, 0.95, 0.75},
         true},
        {text, {{"contents", "Texto nuevo y más largo"}, {"color", "#ff0000"}}, {0.05, 0.85, 0.4, 0.9}, false},
        {foreign,
         {{"x0", 0.1}, {"y0", 0.15}, {"x1", 0.3}, {"y1", 0.25}, {"color", "#ff0000"}, {"contents", "Movido"}},
         {0.1, 0.15, 0.3, 0.25},
         true},
    };
    const int red[3] = {255, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.change.dump());
        const json before = listed(pdf);
        const json* old = listed_with_id(before, c.id);
        ASSERT_NE(old, nullptr);
        const GrayPage drawn_before = render_gray(pdf, 1, 72);
        const Area old_area = area_of(*old, drawn_before);
        // Tests both directions: the foreign square has no modification date yet, and the ones the
        // engine added must have one.
        EXPECT_EQ((*old)["modified"] == "", c.id == foreign);

        const json result = run_engine("update_annotation", with({{"path", pdf}, {"id", c.id}}, c.change));
        ASSERT_EQ(result["success"], true) << result;
        const std::string id = result["id"];
        // The foreign square's id changes from "obj:4" to a new name, so a caller must go on with
        // the id in the answer and not with the one it sent.
        EXPECT_EQ(id == c.id, c.id != foreign) << "an annotation without a name of its own gets one";

        // Every other annotation keeps its id.
        const json after = listed(pdf);
        std::vector<std::string> others_before = ids_of(before), others_after = ids_of(after);
        // The changed annotation is taken out of each list under the id it has there, since the
        // two may differ. What remains must match in order as well.
        others_before.erase(std::find(others_before.begin(), others_before.end(), c.id));
        others_after.erase(std::find(others_after.begin(), others_after.end(), id));
        EXPECT_EQ(others_after, others_before);

        const std::vector<QpdfAnnotation> read = qpdf_annotations(pdf);
        const QpdfAnnotation* changed = named_annotation(read, id);
        ASSERT_NE(changed, nullptr);
        const GrayPage drawn_after = render_gray(pdf, 1, 72);
        // Plain scaling is enough because this page is 612 by 792, neither turned nor cropped.
        const Area new_area = {c.box.x0 * 612, c.box.y0 * 792, c.box.x1 * 612, c.box.y1 * 792};
        if (c.moves) {
            // /Rect is the new box (a line width or an arrowhead beyond it at most) …
            const std::vector<double> rect = numbers_of(changed->value["/Rect"]);
            ASSERT_EQ(rect.size(), 4u);
            // /Rect may give its corners in either order, hence the minimum and maximum.
            EXPECT_NEAR(std::min(rect[0], rect[2]), new_area.x0, 6);
            EXPECT_NEAR(std::max(rect[0], rect[2]), new_area.x1, 6);
            // The top edge is the larger y in the file. The square's new y0 of 0.2 is 158.4 points
            // from the top, so its upper edge should lie near 792 - 158.4 = 633.6.
            EXPECT_NEAR(792 - std::max(rect[1], rect[3]), new_area.y0, 6);
            EXPECT_NEAR(792 - std::min(rect[1], rect[3]), new_area.y1, 6);
            // … and the drawing went with it: nothing left where it was, something where it is.
            const Changed gone = changed_pixels(drawn_before, drawn_after, old_area, 0);
            EXPECT_GT(gone.inside, 20);
            EXPECT_GT(changed_pixels(drawn_before, drawn_after, new_area, 0).inside, 20);
            // Draws just the old place, two points in from each edge, so strokes that touch the
            // border do not matter. A pixel difference shows that something changed there; this
            // shows that the place is now empty.
            const ProcessResult old_place =
                run_process({"pdftoppm", "-r", "72", "-gray", "-x", std::to_string(static_cast<int>(old_area.x0) + 2),
                             "-y", std::to_string(static_cast<int>(old_area.y0) + 2), "-W",
                             std::to_string(static_cast<int>(old_area.x1 - old_area.x0) - 4), "-H",
                             std::to_string(static_cast<int>(old_area.y1 - old_area.y0) - 4), pdf});
            // The header of the grey image ends with the maximum value 255 and a newline, so the
            // pixels start four bytes after the place where that is found. No byte other than 0xff
            // from there on means the place is white.
            EXPECT_EQ(old_place.out.find_first_not_of('\xff', old_place.out.find("255\n") + 4), std::string::npos)
                << "something is still drawn where the annotation was";
        }
        EXPECT_GT(pixels_of_color(pdf, new_area, red), 10) << "not drawn in the new colour";
        // Free text takes its colour from the default appearance string, where "1 0 0 rg" sets
        // red, while the other kinds here keep it in /C.
        if (c.id == text) {
            EXPECT_NE(qpdf_text(changed->value["/DA"]).find("1 0 0 rg"), std::string::npos) << changed->value["/DA"];
        } else {
            EXPECT_EQ(numbers_of(changed->value["/C"]), (std::vector<double>{1, 0, 0}));
        }
        if (c.change.contains("contents")) EXPECT_EQ(changed->contents, c.change["contents"]);
        EXPECT_NE(qpdf_text(changed->value["/M"]), "");
        // Matters most for the foreign square, which had no appearance before the update.
        EXPECT_TRUE(changed->value["/AP"].contains("/N"));
        const json* now = listed_with_id(after, id);
        ASSERT_NE(now, nullptr);
        EXPECT_NE((*now)["modified"], "");
    }
}

TEST(UpdateAnnotation, ANoteMovesWhereItIsAskedOnEveryPageGeometry)
{
    // A note's icon shows upright from a corner of its /Rect whatever the page's rotation, so its
    // box is not simply /Rect turned with the page.
    TempDir dir;
    int n = 0;
    for (const Geometry& g : geometries()) {
        SCOPED_TRACE(g.label);
        const std::string pdf = make_raw_pdf(dir.file("nota" + std::to_string(n++) + ".pdf"), {g.page});
        // The box has no size. A note needs only a corner, because its icon brings its own size,
        // as the checks on `w` and `h` show.
        const json added = run_engine("add_annotation", {{"path", pdf},
                                                         {"page", 1},
                                                         {"kind", "note"},
                                                         {"author", "Ana"},
                                                         {"color", "#0000ff"},
                                                         {"contents", "Mover"},
                                                         {"x0", 0.2},
                                                         {"y0", 0.2},
                                                         {"x1", 0.2},
                                                         {"y1", 0.2}});
        ASSERT_EQ(added["success"], true) << added;
        const json before = listed(pdf).at(0);
        const double w = before["x1"].get<double>() - before["x0"].get<double>();
        const double h = before["y1"].get<double>() - before["y0"].get<double>();
        // The icon measures 18 points on all three geometries, so its fraction varies: 18 / 612 is
        // about 0.029 on the plain page and 18 / 792 about 0.023 on the turned one.
        EXPECT_NEAR(w * g.width, 18, 0.5);
        EXPECT_NEAR(h * g.height, 18, 0.5);
        const GrayPage drawn_before = render_gray(pdf, 1, 72);
        // The new box keeps the listed width and height, so the request is a pure move and the
        // answer can be compared by its top-left corner.
        const json moved = run_engine(
            "update_annotation",
            {{"path", pdf}, {"id", added["id"]}, {"x0", 0.6}, {"y0", 0.7}, {"x1", 0.6 + w}, {"y1", 0.7 + h}});
        ASSERT_EQ(moved["success"], true) << moved;
        const json after = listed(pdf).at(0);
        EXPECT_NEAR(after["x0"].get<double>(), 0.6, 1e-3);
        EXPECT_NEAR(after["y0"].get<double>(), 0.7, 1e-3);
        // The new place in pixels. On the cropped page it starts at 50 + 0.6 * 400 = 290 and 92 +
        // 0.7 * 600 = 512.
        const Area icon = {g.left + 0.6 * g.width, g.top + 0.7 * g.height, g.left + 0.6 * g.width + 18,
                           g.top + 0.7 * g.height + 18};
        const GrayPage drawn_after = render_gray(pdf, 1, 72);
        EXPECT_GT(changed_pixels(drawn_before, drawn_after, icon, 2).inside, 100);
        // The icon left its old place and shows nowhere but in its new one.
        const Area old_icon = {
            g.left + before["x0"].get<double>() * g.width, g.top + before["y0"].get<double>() * g.height,
            g.left + before["x1"].get<double>() * g.width, g.top + before["y1"].get<double>() * g.height};
        EXPECT_GT(changed_pixels(drawn_before, drawn_after, old_icon, 2).inside, 100);
        // An empty page is the reference here because, against `drawn_before`, the vacated old
        // place would itself count as a change outside the new one.
        const GrayPage blank = render_gray(make_raw_pdf(dir.file("blanca.pdf"), {g.page}), 1, 72);
        EXPECT_EQ(changed_pixels(blank, drawn_after, icon, 2).outside, 0) << "drawn beyond its new place";
    }
}

TEST(DeleteAnnotation, RemovesOneAnnotationWithItsPopupAndRepliesAndKeepsEveryOtherAsItWas)
{
    TempDir dir;
    const std::string pdf = make_raw_pdf(dir.file("hilo.pdf"), {RawPage{"BT /F1 12 Tf 72 700 Td (texto) Tj ET"}});
    auto add = [&](const json& payload) {
        const json result = run_engine(
            "add_annotation",
            with({{"path", pdf}, {"page", 1}, {"author", "Ana"}, {"color", "#ffcc00"}, {"contents", "nota"}}, payload));
        EXPECT_EQ(result["success"], true) << result;
        return result.value("id", "");
    };
    const json box = {{"kind", "note"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.12}, {"y1", 0.12}};
    const std::string question = add(box);
    // A reply is sent without a box, unlike the note it answers. The third note answers this one,
    // which makes a thread of three.
    const std::string answer = add({{"kind", "note"}, {"reply_to", question}, {"contents", "respuesta"}});
    const std::string answer_to_answer = add({{"kind", "note"}, {"reply_to", answer}, {"contents", "otra"}});
    const std::string other = add(with(box, {{"x0", 0.6}, {"x1", 0.62}}));
    add({{"kind", "highlight"}, {"quads", {{0.1, 0.5, 0.4, 0.52}}}});

    const json annotations = listed(pdf);
    // Four notes and a highlight. The notes' pop-ups are in the file but not in the listing.
    ASSERT_EQ(annotations.size(), 5u);
    EXPECT_EQ(listed_with_id(annotations, answer_to_answer)->value("reply_to", ""), answer);

    // A reply alone goes alone; the question takes the rest of the thread with it.
    for (const std::string& doomed : {answer_to_answer, question}) {
        SCOPED_TRACE(doomed);
        const std::vector<QpdfAnnotation> before = qpdf_annotations(pdf);
        const json result = run_engine("delete_annotation", {{"path", pdf}, {"id", doomed}});
        ASSERT_EQ(result["success"], true) << result;
        const std::vector<QpdfAnnotation> after = qpdf_annotations(pdf);
        EXPECT_EQ(removed_with_its_popups_and_replies(before, after), "");
        // qpdf sees nine annotations at the start, counting the four pop-ups. Deleting the last
        // reply takes two and leaves seven. Deleting the question then takes itself, the remaining
        // reply and their pop-ups, four in all, and leaves three.
        EXPECT_EQ(before.size() - after.size(), doomed == question ? 4u : 2u) << "each note goes with its pop-up";
    }
    // The unrelated note and the highlight remain; the third annotation left in the file is that
    // note's pop-up.
    EXPECT_EQ(ids_of(listed(pdf)).size(), 2u);
    EXPECT_NE(listed_with_id(listed(pdf), other), nullptr);
}

TEST(DeleteAnnotation, CorpusAnnotationsGoOneAtATimeAndTheRestStaysAsItWas)
{
    REQUIRE_CORPUS();
    // Review comments with pop-ups over incremental updates, notes on a turned page, free text,
    // a stamp, an attachment, and annotations written inside the page's list.
    for (const std::string name :
         {"annot-comments-12-updates.pdf", "rot-270-annots.pdf", "annot-freetext.pdf", "annot-text-highlight-ink.pdf",
          "annot-fileattachment.pdf", "many-govdoc-101p.pdf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string pdf = corpus_copy(dir, name);
        for (int round = 0; round < 3; ++round) {
            // Starts as null, which counts as empty, and `push_back` turns it into an array. The
            // entries are copies, so they outlive the temporary listing they came from.
            json editable;
            for (const json& a : listed(pdf)) {
                if (a["editable"] == true) editable.push_back(a);
            }
            // A file may have fewer than three annotations that can be deleted.
            if (editable.empty()) break;
            // The last one, then the first: ends and starts of the page's list.
            const json& doomed = round % 2 ? editable[0] : editable[editable.size() - 1];
            const std::vector<QpdfAnnotation> before = qpdf_annotations(pdf);
            // Taken before the deletion, since afterwards the ids to expect can no longer be read
            // from the file.
            const std::vector<std::string> ids = ids_of(listed(pdf));
            const json result = run_engine("delete_annotation", {{"path", pdf}, {"id", doomed["id"]}});
            ASSERT_EQ(result["success"], true) << doomed << result;
            EXPECT_EQ(removed_with_its_popups_and_replies(before, qpdf_annotations(pdf)), "") << doomed;
            // What the ids promise: names and object numbers last through the save; a place in a
            // page's list lasts as long as the list.
            std::vector<std::string> expected;
            for (const std::string& id : ids) {
                // Ids starting with "page:" are left out on both sides, since removing an entry
                // can shift the places they stand for.
                if (id != doomed["id"] && id.rfind("page:", 0) != 0) expected.push_back(id);
            }
            std::vector<std::string> kept;
            for (const std::string& id : ids_of(listed(pdf))) {
                if (id.rfind("page:", 0) != 0) kept.push_back(id);
            }
            // Demands that no lasting id but the deleted one disappears. A chosen annotation with
            // listed replies would break this, because the replies go with it.
            EXPECT_EQ(kept, expected);
        }
        // qpdf exits with 2 for errors and with 3 for mere warnings, so a file that draws only
        // warnings passes.
        EXPECT_EQ(run_command("qpdf --check '" + pdf + "' > /dev/null 2>&1") == 2, false) << "qpdf finds errors";
    }
}

TEST(AnnotationEdits, LinksFormFieldsAndBadRequestsAreRefusedWithTheFileAsItWas)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string links = corpus_copy(dir, "annot-links.pdf");
    const std::string form = corpus_copy(dir, "form-libreoffice.pdf");
    const std::string comments = corpus_copy(dir, "annot-comments-12-updates.pdf");
    const std::string plain = make_numbered_pdf(dir.file("dos.pdf"), 2);
    const std::string link_id = listed(links).at(0)["id"];
    const std::string widget_id = listed(form).at(0)["id"];
    std::string stamp_id;
    for (const json& a : listed(comments)) {
        if (a["kind"] == "stamp" && stamp_id.empty()) stamp_id = a["id"];
    }
    // Without a real id the stamp case would be refused as not found and would say nothing about
    // recolouring.
    ASSERT_FALSE(stamp_id.empty());
    const json added = run_engine("add_annotation", {{"path", plain},
                                                     {"page", 1},
                                                     {"kind", "note"},
                                                     {"author", "A"},
                                                     {"color", "#ff0000"},
                                                     {"x0", 0.1},
                                                     {"y0", 0.1},
                                                     {"x1", 0.1},
                                                     {"y1", 0.1}});
    ASSERT_EQ(added["success"], true) << added;
    // Leaves out the kind and the geometry on purpose; each case adds its own, complete but for
    // the fault it is about.
    const json note = {{"path", plain}, {"page", 1}, {"author", "A"}, {"color", "#ff0000"}};

    struct Case {
        std::string action;
        json payload;
        // The code must match exactly, the message only needs to contain the fragment. An empty
        // fragment is found in any text, so that case checks just the code.
        std::string code, message_part;
    };
    // The codes separate two kinds of refusal. "invalid_request" is for a payload of the wrong
    // shape, such as a missing `y0` or a quad of three numbers. "invalid_argument" is for a
    // well-formed value that makes no sense, such as a line whose ends coincide or an opacity of
    // 1.5.
    const std::vector<Case> cases = {
        {"update_annotation", {{"path", links}, {"id", link_id}, {"contents", "x"}}, "invalid_argument", "enlaces"},
        {"delete_annotation", {{"path", links}, {"id", link_id}}, "invalid_argument", "enlaces"},
        {"update_annotation",
         {{"path", form}, {"id", widget_id}, {"color", "#ff0000"}},
         "invalid_argument",
         "formulario"},
        {"delete_annotation", {{"path", form}, {"id", widget_id}}, "invalid_argument", "formulario"},
        {"delete_annotation", {{"path", plain}, {"id", "obj:9999"}}, "not_found", "No se encontró"},
        {"update_annotation", {{"path", plain}, {"id", "no-existe"}, {"contents", "x"}}, "not_found", ""},
        {"update_annotation", {{"path", plain}, {"id", added["id"]}}, "invalid_argument", "ningún cambio"},
        {"update_annotation", {{"path", plain}, {"id", added["id"]}, {"x0", 0.2}}, "invalid_request", "y0"},
        {"update_annotation", {{"path", plain}, {"id", added["id"]}, {"opacity", 1.5}}, "invalid_argument", "opacidad"},
        // A stamp's picture comes with the document: MuPDF would not redraw it in another colour.
        {"update_annotation", {{"path", comments}, {"id", stamp_id}, {"color", "#00ff00"}}, "unsupported", "color"},
        {"add_annotation", with(note, {{"kind", "highlight"}}), "invalid_request", "quads"},
        {"add_annotation", with(note, {{"kind", "highlight"}, {"quads", json::array()}}), "invalid_argument", "texto"},
        {"add_annotation", with(note, {{"kind", "underline"}, {"quads", {{0.1, 0.1, 0.5}}}}), "invalid_request",
         "quads"},
        {"add_annotation", with(note, {{"kind", "line"}, {"start", {0.3, 0.3}}, {"end", {0.3, 0.3}}}),
         "invalid_argument", "línea"},
        {"add_annotation", with(note, {{"kind", "ink"}, {"strokes", {json::array()}}}), "invalid_argument", "trazo"},
        {"add_annotation", with(note, {{"kind", "freetext"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.2}}),
         "invalid_argument", "texto"},
        {"add_annotation", with(note, {{"kind", "square"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.1}, {"y1", 0.3}}),
         "invalid_argument", "vacía"},
        {"add_annotation",
         with(note, {{"kind", "square"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.3}, {"opacity", -0.1}}),
         "invalid_argument", "opacidad"},
        {"add_annotation", with(note, {{"kind", "polygon"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.3}}),
         "invalid_argument", "polygon"},
        {"add_annotation", with(note, {{"kind", "note"}, {"page", 2}, {"reply_to", added["id"]}}), "invalid_argument",
         "página 1"},
        {"add_annotation",
         with(note,
              {{"kind", "square"}, {"reply_to", added["id"]}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.3}}),
         "invalid_argument", "nota"},
        {"add_annotation",
         with(note, {{"kind", "note"}, {"page", 3}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.2}, {"y1", 0.2}}),
         "page_out_of_range", "La página 3 no existe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " " + c.payload.dump());
        const std::string path = c.payload["path"];
        // Whole contents are kept, so even a save that alters nothing visible would be noticed.
        // Several cases share one file, and the check also ensures that a case does not inherit a
        // change from an earlier one.
        const std::string before = read_file(path);
        const json result = run_engine(c.action, c.payload);
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result.value("code", ""), c.code) << result;
        EXPECT_NE(result.value("message", "").find(c.message_part), std::string::npos) << result;
        EXPECT_EQ(read_file(path), before) << "changed by a refusal";
    }
    // Moving and retexting the same stamp is fine: its picture is fitted into the new box.
    ASSERT_EQ(run_engine("update_annotation", {{"path", comments}, {"id", stamp_id}, {"contents", "Visto"}})["success"],
              true);
}

TEST(AnnotationEdits, ASignedDocumentKeepsItsSignatureThroughAddUpdateAndDelete)
{
    TempDir dir;
    const std::string pdf = dir.file("firmado.pdf");
    sign_with_pdfsig(make_numbered_pdf(dir.file("plano.pdf"), 2), pdf, "Aprobado", "Firma1");
    // Establishes that the signature is valid before the edits; otherwise a later failure could
    // not be blamed on them.
    ASSERT_TRUE(pdfsig_all_valid(pdf)) << pdfsig_report(pdf);
    // Declared ahead of the steps because two of their functions capture it by reference.
    std::string id;
    struct Step {
        std::string action;
        // A function and not a ready payload, because the update and the deletion need an id that
        // exists only after the first step has run. They read `id` when called.
        std::function<json()> payload;
    };
    const std::vector<Step> steps = {
        {"add_annotation",
         [] {
             return json{{"page", 1},          {"kind", "square"},    {"author", "Notaría"},
                         {"color", "#0000ff"}, {"contents", "Visto"}, {"x0", 0.1},
                         {"y0", 0.1},          {"x1", 0.4},           {"y1", 0.2}};
         }},
        {"add_annotation",
         [] {
             return json{{"page", 2},
                         {"kind", "highlight"},
                         {"author", "Notaría"},
                         {"color", "#ffff00"},
                         {"quads", {{0.1, 0.1, 0.4, 0.13}}}};
         }},
        {"update_annotation",
         [&] {
             return json{{"id", id}, {"x0", 0.5}, {"y0", 0.5}, {"x1", 0.8}, {"y1", 0.6}};
         }},
        {"delete_annotation",
         [&] {
             return json{{"id", id}};
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const std::string before = read_file(pdf);
        const json result = run_engine(step.action, with(step.payload(), {{"path", pdf}}));
        ASSERT_EQ(result["success"], true) << result;
        // Only the first addition sets the id, so the update and the deletion act on the square
        // and the highlight survives to the end.
        if (result.contains("id") && step.action == "add_annotation" && id.empty()) id = result["id"];
        const std::string after = read_file(pdf);
        // The old bytes must be an unchanged prefix of the new file, with the change appended
        // after them. A signature covers byte ranges of the file, so rewriting the signed part
        // would invalidate it.
        EXPECT_TRUE(after.size() > before.size() && after.compare(0, before.size(), before) == 0)
            << "the signed revision was rewritten";
        EXPECT_TRUE(pdfsig_all_valid(pdf)) << pdfsig_report(pdf);
        const json signatures = run_engine("signatures", {{"path", pdf}})["signatures"];
        ASSERT_EQ(signatures.size(), 1u);
        // Holds after each step, the deletion included: the engine still reports changes made
        // after signing and classes them as annotations.
        EXPECT_EQ(signatures[0]["changes_after"], "annotations") << signatures[0];
    }
    // The signature's own field is listed too, and left alone.
    const json left = listed(pdf);
    // The square has been deleted, which leaves the signature's field and the highlight on page 2.
    ASSERT_EQ(left.size(), 2u) << left;
    EXPECT_EQ(left[0]["kind"], "widget");
    EXPECT_EQ(left[1]["kind"], "highlight");
}

TEST(AnnotationEdits, BoxAnnotationsAreNamedAndListedLikeTheOthers)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("caja.pdf"), 1);
    // "rect" is this action's name for what the listing calls a "square".
    for (const std::string mode : {"highlight", "rect"}) {
        const json result = run_engine("add_box_annotation", {{"path", pdf},
                                                              {"page", 1},
                                                              {"mode", mode},
                                                              {"color", "#ff0000"},
                                                              {"x0", 0.2},
                                                              {"y0", 0.3},
                                                              {"x1", 0.6},
                                                              {"y1", 0.4}});
        ASSERT_EQ(result["success"], true) << result;
    }
    const json annotations = listed(pdf);
    ASSERT_EQ(annotations.size(), 2u);
    const std::vector<QpdfAnnotation> read = qpdf_annotations(pdf);
    for (const json& a : annotations) {
        SCOPED_TRACE(a.dump());
        // An id starting with "obj:" would mean that the annotation has no name and was listed by
        // its object number.
        EXPECT_EQ(a["id"].get<std::string>().rfind("obj:", 0), std::string::npos) << "no /NM of its own";
        EXPECT_NE(named_annotation(read, a["id"]), nullptr);
        EXPECT_NE(a["created"], "");
        // A highlight's rounded ends reach a little beyond the area.
        const double slack = a["kind"] == "highlight" ? 0.04 : 0.005;
        EXPECT_NEAR(a["x0"].get<double>(), 0.2, slack);
        EXPECT_NEAR(a["y0"].get<double>(), 0.3, slack);
        EXPECT_NEAR(a["x1"].get<double>(), 0.6, slack);
        EXPECT_NEAR(a["y1"].get<double>(), 0.4, slack);
    }
    // Relies on the listing keeping the order in which the two were added.
    EXPECT_EQ(annotations[0]["kind"], "highlight");
    EXPECT_EQ(annotations[1]["kind"], "square");
    ASSERT_EQ(run_engine("delete_annotation", {{"path", pdf}, {"id", annotations[0]["id"]}})["success"], true);
    // Deleting by the listed id removes that annotation alone and leaves the square under the id
    // it had.
    EXPECT_EQ(ids_of(listed(pdf)), std::vector<std::string>{annotations[1]["id"]});
}
