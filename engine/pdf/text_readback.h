#pragma once
// Reading a page's text back after a change, to check what the change did to the characters
// that were meant to stay.
#include <functional>
#include <tuple>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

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

}  // namespace engine
