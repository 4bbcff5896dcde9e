/*
 * Assembles the fonts a text needs and measures the text in them. Both constructors reduce the
 * text to its distinct characters, place a first font, and let add_faces_for cover what is still
 * lacking. Order in fonts_ is priority: font_for returns the first font that covers a character,
 * and width measures with that same choice. The list is never empty after construction, which
 * primary and font_for's default rely on.
 */
#include "pdf/font_set.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "pdf/font_subset.h"

namespace engine {

namespace {

// The set sorts and removes duplicates, a space is always included, and control characters are
// dropped: "baa" plus a line break gives " ab".
std::u32string unique_characters(const std::u32string& text)
{
    std::set<char32_t> seen(text.begin(), text.end());
    seen.insert(U' ');
    std::u32string out;
    for (char32_t c : seen) {
        if (c >= 0x20) out.push_back(c);
    }
    return out;
}

bool is_drawable(char32_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

FontSet::FontSet(fz_context* ctx, pdf_document* doc, const std::string& font_id, bool bold, bool italic,
                 const std::u32string& characters)
{
    FontFace face = resolve_font(font_id, bold, italic);
    std::u32string wanted = unique_characters(characters);
    fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, face, wanted));
    add_faces_for(ctx, doc, face, wanted);
}

FontSet::FontSet(fz_context* ctx, pdf_document* doc, std::unique_ptr<WritingFont> first, const std::string& font_id,
                 bool bold, bool italic, const std::u32string& characters)
{
    fonts_.push_back(std::move(first));
    std::u32string wanted = unique_characters(characters);
    std::u32string missing;
    for (char32_t c : wanted) {
        if (!fonts_.front()->covers(c)) missing.push_back(c);
    }
    // When the first font covers everything, no installed face is resolved or embedded.
    if (missing.empty()) return;
    FontFace face = resolve_font(font_id, bold, italic);
    fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, face, missing));
    add_faces_for(ctx, doc, face, missing);
}

// Adds subset faces from other installed families for the characters the fonts so far lack.
void FontSet::add_faces_for(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters)
{
    std::vector<std::pair<FontFace, std::u32string>> extra;
    for (char32_t c : characters) {
        // font_for returns 0 both for the first font and for no font at all, so the first font
        // must be asked separately.
        if (!is_drawable(c) || font_for(c) != 0 || fonts_.front()->covers(c)) continue;
        std::optional<FontFace> other = fallback_font_for(c, face.bold, face.italic);
        if (!other) continue;
        // Characters served by the same file and face index share one subset instead of embedding
        // the face repeatedly.
        auto it = std::find_if(extra.begin(), extra.end(), [&](const auto& e) {
            return e.first.file == other->file && e.first.index == other->index;
        });
        if (it == extra.end()) {
            extra.push_back({*other, std::u32string(1, c)});
        } else {
            it->second.push_back(c);
        }
    }
    for (auto& [other, chars] : extra) {
        chars.push_back(U' ');
        fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, other, chars));
    }
}

size_t FontSet::font_for(char32_t c) const
{
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->covers(c)) return i;
    }
    // Index 0 here means uncovered, so a caller that must know has to ask covers.
    return 0;
}

float FontSet::width(const std::u32string& text, float size) const
{
    float total = 0;
    for (char32_t c : text) {
        if (is_drawable(c)) total += fonts_[font_for(c)]->advance(c);
    }
    // Advances are fractions of the font size: 0.5 and 0.25 at size 12 give 9 points.
    return total * size;
}

}  // namespace engine
