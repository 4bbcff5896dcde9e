#pragma once
// Which images a page draws, and how large: a device that interprets the page (contents,
// annotations, forms) without rendering anything and records each image it is asked to draw.
//
// Used to guard rendering against decompression bombs (an image is measured before anything
// decodes it) and to find each image's effective resolution for compression.
#include <map>

#include "pdf/mupdf.h"

namespace engine {

struct DrawnSize {
    float width_pt = 0;   // largest width the image is drawn at, in points
    float height_pt = 0;  // largest height, in points
};

// The images seen so far, each holding a reference until the scan is destroyed.
class ImageScan {
public:
    explicit ImageScan(fz_context* ctx) : ctx_(ctx) {}
    ~ImageScan();
    ImageScan(const ImageScan&) = delete;
    ImageScan& operator=(const ImageScan&) = delete;

    // Interprets `page` and records the images it draws; a page whose content is compressed as
    // an image (a decompression bomb) is skipped. Throws EngineError when the page cannot be read.
    void add_page(fz_page* page);

    const std::map<fz_image*, DrawnSize>& images() const { return images_; }
    // The largest pixel count among the recorded images and their soft masks.
    long long largest_pixel_count() const;

    // Called by the device; public for its C callbacks only.
    void record(fz_image* image, fz_matrix ctm) noexcept;

private:
    fz_context* ctx_;
    std::map<fz_image*, DrawnSize> images_;
};

// True when the page's content streams are compressed as images: interpreting them could run for
// minutes, so such a page is never interpreted.
bool content_is_disguised_image(fz_context* ctx, fz_page* page);

// Throws a Spanish failure naming `page_number` when the page draws an image too large to decode
// safely (see kMaxImagePixels in image_io.h) or its content is a disguised image.
void require_decodable_images(fz_context* ctx, fz_page* page, int page_number);

}  // namespace engine
