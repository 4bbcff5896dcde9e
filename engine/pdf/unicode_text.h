#pragma once
// Text as the engine receives it (UTF-8 from the interface) and as fonts need it (code points).
#include <string>

namespace engine {

// Malformed UTF-8 bytes become U+FFFD one byte at a time, so the rest of the text survives.
std::u32string utf8_to_u32(const std::string& text);
std::string u32_to_utf8(const std::u32string& text);

}  // namespace engine
