/*
 * Runs a page through a MuPDF device that draws nothing and notes the images it is handed, so
 * their pixel counts and drawn sizes are known before rendering. The device callbacks forward to
 * ImageScan::record, which keeps one map entry per image across the pages added.
 * require_decodable_images builds on this to reject a page by its largest image.
 */
#include "pdf/image_scan.h"

#include <algorithm>
#include <cmath>

#include "pdf/image_io.h"
#include "pdf/image_placements.h"

namespace engine {

namespace {

struct ScanDevice {
    fz_device super;
    ImageScan* scan;
};

void scan_fill_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    reinterpret_cast<ScanDevice*>(dev)->scan->record(image, ctm);
}

void scan_fill_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*, const float*,
                          float, fz_color_params)
{
    reinterpret_cast<ScanDevice*>(dev)->scan->record(image, ctm);
}

void scan_clip_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    reinterpret_cast<ScanDevice*>(dev)->scan->record(image, ctm);
}

// Widened before multiplying: 50000 by 50000 is 2,500,000,000, beyond a 32-bit int. A missing mask
// counts as 0.
long long pixels_of(const fz_image* image) { return image ? static_cast<long long>(image->w) * image->h : 0; }

}  // namespace

ImageScan::~ImageScan()
{
    for (auto& entry : images_) fz_drop_image(ctx_, entry.first);
}

// Column lengths ignore rotation: [0 200 -100 0 0 0] measures 200 by 100. Each side keeps its own
// maximum, so drawings of 200 by 50 and 100 by 80 leave 200 by 80.
void ImageScan::record(fz_image* image, fz_matrix ctm) noexcept
{
    // The unit square of image space, as drawn: its sides' lengths are the drawn size.
    const float width = std::hypot(ctm.a, ctm.b);
    const float height = std::hypot(ctm.c, ctm.d);
    try {
        auto [entry, inserted] = images_.try_emplace(image, DrawnSize{});
        // Taken once per entry, after the insertion has succeeded, to match the single drop in the
        // destructor. The reference also keeps the address from being reused by another image
        // while it is a map key.
        if (inserted) fz_keep_image(ctx_, image);
        entry->second.width_pt = std::max(entry->second.width_pt, width);
        entry->second.height_pt = std::max(entry->second.height_pt, height);
    } catch (...) {
        // Out of memory while recording: the image simply stays unmeasured.
    }
}

bool content_is_disguised_image(fz_context* ctx, fz_page* page)
{
    pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    return pdf && content_has_image_filters(ctx, pdf);
}

void ImageScan::add_page(fz_page* page)
{
    fz_context* ctx = ctx_;
    // A content stream compressed as an image is a decompression bomb: it is not interpreted.
    if (content_is_disguised_image(ctx, page)) return;
    // Declared outside the guarded block so that its destructor drops the device even when MuPDF
    // fails midway.
    OwnedDevice device;
    guarded(ctx, "No se pudo leer la página", [&] {
        device = OwnedDevice(ctx, fz_new_device_of_size(ctx, sizeof(ScanDevice)));
        ScanDevice* scan_device = reinterpret_cast<ScanDevice*>(device.get());
        scan_device->scan = this;
        scan_device->super.fill_image = scan_fill_image;
        scan_device->super.fill_image_mask = scan_fill_image_mask;
        scan_device->super.clip_image_mask = scan_clip_image_mask;
        fz_run_page(ctx, page, device.get(), fz_identity, nullptr);
        fz_close_device(ctx, device.get());
    });
}

long long ImageScan::largest_pixel_count() const
{
    long long largest = 0;
    for (const auto& entry : images_) {
        largest = std::max({largest, pixels_of(entry.first), pixels_of(entry.first->mask)});
    }
    return largest;
}

void require_decodable_images(fz_context* ctx, fz_page* page, int page_number)
{
    // Must come before the scan: add_page silently skips such a page, which would then measure 0
    // pixels and pass.
    if (content_is_disguised_image(ctx, page)) {
        throw EngineError(ErrorCode::damaged,
                          "La página " + std::to_string(page_number) + " está dañada y no se puede procesar.");
    }
    ImageScan scan(ctx);
    scan.add_page(page);
    // An image of exactly the limit, such as 12000 by 10000, is accepted.
    if (scan.largest_pixel_count() > kMaxImagePixels) {
        throw EngineError(ErrorCode::unsupported, "La página " + std::to_string(page_number) +
                                                      " contiene una imagen demasiado grande para procesarla.");
    }
}

}  // namespace engine
