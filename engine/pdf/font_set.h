#pragma once
// The fonts one text is written with: the chosen face first, then faces of other installed
// families for characters it lacks, and the text's width in them.
#include <memory>
#include <string>
#include <vector>

#include "pdf/fonts.h"
#include "pdf/mupdf.h"
#include "pdf/writing_font.h"

namespace engine {

// An ordered choice of fonts for a text: the chosen face first, then faces for characters it
// lacks. Characters no installed font has are drawn with the chosen face's missing glyph.
class FontSet {
public:
    // Builds the fonts needed to write every character of `characters` in the style.
    FontSet(fz_context* ctx, pdf_document* doc, const std::string& font_id, bool bold, bool italic,
            const std::u32string& characters);
    // Starts from an existing font (e.g. a block's own embedded font); further faces of
    // `font_id` are added for characters it cannot write.
    FontSet(fz_context* ctx, pdf_document* doc, std::unique_ptr<WritingFont> first, const std::string& font_id,
            bool bold, bool italic, const std::u32string& characters);

    const WritingFont& primary() const { return *fonts_.front(); }
    size_t size() const { return fonts_.size(); }
    const WritingFont& at(size_t i) const { return *fonts_[i]; }
    size_t font_for(char32_t c) const;                          // index of the font that writes `c`
    float width(const std::u32string& text, float size) const;  // in points

private:
    void add_faces_for(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters);
    std::vector<std::unique_ptr<WritingFont>> fonts_;
};

}  // namespace engine
