#pragma once
// Writing new content onto a page: text in embedded subset fonts (HarfBuzz hb-subset, Type0 fonts
// with a ToUnicode map so every character can be extracted again), measuring and wrapping, and a
// PageCanvas that collects drawing operators in displayed coordinates and appends them to the
// page's content stream.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/fonts.h"
#include "pdf/geometry.h"
#include "pdf/mupdf.h"

namespace engine {

std::u32string utf8_to_u32(const std::string& text);
std::string u32_to_utf8(const std::u32string& text);

// A font that can write characters into a content stream.
class WritingFont {
public:
    virtual ~WritingFont() = default;
    virtual bool covers(char32_t c) const = 0;
    virtual float advance(char32_t c) const = 0;        // in ems
    virtual std::string encode(char32_t c) const = 0;   // the character's code, as hex digits
    virtual pdf_obj* resource() const = 0;              // the font dictionary (borrowed)
    virtual float ascender() const = 0;                 // in ems, positive
    virtual float descender() const = 0;                // in ems, positive below the baseline
};

// A new Type0 font embedding only the glyphs of the characters it was made for.
class SubsetFont final : public WritingFont {
public:
    // Subsets `face` to `characters` and adds it to `doc`. Throws EngineError on failure.
    SubsetFont(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters);
    bool covers(char32_t c) const override;
    float advance(char32_t c) const override;
    std::string encode(char32_t c) const override;
    pdf_obj* resource() const override { return resource_.get(); }
    float ascender() const override;
    float descender() const override;

private:
    int glyph(char32_t c) const;
    fz_context* ctx_;
    OwnedFont font_;
    OwnedObj resource_;
};

// A font already in the document, reused so that edited text looks exactly like its
// neighbours. Only embedded fonts with one-byte codes or two-byte Identity-H codes qualify.
class DocumentFont final : public WritingFont {
public:
    // None when the font cannot be written with (not embedded, Type3, other encodings).
    static std::unique_ptr<DocumentFont> open(fz_context* ctx, pdf_document* doc, pdf_obj* font_dict);
    ~DocumentFont() override;
    bool covers(char32_t c) const override;
    float advance(char32_t c) const override;
    std::string encode(char32_t c) const override;
    pdf_obj* resource() const override { return font_dict_.get(); }
    float ascender() const override;
    float descender() const override;
    bool covers_all(const std::u32string& text) const;

private:
    DocumentFont(fz_context* ctx, pdf_obj* font_dict, pdf_font_desc* desc, int code_bytes);
    int code_for(char32_t c) const;  // -1 when the font has no glyph for it
    fz_context* ctx_;
    OwnedObj font_dict_;
    pdf_font_desc* desc_;
    int code_bytes_;
    std::vector<std::pair<char32_t, int>> codes_;  // sorted by character
};

// The font dictionary of the page (its resources or its forms') whose loaded font is `font`,
// as text extraction reports it; null when none is.
pdf_obj* find_page_font(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_font* font);

// An ordered choice of fonts for a text: the chosen face first, then faces for characters it
// lacks. Characters no installed font has are drawn with the chosen face's missing glyph.
class FontSet {
public:
    // Builds the fonts needed to write every character of `characters` in the style.
    FontSet(fz_context* ctx, pdf_document* doc, const std::string& font_id, bool bold, bool italic,
            const std::u32string& characters);
    // Starts from an existing font (e.g. a block's own embedded font); further faces of
    // `font_id` are added for characters it cannot write.
    FontSet(fz_context* ctx, pdf_document* doc, std::unique_ptr<WritingFont> first,
            const std::string& font_id, bool bold, bool italic, const std::u32string& characters);

    const WritingFont& primary() const { return *fonts_.front(); }
    size_t size() const { return fonts_.size(); }
    const WritingFont& at(size_t i) const { return *fonts_[i]; }
    size_t font_for(char32_t c) const;  // index of the font that writes `c`
    float width(const std::u32string& text, float size) const;  // in points

private:
    void add_faces_for(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters);
    std::vector<std::unique_ptr<WritingFont>> fonts_;
};

// Splits `text` into lines no wider than `max_width` points, breaking at spaces (a word longer
// than a line is broken between characters). Explicit line breaks are kept.
std::vector<std::u32string> wrap_text(const FontSet& fonts, const std::u32string& text, float size, float max_width);

struct TextStyle {
    float size = 12;
    float rgb[3] = {0, 0, 0};
    bool underline = false;
    float stretch = 1;  // horizontal scaling of the letters (1 = as drawn by the font)
};

// Parses "#rrggbb"; throws EngineError naming the key when malformed.
void parse_color(const std::string& text, float rgb[3], const std::string& key = "color");

// Distance from the top of a line box as tall as the font size to the baseline, as a browser
// lays out a line whose line-height equals its font size.
float baseline_offset(const WritingFont& font, float size);

// Collects operators in displayed coordinates (origin at the page's top-left as shown, y down,
// points) and appends them to the page: upright as displayed whatever the page's rotation.
class PageCanvas {
public:
    PageCanvas(fz_context* ctx, pdf_document* doc, pdf_page* page);
    const PageFrame& frame() const { return frame_; }

    // Resource names for the page's resource dictionary (made unique on the page).
    std::string font_name(pdf_obj* font);
    std::string image_name(pdf_obj* image);
    std::string opacity_name(float opacity);

    // One line of text whose baseline starts at `origin`, turned `angle` degrees
    // counter-clockwise as displayed; `opacity` below 1 draws it translucent.
    void text_line(const FontSet& fonts, const std::u32string& text, fz_point origin, const TextStyle& style,
                   float angle = 0, float opacity = 1);
    // An image filling `box` (displayed coordinates); `orientation` first turns the image's unit
    // square as its own orientation asks (identity for most images).
    void image(pdf_obj* image, fz_rect box, fz_matrix orientation = fz_identity);
    // Adds `image` to the document and draws it as large as fits in `box` with its own
    // proportions (and orientation), centred horizontally; vertically at the top when
    // `align_top`, else centred. Returns the rectangle it covers.
    fz_rect fitted_image(fz_image* image, fz_rect box, bool align_top = false);
    // Raw operators in displayed coordinates.
    void append(const std::string& operators) { ops_ += operators; }

    // Writes the collected operators into the page's content (after the existing content,
    // whose graphics state is isolated with q/Q). Nothing is written when there is nothing.
    void commit();

private:
    std::string resource_name(pdf_obj* category, const char* prefix, pdf_obj* value);
    pdf_obj* own_resources();
    fz_context* ctx_;
    pdf_document* doc_;
    pdf_page* page_;
    PageFrame frame_;
    std::string ops_;
};

// `box` moved (not resized, unless larger than `bounds`) so that it lies inside `bounds`.
fz_rect moved_inside(fz_rect box, fz_rect bounds);

// Throws EngineError when a content stream of the page is encoded with an image filter (JBIG2,
// DCT, CCITT, JPX…): no sound page has one, and decoding such a stream as content can take
// minutes and gigabytes. Called before any action reads the operators of a page.
void require_readable_content(fz_context* ctx, pdf_page* page);

// Rewrites the page's own content so that every text positioning is an absolute Tm: MuPDF
// 1.21's content filter adds up relative moves (Td, TD, T*, ', ") across text objects whose
// characters it removed, which displaces the text that follows. Run before filtering text.
void make_text_positions_absolute(fz_context* ctx, pdf_document* doc, pdf_page* page);

// Reads the page's text back (with MuPDF's stext `flags`) and calls `visit` for every character
// but spaces, with its box in displayed coordinates. Throws EngineError(failure + ": " + detail)
// when the text cannot be read.
void for_each_text_char(fz_context* ctx, pdf_page* page, int flags, const char* failure,
                        const std::function<void(const fz_stext_char& ch, fz_rect box)>& visit);

// A character of a page and where it sits (displayed coordinates, rounded to points).
struct PlacedChar {
    int c, x, y;
    bool operator<(const PlacedChar& o) const { return std::tie(c, x, y) < std::tie(o.c, o.x, o.y); }
};
// The page's characters whose centre lies outside every area, sorted; with `whole_box`, only
// those whose whole box does (redaction also takes the characters an area merely touches).
std::vector<PlacedChar> characters_outside(fz_context* ctx, pdf_page* page, const std::vector<fz_rect>& areas,
                                           bool whole_box = false);
// Whether every character of `before` is in `after` at the same place (within a point).
bool all_still_there(const std::vector<PlacedChar>& before, const std::vector<PlacedChar>& after);

// Formats a number for a content stream.
std::string pdf_number(double value);

}  // namespace engine
