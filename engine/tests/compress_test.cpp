// compress_pdf: what each level does to images (checked with pdfimages), that the result is never
// larger than the input, and that a protected document stays protected.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "pdf/image_io.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

// The defaults, width 0 and no encoding, stand for a PDF in which no image was listed.
struct ImageRow {
    int width = 0;
    std::string encoding;
};

// The first image of `pdf` as pdfimages lists it.
ImageRow first_image(const std::string& pdf)
{
    std::string list;
    run_command("pdfimages -list '" + pdf + "' 2>/dev/null", &list);
    std::istringstream lines(list);
    std::string line;
    std::getline(lines, line);
    // The first two lines are the column titles and a rule; the first image is on the third. When
    // that is missing, the default row is returned.
    std::getline(lines, line);
    if (!std::getline(lines, line)) return {};
    std::istringstream cells(line);
    // The encoding is the ninth column, so the eight before it are read in order even though just
    // the width is used.
    std::string page, num, type, width, height, color, comp, bpc, enc;
    cells >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
    return {std::atoi(width.c_str()), enc};
}

// A photograph-like PDF: one 1600 × 1200 noisy colour image, stored as a JPEG declaring `dpi`
// (so the page is drawn at that resolution) or, with `dpi` 0, as a lossless PNG at 96 dpi.
std::string photo_pdf(const TempDir& dir, int dpi)
{
    engine::Context ctx;
    const int w = 1600;
    const int h = 1200;
    fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    fz_set_pixmap_resolution(ctx, pixmap, dpi, dpi);
    // A fixed seed gives the same picture on every run, so sizes do not vary between runs.
    std::mt19937 random(7);
    unsigned char* s = fz_pixmap_samples(ctx, pixmap);
    // Each channel is a slow gradient plus noise from 0 to 23, which keeps lossless compression
    // from shrinking it much. For x 800, y 0 and channel 2: 2400 / 8 = 300, 300 % 256 = 44, so the
    // sample is 44 to 67. Sums above 255 wrap in the cast. Without alpha a pixel takes three
    // bytes, hence the index.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                s[(y * w + x) * 3 + c] = static_cast<unsigned char>((x * (c + 1) + y) / 8 % 256 + random() % 24);
    std::vector<unsigned char> bytes = dpi ? engine::encode_jpeg(ctx, pixmap, 95) : engine::encode_png(ctx, pixmap);
    fz_drop_pixmap(ctx, pixmap);
    const std::string image = dir.file(dpi ? "photo.jpg" : "photo.png");
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string pdf = dir.file("photo-" + std::to_string(dpi) + ".pdf");
    // Failure is reported as an empty path because fatal gtest assertions can only be used in
    // functions returning void.
    if (run_engine("images_to_pdf", {{"paths", {image}}, {"output_path", pdf}})["success"] != true) return "";
    return pdf;
}

}  // namespace

TEST(Compress, EachLevelTreatsImagesAsPromised)
{
    TempDir dir;
    const std::string jpeg_600dpi = photo_pdf(dir, 600);
    const std::string lossless_97dpi = photo_pdf(dir, 0);  // 1600 px across an A3-wide page
    ASSERT_EQ(first_image(jpeg_600dpi).encoding, "jpeg");
    ASSERT_EQ(first_image(lossless_97dpi).encoding, "image");
    struct Case {
        std::string source;
        std::string level;
        // 1600 px at 600 dpi span about 2.67 inches, so 300 dpi leaves 800 px and 150 dpi leaves
        // 400. The other image is drawn at about 97 dpi, below both targets, and keeps its 1600.
        int width;  // after compression
        std::string encoding;
    };
    // "low" never touches images; "medium" brings images drawn above 450 dpi to 300 and stores
    // lossless photographs as JPEG; "high" brings them to 150 dpi.
    const std::vector<Case> cases = {
        {jpeg_600dpi, "low", 1600, "jpeg"},       {jpeg_600dpi, "medium", 800, "jpeg"},
        {jpeg_600dpi, "high", 400, "jpeg"},       {lossless_97dpi, "low", 1600, "image"},
        {lossless_97dpi, "medium", 1600, "jpeg"}, {lossless_97dpi, "high", 1600, "jpeg"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.level);
        const std::string work = dir.file("work" + std::to_string(run++) + ".pdf");
        // compress_pdf replaces the file it is given, and each source serves three levels.
        std::filesystem::copy_file(c.source, work);
        const long long before = static_cast<long long>(read_file(work).size());
        json result = run_engine("compress_pdf", {{"path", work}, {"level", c.level}});
        ASSERT_EQ(result["success"], true) << result;
        const long long after = static_cast<long long>(read_file(work).size());
        EXPECT_EQ(result["before_bytes"], before);
        EXPECT_EQ(result["after_bytes"], after);
        EXPECT_EQ(result["size_bytes"], after);
        EXPECT_LE(after, before);
        // The tolerance suits a percentage rounded to one decimal: going from 3000 to 1000 bytes
        // saves 66.667, and 66.7 is 0.033 away.
        EXPECT_NEAR(result["saved_percent"].get<double>(), 100.0 * (before - after) / before, 0.06);
        const ImageRow image = first_image(work);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.encoding, c.encoding);
        EXPECT_EQ(run_command("qpdf --check '" + work + "' >/dev/null"), 0);
        // Applies to the two cases that lose pixels: 800 px wide keeps a quarter of them, 400 px a
        // sixteenth.
        if (c.level != "low" && c.width < 1600) EXPECT_LT(after, before / 2) << "a heavy image shrinks";
    }
}

TEST(Compress, NeverGrowsAFileAndKeepsItsBytesWhenNothingIsGained)
{
    REQUIRE_CORPUS();
    TempDir dir;
    for (const char* name : {"text-pdflatex-minimal.pdf", "scan-ccitt-page.pdf", "lin-word-subset-fonts.pdf"}) {
        for (const char* level : {"low", "medium", "high"}) {
            SCOPED_TRACE(std::string(name) + " " + level);
            // Copied again for each level, so that only the two passes below build on one another.
            const std::string work = corpus_copy(dir, name);
            // Twice: the second pass starts from an already compressed file.
            for (int pass = 0; pass < 2; ++pass) {
                const std::string before = read_file(work);
                json result = run_engine("compress_pdf", {{"path", work}, {"level", level}});
                ASSERT_EQ(result["success"], true) << result;
                const std::string after = read_file(work);
                EXPECT_LE(after.size(), before.size());
                EXPECT_EQ(result["after_bytes"], static_cast<long long>(after.size()));
                // Both conditions are needed: saving 100 bytes of 1,000,000 is 0.01 percent, which
                // can be reported as 0.0 although the file did change.
                if (result["saved_percent"] == 0.0 && result["after_bytes"] == result["before_bytes"]) {
                    EXPECT_EQ(after, before) << "original bytes kept when nothing is gained";
                }
            }
            EXPECT_GT(page_count(work), 0);
        }
    }
}

TEST(Compress, AProtectedDocumentStaysProtected)
{
    TempDir dir;
    const std::string original = photo_pdf(dir, 600);
    ASSERT_FALSE(original.empty());
    const std::string work = dir.file("locked.pdf");
    std::filesystem::copy_file(original, work);
    ASSERT_EQ(run_engine("encrypt_pdf", {{"path", work}, {"user_password", "k"}})["success"], true);
    json result = run_engine("compress_pdf", {{"path", work}, {"password", "k"}, {"level", "high"}});
    ASSERT_EQ(result["success"], true) << result;
    // A strictly smaller result shows that the file was really rewritten, so the password check
    // below is not just looking at the original bytes.
    EXPECT_LT(result["after_bytes"].get<long long>(), result["before_bytes"].get<long long>());
    EXPECT_TRUE(needs_password(work));
    // The old password must still open the result.
    EXPECT_EQ(page_count(work, "k"), 1);
}

// Covers an unknown level, a request without one, and a locked file with no password and with a
// wrong one. Each must be refused with a message before anything is written to the file.
TEST(Compress, BadRequestsLeaveTheFileAsItWas)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 2);
    const std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    for (const json& payload :
         {json{{"path", pdf}, {"level", "extreme"}}, json{{"path", pdf}}, json{{"path", locked}, {"level", "low"}},
          json{{"path", locked}, {"password", "x"}, {"level", "low"}}}) {
        // Taken from the request, so the comparison follows whichever file that case names.
        const std::string path = payload["path"];
        const std::string before = read_file(path);
        json result = run_engine("compress_pdf", payload);
        EXPECT_EQ(result["success"], false) << payload;
        EXPECT_FALSE(result["message"].get<std::string>().empty());
        EXPECT_EQ(read_file(path), before);
    }
}
