#pragma once
// The PDF paths named on the command line, as `get_launch_files` answers them.

#include <string>
#include <string_view>
#include <vector>

namespace zavro::host {

// Keeps each argument after the first that is valid UTF-8, names an existing
// regular file (following links) and has the extension "pdf" in any case;
// returned exactly as given.
std::vector<std::string> filter_launch_files(int argc, const char* const* argv);

// The text after the last dot of the last component; a leading dot alone
// ("…/.pdf") is no extension.
bool has_pdf_extension(std::string_view path);

}  // namespace zavro::host
