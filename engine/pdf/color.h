#pragma once
// Colours as the interface sends them.
#include <string>

namespace engine {

// Parses "#rrggbb"; throws EngineError naming the key when malformed.
void parse_color(const std::string& text, float rgb[3], const std::string& key = "color");

}  // namespace engine
