#pragma once
// Breaking text into lines that fit a width.
#include <string>
#include <vector>

#include "pdf/font_set.h"

namespace engine {

// Splits `text` into lines no wider than `max_width` points, breaking at spaces (a word longer
// than a line is broken between characters). Explicit line breaks are kept.
std::vector<std::u32string> wrap_text(const FontSet& fonts, const std::u32string& text, float size, float max_width);

}  // namespace engine
