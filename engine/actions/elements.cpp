// page_elements: the text blocks and image placements of every page, for the content editor.
// Boxes are page fractions of the page as displayed (through its rotation and crop box).
// `baseline_y` is the y of the block's first baseline in displayed page coordinates (points from
// the top of the page as displayed); edit_text_block receives it back unchanged.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "pdf/document.h"
#include "pdf/font_match.h"
#include "pdf/image_placements.h"
#include "pdf/page_order.h"
#include "pdf/unicode_text.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// fz_runetochar writes no terminator, so the string is built from the returned byte count.
std::string utf8(int rune)
{
    char buffer[FZ_UTFMAX];
    int n = fz_runetochar(buffer, rune);
    return std::string(buffer, static_cast<size_t>(n));
}

// The mask drops everything above the low 24 bits and so holds the output to six digits: 0x00ff00
// gives "#00ff00", whose seven characters and terminator exactly fill the buffer.
std::string hex_color(int rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb) & 0xffffffu);
    return text;
}

// `step` is the number of steps per unit, not a digit count: 12.3456 becomes 12.346 with 1000 and
// 12.35 with 100.
double rounded(double value, double step = 1000.0) { return std::round(value * step) / step; }

// `displayed` must already be in displayed page coordinates; a box in PDF user space has to go
// through the page matrix first, as image_elements does.
void put_box(json& element, const PageFrame& frame, fz_rect displayed)
{
    fz_rect f = frame.fractions(displayed);
    element["x0"] = f.x0;
    element["y0"] = f.y0;
    element["x1"] = f.x1;
    element["y1"] = f.y1;
}

// The style most of the block's characters share.
struct Style {
    // Borrowed from the text page, which must outlive it; null when the block had no character to
    // count.
    fz_font* font = nullptr;
    float size = 0;
    int color = 0;
};

Style dominant_style(fz_stext_block* block)
{
    std::map<std::tuple<fz_font*, int, int>, int> counts;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
        for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
            if (ch->c == ' ' || !ch->font) continue;
            // Sizes are grouped in whole hundredths of a point, so 11.998 and 12.001 both count as
            // 1200 and float noise does not split one style into several.
            counts[{ch->font, static_cast<int>(std::lround(ch->size * 100)), ch->color}]++;
        }
    }
    Style style;
    int best = 0;
    for (const auto& [key, count] : counts) {
        // The strict comparison keeps the first key on a tie, so with the same font and equal
        // counts the smaller size wins.
        if (count > best) {
            best = count;
            style = {std::get<0>(key), std::get<1>(key) / 100.0f, std::get<2>(key)};
        }
    }
    return style;
}

std::string block_text(fz_stext_block* block)
{
    std::string text;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
        // The newline goes before each line but the first, so the text has no trailing one.
        if (line != block->u.t.first_line) text += '\n';
        for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) text += utf8(ch->c);
    }
    return text;
}

json text_element(fz_context* ctx, const PageFrame& frame, fz_stext_block* block, const std::string& text, int id)
{
    Style style = dominant_style(block);
    const std::string name = style.font ? fz_font_name(ctx, style.font) : "";
    FontTraits traits;
    // The fz_font_is_* calls read the font itself, so without one the traits keep their defaults
    // and the name stays empty.
    if (style.font) {
        traits.serif = fz_font_is_serif(ctx, style.font);
        traits.monospaced = fz_font_is_monospaced(ctx, style.font);
        traits.bold = fz_font_is_bold(ctx, style.font);
        traits.italic = fz_font_is_italic(ctx, style.font);
    }
    fz_stext_line* first_line = block->u.t.first_line;
    // The origin of a character lies on its baseline. A block without a first character falls back
    // to the bottom edge of its box, y1, since y grows downwards here.
    double baseline = first_line && first_line->first_char ? first_line->first_char->origin.y : block->bbox.y1;
    json element{
        {"id", "t" + std::to_string(id)},
        {"text", text},
        {"font_family", closest_font_id(name, traits)},
        {"font_size", rounded(style.size, 100.0)},
        {"color", hex_color(style.color)},
        {"bold", font_is_bold(name, traits)},
        {"italic", font_is_italic(name, traits)},
        {"baseline_y", rounded(baseline)},
        {"font_name", name},
    };
    put_box(element, frame, block->bbox);
    return element;
}

OwnedStext page_text(fz_context* ctx, pdf_page* page, const PageFrame& frame)
{
    fz_stext_page* text = nullptr;
    guarded(ctx, "No se pudo leer el texto de la página", [&] {
        fz_stext_options options{};
        // Text outside the bounds given to fz_new_stext_page is left out.
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text = fz_new_stext_page(ctx, frame.bounds());
        fz_device* device = nullptr;
        // The device is assigned inside fz_try and read in fz_always, possibly after a longjmp;
        // without fz_var its value there could be stale and the device leak.
        fz_var(device);
        fz_try(ctx)
        {
            device = fz_new_stext_device(ctx, text, &options);
            // Only the page's own content: annotation text is not editable content.
            pdf_run_page_contents(ctx, page, device, fz_identity, nullptr);
            // Closing flushes the text still pending in the device, so it must come before the
            // drop; after an error the device is only dropped.
            fz_close_device(ctx, device);
        }
        fz_always(ctx) fz_drop_device(ctx, device);
        fz_catch(ctx)
        {
            // Ownership passes to OwnedStext only on success, so a failed run has to free the
            // half-built page here.
            fz_drop_stext_page(ctx, text);
            fz_rethrow(ctx);
        }
    });
    return OwnedStext(ctx, text);
}

json text_elements(fz_context* ctx, pdf_page* page, const PageFrame& frame)
{
    json texts = json::array();
    OwnedStext text = page_text(ctx, page, frame);
    int id = 0;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        std::string content = block_text(block);
        if (is_blank(content)) continue;
        // The number advances only for blocks that are kept, so ids run t0, t1, t2 without gaps;
        // image ids use the placement's own index and may skip numbers.
        texts.push_back(text_element(ctx, frame, block, content, id++));
    }
    return texts;
}

json image_elements(fz_context* ctx, pdf_page* page, const PageFrame& frame)
{
    json images = json::array();
    for (const ImagePlacement& placement : list_image_placements(ctx, page)) {
        fz_rect displayed = fz_transform_rect(placement.user_box, frame.page_ctm());
        if (fz_is_empty_rect(displayed)) continue;
        json element{{"id", "i" + std::to_string(placement.index)}, {"xref", placement.xref}};
        put_box(element, frame, displayed);
        images.push_back(std::move(element));
    }
    return images;
}

}  // namespace

PageElementsResult page_elements(Context& ctx, const PageElementsRequest& request)
{
    // Opening the document and counting its pages happen outside the per-page try, so a failure
    // here fails the whole request.
    Document doc = open_document(ctx, request);
    const int count = checked_page_count(doc);
    json pages = json::object();
    for (int number = 1; number <= count; ++number) {
        // A damaged page leaves out its own elements, not those of the other pages.
        try {
            OwnedPage page = doc.load_page(number);
            // Checked before any content is run; the throw lands in the catch below, so the page
            // is skipped and logged like a damaged one.
            if (content_has_image_filters(ctx, page.get()))
                throw EngineError(ErrorCode::damaged, "contenido con compresión de imagen");
            PageFrame frame(ctx, page.get());
            json texts = text_elements(ctx, page.get(), frame);
            json images = image_elements(ctx, page.get(), frame);
            // Pages with nothing to edit get no key, so the result can be sparse: with elements on
            // pages 1 and 3 only, its keys are "1" and "3".
            if (texts.empty() && images.empty()) continue;
            pages[std::to_string(number)] = json{{"texts", std::move(texts)}, {"images", std::move(images)}};
        } catch (const EngineError& error) {
            std::fprintf(stderr, "page_elements: page %d skipped: %s\n", number, error.what());
        }
    }
    return {std::move(pages)};
}

}  // namespace engine
