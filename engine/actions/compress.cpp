// compress_pdf: make the working copy smaller.
//
//   "low"    lossless: unused objects dropped, identical objects and streams merged, every
//            stream compressed. (MuPDF 1.21 cannot write object streams.)
//   "medium" also images: those drawn well above print resolution (over 450 dpi) are brought
//            to 300 dpi, and colour or gray images are stored as high-quality JPEG (quality 85).
//   "high"   images brought to 150 dpi and stored as JPEG quality 55: the strongest reduction
//            of heavy images that still reads well on screen.
//
// A recompressed image replaces the old one only when it is smaller; the rewritten document
// replaces the working copy only when it is smaller than the file was. Encryption is kept.
// Images are measured before anything decodes them: oversized ones (decompression bombs) are
// left as they are.
#include <cmath>
#include <cstdio>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_io.h"
#include "pdf/image_scan.h"
#include "pdf/page_skip.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

struct ImagePolicy {
    bool recompress_images = false;
    float target_dpi = 0;        // resolution an image is brought down to
    float downsample_above = 0;  // effective resolution above which it is brought down
    int jpeg_quality = 0;
    float keep_below = 1.0f;  // the new image must be smaller than this share of the old
    bool reencode_jpeg_without_downsampling = false;
};

ImagePolicy policy_for(const std::string& level)
{
    if (level == "low") return {};
    if (level == "medium") return {true, 300, 450, 85, 0.9f, false};
    if (level == "high") return {true, 150, 165, 55, 0.95f, true};
    throw EngineError(ErrorCode::invalid_argument,
                      "Nivel de compresión no válido: «" + level + "» (use low, medium o high).");
}

// Images smaller than this are not worth the work or the loss.
constexpr long long kMinPixelsWorthRecompressing = 64 * 64;
constexpr std::size_t kMinBytesWorthRecompressing = 8 * 1024;

bool is_dct(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter)) filter = pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
    return pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode));
}

// Whether the image object is a plain colour or gray picture that can become a JPEG without
// changing what the page shows. Stencil masks, 1-bit images (fax, JBIG2: already compact and
// poor as JPEG) and colour-key masks (they name exact sample values) stay as they are.
bool is_candidate(fz_context* ctx, pdf_obj* dict)
{
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Image))) return false;
    if (pdf_dict_get_bool(ctx, dict, PDF_NAME(ImageMask))) return false;
    if (pdf_is_array(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Mask)))) return false;
    if (pdf_dict_get(ctx, dict, PDF_NAME(SMaskInData))) return false;
    const int bpc = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent));
    if (bpc == 1 && !pdf_is_jpx_image(ctx, dict)) return false;
    const long long w = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
    const long long h = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
    return w * h >= kMinPixelsWorthRecompressing && w * h <= kMaxImagePixels;
}

struct Candidate {
    int num;
    fz_image* image;  // owned by the scan
    DrawnSize drawn;
    bool dct;
};

// The images the pages draw, matched to their objects. MuPDF keeps one fz_image per image object
// in its store while it is referenced, so loading an object drawn by a page yields the very image
// the scan recorded.
std::vector<Candidate> find_candidates(const Document& doc, const ImageScan& scan)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    std::vector<Candidate> found;
    int objects = 0;
    guarded(ctx, "No se pudo leer el PDF", [&] { objects = pdf_xref_len(ctx, pdf); });
    for (int num = 1; num < objects; ++num) {
        bool candidate = false;
        bool dct = false;
        fz_image* image = nullptr;
        fz_try(ctx)
        {
            if (pdf_obj_num_is_stream(ctx, pdf, num)) {
                pdf_obj* ref = pdf_new_indirect(ctx, pdf, num, 0);
                fz_try(ctx)
                {
                    if (is_candidate(ctx, ref)) {
                        candidate = true;
                        dct = is_dct(ctx, ref);
                        image = pdf_load_image(ctx, pdf, ref);
                    }
                }
                fz_always(ctx) { pdf_drop_obj(ctx, ref); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            }
        }
        fz_catch(ctx)
        {
            // A damaged image object is left as it is.
            std::fprintf(stderr, "compress: object %d skipped: %s\n", num, caught_message(ctx).c_str());
            candidate = false;
        }
        if (!candidate || !image) {
            fz_drop_image(ctx, image);
            continue;
        }
        auto drawn = scan.images().find(image);
        if (drawn != scan.images().end()) found.push_back({num, image, drawn->second, dct});
        fz_drop_image(ctx, image);  // the scan still holds it
    }
    return found;
}

std::size_t stored_size(fz_context* ctx, pdf_document* pdf, int num)
{
    std::size_t size = 0;
    fz_try(ctx)
    {
        fz_buffer* raw = pdf_load_raw_stream_number(ctx, pdf, num);
        size = fz_buffer_storage(ctx, raw, nullptr);
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx) { size = 0; }
    return size;
}

// The image drawn at `width`×`height` pixels onto white, in gray when it is gray, else RGB.
// Drawing lets MuPDF decode at a reduced scale and resample smoothly.
OwnedPixmap resampled(fz_context* ctx, fz_image* image, int width, int height)
{
    const bool gray = image->colorspace && fz_colorspace_is_gray(ctx, image->colorspace) &&
                      !fz_colorspace_is_indexed(ctx, image->colorspace);
    OwnedPixmap target;
    OwnedDevice device;
    guarded(ctx, "No se pudo recomprimir una imagen", [&] {
        target = OwnedPixmap(
            ctx, fz_new_pixmap(ctx, gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), width, height, nullptr, 0));
        fz_clear_pixmap_with_value(ctx, target.get(), 255);
        device = OwnedDevice(ctx, fz_new_draw_device(ctx, fz_identity, target.get()));
        fz_fill_image(ctx, device.get(), image, fz_scale(static_cast<float>(width), static_cast<float>(height)), 1.0f,
                      fz_default_color_params);
        fz_close_device(ctx, device.get());
    });
    return target;
}

// Re-encodes one image object when that makes it smaller. Returns the bytes saved.
std::size_t recompress(const Document& doc, const Candidate& candidate, const ImagePolicy& policy)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    fz_image* image = candidate.image;
    const std::size_t old_size = stored_size(ctx, pdf, candidate.num);
    if (old_size < kMinBytesWorthRecompressing) return 0;

    // Effective resolution: pixels across the largest size the image is drawn at.
    const float drawn_w_in = candidate.drawn.width_pt / 72.0f;
    const float drawn_h_in = candidate.drawn.height_pt / 72.0f;
    float factor = 1.0f;
    if (drawn_w_in > 0 && drawn_h_in > 0) {
        const float dpi = std::min(image->w / drawn_w_in, image->h / drawn_h_in);
        if (dpi > policy.downsample_above) factor = policy.target_dpi / dpi;
    }
    if (factor >= 1.0f && candidate.dct && !policy.reencode_jpeg_without_downsampling) return 0;
    const int width = std::max(1, static_cast<int>(std::lround(image->w * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(image->h * factor)));

    OwnedPixmap pixels = resampled(ctx, image, width, height);
    std::vector<unsigned char> jpeg = encode_jpeg(ctx, pixels.get(), policy.jpeg_quality);
    if (jpeg.size() >= old_size * policy.keep_below) return 0;

    const std::string failure = "No se pudo sustituir la imagen " + std::to_string(candidate.num);
    guarded(ctx, failure.c_str(), [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, pdf, candidate.num, 0);
        fz_try(ctx) { store_image_as_jpeg(ctx, pdf, ref, jpeg, pixels.get()); }
        fz_always(ctx) { pdf_drop_obj(ctx, ref); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return old_size - jpeg.size();
}

// Returns the pages left as they are because they could not be read.
std::vector<std::int64_t> recompress_images(const Document& doc, const ImagePolicy& policy)
{
    fz_context* ctx = doc.ctx();
    ImageScan scan(ctx);
    const int pages = doc.page_count();
    PageSkipper pages_done("compress");
    for (int number = 1; number <= pages; ++number) {
        // The images of a damaged page are not measured, so they stay as they are.
        pages_done.run(number, [&] {
            OwnedPage page = doc.load_page(number);
            scan.add_page(&page->super);
        });
    }
    for (const Candidate& candidate : find_candidates(doc, scan)) {
        try {
            recompress(doc, candidate, policy);
        } catch (const EngineError& error) {
            // One image that cannot be decoded stays as it was; the rest still shrink.
            std::fprintf(stderr, "compress: %s\n", error.what());
        }
    }
    return pages_done.finish();
}

double saved_percent(std::int64_t before, std::int64_t after)
{
    if (before <= 0 || after >= before) return 0.0;
    return std::round(1000.0 * static_cast<double>(before - after) / static_cast<double>(before)) / 10.0;
}

}  // namespace

CompressPdfResult compress_pdf(Context& ctx, const CompressPdfRequest& request)
{
    const ImagePolicy policy = policy_for(request.level);
    Document doc = open_document(ctx, request);
    // Compression rewrites the file whole: a signed document's signatures stop verifying.
    doc.require_rewrite_allowed();
    const int pages = doc.page_count();
    if (pages < 1)
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    const std::int64_t before = file_size(doc.path());
    std::vector<std::int64_t> skipped;
    if (policy.recompress_images) skipped = recompress_images(doc, policy);

    pdf_write_options options = doc.save_options();
    // Collect, renumber and merge duplicate objects. MuPDF 1.21 loses the /Encrypt dictionary of
    // a kept RC4 or AES-128 protection when it renumbers, so a protected document is only
    // collected.
    options.do_garbage = doc.encrypted() ? 1 : 3;
    const std::string candidate = temporary_beside(doc.path());
    std::int64_t after = before;
    try {
        doc.write_checked(candidate, options, doc.name());
        const std::int64_t written = file_size(candidate);
        if (written > 0 && written < before) {
            replace_with(candidate, doc.path(), doc.name());
            after = written;
        } else {
            remove_quietly(candidate);  // not smaller: the original bytes stay
        }
    } catch (const EngineError& error) {
        if (error.code() != ErrorCode::internal) throw;
        // The compressed file did not prove sound: the original bytes stay, and saved nothing is
        // the truth.
        std::fprintf(stderr, "compress: result rejected: %s\n", error.what());
    }
    CompressPdfResult result;
    result.size_bytes = after;
    result.before_bytes = before;
    result.after_bytes = after;
    result.saved_percent = saved_percent(before, after);
    result.skipped_pages = skipped;
    return result;
}

}  // namespace engine
