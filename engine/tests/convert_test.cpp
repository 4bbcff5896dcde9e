// Conversions: image files in (image_io, images_to_pdf), pages out as images (export_images),
// Word documents (pdf_to_word) and plain text (extract_text), plus their robustness over the
// real-world corpus.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "pdf/image_io.h"
#include "tests/test_support.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the file can be read as soon as this returns.
void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Gives file contents the same type as the encoders' output, so the two can be compared with ==.
Bytes file_bytes(const std::string& path)
{
    std::string text = read_file(path);
    return Bytes(text.begin(), text.end());
}

// RGBA pixels: left half opaque red, right half blue at half opacity.
Bytes test_rgba(int w, int h)
{
    // The cast comes first so that the product is computed in size_t and not in int.
    Bytes rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // With w = 40, columns 0 to 19 are red and 20 to 39 blue; an odd width gives the extra
            // column to the right half. Colours are not multiplied by alpha here: WebP takes them
            // this way, and encoded() multiplies them itself.
            const bool left = x < w / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = left ? 255 : 128;
        }
    }
    return rgba;
}

// Encodes through MuPDF pixmaps with the engine's own writers (the loaders are checked against
// independent expectations: size, mask, colours).
Bytes encoded(fz_context* ctx, int w, int h, bool alpha, bool jpeg, int dpi = 96)
{
    Bytes rgba = test_rgba(w, h);
    fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, alpha ? 1 : 0);
    // Set before encoding so that the writers can store it in the file. The page sizes in
    // ImagesToPdf depend on it: 300 pixels at 72 dpi make 300 pt, and 200 pixels at 96 dpi make
    // 150 pt.
    fz_set_pixmap_resolution(ctx, pixmap, dpi, dpi);
    unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
    // Bytes per pixel. Rows in a new pixmap follow each other without padding, which is why one
    // index i can run over the whole picture.
    const int n = alpha ? 4 : 3;
    for (int i = 0; i < w * h; ++i) {
        // Without alpha the blue half stays at full 255. With it, blue becomes 255 * 128 / 255 =
        // 128, since MuPDF holds colours multiplied by their alpha.
        const int a = alpha ? rgba[i * 4 + 3] : 255;
        for (int c = 0; c < 3; ++c)
            samples[i * n + c] = static_cast<unsigned char>(rgba[i * 4 + c] * a / 255);  // premultiplied
        if (alpha) samples[i * n + 3] = static_cast<unsigned char>(a);
    }
    // JPEG has no alpha channel, so callers asking for JPEG pass alpha as false.
    Bytes bytes = jpeg ? engine::encode_jpeg(ctx, pixmap, 90) : engine::encode_png(ctx, pixmap);
    fz_drop_pixmap(ctx, pixmap);
    return bytes;
}

Bytes webp_with_alpha(int w, int h)
{
    Bytes rgba = test_rgba(w, h);
    uint8_t* out = nullptr;
    // Lossless, so the pixels come back exactly and the loader test can use a small tolerance. The
    // stride is w * 4 because the rows are packed.
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    Bytes bytes(out, out + size);
    // libwebp allocated this buffer, so its own function must release it, after the bytes have
    // been copied out.
    WebPFree(out);
    return bytes;
}

// A 24-bit bottom-up BMP, solid green.
Bytes bmp_green(int w, int h)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes (15 + 3)
    // & ~3 = 16.
    const int row = (w * 3 + 3) & ~3;
    const int data_size = row * h;
    // The two headers take 14 + 40 = 54 bytes. Filling with zeros sets the header fields not
    // written below, and the row padding as well.
    Bytes b(54 + data_size, 0);
    // BMP numbers are little-endian, so the lowest byte goes first whatever the byte order of the
    // machine.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + data_size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height means the rows run from the bottom up.
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    put32(34, data_size);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[54 + y * row + x * 3 + 1] = 255;  // B, G, R
    return b;
}

// An APP1 EXIF segment with Orientation = `orientation`, put after the JPEG's SOI marker.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation)
{
    const unsigned char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                  0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<unsigned char>(orientation),
                                  0,    0,    0, 0,  0, 0};
    Bytes segment = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), std::begin(tiff), std::end(tiff));
    // The length counts its own two bytes and what follows, but not the two marker bytes. The
    // segment has 10 + 26 = 36 bytes, so 34 is stored, high byte first. It is filled in after the
    // insert because the size is known only then.
    segment[2] = static_cast<unsigned char>((segment.size() - 2) >> 8);
    segment[3] = static_cast<unsigned char>((segment.size() - 2) & 0xff);
    // The SOI marker is the first two bytes and has to stay first, so the segment goes right
    // behind it. The input must hold at least those two bytes.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The colour of pixel (x, y) once the image is decoded and laid on white.
std::array<int, 3> pixel_on_white(fz_context* ctx, fz_image* image, int x, int y)
{
    fz_pixmap* color = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    // Converting to RGB gives three components whatever the image's own colour space, and the
    // final 0 drops alpha. The x * 3 offset below relies on both.
    fz_pixmap* rgb = fz_convert_pixmap(ctx, color, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
    const unsigned char* p = fz_pixmap_samples(ctx, rgb) + y * fz_pixmap_stride(ctx, rgb) + x * 3;
    int alpha = 255;
    // MuPDF keeps transparency in a separate mask image, which has to be decoded on its own. The
    // same x and y are used in it, so the mask must be as large as the image.
    if (image->mask) {
        fz_pixmap* mask = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
        alpha = fz_pixmap_samples(ctx, mask)[y * fz_pixmap_stride(ctx, mask) + x * fz_pixmap_components(ctx, mask)];
        fz_drop_pixmap(ctx, mask);
    }
    std::array<int, 3> out{};
    // Ordinary blending over white. For blue at alpha 128, red and green give (0 + 255 * 127) /
    // 255 = 127 and blue stays 255, which is the {127, 127, 255} expected by the loader test.
    for (int c = 0; c < 3; ++c) out[c] = (p[c] * alpha + 255 * (255 - alpha)) / 255;
    // p points into the samples of rgb, so the pixmap can be dropped only after the loop above.
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, color);
    return out;
}

void expect_color_near(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance,
                       const std::string& what)
{
    // The tolerance is inclusive and applies to each channel separately.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

std::pair<int, int> png_size(const std::string& path)
{
    std::string b = read_file(path);
    // Width and height end at byte 24 of a PNG, so anything shorter gives {0, 0}, which no
    // expected size matches.
    if (b.size() < 24) return {0, 0};
    // PNG stores numbers with the high byte first: 1275 is 0, 0, 4, 251. The casts matter because
    // a plain char may be signed, and 251 would then enter the sum as -5.
    auto be32 = [&](int at) {
        return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
               (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    };
    return {be32(16), be32(20)};
}

// Single quotes make the shell take spaces and parentheses literally. The path itself must not
// contain a single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The exit status is dropped, so a tool that fails shows up as expected text missing from the
// output. Callers that need the status use run_command.
std::string command_output(const std::string& command)
{
    std::string out;
    run_command(command, &out);
    return out;
}

}  // namespace

TEST(ImageIo, LoadsEveryFormatKeepingTransparency)
{
    engine::Context ctx;
    struct Case {
        std::string name;
        Bytes bytes;
        bool has_mask;
        std::array<int, 3> left;   // colour at the left half
        std::array<int, 3> right;  // colour at the right half over white
        int tolerance;
    };
    // Tolerances follow the format: none for opaque lossless pixels, 3 for rounding where alpha is
    // involved, 40 for JPEG, which loses detail. A mask is expected just for the two files that
    // carry alpha.
    const std::vector<Case> cases = {
        {"png with alpha", encoded(ctx, 40, 20, true, false), true, {255, 0, 0}, {127, 127, 255}, 3},
        {"png opaque", encoded(ctx, 40, 20, false, false), false, {255, 0, 0}, {0, 0, 255}, 0},
        {"webp with alpha", webp_with_alpha(40, 20), true, {255, 0, 0}, {127, 127, 255}, 3},
        {"jpeg", encoded(ctx, 40, 20, false, true), false, {255, 0, 0}, {0, 0, 255}, 40},
        {"bmp", bmp_green(40, 20), false, {0, 255, 0}, {0, 255, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::OwnedImage image = engine::load_image_bytes(ctx, c.bytes.data(), c.bytes.size(), c.name);
        EXPECT_EQ(image->w, 40);
        EXPECT_EQ(image->h, 20);
        // Checked both ways: transparency must not be lost, and an opaque image must not gain a
        // mask it does not need.
        EXPECT_EQ(image->mask != nullptr, c.has_mask);
        // Columns 5 and 35 lie well inside their halves, away from the edge at column 20 where
        // JPEG mixes the two colours.
        expect_color_near(pixel_on_white(ctx, image.get(), 5, 10), c.left, c.tolerance, "left");
        expect_color_near(pixel_on_white(ctx, image.get(), 35, 10), c.right, c.tolerance, "right");
    }

    // The same PNG as a data URL, as the signature editor sends it.
    Bytes png = encoded(ctx, 40, 20, true, false);
    std::string url;
    {
        fz_buffer* b64 = fz_new_buffer(ctx, 64);
        fz_append_base64(ctx, b64, png.data(), png.size(), 0);
        unsigned char* data = nullptr;
        size_t size = fz_buffer_storage(ctx, b64, &data);
        // The buffer's data is not a terminated string, so its size is passed along. The text is
        // copied into url before the buffer is dropped.
        url = "data:image/png;base64," + std::string(reinterpret_cast<char*>(data), size);
        fz_drop_buffer(ctx, b64);
    }
    engine::OwnedImage from_url = engine::load_image_data_url(ctx, url);
    EXPECT_EQ(from_url->w, 40);
    EXPECT_NE(from_url->mask, nullptr);
}

TEST(ImageIo, RefusesWhatIsNotAnImageWithASpanishMessage)
{
    engine::Context ctx;
    Bytes png = encoded(ctx, 40, 20, false, false);
    // The cut PNG keeps its 8-byte signature but ends inside the header chunk, which runs to byte
    // 33. It looks like a PNG at first and can fail only once it is read further.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"texto", Bytes{'h', 'o', 'l', 'a', ' ', 'm', 'u', 'n', 'd', 'o'}},
        {"vacío", Bytes{}},
        {"png cortado", Bytes(png.begin(), png.begin() + 30)},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            engine::load_image_bytes(ctx, bytes.data(), bytes.size(), name);
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << name << " was accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_NE(std::string(error.what()).find("La imagen " + name), std::string::npos) << error.what();
        }
    }
    // A data URL without the base64 marker is refused instead of having its text decoded anyway.
    EXPECT_THROW(engine::load_image_data_url(ctx, "data:image/png,notbase64"), engine::EngineError);
}

TEST(ImagesToPdf, OnePagePerImageSizedToItWithJpegEmbeddedAsIs)
{
    engine::Context ctx;
    TempDir dir;
    // Kept in a variable because the last check compares the picture taken out of the PDF with
    // these exact bytes.
    const Bytes jpeg = encoded(ctx, 300, 200, false, true, 72);
    write_bytes(dir.file("photo.jpg"), jpeg);
    write_bytes(dir.file("alpha.png"), encoded(ctx, 200, 100, true, false));
    write_bytes(dir.file("clear.webp"), webp_with_alpha(100, 100));
    write_bytes(dir.file("flat.bmp"), bmp_green(64, 48));
    // The same picture with an orientation tag, so a difference between pages 1 and 5 comes from
    // the tag alone.
    write_bytes(dir.file("turned.jpg"), with_exif_orientation(jpeg, 6));
    const std::string out = dir.file("out.pdf");
    json result = run_engine("images_to_pdf", {{"paths",
                                                {dir.file("photo.jpg"), dir.file("alpha.png"), dir.file("clear.webp"),
                                                 dir.file("flat.bmp"), dir.file("turned.jpg")}},
                                               {"output_path", out}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(page_count(out), 5);
    // qpdf exits with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(run_command("qpdf --check " + quoted(out) + " >/dev/null"), 0);

    // Page sizes at each image's own resolution (96 dpi when none is given); EXIF 6 turns the page.
    const std::string info = command_output("pdfinfo -f 1 -l 5 " + quoted(out));
    // Points are pixels * 72 / dpi: 200 x 100 at 96 dpi gives 150 x 75, and 64 x 48 gives 48 x 36.
    // The photo at 72 dpi keeps its numbers, and its turned copy swaps them to 200 x 300.
    for (const char* size :
         {"Page    1 size:  300 x 200 pts", "Page    2 size:  150 x 75 pts", "Page    3 size:  75 x 75 pts",
          "Page    4 size:  48 x 36 pts", "Page    5 size:  200 x 300 pts"}) {
        EXPECT_NE(info.find(size), std::string::npos) << size << "\n" << info;
    }
    // Transparency kept as soft masks for the PNG and the WebP, none for the others.
    const std::string list = command_output("pdfimages -list " + quoted(out));
    int smasks = 0;
    // Moving one past each match makes the next search continue; without ++at it would find the
    // same place forever.
    for (std::size_t at = 0; (at = list.find("smask", at)) != std::string::npos; ++at) ++smasks;
    EXPECT_EQ(smasks, 2) << list;
    // The JPEG's bytes are in the PDF unchanged.
    run_command("pdfimages -j -f 1 -l 1 " + quoted(out) + " " + quoted(dir.file("x")));
    // With -j, pdfimages writes a JPEG stream out as it is stored, so equal bytes mean that the
    // picture was not encoded again.
    EXPECT_EQ(file_bytes(dir.file("x-000.jpg")), jpeg);
}

TEST(ImagesToPdf, ABadImageIsASpanishFailureAndWritesNothing)
{
    engine::Context ctx;
    TempDir dir;
    // The .png name is deliberate: the refusal has to come from the contents and not from the
    // extension.
    std::ofstream(dir.file("notes.png")) << "not an image";
    // Cut short: MuPDF reads their headers and would embed them as they are.
    const Bytes jpeg = encoded(ctx, 300, 200, false, true);
    const Bytes png = encoded(ctx, 300, 200, false, false);
    // Keeps the first 60 percent of the bytes, enough for the header and part of the pixels.
    // Multiplying before dividing keeps the integer result from becoming zero.
    write_bytes(dir.file("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10));
    write_bytes(dir.file("cut.png"), Bytes(png.begin(), png.begin() + png.size() * 6 / 10));
    write_bytes(dir.file("good.jpg"), jpeg);
    const std::string out = dir.file("out.pdf");
    for (const char* name : {"notes.png", "missing.png", "cut.jpg", "cut.png"}) {
        // A good image goes first, so the bad one is met when a page could already have been
        // built, and the output must still not appear.
        json result =
            run_engine("images_to_pdf", {{"paths", {dir.file("good.jpg"), dir.file(name)}}, {"output_path", out}});
        EXPECT_EQ(result["success"], false) << name;
        // The message has to name the image at fault, since the request lists more than one.
        EXPECT_NE(result.value("message", "").find(name), std::string::npos) << result;
        EXPECT_FALSE(fs::exists(out)) << name;
    }
    // An image inserted on a page is read the same way.
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 2);
    const std::string before = read_file(pdf);
    // Page and box fit the document, which leaves the cut image as the reason to refuse.
    json stamp = run_engine("insert_image_file", {{"path", pdf},
                                                  {"page", 1},
                                                  {"image_path", dir.file("cut.jpg")},
                                                  {"x", 10},
                                                  {"y", 10},
                                                  {"width", 100},
                                                  {"height", 60}});
    EXPECT_EQ(stamp["success"], false) << stamp;
    EXPECT_NE(stamp.value("message", "").find("cut.jpg"), std::string::npos) << stamp;
    // The document is edited in place here, so being unchanged is the counterpart of writing no
    // output above.
    EXPECT_EQ(read_file(pdf), before);
}

TEST(ExportImages, WritesEachPageAtTheResolutionWithoutOverwriting)
{
    TempDir dir;
    // Each page has its own size or rotation, so a picture written under the wrong page number
    // would have the wrong dimensions.
    const std::string pdf = make_pdf(dir.file("informe.pdf"), {{"Uno"}, {"Dos", 612, 792, 90}, {"Tres", 300, 400}});
    const std::string out = dir.file("salida");
    fs::create_directory(out);
    // A null page list asks for the whole document, hence the count of 3.
    json all = run_engine("export_images", {{"path", pdf},
                                            {"output_dir", out},
                                            {"format", "png"},
                                            {"dpi", 150},
                                            {"pages", nullptr},
                                            {"base_name", "informe.pdf"}});
    ASSERT_EQ(all["success"], true) << all;
    EXPECT_EQ(all["count"], 3);
    // Pixel size = displayed page size in points × dpi / 72 (a part pixel counts whole), rotation
    // included.
    EXPECT_EQ(png_size(out + "/informe_pagina_1.png"), std::make_pair(1275, 1650));
    // Page 1 is 612 * 150 / 72 = 1275 by 792 * 150 / 72 = 1650, and the quarter turn swaps the two
    // for page 2.
    EXPECT_EQ(png_size(out + "/informe_pagina_2.png"), std::make_pair(1650, 1275));
    // 300 pt gives exactly 625 pixels; 400 pt gives 833.3, and the started pixel makes it 834.
    EXPECT_EQ(png_size(out + "/informe_pagina_3.png"), std::make_pair(625, 834));

    const std::string first = read_file(out + "/informe_pagina_1.png");
    // The same page as JPEG: the extension differs from the existing PNG, so the name is free and
    // gets no number.
    json again = run_engine("export_images", {{"path", pdf},
                                              {"output_dir", out},
                                              {"format", "jpg"},
                                              {"dpi", 200},
                                              {"pages", {1}},
                                              {"base_name", "informe.pdf"}});
    // The same page as PNG again: this name is taken, so the picture must go to "informe_pagina_1
    // (2).png".
    json third = run_engine("export_images", {{"path", pdf},
                                              {"output_dir", out},
                                              {"format", "png"},
                                              {"dpi", 200},
                                              {"pages", {1}},
                                              {"base_name", "informe.pdf"}});
    EXPECT_EQ(again["count"], 1);
    EXPECT_EQ(third["count"], 1);
    // rfind with position 0 asks whether the text starts with "JPEG", so the contents are checked
    // and not just the extension.
    EXPECT_EQ(command_output("file -b " + quoted(out + "/informe_pagina_1.jpg")).rfind("JPEG", 0), 0u);
    // At 200 dpi the page is 1700 x 2200, which tells this picture from the 150 dpi one already
    // there.
    EXPECT_EQ(png_size(out + "/informe_pagina_1 (2).png"), std::make_pair(1700, 2200));
    EXPECT_EQ(read_file(out + "/informe_pagina_1.png"), first) << "an existing file was replaced";
}

// Inked pixels of a thumbnail's picture (Base64 PNG), its size checked against the reply's.
int dark_pixels_of_thumbnail(const json& thumbnail)
{
    // Declared before the image so that it is destroyed after it: releasing the image needs a
    // living context.
    engine::Context ctx;
    engine::OwnedImage image = engine::load_image_data_url(ctx.get(), thumbnail["png"].get<std::string>());
    fz_pixmap* pixels = fz_get_pixmap_from_image(ctx.get(), image.get(), nullptr, nullptr, nullptr, nullptr);
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
    EXPECT_EQ(fz_pixmap_width(ctx.get(), pixels), thumbnail["width"].get<int>());
    EXPECT_EQ(fz_pixmap_height(ctx.get(), pixels), thumbnail["height"].get<int>());
    int dark = 0;
    const int n = fz_pixmap_components(ctx.get(), pixels);
    for (int y = 0; y < fz_pixmap_height(ctx.get(), pixels); ++y) {
        const unsigned char* row = fz_pixmap_samples(ctx.get(), pixels) + y * fz_pixmap_stride(ctx.get(), pixels);
        // Looks at the first component alone, which is enough for black on white. The limit of 200
        // leaves out the faint edges of smoothed text, and a blank page counts 0.
        for (int x = 0; x < fz_pixmap_width(ctx.get(), pixels); ++x) dark += row[x * n] < 200 ? 1 : 0;
    }
    fz_drop_pixmap(ctx.get(), pixels);
    return dark;
}

TEST(PageThumbnails, FitsEachListedPageInTheBoxAsItShows)
{
    TempDir dir;
    // Letter, Letter turned a quarter, legal (taller than the box), a blank page, A4 turned a quarter.
    const std::string pdf = make_pdf(
        dir.file("lista.pdf"),
        {{"Uno"}, {"Dos", 612, 792, 90}, {"Tres", 612, 1008}, {"", 612, 792}, {"Cinco", 595.28f, 841.89f, 90}});
    // The pages are asked for out of order, so a reply sorted by page number would fail the loop
    // below.
    json result =
        run_engine("page_thumbnails", {{"path", pdf}, {"pages", {3, 1, 2, 4, 5}}, {"width", 128}, {"height", 181}});
    // The reply carries whole pictures in Base64, so a failure prints just its beginning.
    ASSERT_EQ(result["success"], true) << result.dump().substr(0, 300);
    EXPECT_EQ(result["skipped_pages"], json::array());
    const json& thumbnails = result["thumbnails"];
    // Fatal, because the loop indexes up to 4 and reading past the end of a const JSON array is
    // undefined.
    ASSERT_EQ(thumbnails.size(), 5u);
    // The smaller of the two scales decides, then the other side is rounded down. Page 1: 128 /
    // 612 is smaller than 181 / 792, so the height is 792 * 128 / 612 = 165.6, giving 165. Page 3
    // is taller than the box: 181 / 1008 gives a width of 109.9, so 109. Page 2 is turned: 612 *
    // 128 / 792 = 98.9, so 98.
    struct Expected {
        int page, width, height;
        bool inked;
    };
    // In the order asked; whole pixels within the box, as the page list sizes its cards.
    // A4 turned fills the box's width exactly: 128, not the 127 that 841.89 × (128 / 841.89) rounds down to.
    const std::vector<Expected> expected = {
        {3, 109, 181, true}, {1, 128, 165, true}, {2, 128, 98, true}, {4, 128, 165, false}, {5, 128, 90, true}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(thumbnails[i]["page"], expected[i].page) << i;
        EXPECT_EQ(thumbnails[i]["width"], expected[i].width) << i;
        EXPECT_EQ(thumbnails[i]["height"], expected[i].height) << i;
        EXPECT_EQ(dark_pixels_of_thumbnail(thumbnails[i]) > 0, expected[i].inked) << i;
    }

    // A page drawing an image too large to decode safely (20000 × 20000 declared) gets no picture,
    // as it gets no exported image: the page next to it still does.
    const std::string huge = dir.file("enorme.pdf");
    // The image declares 400 million samples but brings 4 bytes, which keeps the test file tiny.
    // Page 2 draws a plain black square and needs no image.
    std::ofstream(huge) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                           "/Resources << /XObject << /Im0 6 0 R >> >> >> endobj\n"
                           "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >> endobj\n"
                           "5 0 obj << /Length 33 >> stream\nq 500 0 0 500 50 50 cm /Im0 Do Q\nendstream endobj\n"
                           "6 0 obj << /Type /XObject /Subtype /Image /Width 20000 /Height 20000 /BitsPerComponent 8 "
                           "/ColorSpace /DeviceGray /Length 4 >> stream\n\x80\x80\x80\x80\nendstream endobj\n"
                           "7 0 obj << /Length 24 >> stream\n0 0 0 rg 50 50 200 200 re f\nendstream endobj\n"
                           "trailer << /Root 1 0 R >>\n%%EOF\n";
    json guarded_result =
        run_engine("page_thumbnails", {{"path", huge}, {"pages", {1, 2}}, {"width", 128}, {"height", 181}});
    ASSERT_EQ(guarded_result["success"], true) << guarded_result.dump().substr(0, 300);
    // The page is reported as skipped while the request as a whole succeeds, so a caller must read
    // this list to learn which pictures are absent.
    EXPECT_EQ(guarded_result["skipped_pages"], json::array({1}));
    ASSERT_EQ(guarded_result["thumbnails"].size(), 1u);
    EXPECT_EQ(guarded_result["thumbnails"][0]["page"], 2);

    struct Refused {
        json pages;
        int width, height;
    };
    // One wrong value per row: a page past the fifth, page 0, no pages, no width, and a height of
    // 5000. The empty list is spelled json::array() because plain {} would make a null.
    for (const Refused& bad : std::vector<Refused>{
             {{6}, 128, 181}, {{0}, 128, 181}, {json::array(), 128, 181}, {{1}, 0, 181}, {{1}, 128, 5000}}) {
        json refused = run_engine("page_thumbnails",
                                  {{"path", pdf}, {"pages", bad.pages}, {"width", bad.width}, {"height", bad.height}});
        EXPECT_EQ(refused["success"], false) << bad.pages << " " << bad.width << "×" << bad.height;
    }
}

TEST(PageThumbnails, LeavesFormFieldsOutWhenAsked)
{
    // A square annotation at the top, a text field at the bottom; each appearance a filled black box.
    TempDir dir;
    const std::string pdf = dir.file("campos.pdf");
    // Each /Rect is 160 x 60, the same as the /BBox of its appearance, so the boxes are drawn
    // without scaling and their pixels can be counted.
    std::ofstream(pdf)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >> endobj\n"
           "4 0 obj << /Type /Annot /Subtype /Square /Rect [20 120 180 180] /AP << /N 6 0 R >> >> endobj\n"
           "5 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [20 20 180 80] "
           "/P 3 0 R /AP << /N 7 0 R >> >> endobj\n"
           "6 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 160 60] /Length 21 >> stream\n"
           "0 0 0 rg 0 0 160 60 re f\nendstream endobj\n"
           "7 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 160 60] /Length 21 >> stream\n"
           "0 0 0 rg 0 0 160 60 re f\nendstream endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
    // A null argument leaves the key out of the request, which tests the default as a third case
    // beside true and false.
    auto dark_pixels = [&](json with_form_fields) {
        json payload{{"path", pdf}, {"pages", {1}}, {"width", 200}, {"height", 200}};
        if (!with_form_fields.is_null()) payload["with_form_fields"] = with_form_fields;
        json result = run_engine("page_thumbnails", payload);
        EXPECT_EQ(result["success"], true) << result.dump().substr(0, 300);
        // On failure there is no thumbnail to index, and -1 lies outside the ranges accepted
        // below.
        return result["success"] == true ? dark_pixels_of_thumbnail(result["thumbnails"][0]) : -1;
    };
    // Each box covers 160 × 60 of the 200 × 200 pixels.
    const int box = 160 * 60;
    // A 200 pt page in a 200 pixel box gives one pixel per point, so one box is 9600 pixels and
    // the two together 19200. The margin of 960 allows for the edges.
    const int both = dark_pixels(nullptr);
    EXPECT_NEAR(both, 2 * box, box / 10);
    // Compared exactly: leaving the key out must give the same picture as asking for the fields.
    EXPECT_EQ(dark_pixels(true), both);
    // Without the field a single box is left, so leaving out form fields must not take the other
    // annotation with it.
    EXPECT_NEAR(dark_pixels(false), box, box / 10);
}

TEST(ExportImages, FailuresLeaveNoFilesBehind)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 2);
    const std::string out = dir.file("salida");
    fs::create_directory(out);
    // Valid as it stands; each change below spoils one value, so the refusal can be traced to it.
    const json base{{"path", pdf}, {"output_dir", out}, {"format", "png"},
                    {"dpi", 150},  {"pages", nullptr},  {"base_name", "doc.pdf"}};
    const std::vector<json> changes = {
        {{"pages", {1, 7}}},  // page 7 does not exist: page 1 must not stay either
        {{"output_dir", dir.file("nowhere")}},
        {{"format", "gif"}},
        {{"dpi", 0}},
    };
    for (const json& change : changes) {
        json payload = base;
        // Replaces the keys named in the change and keeps the rest. Working on a copy stops one
        // change from leaking into the next.
        payload.update(change);
        json result = run_engine("export_images", payload);
        EXPECT_EQ(result["success"], false) << change;
        EXPECT_FALSE(result["message"].get<std::string>().empty());
        // The folder starts empty and is shared by the runs, so a file left by one of them would
        // also show in those after it.
        EXPECT_TRUE(fs::is_empty(out)) << change;
    }
}

TEST(PdfToWord, LibreOfficeReadsTheTextInOrderWithPageBreaksAndImages)
{
    TempDir dir;
    const std::string pdf = make_pdf(dir.file("doc.pdf"), {{"Alpha opening words"}, {"Bravo closing words"}});
    const std::string docx = dir.file("doc.docx");
    json result = run_engine("pdf_to_word", {{"path", pdf}, {"output_path", docx}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["pages"], 2);
    // The reported size is compared with the file on disk, so it has to be taken after the package
    // is finished.
    EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(docx).size()));

    // HOME points into the temporary folder so that LibreOffice creates its own profile there and
    // does not depend on the user's. The cd makes doc.txt land beside the document, and the
    // timeout ends a conversion that hangs.
    ASSERT_EQ(run_command("cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) +
                          " timeout 120 soffice --headless --convert-to txt:Text doc.docx >/dev/null 2>&1"),
              0);
    const std::string text = read_file(dir.file("doc.txt"));
    const auto alpha = text.find("Alpha opening words");
    const auto bravo = text.find("Bravo closing words");
    // Both must be found before the order is compared: npos is the largest value, so a missing
    // second text would satisfy the comparison.
    ASSERT_NE(alpha, std::string::npos) << text;
    ASSERT_NE(bravo, std::string::npos) << text;
    EXPECT_LT(alpha, bravo);
    const std::string body = command_output("unzip -p " + quoted(docx) + " word/document.xml");
    EXPECT_NE(body.find("<w:br w:type=\"page\"/>"), std::string::npos);
    // Word counts font sizes in half points, so 24 pt is written as 48.
    EXPECT_NE(body.find("<w:sz w:val=\"48\"/>"), std::string::npos) << "24 pt text keeps its size";

    // Every image becomes a part Word shows, referenced by a relationship, with a size.
    engine::Context ctx;
    write_bytes(dir.file("pic.png"), encoded(ctx, 120, 80, true, false));
    const std::string images_pdf = dir.file("pic.pdf");
    // The same picture twice, to see that two images get two parts and two ids even when their
    // bytes are equal.
    ASSERT_EQ(run_engine("images_to_pdf", {{"paths", {dir.file("pic.png"), dir.file("pic.png")}},
                                           {"output_path", images_pdf}})["success"],
              true);
    ASSERT_EQ(run_engine("pdf_to_word", {{"path", images_pdf}, {"output_path", docx}})["success"], true);
    const std::string parts = command_output("unzip -l " + quoted(docx));
    EXPECT_NE(parts.find("word/media/image1.png"), std::string::npos) << parts;
    EXPECT_NE(parts.find("word/media/image2.png"), std::string::npos) << parts;
    const std::string rels = command_output("unzip -p " + quoted(docx) + " word/_rels/document.xml.rels");
    const std::string pictures = command_output("unzip -p " + quoted(docx) + " word/document.xml");
    // An id has to be in both places: the relationship leads to the image file, and r:embed makes
    // the drawing use it.
    for (const char* id : {"rIdImg1", "rIdImg2"}) {
        EXPECT_NE(rels.find(id), std::string::npos);
        EXPECT_NE(pictures.find(std::string("r:embed=\"") + id + "\""), std::string::npos);
    }
    // Drawn 90 × 60 pt, narrowed to the text width of the 90 pt page: the shape stays 3 : 2.
    std::smatch extent;
    // Takes the first picture's size. The match points into the text of pictures, which therefore
    // has to outlive it.
    ASSERT_TRUE(std::regex_search(pictures, extent, std::regex(R"re(<wp:extent cx="([0-9]+)" cy="([0-9]+)"/>)re")));
    // 120 x 80 pixels at 96 dpi are 90 x 60 pt, a ratio of 1.5. Narrowing the width alone would
    // change it.
    EXPECT_NEAR(std::stod(extent[1]) / std::stod(extent[2]), 1.5, 0.01);
    // Word gives these sizes in EMU, 12700 to the point, so the limit is the full page width of 90
    // pt, or 1143000.
    EXPECT_LE(std::stod(extent[1]), 90 * 12700);
}

TEST(ExtractText, PagesInOrderSeparatedByABlankLine)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("doc.pdf"), 3);
    json result = run_engine("extract_text", {{"path", pdf}});
    ASSERT_EQ(result["success"], true) << result;
    // The exact text also shows that nothing follows the last page, neither a blank line nor a
    // line break.
    EXPECT_EQ(result["text"], "Page 1\n\nPage 2\n\nPage 3");

    const std::string blank = make_pdf(dir.file("blank.pdf"), {{""}, {""}});
    // Pages without text add no separators, so a blank document gives an empty text and not a row
    // of blank lines.
    EXPECT_EQ(run_engine("extract_text", {{"path", blank}})["text"], "");

    const std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    // The same file is tried without its password first, so the success that follows is due to the
    // password.
    EXPECT_EQ(run_engine("extract_text", {{"path", locked}})["success"], false);
    json opened = run_engine("extract_text", {{"path", locked}, {"password", "abc"}});
    ASSERT_EQ(opened["success"], true);
    const std::string text = opened["text"];
    // Needed for the next check, because an empty text is a prefix of whatever it is compared
    // with.
    EXPECT_FALSE(text.empty());
    // Compared as a prefix, so the other reader may add characters after the text, such as a final
    // line break.
    EXPECT_EQ(page_text(locked, 1, "abc").rfind(text, 0), 0u) << "the page's text, as an independent reader gets it";
}

// Robustness over the real-world corpus for the conversion, protection and compression actions:
// every run ends in time with one JSON value, a failure carries a message and leaves the working
// copy byte for byte as it was, and what an action writes opens again.
namespace {

struct ManifestFile {
    std::string name;
    std::string password;
    bool damaged = false;
};

std::vector<ManifestFile> manifest_files()
{
    std::vector<ManifestFile> files;
    std::ifstream manifest(corpus_path("MANIFEST.tsv"));
    std::string line;
    // Reads the heading row and throws it away, so that it is not taken for a file.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // Cells 0, 5 and 6 are read, so a row with fewer than seven is skipped instead of being
        // read past its end.
        if (cells.size() >= 7) files.push_back({cells[0], cells[5], cells[6].find("damaged") != std::string::npos});
    }
    return files;
}

// One way of running an action; two rows may share an action and differ in payload, as the
// compress rows do. in_place says whether a success may change the working copy, and payload
// builds the request once the file, its password and the output folder are known.
struct OwnAction {
    std::string label;
    std::string action;
    bool in_place;
    std::function<json(const std::string& work, const std::string& password, const std::string& out_dir)> payload;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// OwnAction. Without it a failed row would be printed as raw bytes.
void PrintTo(const OwnAction& row, std::ostream* os) { *os << row.label; }

json on_document(const std::string& work, const std::string& password, const json& extra)
{
    json payload{{"path", work}};
    // The key is left out for files without a password instead of being sent empty.
    if (!password.empty()) payload["password"] = password;
    // Applied last, so a key in extra wins over path or password.
    payload.update(extra);
    return payload;
}

const std::vector<OwnAction>& own_actions()
{
    // Built on the first call and then kept, so the returned reference stays valid. The "nueva"
    // password of the encrypt row is used again by the test to reopen the file, so the two must
    // change together. The decrypt row sends "x" for files without a password, so that the key is
    // present in each request.
    static const std::vector<OwnAction> rows = {
        {"compress_low", "compress_pdf", true,
         [](auto& w, auto& p, auto&) {
             return on_document(w, p, {{"level", "low"}});
         }},
        {"compress_high", "compress_pdf", true,
         [](auto& w, auto& p, auto&) {
             return on_document(w, p, {{"level", "high"}});
         }},
        {"encrypt", "encrypt_pdf", true,
         [](auto& w, auto& p, auto&) {
             return on_document(w, p, {{"user_password", "nueva"}});
         }},
        {"decrypt", "decrypt_pdf", true,
         [](auto& w, auto& p, auto&) {
             return json{{"path", w}, {"password", p.empty() ? "x" : p}};
         }},
        {"export_images", "export_images", false,
         [](auto& w, auto& p, auto& d) {
             return on_document(
                 w, p, {{"output_dir", d}, {"format", "jpg"}, {"dpi", 72}, {"pages", {1}}, {"base_name", "c.pdf"}});
         }},
        {"pdf_to_word", "pdf_to_word", false,
         [](auto& w, auto& p, auto& d) {
             return on_document(w, p, {{"output_path", d + "/c.docx"}});
         }},
        {"extract_text", "extract_text", false,
         [](auto& w, auto& p, auto&) { return on_document(w, p, json::object()); }},
        // A PDF given as an image is refused with a message.
        {"images_to_pdf", "images_to_pdf", false,
         [](auto& w, auto&, auto& d) {
             return json{{"paths", {w}}, {"output_path", d + "/c.pdf"}};
         }},
    };
    return rows;
}

}  // namespace

// One test per action row, each running over the whole manifest, so a failure is reported under
// the action's label.
class OwnCorpusRobustness : public ::testing::TestWithParam<OwnAction> {};

TEST_P(OwnCorpusRobustness, EveryFileGivesAResultOrAMessageAndNeverDamagesTheWorkingCopy)
{
    REQUIRE_CORPUS();
    const OwnAction& row = GetParam();
    for (const ManifestFile& file : manifest_files()) {
        SCOPED_TRACE(row.label + " on " + file.name);
        // A new folder for each file, so leftovers from one cannot affect the checks on the next.
        TempDir dir;
        const std::string work = corpus_copy(dir, file.name);
        const std::string out_dir = dir.file("out");
        fs::create_directory(out_dir);
        const std::string before = read_file(work);
        const std::string request = dir.file("request.json");
        // The request goes through a file, so passwords and names inside the JSON need no shell
        // quoting. The stream closes with the statement, before the engine reads it.
        std::ofstream(request)
            << json{{"action", row.action}, {"payload", row.payload(work, file.password, out_dir)}}.dump();

        std::string out;
        const int status = run_command(
            "timeout -s KILL 60 '" + std::string(ZAVRO_ENGINE_BIN) + "' < '" + request + "' 2>/dev/null", &out);
        // 137 is 128 + 9, the status after the KILL signal that timeout sends. Being fatal, it
        // ends this action's test here and the remaining files are not tried.
        ASSERT_NE(status, 137) << "no answer within 60 s";
        // The false argument turns a parse error into a discarded value instead of an exception.
        // That value is not an object, so the next check fails and prints the output; text after
        // the first JSON value counts as an error too.
        json response = json::parse(out, nullptr, false);
        ASSERT_TRUE(response.is_object() && response.contains("success"))
            << "not one JSON object: " << out.substr(0, 300);

        // A refusal is an accepted result for these files, provided that it explains itself and
        // leaves nothing behind. The checks after it are for successes, hence the continue.
        if (response["success"] == false) {
            EXPECT_FALSE(response.value("message", "").empty());
            EXPECT_EQ(read_file(work), before) << "changed after a failure";
            EXPECT_TRUE(fs::is_empty(out_dir)) << "output left after a failure";
            continue;
        }
        if (!row.in_place) EXPECT_EQ(read_file(work), before) << "a read-only action wrote";
        if (row.in_place) {
            // The password that should open the result: the new one after encrypting, none after
            // decrypting, and the original one after compressing, which must keep the protection.
            const std::string password = row.action == "encrypt_pdf"   ? "nueva"
                                         : row.action == "decrypt_pdf" ? ""
                                                                       : file.password;
            EXPECT_GT(page_count(work, password), 0) << "the saved working copy does not open";
        }
        if (row.action == "pdf_to_word") {
            // unzip -t reads each entry and compares its checksum, so a package cut short or badly
            // written fails here.
            EXPECT_EQ(run_command("unzip -tq '" + out_dir + "/c.docx' >/dev/null"), 0) << "not a sound package";
        }
        // The payload asks for page 1 alone, so a success has to mean one image.
        if (row.action == "export_images") EXPECT_EQ(response["count"], 1);
    }
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Conversions, OwnCorpusRobustness, ::testing::ValuesIn(own_actions()),
                         [](const ::testing::TestParamInfo<OwnAction>& info) { return info.param.label; });
