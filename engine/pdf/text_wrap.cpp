/*
 * Breaks text into lines by adding words while they still fit the width, one paragraph per
 * newline. Widths come from the font set and are measured on the whole candidate line.
 */
#include "pdf/text_wrap.h"

namespace engine {

std::vector<std::u32string> wrap_text(const FontSet& fonts, const std::u32string& text, float size, float max_width)
{
    std::vector<std::u32string> lines;
    std::u32string paragraph;
    auto wrap_paragraph = [&](const std::u32string& para) {
        std::u32string line;
        size_t i = 0;
        // Running up to and including the size lets an empty paragraph pass once and yield one
        // blank line.
        while (i <= para.size()) {
            size_t end = para.find(U' ', i);
            if (end == std::u32string::npos) end = para.size();
            std::u32string word = para.substr(i, end - i);
            std::u32string candidate = line.empty() ? word : line + U' ' + word;
            // An empty line takes the word at any width; the loop below cuts it if needed.
            if (line.empty() || fonts.width(candidate, size) <= max_width) {
                line = candidate;
            } else {
                lines.push_back(line);
                line = word;
            }
            // A single word wider than the line is broken between characters.
            while (fonts.width(line, size) > max_width && line.size() > 1) {
                // Starting at one character guarantees progress even when a single character is
                // too wide. Ten characters of width 10 in a width of 35, if widths simply add up,
                // become pieces of 3, 3, 3 and 1, and the next word may join the last.
                size_t fit = 1;
                while (fit < line.size() && fonts.width(line.substr(0, fit + 1), size) <= max_width) ++fit;
                lines.push_back(line.substr(0, fit));
                line = line.substr(fit);
            }
            i = end + 1;
        }
        lines.push_back(line);
    };
    for (char32_t c : text) {
        if (c == U'\n') {
            wrap_paragraph(paragraph);
            paragraph.clear();
        } else if (c != U'\r') {
            paragraph.push_back(c == U'\t' ? U' ' : c);
        }
    }
    // The last paragraph has no newline to end it, so empty text still gives one empty line.
    wrap_paragraph(paragraph);
    return lines;
}

}  // namespace engine
