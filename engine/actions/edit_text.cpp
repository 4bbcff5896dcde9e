// edit_text_block: changes, moves or removes one text block; replace_text: replaces every
// occurrence of a text on a page or on all pages. Old characters are removed from the content
// stream itself (not covered), and new text is drawn in the block's own embedded font when it
// has every glyph, else in the closest family of the font list.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "pdf/color.h"
#include "pdf/content_rewrite.h"
#include "pdf/document.h"
#include "pdf/document_fonts.h"
#include "pdf/files.h"
#include "pdf/font_match.h"
#include "pdf/font_set.h"
#include "pdf/page_canvas.h"
#include "pdf/page_skip.h"
#include "pdf/text_readback.h"
#include "pdf/text_wrap.h"
#include "pdf/unicode_text.h"
#include "pdf/writing_font.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// ---------------------------------------------------------------- reading the page's text

struct PageChar {
    char32_t c;
    fz_rect box;      // displayed coordinates
    fz_point origin;  // baseline point, displayed
    float size;
    int color;      // 0xRRGGBB
    fz_font* font;  // borrowed from the text page
    fz_point dir;   // the line's direction
};

struct PageLine {
    std::vector<PageChar> chars;
};

fz_point centre(fz_rect r) { return fz_make_point((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

bool inside(fz_point p, fz_rect r) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// The page's text, line by line, and the text page that owns the fonts they point to.
class PageText {
public:
    PageText(fz_context* ctx, pdf_page* page)
    {
        fz_stext_page* stext = nullptr;
        guarded(ctx, "No se pudo leer el texto de la página", [&] {
            fz_stext_options options{};
            stext = fz_new_stext_page_from_page(ctx, &page->super, &options);
        });
        stext_ = OwnedStext(ctx, stext);
        for (fz_stext_block* block = stext->first_block; block; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
                PageLine out;
                for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                    out.chars.push_back({static_cast<char32_t>(ch->c), fz_rect_from_quad(ch->quad), ch->origin,
                                         ch->size, ch->color, ch->font, line->dir});
                }
                if (!out.chars.empty()) lines_.push_back(std::move(out));
            }
        }
    }
    const std::vector<PageLine>& lines() const { return lines_; }

private:
    OwnedStext stext_;
    std::vector<PageLine> lines_;
};

// ---------------------------------------------------------------- removing characters

struct Removal {
    fz_matrix user_to_displayed;
    std::vector<fz_rect> areas;  // a character whose centre lies in one of them goes
    int removed = 0;
};

int remove_if_inside(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox)
{
    auto* removal = static_cast<Removal*>(opaque);
    fz_rect box = fz_transform_rect(bbox, fz_concat(fz_concat(trm, ctm), removal->user_to_displayed));
    fz_point c = centre(box);
    for (const fz_rect& area : removal->areas) {
        if (inside(c, area)) {
            ++removal->removed;
            return 1;
        }
    }
    return 0;
}

// Rewrites the page's content (and the forms it shows) without the characters in the areas, and
// checks that every other character is still where it was: MuPDF 1.21's content filter can
// misplace text that follows removed text, which must never reach the user's file.
int remove_characters(fz_context* ctx, const Document& doc, pdf_page* page, std::vector<fz_rect> areas)
{
    const std::vector<PlacedChar> before = characters_outside(ctx, page, areas);
    make_text_positions_absolute(ctx, doc.pdf(), page);
    Removal removal{PageFrame(ctx, page).page_ctm(), areas, 0};
    guarded(ctx, "No se pudo quitar el texto de la página", [&] {
        pdf_filter_options options{};
        options.opaque = &removal;
        options.text_filter = remove_if_inside;
        options.recurse = 1;
        options.instance_forms = 1;
        options.sanitize = 1;
        pdf_filter_page_contents(ctx, doc.pdf(), page, &options);
    });
    if (!all_still_there(before, characters_outside(ctx, page, areas))) {
        throw EngineError(
            ErrorCode::unsupported,
            "No se pudo quitar el texto sin alterar el resto de la página; el documento no se ha cambiado.");
    }
    return removal.removed;
}

// ---------------------------------------------------------------- choosing fonts

// The block's own font, when it can write all of `text`.
std::unique_ptr<WritingFont> own_font_for(fz_context* ctx, const Document& doc, pdf_page* page, fz_font* font,
                                          const std::u32string& text)
{
    if (!font) return nullptr;
    pdf_obj* dict = find_page_font(ctx, doc.pdf(), page, font);
    if (!dict) return nullptr;
    std::unique_ptr<DocumentFont> own = DocumentFont::open(ctx, doc.pdf(), dict);
    if (!own || !own->covers_all(text)) return nullptr;
    return own;
}

std::string font_name_of(fz_context* ctx, fz_font* font)
{
    const char* name = font ? fz_font_name(ctx, font) : nullptr;
    return name ? name : "";
}

// The font list's view of a PDF font: its closest id and style, as page_elements reports them.
struct FontChoice {
    std::string id;
    bool bold;
    bool italic;
};

FontChoice font_choice(fz_context* ctx, fz_font* font, const std::string& name)
{
    FontTraits traits;
    if (font) {
        traits.serif = fz_font_is_serif(ctx, font) != 0;
        traits.monospaced = fz_font_is_monospaced(ctx, font) != 0;
        traits.bold = fz_font_is_bold(ctx, font) != 0;
        traits.italic = fz_font_is_italic(ctx, font) != 0;
    }
    return {closest_font_id(name, traits), font_is_bold(name, traits), font_is_italic(name, traits)};
}

void color_of(int rgb, float out[3])
{
    out[0] = ((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = ((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = (rgb & 0xFF) / 255.0f;
}

// How far the boxes reach along the direction `dir`.
float extent_along(const std::vector<fz_rect>& boxes, fz_point dir)
{
    float lo = 1e30f, hi = -1e30f;
    for (const fz_rect& b : boxes) {
        for (fz_point p : {fz_make_point(b.x0, b.y0), fz_make_point(b.x1, b.y0), fz_make_point(b.x0, b.y1),
                           fz_make_point(b.x1, b.y1)}) {
            float along = p.x * dir.x + p.y * dir.y;
            lo = std::min(lo, along);
            hi = std::max(hi, along);
        }
    }
    return hi > lo ? hi - lo : 0;
}

// ---------------------------------------------------------------- edit_text_block

struct Block {
    std::vector<PageChar> chars;
    fz_rect box;       // displayed
    fz_point origin;   // baseline start of its first line, displayed
    fz_point dir;      // direction its lines run in, as displayed
    float extent;      // length of its longest reach along `dir`
    float line_pitch;  // distance between its lines, 0 for one line
};

fz_point perpendicular(fz_point dir) { return fz_make_point(-dir.y, dir.x); }

// The characters of the block whose box (page fractions) was reported by page_elements.
Block find_block(const PageText& text, const PageFrame& frame, const EditTextBlockRequest& request)
{
    fz_rect box = frame.displayed_box(request.x0, request.y0, request.x1, request.y1);
    const float tolerance = 1.5f;
    fz_rect search = fz_make_rect(box.x0 - tolerance, box.y0 - tolerance, box.x1 + tolerance, box.y1 + tolerance);
    Block block{{}, box, {0, 0}, {1, 0}, 0, 0};
    std::vector<float> offsets;  // of each line, across the lines
    for (const PageLine& line : text.lines()) {
        bool first_of_line = true;
        for (const PageChar& ch : line.chars) {
            if (ch.c == ' ' || !inside(centre(ch.box), search)) continue;
            if (block.chars.empty()) {
                block.origin = ch.origin;
                block.dir = ch.dir;
            }
            if (first_of_line) {
                fz_point across = perpendicular(block.dir);
                offsets.push_back(ch.origin.x * across.x + ch.origin.y * across.y);
                first_of_line = false;
            }
            block.chars.push_back(ch);
        }
    }
    if (block.chars.empty()) throw EngineError(ErrorCode::not_found, "No se encontró el bloque de texto en la página.");
    std::vector<fz_rect> boxes;
    for (const PageChar& ch : block.chars) boxes.push_back(ch.box);
    block.extent = extent_along(boxes, block.dir);
    std::sort(offsets.begin(), offsets.end());
    for (size_t i = 1; i < offsets.size(); ++i) {
        if (offsets[i] - offsets[i - 1] > 1) {
            block.line_pitch = offsets[i] - offsets[i - 1];
            break;
        }
    }
    return block;
}

}  // namespace

EditTextBlockResult edit_text_block(Context& ctx, const EditTextBlockRequest& request)
{
    // An unusable size or an empty colour means the declared default, as an absent one does.
    const EditTextBlockRequest defaults;
    Document doc = open_document(ctx, request);
    const int page_number = request.page;
    const std::string& new_text = request.text;
    TextStyle style;
    style.size = static_cast<float>(request.font_size);
    if (!(style.size > 0)) style.size = static_cast<float>(defaults.font_size);
    if (style.size > 1000) throw EngineError(ErrorCode::invalid_argument, "El tamaño de letra no es válido.");
    style.underline = request.underline;
    parse_color(request.color.empty() ? defaults.color : request.color, style.rgb);
    const std::string& font_id = request.font_family;
    const bool bold = request.bold, italic = request.italic;

    OwnedPage page = doc.load_page(page_number);
    require_readable_content(ctx, page.get());
    PageFrame frame(ctx, page.get());
    // Fonts of the old text are looked up while its text page is alive.
    Block block;
    std::unique_ptr<WritingFont> own;
    std::u32string text;
    for (char32_t c : utf8_to_u32(new_text)) text.push_back(c == U'\t' ? U' ' : c);
    {
        PageText page_text(ctx, page.get());  // owns the fonts the block's characters point to
        block = find_block(page_text, frame, request);
        fz_font* font = block.chars.front().font;
        const std::string name = request.font_name.value_or(font_name_of(ctx, font));
        const FontChoice own_choice = font_choice(ctx, font, name);
        const bool same_face = own_choice.id == font_id && own_choice.bold == bold && own_choice.italic == italic;
        if (same_face && !is_blank(new_text)) own = own_font_for(ctx, doc, page.get(), font, text);
    }
    // The reported baseline is used for a block that runs left to right as displayed.
    if (const std::optional<double>& reported = request.baseline_y) {
        const bool level = std::fabs(block.dir.y) < 1e-3 && block.dir.x > 0;
        if (level && *reported >= block.box.y0 - 2 && *reported <= block.box.y1 + 2) {
            block.origin.y = static_cast<float>(*reported);
        }
    }

    int removed = remove_characters(ctx, doc, page.get(), {fz_expand_rect(block.box, 1.5f)});
    if (removed == 0) throw EngineError(ErrorCode::not_found, "No se pudo quitar el texto del bloque en la página.");
    if (!is_blank(new_text)) {
        // Reload: the filtered content replaced the page's resources.
        page = doc.load_page(page_number);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        std::unique_ptr<FontSet> fonts =
            own ? std::make_unique<FontSet>(ctx, doc.pdf(), std::move(own), font_id, bold, italic, text)
                : std::make_unique<FontSet>(ctx, doc.pdf(), font_id, bold, italic, text);
        fz_point origin = block.origin;
        if (request.nx0 && request.ny0) {
            fz_point moved_to = frame.displayed(*request.nx0, *request.ny0);
            origin.x += moved_to.x - block.box.x0;
            origin.y += moved_to.y - block.box.y0;
        }
        // The new text keeps the block's direction; a longer text wraps within its length.
        const float angle = static_cast<float>(std::atan2(-block.dir.y, block.dir.x) * 180.0 / M_PI);
        const float width = std::max(block.extent, style.size);
        const float pitch = block.line_pitch > 0 ? block.line_pitch : style.size * 1.2f;
        const fz_point across = perpendicular(block.dir);
        int index = 0;
        for (const std::u32string& line : wrap_text(*fonts, text, style.size, width)) {
            fz_point at = fz_make_point(origin.x + across.x * pitch * index, origin.y + across.y * pitch * index);
            canvas.text_line(*fonts, line, at, style, angle);
            ++index;
        }
        canvas.commit();
    }
    return {doc.save_in_place()};
}

ReplaceTextResult replace_text(Context& ctx, const ReplaceTextRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::u32string find = utf8_to_u32(request.find);
    const std::u32string replacement = utf8_to_u32(request.replace);
    if (is_blank(request.find)) throw EngineError(ErrorCode::invalid_argument, "No hay texto que buscar.");
    // A range, not a list: a damaged file may claim a huge page count.
    int first = 1, last = doc.page_count();
    if (request.page) {
        first = last = *request.page;
        doc.require_page(first);
    }

    // One font set per font of the old text, made once for the whole document: the old
    // embedded font when it has every glyph of the replacement, else the closest family.
    std::map<std::string, std::unique_ptr<FontSet>> font_sets;
    OwnedPage page;
    auto fonts_for = [&](fz_font* font) -> const FontSet& {
        const std::string name = font_name_of(ctx, font);
        auto it = font_sets.find(name);
        if (it != font_sets.end()) return *it->second;
        const FontChoice c = font_choice(ctx, font, name);
        std::unique_ptr<WritingFont> own = own_font_for(ctx, doc, page.get(), font, replacement);
        auto made = own ? std::make_unique<FontSet>(ctx, doc.pdf(), std::move(own), c.id, c.bold, c.italic, replacement)
                        : std::make_unique<FontSet>(ctx, doc.pdf(), c.id, c.bold, c.italic, replacement);
        return *font_sets.emplace(name, std::move(made)).first->second;
    };

    int replaced = 0;
    auto replace_on_page = [&](int page_number) {
        page = doc.load_page(page_number);
        require_readable_content(ctx, page.get());
        struct Occurrence {
            std::vector<fz_rect> boxes;
            fz_point origin;
            fz_point dir;
            float extent;  // length of the occurrence along its line
            float size;
            int color;
            const FontSet* fonts = nullptr;
        };
        std::vector<Occurrence> found;
        {
            PageText text(ctx, page.get());
            for (const PageLine& line : text.lines()) {
                const auto& chars = line.chars;
                for (size_t i = 0; i + find.size() <= chars.size();) {
                    bool match = true;
                    for (size_t k = 0; k < find.size() && match; ++k) match = chars[i + k].c == find[k];
                    if (!match) {
                        ++i;
                        continue;
                    }
                    Occurrence occ;
                    for (size_t k = 0; k < find.size(); ++k) occ.boxes.push_back(chars[i + k].box);
                    occ.origin = chars[i].origin;
                    occ.dir = chars[i].dir;
                    occ.extent = extent_along(occ.boxes, occ.dir);
                    occ.size = chars[i].size;
                    occ.color = chars[i].color;
                    if (!replacement.empty()) occ.fonts = &fonts_for(chars[i].font);
                    found.push_back(std::move(occ));
                    i += find.size();
                }
            }
        }
        if (found.empty()) return;
        // Each character is removed by a small area around its centre, so that neighbours
        // whose boxes overlap it stay.
        std::vector<fz_rect> areas;
        for (const Occurrence& occ : found) {
            for (fz_rect box : occ.boxes) {
                fz_point c = centre(box);
                float rx = std::max(0.3f, (box.x1 - box.x0) * 0.3f), ry = std::max(0.3f, (box.y1 - box.y0) * 0.3f);
                areas.push_back(fz_make_rect(c.x - rx, c.y - ry, c.x + rx, c.y + ry));
            }
        }
        remove_characters(ctx, doc, page.get(), areas);
        replaced += static_cast<int>(found.size());
        if (replacement.empty()) return;
        page = doc.load_page(page_number);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        for (Occurrence& occ : found) {
            const FontSet& fonts = *occ.fonts;
            TextStyle style;
            style.size = occ.size > 0 ? occ.size : 11;
            color_of(occ.color, style.rgb);
            // A longer replacement is narrowed (down to half) to end where the old text ended,
            // so it does not run into the text after it.
            const float natural = fonts.width(replacement, style.size);
            if (natural > occ.extent && occ.extent > 0) style.stretch = std::max(0.5f, occ.extent / natural);
            const float angle = static_cast<float>(std::atan2(-occ.dir.y, occ.dir.x) * 180.0 / M_PI);
            canvas.text_line(fonts, replacement, occ.origin, style, angle);
        }
        canvas.commit();
    };
    PageSkipper pages_done("replace_text");
    for (int page_number = first; page_number <= last; ++page_number) {
        // A page that cannot be read is left as it is (its text is read before anything
        // changes); the others are still done. Asked for one page, its failure is the answer.
        if (first == last) {
            replace_on_page(page_number);
        } else {
            pages_done.run(page_number, [&] { replace_on_page(page_number); });
        }
    }
    const std::vector<std::int64_t> skipped = pages_done.finish();
    if (replaced == 0) return {file_size(doc.path()), 0, skipped};
    return {doc.save_in_place(), replaced, skipped};
}

}  // namespace engine
