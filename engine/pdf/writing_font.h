#pragma once
// The one interface the canvas writes text through, whether the font is a new subset or one the
// document already has.
#include <string>

#include "pdf/mupdf.h"

namespace engine {

// A font that can write characters into a content stream.
class WritingFont {
public:
    virtual ~WritingFont() = default;
    virtual bool covers(char32_t c) const = 0;
    virtual float advance(char32_t c) const = 0;       // in ems
    virtual std::string encode(char32_t c) const = 0;  // the character's code, as hex digits
    virtual pdf_obj* resource() const = 0;             // the font dictionary (borrowed)
    virtual float ascender() const = 0;                // in ems, positive
    virtual float descender() const = 0;               // in ems, positive below the baseline
};

// Distance from the top of a line box as tall as the font size to the baseline, as a browser
// lays out a line whose line-height equals its font size.
float baseline_offset(const WritingFont& font, float size);

}  // namespace engine
