// info: page count, size, whether a password is needed and the protection method. Never fails on a
// protected file.
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_placements.h"
#include "pdf/mupdf.h"
#include "pdf/page_order.h"
#include "pdf/signature_fields.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// The first page (1-based) whose content streams are compressed as images, 0 when none. Such a
// page is a decompression bomb: the interface's viewer would decode gigabytes of it before
// drawing anything, so the document is refused before it is shown.
int first_page_with_image_filtered_content(fz_context* ctx, pdf_document* pdf, int pages)
{
    for (int i = 0; i < pages; ++i) {
        try {
            pdf_obj* contents = nullptr;
            guarded(ctx, "",
                    [&] { contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, i), PDF_NAME(Contents)); });
            if (contents_have_image_filters(ctx, contents)) return i + 1;
        } catch (const EngineError&) {
            // An unreadable page is left for the viewer to report; it is no bomb.
        }
    }
    return 0;
}

// "AES 256", "RC4 40", "Unknown" for a handler MuPDF cannot read, "" without protection. The
// method and key length are in the unencrypted /Encrypt dictionary, so no password is needed.
// Both readers only look at the handler MuPDF built when it opened the file; neither throws.
std::string encryption_of(fz_context* ctx, pdf_document* pdf)
{
    if (!pdf->crypt) return "";
    const std::string method = pdf_crypt_method(ctx, pdf->crypt);
    const int bits = pdf_crypt_length(ctx, pdf->crypt);
    if (method.empty() || method == "None") return "";
    if (method == "Unknown" || bits <= 0) return method;
    return method + " " + std::to_string(bits);
}

// Every page's size as it is shown at 100 %, in points: the crop box within the media box, turned
// by the page's rotation and scaled by its user unit, as the interface's viewer lays pages out.
// Read from the page objects, without loading the pages; empty when any page cannot be read, so
// the viewer then measures the pages itself.
json page_sizes_of(fz_context* ctx, pdf_document* pdf, int pages)
{
    json sizes = json::array();
    for (int i = 0; i < pages; ++i) {
        fz_rect shown{};
        const bool read = attempt(ctx, [&] {
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, pdf, i), &box, &ctm);
            shown = fz_transform_rect(box, ctm);
        });
        if (!read || fz_is_empty_rect(shown)) return json::array();
        sizes.push_back({{"width", shown.x1 - shown.x0}, {"height", shown.y1 - shown.y0}});
    }
    return sizes;
}

}  // namespace

InfoResult info(Context& ctx, const InfoRequest& request)
{
    Document doc = Document::open_unauthenticated(ctx, request.path, request.display_name);
    InfoResult result;
    result.size_bytes = file_size(request.path);
    result.encryption = encryption_of(ctx, doc.pdf());
    // Which fields hold signatures is told by the objects' structure, which the password does not
    // hide (it protects strings and streams): a protected document says it is signed before it opens.
    result.signature_count = signature_count(ctx, doc.pdf());
    if (doc.needs_password()) {
        result.needs_pass = true;
        result.pages = 0;
        result.page_sizes = json::array();
        return result;
    }
    int pages = doc.page_count();
    // A damaged /Count can claim billions of pages; no viewer could lay such a document out.
    if (pages < 1 || pages > kMaxTreePages) {
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    }
    if (int bomb = first_page_with_image_filtered_content(ctx, doc.pdf(), pages)) {
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() +
                                                  " no se puede mostrar: el contenido de la página " +
                                                  std::to_string(bomb) + " está dañado.");
    }
    result.needs_pass = false;
    result.pages = pages;
    result.page_sizes = page_sizes_of(ctx, doc.pdf(), pages);
    return result;
}

}  // namespace engine
