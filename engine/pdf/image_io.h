#pragma once
// Image files in and out of the engine.
//
// Reading: PNG, JPEG, WebP and BMP, from a file, from bytes or from a data URL, into an fz_image
// ready for pdf_add_image:
//   - a JPEG stays compressed, so it is embedded in a PDF without recompression;
//   - an image with transparency keeps it as a soft mask (`image->mask`), which pdf_add_image
//     writes as the image's /SMask;
//   - WebP is decoded with libwebp (MuPDF 1.21 has no WebP reader).
// Writing: PNG (MuPDF's writer) and JPEG (libjpeg-turbo; MuPDF 1.21 has no JPEG writer), to
// memory or atomically to a file.
#include <cstddef>
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

enum class ImageFormat { png, jpeg, webp, bmp, unknown };

// The format of image bytes, from their signature (not from a file name).
ImageFormat sniff_image_format(const unsigned char* data, std::size_t size);

// Images larger than this many pixels are refused before they are decoded.
constexpr long long kMaxImagePixels = 120'000'000;

// Loads image bytes. `label` names the image in failure messages (usually its file name).
// Throws EngineError with a Spanish message for an unknown format or damaged data.
OwnedImage load_image_bytes(fz_context* ctx, const unsigned char* data, std::size_t size, const std::string& label);
OwnedImage load_image_file(fz_context* ctx, const std::string& path);
// "data:image/png;base64,…" (PNG, JPEG, WebP or BMP). A bare Base64 text is accepted too.
OwnedImage load_image_data_url(fz_context* ctx, const std::string& data_url);

// Rectangle in image space that the image's own orientation (JPEG EXIF) asks for: draw the
// image with fz_concat(orientation, placement) to show it upright. Identity for most images.
fz_matrix image_orientation(fz_context* ctx, fz_image* image);
// Whether showing the image upright swaps its width and height.
bool orientation_swaps_sides(fz_context* ctx, fz_image* image);

// A pixmap reduced to what a plain image file can hold: 8-bit gray or RGB, with alpha only when
// `keep_alpha` and the source has it (premultiplied, as MuPDF keeps it). Other colour spaces
// (CMYK, Lab, indexed, separations) are converted to RGB; without `keep_alpha` transparent parts
// are laid on white.
OwnedPixmap plain_pixmap(fz_context* ctx, fz_pixmap* pixmap, bool keep_alpha);

// Encoders. The pixmap may be in any colour space (see plain_pixmap). JPEG drops alpha over white;
// `quality` is 1–100.
std::vector<unsigned char> encode_jpeg(fz_context* ctx, fz_pixmap* pixmap, int quality);
std::vector<unsigned char> encode_png(fz_context* ctx, fz_pixmap* pixmap);

// Makes the image XObject `image` hold the JPEG `jpeg` of the 8-bit gray or RGB `pixels` it was
// encoded from: the stream, its filter, and the entries that described the old samples. MuPDF
// errors propagate (call it inside `guarded`).
void store_image_as_jpeg(fz_context* ctx, pdf_document* pdf, pdf_obj* image, const std::vector<unsigned char>& jpeg,
                         fz_pixmap* pixels);

// Writes bytes to `path` atomically (temporary file beside it, then rename). Throws EngineError.
void write_file_atomically(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace engine
