/*
 * Brings PNG, JPEG, WebP and BMP data into MuPDF images, and writes pixmaps out as JPEG or PNG.
 * Files and data URLs both end up as bytes whose leading signature picks the decoder; sizes are
 * checked before the pixels are decoded, and transparency ends up in a separate soft mask. In the
 * other direction, a pixmap is first reduced to plain gray or RGB and then encoded. The last
 * functions put JPEG bytes into an existing PDF image object or write bytes to disk through a
 * temporary file.
 */
#include "pdf/image_io.h"

#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern "C" {
#include <jpeglib.h>
}

#include "pdf/files.h"

namespace engine {

namespace {

// The length test comes first so that memcmp does not read past the end of short or empty data.
bool starts_with(const unsigned char* data, std::size_t size, const char* signature, std::size_t length)
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// For data whose signature is not recognised. Data of a known format that fails to decode goes to
// damaged() and gets another error code.
[[noreturn]] void unsupported(const std::string& label)
{
    throw EngineError(ErrorCode::unsupported,
                      "La imagen " + label + " no tiene un formato admitido (se admiten PNG, JPEG, WebP y BMP).");
}

[[noreturn]] void damaged(const std::string& label)
{
    throw EngineError(ErrorCode::invalid_argument, "La imagen " + label + " está dañada o no se puede leer.");
}

// The sides are long long so that the product cannot wrap: 65536 × 65536 is 4294967296, which
// would be 0 in 32 bits. An image of exactly kMaxImagePixels still passes.
void require_reasonable_size(long long width, long long height, const std::string& label)
{
    if (width <= 0 || height <= 0) damaged(label);
    if (width * height > kMaxImagePixels) {
        throw EngineError(ErrorCode::invalid_argument, "La imagen " + label + " es demasiado grande (" +
                                                           std::to_string(width) + " × " + std::to_string(height) +
                                                           " píxeles).");
    }
}

// Builds an image from non-premultiplied RGBA rows. Opaque images get no mask; others get their
// alpha as a gray soft mask, which pdf_add_image stores as /SMask.
OwnedImage image_from_rgba(fz_context* ctx, int width, int height, const unsigned char* rgba)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    bool opaque = true;
    // Stops at the first pixel whose alpha is not 255; one such pixel is enough to need a mask.
    for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[i * 4 + 3] == 255;

    OwnedPixmap color(ctx, nullptr);
    OwnedPixmap alpha(ctx, nullptr);
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la imagen", [&] {
        // The final 0 asks for no alpha channel, so the colour pixmap has three bytes per pixel
        // and the mask one, which the copy loop below relies on.
        color = OwnedPixmap(ctx, fz_new_pixmap(ctx, fz_device_rgb(ctx), width, height, nullptr, 0));
        if (!opaque) alpha = OwnedPixmap(ctx, fz_new_pixmap(ctx, fz_device_gray(ctx), width, height, nullptr, 0));
    });
    unsigned char* rgb = fz_pixmap_samples(ctx, color.get());
    // Pixmap rows are addressed by MuPDF's stride, which need not equal width times components;
    // the source rows are packed at width × 4 bytes.
    const int rgb_stride = fz_pixmap_stride(ctx, color.get());
    unsigned char* mask = alpha ? fz_pixmap_samples(ctx, alpha.get()) : nullptr;
    const int mask_stride = alpha ? fz_pixmap_stride(ctx, alpha.get()) : 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = rgba + static_cast<std::size_t>(y) * width * 4;
        unsigned char* dst = rgb + static_cast<std::size_t>(y) * rgb_stride;
        for (int x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
            if (mask) mask[static_cast<std::size_t>(y) * mask_stride + x] = src[x * 4 + 3];
        }
    }

    OwnedImage mask_image;
    OwnedImage image;
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la imagen", [&] {
        // The mask has to exist before the colour image, which takes it as an argument and holds
        // its own reference. For an opaque image it stays null and no soft mask is attached.
        if (alpha) mask_image = OwnedImage(ctx, fz_new_image_from_pixmap(ctx, alpha.get(), nullptr));
        image = OwnedImage(ctx, fz_new_image_from_pixmap(ctx, color.get(), mask_image.get()));
    });
    return image;
}

OwnedImage load_webp(fz_context* ctx, const unsigned char* data, std::size_t size, const std::string& label)
{
    int width = 0;
    int height = 0;
    // Reads only the header, so an oversized picture is refused before memory for its pixels is
    // allocated.
    if (!WebPGetInfo(data, size, &width, &height)) damaged(label);
    require_reasonable_size(width, height, label);
    unsigned char* rgba = WebPDecodeRGBA(data, size, &width, &height);
    if (!rgba) damaged(label);
    // Frees the decoder's buffer on leaving the function, also when image_from_rgba throws. The
    // pixels have been copied into pixmaps by then.
    struct Release {
        unsigned char* p;
        ~Release() { WebPFree(p); }
    } release{rgba};
    return image_from_rgba(ctx, width, height, rgba);
}

// Decodes a (possibly transparent) image MuPDF reads and rebuilds it with a separate soft mask:
// pdf_add_image keeps a mask given that way, whatever the source format did with alpha.
OwnedImage with_separate_alpha(fz_context* ctx, OwnedImage image, const std::string& label)
{
    OwnedPixmap decoded;
    bool failed = false;
    fz_try(ctx)
    {
        decoded = OwnedPixmap(ctx, fz_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr));
    }
    fz_catch(ctx) { failed = true; }
    if (failed) damaged(label);
    // Without alpha there is nothing to split off, so the image is returned as it came and the
    // decoded copy is discarded.
    if (!fz_pixmap_alpha(ctx, decoded.get())) return image;

    OwnedPixmap rgba_pixmap;
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la imagen", [&] {
        // Converting to RGB with alpha kept (the last 1) guarantees four bytes per pixel, the
        // layout the loop below reads, whatever the source's colour space.
        rgba_pixmap = OwnedPixmap(ctx, fz_convert_pixmap(ctx, decoded.get(), fz_device_rgb(ctx), nullptr, nullptr,
                                                         fz_default_color_params, 1));
    });
    const int width = fz_pixmap_width(ctx, rgba_pixmap.get());
    const int height = fz_pixmap_height(ctx, rgba_pixmap.get());
    const int stride = fz_pixmap_stride(ctx, rgba_pixmap.get());
    const unsigned char* samples = fz_pixmap_samples(ctx, rgba_pixmap.get());
    // MuPDF keeps alpha premultiplied; the soft-mask form wants plain colour values.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = samples + static_cast<std::size_t>(y) * stride;
        unsigned char* dst = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        // Here x counts bytes, not pixels, and moves four at a time.
        for (int x = 0; x < width * 4; x += 4) {
            const int a = src[x + 3];
            // Divides the alpha back out, with a / 2 added to round to nearest: a stored 64 with
            // alpha 128 gives (64 × 255 + 64) / 128 = 128. Fully transparent pixels have no colour
            // to recover and become white, which also avoids dividing by zero; the cap guards
            // against a stored colour larger than its alpha.
            for (int c = 0; c < 3; ++c)
                dst[x + c] = a == 0 ? 255 : static_cast<unsigned char>(std::min(255, (src[x + c] * 255 + a / 2) / a));
            dst[x + 3] = static_cast<unsigned char>(a);
        }
    }
    return image_from_rgba(ctx, width, height, rgba.data());
}

// Decodes the whole image once, at a reduced size where the format allows (JPEG decodes at 1/8
// then, yet reads every byte): MuPDF builds an image from its header alone and gives truncated
// or corrupt data only as warnings, so what it would embed may be broken. Any warning or error
// of the decoding refuses the image.
void require_complete_decoding(fz_context* ctx, fz_image* image, const std::string& label)
{
    // Must be set up before the decoding, since it is the warnings raised during it that count.
    WarningCounter warnings(ctx);
    fz_pixmap* decoded = nullptr;
    // Asks for an eighth of each side but at least one pixel: 1000 × 600 gives 125 × 75, while a
    // side of 5 would otherwise give 0.
    int w = std::max(1, image->w / 8), h = std::max(1, image->h / 8);
    bool failed = false;
    fz_try(ctx) { decoded = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h); }
    fz_catch(ctx) { failed = true; }
    // Takes ownership before the check, so the pixmap is released even when damaged() throws.
    OwnedPixmap owned(ctx, decoded);
    if (failed || !decoded || warnings.count() > 0) damaged(label);
}

// The checks run from cheap to costly: MuPDF reads the header, the size is tested, and only then
// are the pixels decoded. Reversing the last two would decode an oversized image before refusing
// it.
OwnedImage load_with_mupdf(fz_context* ctx, const unsigned char* data, std::size_t size, ImageFormat format,
                           const std::string& label)
{
    OwnedBuffer buffer;
    OwnedImage image;
    bool failed = false;
    fz_try(ctx)
    {
        buffer = OwnedBuffer(ctx, fz_new_buffer_from_copied_data(ctx, data, size));
        image = OwnedImage(ctx, fz_new_image_from_buffer(ctx, buffer.get()));
    }
    fz_catch(ctx) { failed = true; }
    if (failed || !image) damaged(label);
    require_reasonable_size(image->w, image->h, label);
    require_complete_decoding(ctx, image.get(), label);
    // JPEG stays as its compressed bytes: embedded as DCT without any quality loss.
    if (format == ImageFormat::jpeg) return image;
    return with_separate_alpha(ctx, std::move(image), label);
}

// The storage belongs to the buffer, so the bytes are copied and the result can outlive it.
std::vector<unsigned char> bytes_of(fz_context* ctx, fz_buffer* buffer)
{
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    return std::vector<unsigned char>(data, data + size);
}

}  // namespace

// Judges by the leading bytes alone; file extensions and the media type of a data URL play no
// part.
ImageFormat sniff_image_format(const unsigned char* data, std::size_t size)
{
    if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::png;
    if (starts_with(data, size, "\xff\xd8\xff", 3)) return ImageFormat::jpeg;
    // RIFF is a container shared with other formats, so the name at bytes 8 to 11 decides. The
    // test for 12 bytes makes reading them valid.
    if (size >= 12 && starts_with(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0) {
        return ImageFormat::webp;
    }
    if (starts_with(data, size, "BM", 2)) return ImageFormat::bmp;
    return ImageFormat::unknown;
}

// The common entry for files and data URLs. `label` only names the image in error messages.
OwnedImage load_image_bytes(fz_context* ctx, const unsigned char* data, std::size_t size, const std::string& label)
{
    ImageFormat format = sniff_image_format(data, size);
    switch (format) {
    case ImageFormat::webp: return load_webp(ctx, data, size, label);
    case ImageFormat::png:
    case ImageFormat::jpeg:
    case ImageFormat::bmp: return load_with_mupdf(ctx, data, size, format, label);
    case ImageFormat::unknown: break;
    }
    // Reached only for an unknown format, empty data included. The call does not return, which is
    // why no return statement follows.
    unsupported(label);
}

OwnedImage load_image_file(fz_context* ctx, const std::string& path)
{
    require_file(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        throw EngineError(ErrorCode::io_error, "No se pudo leer el archivo " + file_name_of(path) + ".");
    }
    // Messages name the file without its folder.
    return load_image_bytes(ctx, bytes.data(), bytes.size(), file_name_of(path));
}

// Accepts a full data URL or bare base64 text. With "data:image/png;base64," the comma is at index
// 21, so decoding starts at 22; without the "data:" prefix it starts at 0.
OwnedImage load_image_data_url(fz_context* ctx, const std::string& data_url)
{
    const std::string label = "recibida";
    std::size_t start = 0;
    if (data_url.rfind("data:", 0) == 0) {
        std::size_t comma = data_url.find(',');
        if (comma == std::string::npos) damaged(label);
        // Only the part before the comma is searched. A URL that does not declare base64 counts as
        // unsupported, not damaged.
        if (data_url.substr(0, comma).find(";base64") == std::string::npos) unsupported(label);
        start = comma + 1;
    }
    OwnedBuffer decoded;
    guarded(ctx, ErrorCode::invalid_argument, "No se pudo leer la imagen recibida", [&] {
        decoded = OwnedBuffer(ctx, fz_new_buffer_from_base64(ctx, data_url.data() + start, data_url.size() - start));
    });
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, decoded.get(), &data);
    if (size == 0) damaged(label);
    // `data` points into `decoded`, which stays alive until the image has been built from it.
    return load_image_bytes(ctx, data, size, label);
}

fz_matrix image_orientation(fz_context* ctx, fz_image* image)
{
    fz_matrix orientation = fz_image_orientation_matrix(ctx, image);
    // Keep the result on the unit square whatever convention the matrix follows.
    fz_rect moved = fz_transform_rect(fz_unit_rect, orientation);
    // Applies the orientation first and the shift second. A quarter turn that sends the unit
    // square to x from -1 to 0 is shifted by 1, back to 0..1.
    return fz_concat(orientation, fz_translate(-moved.x0, -moved.y0));
}

// In MuPDF's numbering the even values are the quarter turns, with or without a flip, so the
// displayed width is the stored height. The others, 0 for unspecified included, keep the sides.
bool orientation_swaps_sides(fz_context* ctx, fz_image* image)
{
    switch (fz_image_orientation(ctx, image)) {
    case 2:
    case 4:
    case 6:
    case 8: return true;
    default: return false;
    }
}

// Gives a gray or RGB pixmap without spot channels, the form both encoders here work from. With
// `keep_alpha` false, any transparency is laid on white.
OwnedPixmap plain_pixmap(fz_context* ctx, fz_pixmap* pixmap, bool keep_alpha)
{
    fz_colorspace* colorspace = fz_pixmap_colorspace(ctx, pixmap);
    const bool has_alpha = fz_pixmap_alpha(ctx, pixmap) != 0;
    const bool gray = colorspace && fz_colorspace_is_gray(ctx, colorspace) && fz_pixmap_colorants(ctx, pixmap) == 1;
    const bool rgb = colorspace && fz_colorspace_is_rgb(ctx, colorspace) && fz_pixmap_colorants(ctx, pixmap) == 3;
    // The component count also includes spot colours, so a pixmap that carries them fails this
    // test and is converted.
    const bool plain_colors =
        (gray || rgb) && fz_pixmap_components(ctx, pixmap) == fz_pixmap_colorants(ctx, pixmap) + (has_alpha ? 1 : 0);

    OwnedPixmap result;
    guarded(ctx, ErrorCode::internal, "No se pudo convertir la imagen", [&] {
        if (plain_colors) {
            // Takes an extra reference instead of copying. The result then shares its samples with
            // the caller's pixmap, so it must not be written to.
            result = OwnedPixmap(ctx, fz_keep_pixmap(ctx, pixmap));
        } else if (!colorspace) {
            // A bare alpha channel (a soft mask): its values are the gray levels to show.
            result = OwnedPixmap(ctx, fz_new_pixmap(ctx, fz_device_gray(ctx), fz_pixmap_width(ctx, pixmap),
                                                    fz_pixmap_height(ctx, pixmap), nullptr, 0));
            const int w = fz_pixmap_width(ctx, pixmap);
            const int h = fz_pixmap_height(ctx, pixmap);
            const int n = fz_pixmap_components(ctx, pixmap);
            for (int y = 0; y < h; ++y) {
                const unsigned char* src =
                    fz_pixmap_samples(ctx, pixmap) + static_cast<std::size_t>(y) * fz_pixmap_stride(ctx, pixmap);
                unsigned char* dst = fz_pixmap_samples(ctx, result.get()) +
                                     static_cast<std::size_t>(y) * fz_pixmap_stride(ctx, result.get());
                // Alpha is the last of a pixel's n components, hence the offset n - 1.
                for (int x = 0; x < w; ++x) dst[x] = src[x * n + n - 1];
            }
        } else {
            // Palette indexes and separation inks are first expanded into their base colour space.
            // `converted_base` is set only when this made a new pixmap, so the drop below leaves
            // the caller's own alone.
            fz_pixmap* base = pixmap;
            fz_pixmap* converted_base = nullptr;
            if (fz_colorspace_is_indexed(ctx, colorspace))
                base = converted_base = fz_convert_indexed_pixmap_to_base(ctx, pixmap);
            else if (fz_colorspace_is_device_n(ctx, colorspace))
                base = converted_base = fz_convert_separation_pixmap_to_base(ctx, pixmap);
            // A gray base stays gray; others, CMYK for example, become RGB.
            fz_colorspace* base_cs = fz_pixmap_colorspace(ctx, base);
            fz_colorspace* target =
                base_cs && fz_colorspace_is_gray(ctx, base_cs) ? fz_device_gray(ctx) : fz_device_rgb(ctx);
            fz_try(ctx)
            {
                result = OwnedPixmap(
                    ctx, fz_convert_pixmap(ctx, base, target, nullptr, nullptr, fz_default_color_params, 1));
            }
            fz_always(ctx) { fz_drop_pixmap(ctx, converted_base); }
            // Passes the error on to the enclosing guarded call once the temporary pixmap is
            // dropped.
            fz_catch(ctx) { fz_rethrow(ctx); }
        }
    });
    if (keep_alpha || !fz_pixmap_alpha(ctx, result.get())) return result;

    // Lay the premultiplied colours on white: c + (255 − a).
    OwnedPixmap flat;
    const int w = fz_pixmap_width(ctx, result.get());
    const int h = fz_pixmap_height(ctx, result.get());
    const int n = fz_pixmap_components(ctx, result.get());
    guarded(ctx, ErrorCode::internal, "No se pudo convertir la imagen", [&] {
        flat = OwnedPixmap(ctx, fz_new_pixmap(ctx, fz_pixmap_colorspace(ctx, result.get()), w, h, nullptr, 0));
    });
    for (int y = 0; y < h; ++y) {
        const unsigned char* src =
            fz_pixmap_samples(ctx, result.get()) + static_cast<std::size_t>(y) * fz_pixmap_stride(ctx, result.get());
        unsigned char* dst =
            fz_pixmap_samples(ctx, flat.get()) + static_cast<std::size_t>(y) * fz_pixmap_stride(ctx, flat.get());
        for (int x = 0; x < w; ++x) {
            const int a = src[x * n + n - 1];
            // Half-transparent red, stored as 128, 0, 0 with alpha 128, becomes 255, 127, 127. The
            // cap covers colour values larger than their alpha.
            for (int c = 0; c < n - 1; ++c)
                dst[x * (n - 1) + c] = static_cast<unsigned char>(std::min(255, src[x * n + c] + 255 - a));
        }
    }
    return flat;
}

namespace {

// `manager` has to stay the first member: libjpeg hands back a pointer to it, and jpeg_fail casts
// that to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires its error_exit handler not to return, so this jumps back to the setjmp in
// compress_jpeg after printing the message.
void jpeg_fail(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    std::fprintf(stderr, "jpeg: %s\n", text);
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Swallows warnings and trace messages, which would otherwise go to stderr.
void jpeg_quiet(j_common_ptr, int) {}

// libjpeg reports errors by longjmp: only C objects live in this function. Returns false on
// failure; on success *out (malloc'd) holds the file and the caller frees it.
bool compress_jpeg(const unsigned char* samples, int stride, int width, int height, int components, int quality,
                   int xres, int yres, unsigned char** out, unsigned long* out_size)
{
    jpeg_compress_struct info;
    JpegFailure failure;
    // The error handlers are installed before jpeg_create_compress, which can already report an
    // error through them.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_quiet;
    *out = nullptr;
    *out_size = 0;
    // Returns 0 when first passed; a nonzero value means jpeg_fail jumped here from one of the
    // calls below. It must therefore run before any of them.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(*out);
        *out = nullptr;
        return false;
    }
    jpeg_create_compress(&info);
    // With *out null, libjpeg allocates the output buffer itself and enlarges it as needed.
    jpeg_mem_dest(&info, out, out_size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that has to be set already. It also resets quality, density and
    // coding options, so those are set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.density_unit = 1;  // dots per inch
    // The density fields hold 16 bits: values outside 1..65535 fall back to 72, among them the 0
    // of an unset resolution.
    info.X_density = static_cast<UINT16>(xres > 0 && xres < 65536 ? xres : 72);
    info.Y_density = static_cast<UINT16>(yres > 0 && yres < 65536 ? yres : 72);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<std::size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// JPEG has no alpha channel, so transparent pixels are flattened on white first. Quality is
// clamped to 1..100: 0 becomes 1 and 150 becomes 100.
std::vector<unsigned char> encode_jpeg(fz_context* ctx, fz_pixmap* pixmap, int quality)
{
    OwnedPixmap plain = plain_pixmap(ctx, pixmap, false);
    fz_pixmap* p = plain.get();
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    bool ok = compress_jpeg(fz_pixmap_samples(ctx, p), fz_pixmap_stride(ctx, p), fz_pixmap_width(ctx, p),
                            fz_pixmap_height(ctx, p), fz_pixmap_components(ctx, p), std::clamp(quality, 1, 100),
                            p->xres, p->yres, &out, &out_size);
    if (!ok) throw EngineError(ErrorCode::internal, "No se pudo codificar la imagen como JPEG.");
    std::vector<unsigned char> bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

std::vector<unsigned char> encode_png(fz_context* ctx, fz_pixmap* pixmap)
{
    // PNG can store transparency, so alpha is kept here, unlike in encode_jpeg.
    OwnedPixmap plain = plain_pixmap(ctx, pixmap, true);
    OwnedBuffer buffer;
    guarded(ctx, ErrorCode::internal, "No se pudo codificar la imagen como PNG", [&] {
        buffer = OwnedBuffer(ctx, fz_new_buffer_from_pixmap_as_png(ctx, plain.get(), fz_default_color_params));
    });
    return bytes_of(ctx, buffer.get());
}

// Replaces the data of an existing image object and leaves dictionary entries not named here, such
// as a soft mask, as they are. `pixels` must be the picture that `jpeg` was encoded from, since
// size and colour space are taken from it. Errors leave as MuPDF exceptions, so the caller needs
// its own fz_try around the call.
void store_image_as_jpeg(fz_context* ctx, pdf_document* pdf, pdf_obj* image, const std::vector<unsigned char>& jpeg,
                         fz_pixmap* pixels)
{
    const bool gray = fz_pixmap_colorants(ctx, pixels) == 1;
    // Plain MuPDF error handling: an error here unwinds by longjmp, past any C++ destructor.
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, jpeg.data(), jpeg.size());
    fz_try(ctx)
    {
        // The final 1 says that the bytes are already compressed, so the Filter entry set next has
        // to describe them.
        pdf_update_stream(ctx, pdf, image, buffer, 1);
        pdf_dict_put(ctx, image, PDF_NAME(Filter), PDF_NAME(DCTDecode));
        // The old parameters and value mapping belonged to the previous data and would make
        // readers misinterpret the new stream.
        pdf_dict_del(ctx, image, PDF_NAME(DecodeParms));
        pdf_dict_del(ctx, image, PDF_NAME(Decode));
        pdf_dict_put_int(ctx, image, PDF_NAME(Width), fz_pixmap_width(ctx, pixels));
        pdf_dict_put_int(ctx, image, PDF_NAME(Height), fz_pixmap_height(ctx, pixels));
        pdf_dict_put_int(ctx, image, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, image, PDF_NAME(ColorSpace), gray ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// `path` itself is touched only by the last step, once the temporary file is completely written
// and closed, so a failed write leaves an existing file as it was.
void write_file_atomically(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::string temporary = temporary_beside(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        const WriteFailure failure = write_failure(errno, folder_of(temporary));
        throw EngineError(failure.code, "No se pudo escribir el archivo " + file_name_of(path) + ": " + failure.cause);
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved at once, because the fclose below may change errno.
    int error = errno;
    // A full disk often shows only when the buffered bytes are flushed, at fclose.
    if (std::fclose(file) != 0) {
        // If the write had already failed, its error is the one to report, not the one from
        // closing.
        if (written) error = errno;
        written = false;
    }
    if (!written) {
        remove_quietly(temporary);
        const WriteFailure failure = write_failure(error, folder_of(temporary));
        throw EngineError(failure.code, "No se pudo escribir el archivo " + file_name_of(path) + ": " + failure.cause);
    }
    replace_with(temporary, path);
}

}  // namespace engine
