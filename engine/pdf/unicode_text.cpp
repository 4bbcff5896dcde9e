#include "pdf/unicode_text.h"

namespace engine {

namespace {

// Decodes the code point that starts at byte `i` and moves `i` past it. A byte that does not
// start a complete sequence decodes as U+FFFD and is passed alone.
char32_t next_code_point(const std::string& text, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return U'\uFFFD';
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (next & 0x3F);
    }
    i += valid ? extra + 1 : 1;
    return valid ? cp : U'\uFFFD';
}

}  // namespace

std::u32string utf8_to_u32(const std::string& text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) out.push_back(next_code_point(text, i));
    return out;
}

std::string u32_to_utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        if (!is_space(next_code_point(text, i))) return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    // Byte range from the first to the end of the last code point that is not white space.
    size_t first = std::string::npos, end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        if (!is_space(next_code_point(text, i))) {
            if (first == std::string::npos) first = start;
            end = i;
        }
    }
    return first == std::string::npos ? std::string() : text.substr(first, end - first);
}

}  // namespace engine
