#pragma once
// The font list's ids resolved to installed font files through fontconfig.
//
//   sans → Liberation Sans (metrics of Arial)      serif → Liberation Serif (Times New Roman)
//   mono → Liberation Mono (Courier New)           calibri → Carlito (Calibri)
//   georgia → DejaVu Serif     verdana → DejaVu Sans     tahoma → DejaVu Sans Condensed
//   segoe → Carlito
// Georgia, Verdana, Tahoma and Segoe UI have no free metric twin here. DejaVu Serif shares
// Georgia's large x-height and sturdy screen-first serifs; DejaVu Sans descends from Bitstream
// Vera, drawn with Verdana's wide, open proportions, and its condensed cut matches Tahoma, the
// narrow sibling of Verdana; Carlito is a humanist sans of the same ClearType family as Segoe UI.
#include <optional>
#include <string>

namespace engine {

struct FontFace {
    std::string font_id;  // the id asked for ("sans" when the id was unknown)
    std::string family;   // the family fontconfig returned
    std::string file;     // font file on disk
    int index = 0;        // face index inside the file
    bool bold = false;    // the face really is bold / italic
    bool italic = false;
};

// The installed family that stands for `font_id`; unknown ids fall back to "sans".
std::string family_for_font_id(const std::string& font_id);

// The face of `font_id` in the asked style. When the family has no such style the nearest face
// of the same family is returned (flags tell which). Throws EngineError when fontconfig cannot
// give the family at all: it silently substitutes another, which is checked for here.
FontFace resolve_font(const std::string& font_id, bool bold, bool italic);

// An installed face, of any family, that has a glyph for `code_point`: for characters the
// chosen family lacks. None when no installed font has it.
std::optional<FontFace> fallback_font_for(char32_t code_point, bool bold, bool italic);

}  // namespace engine
