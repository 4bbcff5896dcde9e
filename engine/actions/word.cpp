// pdf_to_word: a Word document (.docx) of the whole PDF, made by MuPDF's docx writer, which keeps
// the text's reading order, sizes and styles, one page after another.
//
// That writer stores an image in the form it finds it; for anything but JPEG, PNG, GIF and BMP
// (Flate, JPX, JBIG2, fax…) Word and LibreOffice cannot show the part it writes. Every image
// therefore passes through `fill_image_for_word` first, which hands the writer a JPEG (kept as it
// is when it already was one in gray or RGB) or a PNG.
#include <cmath>

#include "actions/word_package.h"
#include "core/document.h"
#include "core/files.h"
#include "core/image_io.h"
#include "core/registry.h"

namespace engine {

namespace {

using FillImage = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);

// The writer's own fill_image, called with the re-encoded image. One conversion runs per process.
FillImage writer_fill_image = nullptr;

// Every image handed to the writer, in order, with the size it is drawn at: the writer's package
// is completed from these afterwards (see docx_repair below).
std::vector<WordImage> word_images;

bool shows_as_is(fz_context* ctx, fz_image* image)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || image->mask || image->use_decode || image->use_colorkey) return false;
    const int type = compressed->params.type;
    const bool plain_colors = image->colorspace && (fz_colorspace_is_gray(ctx, image->colorspace) ||
                                                    fz_colorspace_is_rgb(ctx, image->colorspace));
    return (type == FZ_IMAGE_JPEG && plain_colors) ||
           type == FZ_IMAGE_PNG;
}

std::vector<unsigned char> compressed_bytes(fz_context* ctx, fz_image* image)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, compressed->buffer, &data);
    return std::vector<unsigned char>(data, data + size);
}

const char* extension_of(fz_context* ctx, fz_image* image)
{
    return fz_compressed_image_buffer(ctx, image)->params.type == FZ_IMAGE_JPEG ? "jpeg" : "png";
}

// Records the image Word will show, as drawn by `ctm`.
void record_word_image(fz_context* ctx, fz_image* shown, fz_matrix ctm)
{
    word_images.push_back({compressed_bytes(ctx, shown), extension_of(ctx, shown),
                           std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d)});
}

// A PNG or JPEG image Word can show, or null when the image cannot be decoded safely.
fz_image* word_image(fz_context* ctx, fz_image* image, fz_matrix ctm) noexcept
{
    if (static_cast<long long>(image->w) * image->h > kMaxImagePixels) return nullptr;
    try {
        if (shows_as_is(ctx, image)) {
            record_word_image(ctx, image, ctm);
            return fz_keep_image(ctx, image);
        }
        OwnedPixmap pixels;
        guarded(ctx, "imagen", [&] {
            pixels = OwnedPixmap(ctx, fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr));
        });
        // Photographs (many colours, 8 bits) as JPEG keep the document small; the rest as PNG.
        const bool photo = image->bpc >= 8 && image->w * image->h >= 256 * 256 && !image->imagemask;
        std::vector<unsigned char> bytes = photo ? encode_jpeg(ctx, pixels.get(), 90) : encode_png(ctx, pixels.get());
        OwnedBuffer buffer;
        OwnedImage encoded;
        guarded(ctx, "imagen", [&] {
            buffer = OwnedBuffer(ctx, fz_new_buffer_from_copied_data(ctx, bytes.data(), bytes.size()));
            encoded = OwnedImage(ctx, fz_new_image_from_buffer(ctx, buffer.get()));
        });
        record_word_image(ctx, encoded.get(), ctm);
        return encoded.release();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pdf_to_word: image left out: %s\n", error.what());
        return nullptr;
    }
}

void fill_image_for_word(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                         fz_color_params params)
{
    fz_image* shown = word_image(ctx, image, ctm);
    if (!shown) return;
    fz_try(ctx) { writer_fill_image(ctx, dev, shown, ctm, alpha, params); }
    fz_always(ctx) { fz_drop_image(ctx, shown); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void route_images_through_encoder(fz_device* device)
{
    if (!device->fill_image || device->fill_image == fill_image_for_word) return;
    writer_fill_image = device->fill_image;
    device->fill_image = fill_image_for_word;
}

// The writer runs all pages together; a tiny word drawn first, at the top of each page but the
// first, marks where a page starts, and becomes a page break in the finished document. (Drawn
// first because the writer may give up on the rest of a page after a shape it cannot take.)
void draw_page_start_marker(fz_context* ctx, fz_device* device, fz_rect bounds)
{
    fz_font* font = fz_new_base14_font(ctx, "Helvetica");
    fz_text* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        text = fz_new_text(ctx);
        const float size = 1.0f;
        fz_show_string(ctx, text, font, fz_make_matrix(size, 0, 0, -size, bounds.x0 + 1, bounds.y0 + 1),
                       kPageStartMarker, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        const float white = 1.0f;
        fz_fill_text(ctx, device, text, fz_identity, fz_device_gray(ctx), &white, 1.0f, fz_default_color_params);
    }
    fz_always(ctx)
    {
        fz_drop_text(ctx, text);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void write_page(fz_context* ctx, fz_document_writer* writer, const Document& doc, int number)
{
    OwnedPage page = doc.load_page(number);
    const std::string failure = "No se pudo convertir la página " + std::to_string(number);
    guarded(ctx, failure.c_str(), [&] {
        fz_rect bounds = fz_bound_page(ctx, &page->super);
        fz_device* device = fz_begin_page(ctx, writer, bounds);
        route_images_through_encoder(device);
        if (number > 1) draw_page_start_marker(ctx, device, bounds);
        fz_run_page(ctx, &page->super, device, fz_identity, nullptr);
        fz_end_page(ctx, writer);
    });
}

void write_docx(const Document& doc, const std::string& destination)
{
    fz_context* ctx = doc.ctx();
    OwnedDocumentWriter writer;
    guarded(ctx, "No se pudo crear el documento de Word", [&] {
        writer = OwnedDocumentWriter(ctx, fz_new_docx_writer(ctx, destination.c_str(), ""));
    });
    const int pages = doc.page_count();
    word_images.clear();
    for (int number = 1; number <= pages; ++number) write_page(ctx, writer.get(), doc, number);
    guarded(ctx, "No se pudo escribir el documento de Word", [&] { fz_close_document_writer(ctx, writer.get()); });
    writer.reset();
    complete_docx(ctx, destination, word_images);
}

}  // namespace

ENGINE_ACTION(pdf_to_word)
{
    Document doc(ctx, payload.path(), payload.password());
    const std::string output = payload.text("output_path");
    const int pages = doc.page_count();
    const std::string temporary = temporary_beside(output);
    try {
        write_docx(doc, temporary);
        replace_with(temporary, output);
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    return json{{"pages", pages}, {"size_bytes", file_size(output)}};
}

}  // namespace engine
