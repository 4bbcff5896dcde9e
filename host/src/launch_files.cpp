#include "launch_files.hpp"

#include "file_ops.hpp"

#include <glib.h>

namespace zavro::host {

bool has_pdf_extension(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    std::string_view ext = name.substr(dot + 1);
    return ext.size() == 3 && g_ascii_strncasecmp(ext.data(), "pdf", 3) == 0;
}

std::vector<std::string> filter_launch_files(int argc, const char* const* argv)
{
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!g_utf8_validate(arg, -1, nullptr)) continue;
        if (has_pdf_extension(arg) && names_regular_file(arg)) kept.emplace_back(arg);
    }
    return kept;
}

}  // namespace zavro::host
