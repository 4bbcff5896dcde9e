#pragma once
// Fonts the document already has, reused so that edited text looks exactly like its neighbours.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/mupdf.h"
#include "pdf/writing_font.h"

namespace engine {

// A font already in the document. Only embedded fonts with one-byte codes or two-byte
// Identity-H codes qualify.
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

}  // namespace engine
