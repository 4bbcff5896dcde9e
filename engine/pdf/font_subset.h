#pragma once
// New fonts for written text: an installed face cut down with HarfBuzz (hb-subset) to the glyphs
// of the characters written, embedded as a Type0 font with a ToUnicode map so that every
// character can be extracted again.
#include <string>

#include "pdf/fonts.h"
#include "pdf/mupdf.h"
#include "pdf/writing_font.h"

namespace engine {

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

}  // namespace engine
