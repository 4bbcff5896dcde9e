// add_text: one line of new text; add_box_annotation: highlight, rectangle and redaction.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pdf/annotation_index.h"
#include "pdf/annotation_making.h"
#include "pdf/color.h"
#include "pdf/content_rewrite.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/font_set.h"
#include "pdf/image_io.h"
#include "pdf/page_canvas.h"
#include "pdf/text_readback.h"
#include "pdf/unicode_text.h"
#include "pdf/writing_font.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// Writes one line of text or marks a box on a page, then saves the document in place. Positions
// arrive as fractions of the page, are clamped to 0..1 here and become displayed coordinates
// through the page's frame. Highlights and rectangles end as annotations. A redaction takes a
// longer route: note the characters outside the area, rewrite the text positions, apply MuPDF's
// redaction, store rewritten photos more compactly, then load the page again and compare. A failed
// check throws before the save, so the order of these steps matters.
double fraction(double value) { return std::clamp(value, 0.0, 1.0); }

float font_size(double size)
{
    // Both ends are accepted: 1 and 1000 pass, while 0.5 and 1001 throw.
    if (size < 1 || size > 1000) {
        throw EngineError(ErrorCode::invalid_argument, "El tamaño de letra " + pdf_number(size) + " no es válido.");
    }
    return static_cast<float>(size);
}

// Text whose centre lies inside `area` (displayed coordinates), read back from the page.
std::string text_inside(fz_context* ctx, pdf_page* page, fz_rect area)
{
    std::string found;
    for_each_text_char(ctx, page, FZ_STEXT_PRESERVE_SPANS, "No se pudo comprobar el área tachada",
                       [&](const fz_stext_char& ch, fz_rect box) {
                           // The centre of the box decides, so a glyph that merely overlaps the
                           // edge of the area is not counted.
                           fz_point centre = fz_make_point((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
                           // The comparisons are strict: a centre exactly on the border counts as
                           // outside.
                           if (centre.x > area.x0 && centre.x < area.x1 && centre.y > area.y0 && centre.y < area.y1) {
                               // The caller only asks whether the string is empty, so the '?' put
                               // in for a character beyond ASCII still counts as text left behind.
                               found += static_cast<char>(ch.c < 128 ? ch.c : '?');
                           }
                       });
    return found;
}

// The redaction's own mark, applied at once by pdf_redact_page and never kept in the file.
void add_redaction_mark(fz_context* ctx, pdf_page* page, fz_rect area)
{
    prepare_annotation_list(ctx, page);
    guarded(ctx, "No se pudo añadir la anotación", [&] {
        // The annotation comes back with a reference owned by this function. It is dropped on
        // success and failure alike, while the page keeps its own.
        pdf_annot* annot = pdf_create_annot(ctx, page, PDF_ANNOT_REDACT);
        fz_try(ctx) { pdf_set_annot_rect(ctx, annot, area); }
        fz_always(ctx) { pdf_drop_annot(ctx, annot); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

// The quality a JPEG was saved at, estimated from its luminance quantisation table against the
// standard one (the scale libjpeg applies for a quality); 0 when the bytes hold no table.
int jpeg_quality_of(const unsigned char* data, std::size_t size)
{
    static const int standard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // The bound keeps the marker, its two length bytes and one more byte inside the buffer; input
    // shorter than five bytes falls through to 0.
    for (std::size_t at = 0; at + 4 < size; ++at) {
        if (data[at] != 0xFF || data[at + 1] != 0xDB) continue;
        // The length is big-endian and counts its own two bytes but not the marker. With at = 20
        // and length 67, p starts at 24 and end is 89, which is room for exactly one 8-bit table
        // of 1 + 64 bytes.
        const std::size_t length = (data[at + 2] << 8) | data[at + 3];
        std::size_t p = at + 4;
        const std::size_t end = std::min(size, at + 2 + length);
        while (p < end) {
            const int precision = data[p] >> 4, id = data[p] & 15;
            const std::size_t entry = precision ? 2 : 1;
            // A table cut short by the segment or the buffer gives no estimate instead of a read
            // past the end.
            if (p + 1 + 64 * entry > end) return 0;
            // One segment may hold several tables. Those with another id are stepped over, by 65
            // bytes for 8-bit entries or 129 for 16-bit ones.
            if (id == 0) {
                long sum = 0, reference = 0;
                for (int i = 0; i < 64; ++i) {
                    sum += precision ? (data[p + 1 + 2 * i] << 8) | data[p + 2 + 2 * i] : data[p + 1 + i];
                    // Only the two totals are compared, so the zigzag order in which a JPEG stores
                    // its table makes no difference.
                    reference += standard[i];
                }
                const double scale = 100.0 * sum / reference;
                // The two branches meet at 50: a scale of 50 gives quality 75, 100 gives 50 and
                // 200 gives 25.
                const double quality = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
                // A scale of 4 works out at 98 and is returned as 95. The lower limit of 10 also
                // keeps a real estimate apart from the 0 that means no table.
                return std::clamp(static_cast<int>(std::lround(quality)), 10, 95);
            }
            p += 1 + 64 * entry;
        }
    }
    return 0;
}

// Quality for a photo re-encoded after redaction: the JPEG's own, about 85 for JPEG 2000 or a
// JPEG whose tables cannot be read; 0 for an image stored losslessly.
int lossy_quality(fz_context* ctx, pdf_document* pdf, pdf_obj* image)
{
    constexpr int kDefaultQuality = 85;
    if (pdf_is_jpx_image(ctx, image)) return kDefaultQuality;
    pdf_obj* filter = pdf_dict_get(ctx, image, PDF_NAME(Filter));
    // Filters are listed in decoding order, so the last one is the image codec: [FlateDecode
    // DCTDecode] is judged by DCTDecode.
    if (pdf_is_array(ctx, filter)) filter = pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
    if (!pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode)) && !pdf_name_eq(ctx, filter, PDF_NAME(DCT))) return 0;
    int quality = kDefaultQuality;
    fz_buffer* raw = nullptr;
    // raw changes inside fz_try, which rests on setjmp; without fz_var its value after an error
    // could be stale.
    fz_var(raw);
    fz_try(ctx)
    {
        raw = pdf_load_stream(ctx, image);  // undoes filters before the DCT one
        (void)pdf;
    }
    // A stream that fails to load is no reason to stop the redaction; the default quality stands.
    fz_catch(ctx) { raw = nullptr; }
    if (raw) {
        unsigned char* data = nullptr;
        // data points into the buffer's own storage, so the estimate has to be finished before the
        // buffer is dropped.
        const std::size_t size = fz_buffer_storage(ctx, raw, &data);
        const int estimated = jpeg_quality_of(data, size);
        if (estimated > 0) quality = estimated;
        fz_drop_buffer(ctx, raw);
    }
    return quality;
}

// The page's own image XObjects by resource name (objects drawn directly by its content).
std::map<std::string, pdf_obj*> page_images(fz_context* ctx, pdf_page* page)
{
    std::map<std::string, pdf_obj*> images;
    pdf_obj* xobjects = pdf_dict_getp(ctx, page->obj, "Resources/XObject");
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        // This is the reference, not the resolved stream, which is what lets
        // reencode_redacted_photos read its object number. The map borrows it without taking a
        // reference of its own.
        pdf_obj* value = pdf_dict_get_val(ctx, xobjects, i);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            images[pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjects, i))] = value;
        }
    }
    return images;
}

// MuPDF rewrites an image the redaction touches as a new lossless (Flate) stream, many times
// the size of the photo it was: store it as JPEG at the original's quality when that is
// smaller. The wiped pixels stay wiped; JPEG only blurs their edge.
void reencode_redacted_photos(fz_context* ctx, pdf_document* pdf, pdf_page* page,
                              const std::map<std::string, int>& quality_by_name, int first_new_object)
{
    // The highest quality seen before the redaction serves images whose resource name was not
    // known then.
    int fallback = 0;
    for (const auto& entry : quality_by_name) fallback = std::max(fallback, entry.second);
    // Zero means the page had no images or only lossless ones, so nothing may become JPEG.
    if (fallback == 0) return;
    std::map<std::string, pdf_obj*> after;
    guarded(ctx, "No se pudo leer la página tachada", [&] { after = page_images(ctx, page); });
    for (const auto& [name, object] : after) {
        const int num = pdf_to_num(ctx, object);
        // New objects are numbered from the old end of the table: if its length was 40, existing
        // images are below 40 and rewritten ones start at 40.
        if (num < first_new_object) continue;  // not rewritten by the redaction
        auto known = quality_by_name.find(name);
        const int quality = known != quality_by_name.end() ? known->second : fallback;
        if (quality == 0) continue;  // was lossless: stays lossless
        try {
            OwnedImage image;
            OwnedPixmap pixels;
            std::size_t old_size = 0;
            guarded(ctx, "No se pudo recomprimir la imagen tachada", [&] {
                image = OwnedImage(ctx, pdf_load_image(ctx, pdf, object));
                pixels =
                    OwnedPixmap(ctx, fz_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr));
                // The raw stream is still compressed, so its length is the stored size that the
                // JPEG has to beat.
                fz_buffer* raw = pdf_load_raw_stream(ctx, object);
                old_size = fz_buffer_storage(ctx, raw, nullptr);
                fz_drop_buffer(ctx, raw);
            });
            // Stencil masks carry no colours to encode, and images under 8 pixels wide are left
            // alone.
            if (image->imagemask || fz_pixmap_width(ctx, pixels.get()) < 8) continue;
            OwnedPixmap plain = plain_pixmap(ctx, pixels.get(), false);
            std::vector<unsigned char> jpeg = encode_jpeg(ctx, plain.get(), quality);
            if (jpeg.size() >= old_size) continue;
            guarded(ctx, "No se pudo recomprimir la imagen tachada",
                    [&] { store_image_as_jpeg(ctx, pdf, object, jpeg, plain.get()); });
        } catch (const EngineError& error) {
            // The lossless image MuPDF wrote is correct, only larger: keep it.
            std::fprintf(stderr, "redact: image %s kept lossless: %s\n", name.c_str(), error.what());
        }
    }
}

void redact(fz_context* ctx, const Document& doc, int page_number, fz_rect area)
{
    // Declared outside the block so that it survives it; the block's end releases the first page
    // before the page is loaded again.
    std::vector<PlacedChar> before;
    {
        OwnedPage page = doc.load_page(page_number);
        require_readable_content(ctx, page.get());
        // Taken before anything on the page is rewritten, so a shift caused by any later step
        // shows up in the final comparison.
        before = characters_outside(ctx, page.get(), {area}, /*whole_box=*/true);
        make_text_positions_absolute(ctx, doc.pdf(), page.get());
        add_redaction_mark(ctx, page.get(), area);
        std::map<std::string, int> quality_by_name;
        int first_new_object = 0;
        // Measured after the mark is added, so the mark's own object is not taken for a rewritten
        // image.
        guarded(ctx, "No se pudo aplicar el tachado", [&] { first_new_object = pdf_xref_len(ctx, doc.pdf()); });
        {
            // These borrowed pointers go out of scope before the redaction changes the resources;
            // only names and qualities are carried over.
            std::map<std::string, pdf_obj*> images;
            guarded(ctx, "No se pudo leer la página", [&] { images = page_images(ctx, page.get()); });
            for (const auto& [name, object] : images) {
                int quality = 0;
                guarded(ctx, "No se pudo leer la página", [&] { quality = lossy_quality(ctx, doc.pdf(), object); });
                quality_by_name[name] = quality;
            }
        }
        guarded(ctx, "No se pudo aplicar el tachado", [&] {
            pdf_redact_options options{};
            // No black box is painted, and an image partly under the area loses only the covered
            // pixels, not the whole picture.
            options.black_boxes = 0;
            options.image_method = PDF_REDACT_IMAGE_PIXELS;
            pdf_redact_page(ctx, doc.pdf(), page.get(), &options);
        });
        reencode_redacted_photos(ctx, doc.pdf(), page.get(), quality_by_name, first_new_object);
    }
    // Read the page again from the changed document: nothing may be left under the area.
    OwnedPage page = doc.load_page(page_number);
    // Throwing is enough to protect the file, because add_box_annotation saves only after this
    // function returns.
    if (!text_inside(ctx, page.get(), area).empty()) {
        throw EngineError(ErrorCode::unsupported,
                          "No se pudo eliminar todo el texto del área tachada; el documento no se ha cambiado.");
    }
    // MuPDF 1.21's content filter can misplace text that follows removed text.
    if (!all_still_there(before, characters_outside(ctx, page.get(), {area}, /*whole_box=*/true))) {
        throw EngineError(
            ErrorCode::unsupported,
            "No se pudo tachar el área sin alterar el resto de la página; el documento no se ha cambiado.");
    }
}

}  // namespace

AddTextResult add_text(Context& ctx, const AddTextRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string text = trimmed(request.text);
    if (text.empty()) throw EngineError(ErrorCode::invalid_argument, "No hay texto que insertar.");
    TextStyle style;
    style.size = font_size(request.font_size);
    style.underline = request.underline;
    parse_color(request.color, style.rgb);
    const double x = fraction(request.x);
    const double y = fraction(request.y);

    OwnedPage page = doc.load_page(request.page);
    PageCanvas canvas(ctx, doc.pdf(), page.get());
    std::u32string line = utf8_to_u32(text);
    FontSet fonts(ctx, doc.pdf(), request.font_family, request.bold, request.italic, line);
    fz_point top_left = canvas.frame().displayed(x, y);
    // The request gives the top of the line but text is drawn from its baseline, and y grows
    // downwards: a top at 100 with an offset of 9 puts the baseline at 109.
    fz_point origin = fz_make_point(top_left.x, top_left.y + baseline_offset(fonts.primary(), style.size));
    canvas.text_line(fonts, line, origin, style);
    canvas.commit();
    return {doc.save_in_place()};
}

AddBoxAnnotationResult add_box_annotation(Context& ctx, const AddBoxAnnotationRequest& request)
{
    Document doc = open_document(ctx, request);
    const int page_number = request.page;
    const std::string& mode = request.mode;
    if (mode != "highlight" && mode != "rect" && mode != "redact") {
        throw EngineError(ErrorCode::invalid_argument, "Modo de marcado desconocido: " + mode + ".");
    }
    float rgb[3] = {0, 0, 0};
    if (request.color) parse_color(*request.color, rgb);
    const double x0 = fraction(request.x0), y0 = fraction(request.y0);
    const double x1 = fraction(request.x1), y1 = fraction(request.y1);
    // Tested after clamping, so a box from 1.1 to 1.4 collapses to 1..1 and is refused. The
    // absolute difference lets the corners come in either order.
    if (std::fabs(x1 - x0) < 1e-6 || std::fabs(y1 - y0) < 1e-6) {
        throw EngineError(ErrorCode::invalid_argument, "El área marcada está vacía.");
    }

    fz_rect area;
    {
        // The page lives only in this block, so it is released before redact loads the page for
        // itself; area is kept outside for that call.
        OwnedPage page = doc.load_page(page_number);
        const PageFrame frame(ctx, page.get());
        area = frame.displayed_box(x0, y0, x1, y1);
        if (mode != "redact") {
            // The same annotation add_annotation makes: one marked line, or a rectangle.
            NewAnnotation made;
            // The mode was checked above, so whatever is not a highlight here is "rect".
            made.kind = mode == "highlight" ? AnnotationKind::highlight : AnnotationKind::square;
            std::copy(rgb, rgb + 3, made.style.rgb);
            made.quads = {area};
            made.box = area;
            make_annotation(ctx, page.get(), frame, made, fresh_annotation_name(AnnotationIndex(doc)));
        }
    }
    if (mode == "redact") redact(ctx, doc, page_number, area);
    return {doc.save_in_place()};
}

}  // namespace engine
