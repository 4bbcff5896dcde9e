#pragma once
// Maps a font as a PDF names it ("ABCDEF+Calibri-Bold", "TimesNewRomanPS-ItalicMT", "CMR10")
// and its descriptor flags to the closest of the interface's eight font ids:
// "sans", "serif", "calibri", "georgia", "segoe", "verdana", "tahoma", "mono".
#include <string>

namespace engine {

struct FontTraits {
    bool serif = false;       // the font descriptor's Serif flag
    bool monospaced = false;  // the font descriptor's FixedPitch flag
    bool bold = false;        // the font program or descriptor says bold
    bool italic = false;      // the font program or descriptor says italic
};

// The name without a subset prefix ("ABCDEF+Calibri" → "Calibri").
std::string font_name_without_subset(const std::string& pdf_font_name);

// The closest font id; names decide first, then the flags, then "sans".
std::string closest_font_id(const std::string& pdf_font_name, const FontTraits& traits = {});

// Style read from the name as well as the flags: many PDFs only say "Arial-BoldMT".
bool font_is_bold(const std::string& pdf_font_name, const FontTraits& traits = {});
bool font_is_italic(const std::string& pdf_font_name, const FontTraits& traits = {});

}  // namespace engine
