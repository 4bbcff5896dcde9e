/*
 * Pure string checks and conversions with no state: one returns the first reason a message cannot
 * be shown, the other turns a file extension into a glob pattern.
 */
#include "dialog_options.hpp"

#include <cctype>

namespace zavro::host {

std::optional<std::string> refuse_message_options(const protocol::DialogMessageArgs& options)
{
    if (options.kind != "info" && options.kind != "warning" && options.kind != "error")
        return "El argumento kind del comando dialog_message debe ser info, warning o error.";
    // A missing list is accepted and left to the dialog; a list that is present must hold 1 to 3
    // non-empty labels.
    if (options.buttons) {
        const auto& buttons = *options.buttons;
        if (buttons.empty() || buttons.size() > kMaxMessageButtons)
            return "El argumento buttons del comando dialog_message debe tener entre 1 y 3 botones.";
        for (const auto& label : buttons) {
            if (label.empty()) return "Los botones del comando dialog_message deben tener texto.";
        }
    }
    return std::nullopt;
}

std::string case_insensitive_glob(const std::string& extension)
{
    std::string glob = "*.";
    // Taken as unsigned char because isalpha and toupper are undefined for negative values.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            glob += '[';
            glob += static_cast<char>(std::tolower(c));
            glob += static_cast<char>(std::toupper(c));
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A glob's own signs are bracketed to match literally: "c*" gives "*.[cC][*]".
            glob += '[';
            glob += static_cast<char>(c);
            glob += ']';
        } else {
            glob += static_cast<char>(c);
        }
    }
    return glob;
}

}  // namespace zavro::host
