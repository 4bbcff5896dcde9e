/*
 * Lets GLib split the list and decode each address, keeping the order of the entries that convert
 * to a local file name.
 */
#include "drop_paths.hpp"

#include "file_ops.hpp"

#include <glib.h>

namespace zavro::host {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list)
{
    std::vector<std::string> paths;
    std::string text(uri_list);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* filename = g_filename_from_uri(*uri, nullptr, nullptr);
        // Null marks an entry that is not a local file; the others still count.
        if (!filename) continue;
        paths.push_back(path_text(filename));
        g_free(filename);
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace zavro::host
