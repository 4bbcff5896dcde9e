// extract_text: the selectable text of every page, in the order MuPDF reads it, pages separated
// by a blank line. A document without selectable text gives an empty string.
// page_texts: the same text page by page, for the interface's search to count a long document's
// matches at once instead of reading every page through its own, slower text layer.
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_scan.h"
#include "pdf/page_skip.h"
#include "pdf/unicode_text.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

std::string page_plain_text(const Document& doc, int number)
{
    OwnedPage page = doc.load_page(number);
    fz_context* ctx = doc.ctx();
    // A damaged page whose content is a disguised image has no text to give.
    if (content_is_disguised_image(ctx, &page->super)) return "";
    OwnedStext text;
    OwnedBuffer buffer;
    const std::string failure = "No se pudo leer el texto de la página " + std::to_string(number);
    guarded(ctx, failure.c_str(), [&] {
        fz_stext_options options{};
        // Text placed outside the page is not part of what the reader sees.
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text = OwnedStext(ctx, fz_new_stext_page_from_page(ctx, &page->super, &options));
        buffer = OwnedBuffer(ctx, fz_new_buffer_from_stext_page(ctx, text.get()));
    });
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, buffer.get(), &data);
    std::string result(reinterpret_cast<const char*>(data), size);
    // Each block ends in a newline; the page's text ends at its last visible character.
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ' || result.back() == '\r')) {
        result.pop_back();
    }
    return result;
}

}  // namespace

ExtractTextResult extract_text(Context& ctx, const ExtractTextRequest& request)
{
    Document doc = open_document(ctx, request);
    const int pages = doc.page_count();
    if (pages < 1)
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    std::string text;
    bool any_text = false;
    PageSkipper pages_done("extract_text");
    for (int number = 1; number <= pages; ++number) {
        std::string page;
        // A damaged page gives no text; the others still do.
        pages_done.run(number, [&] { page = page_plain_text(doc, number); });
        any_text = any_text || !is_blank(page);
        if (number > 1) text += "\n\n";
        text += page;
    }
    const std::vector<std::int64_t> skipped = pages_done.finish();
    return {any_text ? text : std::string(), pages, skipped};
}

PageTextsResult page_texts(Context& ctx, const PageTextsRequest& request)
{
    Document doc = open_document(ctx, request);
    const int pages = doc.page_count();
    if (pages < 1)
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    std::vector<std::string> texts(static_cast<std::size_t>(pages));
    PageSkipper pages_done("page_texts");
    for (int number = 1; number <= pages; ++number) {
        // A damaged page is named in skipped_pages; its entry stays empty.
        pages_done.run(number, [&] { texts[static_cast<std::size_t>(number - 1)] = page_plain_text(doc, number); });
    }
    return {std::move(texts), pages_done.finish()};
}

}  // namespace engine
