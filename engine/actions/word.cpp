// pdf_to_word: a Word document (.docx) of the whole PDF.
//
// The body is made from MuPDF's structured text, in the same reading order as extract_text: each
// text block becomes a paragraph, each change of font, size, weight, slant or colour a new run,
// each image an inline picture at the size it is drawn (reduced to the text width when larger),
// and each new PDF page starts on a new Word page. Images become PNG, or JPEG for photographs; a
// gray or RGB JPEG goes in unchanged. The Word page takes the size of the first PDF page.
#include <cmath>
#include <optional>

#include "actions/word_package.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_io.h"
#include "pdf/image_scan.h"
#include "pdf/page_skip.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

constexpr float kMarginPt = 72;
constexpr int kPhotoJpegQuality = 90;

struct RunStyle {
    std::string font;
    int half_points = 22;
    bool bold = false;
    bool italic = false;
    int color = 0;
    bool operator==(const RunStyle&) const = default;
};

// "ABCDEF+TimesNewRomanPS-BoldMT" → "TimesNewRomanPS", then the usual names for the PDF base
// fonts, so Word finds an installed family.
std::string family_of(fz_context* ctx, fz_font* font)
{
    std::string name = font ? fz_font_name(ctx, font) : "";
    auto plus = name.find('+');
    if (plus != std::string::npos && plus == 6) name.erase(0, plus + 1);
    auto cut = name.find_first_of("-,");
    if (cut != std::string::npos && cut > 0) name.erase(cut);
    if (name.rfind("Helvetica", 0) == 0 || name.rfind("Arial", 0) == 0) return "Arial";
    if (name.rfind("Times", 0) == 0) return "Times New Roman";
    if (name.rfind("Courier", 0) == 0) return "Courier New";
    return name.empty() ? "Calibri" : name;
}

RunStyle style_of(fz_context* ctx, const fz_stext_char* ch)
{
    RunStyle style;
    style.font = family_of(ctx, ch->font);
    style.half_points = std::max(2, static_cast<int>(std::lround(ch->size * 2)));
    const std::string name = ch->font ? fz_font_name(ctx, ch->font) : "";
    style.bold = (ch->font && fz_font_is_bold(ctx, ch->font)) || name.find("Bold") != std::string::npos ||
                 name.find("Black") != std::string::npos || name.find("Heavy") != std::string::npos;
    style.italic = (ch->font && fz_font_is_italic(ctx, ch->font)) || name.find("Italic") != std::string::npos ||
                   name.find("Oblique") != std::string::npos;
    style.color = ch->color & 0xffffff;
    return style;
}

std::string run_xml(const RunStyle& style, const std::string& text)
{
    char color[8];
    std::snprintf(color, sizeof color, "%06X", style.color);
    const std::string font = xml_escaped(style.font);
    const std::string size = std::to_string(style.half_points);
    return "<w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" + font + "\"/>" +
           (style.bold ? "<w:b/>" : "") + (style.italic ? "<w:i/>" : "") + "<w:color w:val=\"" + color +
           "\"/><w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/></w:rPr><w:t xml:space=\"preserve\">" +
           xml_escaped(text) + "</w:t></w:r>";
}

// Appends the character as UTF-8; control characters and values XML cannot hold are left out.
void append_character(std::string& text, int c)
{
    if (c == '\t') c = ' ';
    if (c < 0x20 || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff || c > 0x10ffff) return;
    char utf8[8];
    int length = fz_runetochar(utf8, c);
    text.append(utf8, static_cast<std::size_t>(length));
}

std::vector<unsigned char> compressed_bytes(fz_context* ctx, fz_image* image)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, compressed->buffer, &data);
    return std::vector<unsigned char>(data, data + size);
}

bool is_plain_jpeg(fz_context* ctx, fz_image* image)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    return compressed && compressed->params.type == FZ_IMAGE_JPEG && !image->use_decode && !image->use_colorkey &&
           image->colorspace &&
           (fz_colorspace_is_gray(ctx, image->colorspace) || fz_colorspace_is_rgb(ctx, image->colorspace));
}

// A stencil mask paints where its samples are set: shown as black on white.
void invert(fz_context* ctx, fz_pixmap* pixmap)
{
    unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
    const int stride = fz_pixmap_stride(ctx, pixmap);
    const int row = fz_pixmap_width(ctx, pixmap) * fz_pixmap_components(ctx, pixmap);
    for (int y = 0; y < fz_pixmap_height(ctx, pixmap); ++y) {
        for (int x = 0; x < row; ++x) samples[static_cast<std::size_t>(y) * stride + x] ^= 0xff;
    }
}

// The image as a file Word shows, or none when it cannot be decoded safely.
std::optional<WordImage> word_image(fz_context* ctx, fz_image* image)
{
    if (static_cast<long long>(image->w) * image->h > kMaxImagePixels) return std::nullopt;
    if (is_plain_jpeg(ctx, image)) return WordImage{compressed_bytes(ctx, image), "jpeg"};
    try {
        OwnedPixmap decoded;
        guarded(ctx, "imagen", [&] {
            decoded = OwnedPixmap(ctx, fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr));
        });
        OwnedPixmap plain = plain_pixmap(ctx, decoded.get(), true);
        if (image->imagemask) invert(ctx, plain.get());
        const bool photo = image->bpc >= 8 && static_cast<long long>(image->w) * image->h >= 256 * 256 &&
                           !fz_pixmap_alpha(ctx, plain.get());
        if (photo) return WordImage{encode_jpeg(ctx, plain.get(), kPhotoJpegQuality), "jpeg"};
        return WordImage{encode_png(ctx, plain.get()), "png"};
    } catch (const EngineError& error) {
        std::fprintf(stderr, "pdf_to_word: image left out: %s\n", error.what());
        return std::nullopt;
    }
}

class WordBody {
public:
    WordBody(fz_context* ctx, float text_width_pt) : ctx_(ctx), text_width_pt_(text_width_pt) {}

    void add_page(fz_stext_page* page, bool first)
    {
        if (!first) xml_ += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
        for (fz_stext_block* block = page->first_block; block; block = block->next) {
            if (block->type == FZ_STEXT_BLOCK_TEXT)
                add_text_block(block);
            else if (block->type == FZ_STEXT_BLOCK_IMAGE)
                add_image_block(block);
        }
    }

    const std::string& xml() const { return xml_; }
    const std::vector<WordImage>& images() const { return images_; }

private:
    void add_text_block(fz_stext_block* block)
    {
        std::string runs;
        std::string text;
        std::optional<RunStyle> style;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            // Lines of a block flow on in Word: they are joined by a space.
            if (line != block->u.t.first_line && !text.empty() && text.back() != ' ') text += ' ';
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                RunStyle current = style_of(ctx_, ch);
                if (style && !(current == *style) && !text.empty()) {
                    runs += run_xml(*style, text);
                    text.clear();
                }
                style = current;
                append_character(text, ch->c);
            }
        }
        if (style && !text.empty()) runs += run_xml(*style, text);
        if (!runs.empty()) xml_ += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>" + runs + "</w:p>";
    }

    void add_image_block(fz_stext_block* block)
    {
        std::optional<WordImage> image = word_image(ctx_, block->u.i.image);
        if (!image) return;
        float width = std::max(1.0f, block->bbox.x1 - block->bbox.x0);
        float height = std::max(1.0f, block->bbox.y1 - block->bbox.y0);
        const float scale = std::min(1.0f, text_width_pt_ / width);
        images_.push_back(std::move(*image));
        xml_ += "<w:p>" + inline_picture_xml(images_.size() - 1, width * scale, height * scale) + "</w:p>";
    }

    fz_context* ctx_;
    float text_width_pt_;
    std::string xml_;
    std::vector<WordImage> images_;
};

OwnedStext structured_text(const Document& doc, int number)
{
    fz_context* ctx = doc.ctx();
    OwnedPage page = doc.load_page(number);
    OwnedStext text;
    const std::string failure = "No se pudo convertir la página " + std::to_string(number);
    // A damaged page whose content is a disguised image becomes an empty page.
    const bool skip = content_is_disguised_image(ctx, &page->super);
    guarded(ctx, failure.c_str(), [&] {
        if (skip) {
            text = OwnedStext(ctx, fz_new_stext_page(ctx, fz_bound_page(ctx, &page->super)));
            return;
        }
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_MEDIABOX_CLIP;
        text = OwnedStext(ctx, fz_new_stext_page_from_page(ctx, &page->super, &options));
    });
    return text;
}

fz_rect first_page_bounds(const Document& doc)
{
    OwnedPage page = doc.load_page(1);
    fz_rect bounds{};
    guarded(doc.ctx(), "No se pudo leer la página 1", [&] { bounds = fz_bound_page(doc.ctx(), &page->super); });
    return bounds;
}

}  // namespace

PdfToWordResult pdf_to_word(Context& ctx, const PdfToWordRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string& output = request.output_path;
    const int pages = doc.page_count();
    if (pages < 1) throw EngineError(ErrorCode::damaged, "El documento no tiene páginas.");

    const fz_rect bounds = first_page_bounds(doc);
    const float page_width = bounds.x1 - bounds.x0;
    const float page_height = bounds.y1 - bounds.y0;
    WordBody body(ctx, std::max(72.0f, page_width - 2 * std::min(kMarginPt, page_width / 8)));
    PageSkipper pages_done("pdf_to_word");
    for (int number = 1; number <= pages; ++number) {
        OwnedStext text;
        // A damaged page becomes an empty Word page; the others are converted.
        if (!pages_done.run(number, [&] { text = structured_text(doc, number); })) {
            guarded(ctx, ErrorCode::internal, "No se pudo convertir el documento",
                    [&] { text = OwnedStext(ctx, fz_new_stext_page(ctx, bounds)); });
        }
        body.add_page(text.get(), number == 1);
    }
    const std::vector<std::int64_t> skipped = pages_done.finish();
    write_docx_package(ctx, output, body.xml(), body.images(), page_width, page_height);
    return {pages, file_size(output), skipped};
}

}  // namespace engine
