// page_thumbnails: pictures of the listed pages, for the interface's page list and for the first
// page of a document just opened (shown before the interface's reader has read it), each fitted in
// a box of `width` × `height` pixels (the page's own rotation applied, annotations drawn as they
// show, and form fields unless `with_form_fields` is false: the document view lays live fields
// over the page), as PNG in Base64. Drawn here rather than by the interface's own reader, which
// would keep every listed page's parsed content and fonts in the web view's memory.
// A damaged page is named in skipped_pages and has no picture; the others still do.
#include "pdf/document.h"
#include "pdf/image_io.h"
#include "pdf/image_scan.h"
#include "pdf/page_skip.h"
#include "request/actions.gen.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A first page drawn as the document view shows it, on a screen of up to 4K at twice its pixels.
constexpr int kMaxBoxSide = 4096;
constexpr std::size_t kMaxPagesPerRequest = 64;

// The bytes as standard Base64 with padding, in one line, by MuPDF's own encoder.
std::string base64_of(fz_context* ctx, const std::vector<unsigned char>& bytes)
{
    OwnedBuffer text;
    guarded(ctx, ErrorCode::internal, "No se pudo codificar la miniatura", [&] {
        text = OwnedBuffer(ctx, fz_new_buffer(ctx, (bytes.size() + 2) / 3 * 4 + 1));
        fz_append_base64(ctx, text.get(), bytes.data(), bytes.size(), 0);
    });
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, text.get(), &data);
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The page at `ctm` onto white: its contents and annotations, its form fields' widgets too when asked.
// Runs inside a guarded block: what it makes is held by the caller's owners, declared outside it.
void draw_page(fz_context* ctx, pdf_page* page, fz_matrix ctm, bool with_form_fields, OwnedPixmap& pixmap,
               OwnedDevice& device)
{
    if (with_form_fields) {
        pixmap = OwnedPixmap(ctx, fz_new_pixmap_from_page(ctx, &page->super, ctm, fz_device_rgb(ctx), 0));
        return;
    }
    const fz_irect area = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, &page->super), ctm));
    pixmap = OwnedPixmap(ctx, fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0));
    fz_clear_pixmap_with_value(ctx, pixmap.get(), 255);
    device = OwnedDevice(ctx, fz_new_draw_device(ctx, fz_identity, pixmap.get()));
    fz_run_page_contents(ctx, &page->super, device.get(), ctm, nullptr);
    // MuPDF keeps widgets apart from the other annotations: this list has none of them.
    for (pdf_annot* annot = pdf_first_annot(ctx, page); annot; annot = pdf_next_annot(ctx, annot)) {
        pdf_run_annot(ctx, annot, device.get(), ctm, nullptr);
    }
    fz_close_device(ctx, device.get());
}

json thumbnail_of(const Document& doc, int number, int box_width, int box_height, bool with_form_fields)
{
    fz_context* ctx = doc.ctx();
    OwnedPage page = doc.load_page(number);
    // As every page drawn by the engine: no image too large to decode, no content disguised as one.
    require_decodable_images(ctx, &page->super, number);
    const std::string failure = "No se pudo dibujar la miniatura de la página " + std::to_string(number);
    OwnedPixmap pixmap;
    OwnedDevice device;
    guarded(ctx, failure.c_str(), [&] {
        const fz_rect bounds = fz_bound_page(ctx, &page->super);
        const double w = bounds.x1 - bounds.x0;
        const double h = bounds.y1 - bounds.y0;
        if (!(w > 0 && h > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "empty page");
        // Whole pixels that fit the box, as the interface sizes its own thumbnails (the side that
        // fills the box exactly is not lost to rounding: 842 × (128 / 842) is not quite 128).
        const double scale = std::min(box_width / w, box_height / h);
        const int width = std::max(1, static_cast<int>(std::floor(w * scale + 1e-6)));
        const int height = std::max(1, static_cast<int>(std::floor(h * scale + 1e-6)));
        const fz_matrix ctm = fz_scale(static_cast<float>(width / w), static_cast<float>(height / h));
        draw_page(ctx, page.get(), ctm, with_form_fields, pixmap, device);
    });
    const int width = fz_pixmap_width(ctx, pixmap.get());
    const int height = fz_pixmap_height(ctx, pixmap.get());
    return {
        {"page", number}, {"width", width}, {"height", height}, {"png", base64_of(ctx, encode_png(ctx, pixmap.get()))}};
}

}  // namespace

PageThumbnailsResult page_thumbnails(Context& ctx, const PageThumbnailsRequest& request)
{
    if (request.width < 1 || request.height < 1 || request.width > kMaxBoxSide || request.height > kMaxBoxSide) {
        throw EngineError(ErrorCode::invalid_argument, "El tamaño de las miniaturas debe estar entre 1 y " +
                                                           std::to_string(kMaxBoxSide) + " píxeles.");
    }
    if (request.pages.empty() || request.pages.size() > kMaxPagesPerRequest) {
        throw EngineError(ErrorCode::invalid_argument,
                          "Se piden entre 1 y " + std::to_string(kMaxPagesPerRequest) + " miniaturas a la vez.");
    }
    Document doc = open_document(ctx, request);
    for (int number : request.pages) doc.require_page(number);
    json thumbnails = json::array();
    PageSkipper pages_done("page_thumbnails");
    for (int number : request.pages) {
        pages_done.run(number, [&] {
            thumbnails.push_back(thumbnail_of(doc, number, request.width, request.height, request.with_form_fields));
        });
    }
    return {std::move(thumbnails), pages_done.finish()};
}

}  // namespace engine
