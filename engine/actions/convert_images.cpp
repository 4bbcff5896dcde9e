// Conversions between images and PDF pages.
//
// images_to_pdf: one page per image, in the given order. The page takes the image's size at the
// image's own resolution (96 dpi when the file declares none), reduced when needed to fit an A3
// sheet in either orientation, and the image fills it. JPEG files are embedded as they are
// (no recompression); PNG, WebP and BMP keep their transparency; a JPEG's EXIF orientation is
// honoured.
//
// export_images: each requested page rendered at `dpi` (pixel size = page size in points × dpi /
// 72) into `output_dir`, named "<base name without extension>_pagina_<N>.png" (or .jpg). An
// existing file is never replaced: the next free name "… (2).png", "… (3).png" is taken instead.
#include <filesystem>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_io.h"
#include "pdf/image_scan.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// A3 in points: the largest page an image becomes without being reduced.
constexpr float kLongestSide = 1190.55f;
constexpr float kShortestLongSide = 841.89f;
// PDF pages are between 3 and 14400 points on each side.
constexpr float kMinSide = 3.0f;
constexpr float kMaxSide = 14400.0f;
constexpr int kJpegExportQuality = 90;

struct PageSize {
    float width;
    float height;
};

PageSize page_size_for(fz_context* ctx, fz_image* image)
{
    int xres = 96;
    int yres = 96;
    fz_image_resolution(image, &xres, &yres);
    if (xres <= 0) xres = 96;
    if (yres <= 0) yres = 96;
    float width = image->w * 72.0f / xres;
    float height = image->h * 72.0f / yres;
    if (orientation_swaps_sides(ctx, image)) std::swap(width, height);
    const float longer = std::max(width, height);
    const float shorter = std::min(width, height);
    const float scale = std::min({1.0f, kLongestSide / longer, kShortestLongSide / shorter});
    return {std::clamp(width * scale, kMinSide, kMaxSide), std::clamp(height * scale, kMinSide, kMaxSide)};
}

// The content-stream matrix that draws the image upright over the whole page. PDF image space
// has its first row at y = 1 and user space grows upwards; MuPDF's orientation matrix works in
// image space with the first row at y = 0 on a page that grows downwards.
fz_matrix placement_for(fz_context* ctx, fz_image* image, PageSize page)
{
    const fz_matrix pdf_to_fitz_image = fz_make_matrix(1, 0, 0, -1, 0, 1);
    const fz_matrix fitz_page_to_pdf = fz_make_matrix(1, 0, 0, -1, 0, page.height);
    fz_matrix m = fz_concat(pdf_to_fitz_image, image_orientation(ctx, image));
    m = fz_concat(m, fz_scale(page.width, page.height));
    return fz_concat(m, fitz_page_to_pdf);
}

void add_image_page(Document& doc, const std::string& image_path)
{
    fz_context* ctx = doc.ctx();
    OwnedImage image = load_image_file(ctx, image_path);
    const PageSize size = page_size_for(ctx, image.get());
    const fz_matrix m = placement_for(ctx, image.get(), size);
    char content[256];
    std::snprintf(content, sizeof content, "q %.6f %.6f %.6f %.6f %.6f %.6f cm /Img Do Q", m.a, m.b, m.c, m.d, m.e,
                  m.f);

    const std::string failure = "No se pudo añadir la imagen " + file_name_of(image_path);
    OwnedObj image_ref;
    OwnedObj resources;
    OwnedBuffer contents;
    OwnedObj page;
    guarded(ctx, failure.c_str(), [&] {
        pdf_document* pdf = doc.pdf();
        image_ref = OwnedObj(ctx, pdf_add_image(ctx, pdf, image.get()));
        resources = OwnedObj(ctx, pdf_new_dict(ctx, pdf, 1));
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources.get(), PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Img", image_ref.get());
        contents = OwnedBuffer(ctx, fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content),
                                                                   std::strlen(content)));
        page = OwnedObj(ctx, pdf_add_page(ctx, pdf, fz_make_rect(0, 0, size.width, size.height), 0, resources.get(),
                                          contents.get()));
        pdf_insert_page(ctx, pdf, -1, page.get());
    });
}

std::string stem_of(const std::string& base_name)
{
    std::string stem = file_name_of(base_name);
    auto dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    if (stem.empty()) stem = "documento";
    return stem;
}

// "<stem>_pagina_<N>.<ext>", or "<stem>_pagina_<N> (k).<ext>" when that name is taken.
std::string free_image_path(const std::string& dir, const std::string& stem, int page, const std::string& ext)
{
    const std::string base = dir + "/" + stem + "_pagina_" + std::to_string(page);
    std::string candidate = base + "." + ext;
    std::error_code ignored;
    for (int k = 2; fs::exists(fs::symlink_status(candidate, ignored)); ++k) {
        candidate = base + " (" + std::to_string(k) + ")." + ext;
    }
    return candidate;
}

OwnedPixmap render_page(const Document& doc, int number, float dpi)
{
    fz_context* ctx = doc.ctx();
    OwnedPage page = doc.load_page(number);
    const fz_matrix scale = fz_scale(dpi / 72.0f, dpi / 72.0f);
    fz_irect area{};
    guarded(ctx, "No se pudo leer la página",
            [&] { area = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, &page->super), scale)); });
    const long long pixels = static_cast<long long>(area.x1 - area.x0) * (area.y1 - area.y0);
    if (pixels > kMaxImagePixels) {
        throw EngineError(ErrorCode::unsupported, "La página " + std::to_string(number) +
                                                      " es demasiado grande para exportarla a " +
                                                      std::to_string(static_cast<int>(dpi)) + " ppp.");
    }
    require_decodable_images(ctx, &page->super, number);
    OwnedPixmap pixmap;
    const std::string failure = "No se pudo convertir en imagen la página " + std::to_string(number);
    guarded(ctx, failure.c_str(), [&] {
        pixmap = OwnedPixmap(ctx, fz_new_pixmap_from_page(ctx, &page->super, scale, fz_device_rgb(ctx), 0));
        fz_set_pixmap_resolution(ctx, pixmap.get(), static_cast<int>(dpi + 0.5f), static_cast<int>(dpi + 0.5f));
    });
    return pixmap;
}

std::vector<int> requested_pages(const Document& doc, const std::optional<std::vector<int>>& listed)
{
    std::vector<int> pages;
    if (listed) {
        for (int page : *listed) doc.require_page(page);
        pages = *listed;
    } else {
        const int count = doc.page_count();
        for (int page = 1; page <= count; ++page) pages.push_back(page);
    }
    if (pages.empty()) throw EngineError(ErrorCode::invalid_argument, "No se indicó ninguna página para exportar.");
    return pages;
}

}  // namespace

ImagesToPdfResult images_to_pdf(Context& ctx, const ImagesToPdfRequest& request)
{
    const std::vector<std::string>& paths = request.paths;
    const std::string& output = request.output_path;
    if (paths.empty()) throw EngineError(ErrorCode::invalid_argument, "No se eligió ninguna imagen.");
    pdf_document* created = nullptr;
    guarded(ctx, "No se pudo crear el PDF", [&] { created = pdf_create_document(ctx); });
    Document doc(ctx, created);
    for (const std::string& path : paths) add_image_page(doc, path);
    pdf_write_options options = doc.save_options();
    options.do_encrypt = PDF_ENCRYPT_NONE;
    doc.save_as(output, options);
    return {static_cast<std::int64_t>(paths.size()), file_size(output)};
}

ExportImagesResult export_images(Context& ctx, const ExportImagesRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string& dir = request.output_dir;
    std::error_code error;
    if (!fs::is_directory(dir, error)) throw EngineError(ErrorCode::not_found, "No se encontró la carpeta: " + dir);

    std::string format = request.format;
    if (format == "jpeg") format = "jpg";
    if (format != "png" && format != "jpg") {
        throw EngineError(ErrorCode::invalid_argument, "Formato de imagen no admitido: " + format + ".");
    }
    const double dpi = request.dpi;
    if (dpi < 18 || dpi > 1200) {
        throw EngineError(ErrorCode::invalid_argument, "La resolución debe estar entre 18 y 1200 ppp.");
    }
    const std::string stem = stem_of(request.base_name);
    const std::vector<int> pages = requested_pages(doc, request.pages);

    std::vector<std::string> written;
    try {
        for (int number : pages) {
            OwnedPixmap pixmap = render_page(doc, number, static_cast<float>(dpi));
            std::vector<unsigned char> bytes =
                format == "png" ? encode_png(ctx, pixmap.get()) : encode_jpeg(ctx, pixmap.get(), kJpegExportQuality);
            std::string target = free_image_path(dir, stem, number, format);
            write_file_atomically(target, bytes);
            written.push_back(target);
        }
    } catch (...) {
        // All or nothing: a failed export leaves no part of itself behind.
        for (const std::string& path : written) remove_quietly(path);
        throw;
    }
    return {static_cast<std::int64_t>(written.size()), written};
}

}  // namespace engine
