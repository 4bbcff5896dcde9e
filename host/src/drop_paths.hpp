#pragma once
// Paths of files dragged onto the window, from the text/uri-list the shell gives.

#include <string>
#include <string_view>
#include <vector>

namespace zavro::host {

// Local file:// entries only, as paths; comments and other schemes skipped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace zavro::host
