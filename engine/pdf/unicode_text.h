#pragma once
// Text as the engine receives it (UTF-8 from the interface) and as fonts need it (code points),
// and the one notion of white space every action uses for user text.
#include <string>

namespace engine {

// Malformed UTF-8 bytes become U+FFFD one byte at a time, so the rest of the text survives.
std::u32string utf8_to_u32(const std::string& text);
std::string u32_to_utf8(const std::u32string& text);

// Whether `c` is white space in Unicode's sense (the White_Space property): the ASCII blanks
// (tab, line feed, vertical tab, form feed, carriage return, space), U+0085, the no-break
// spaces U+00A0, U+202F, the typographic spaces U+2000–U+200A, U+1680, U+205F, U+3000 and the
// line and paragraph separators. Text pasted from word processors and web pages carries them.
bool is_space(char32_t c);
// Whether the UTF-8 `text` holds nothing but white space (true for the empty text).
bool is_blank(const std::string& text);
// The UTF-8 `text` without white space at either end; bytes in between are kept as they are.
std::string trimmed(const std::string& text);

}  // namespace engine
