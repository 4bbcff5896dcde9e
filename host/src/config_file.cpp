/*
 * Thin wrappers over GLib's file calls: each takes the strings GLib allocates, copies what it
 * needs and frees them on every path.
 */
#include "config_file.hpp"

#include "identity.hpp"

#include <glib.h>

namespace zavro::host {

std::string config_file_path(const char* name)
{
    gchar* path = g_build_filename(g_get_user_config_dir(), identity::kIdentifier, name, nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

std::string read_config_file(const std::string& path)
{
    gchar* data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return {};
    // Built from the length, so a zero byte inside the file does not cut the text short.
    std::string text(data, length);
    g_free(data);
    return text;
}

bool write_config_file(const std::string& path, const std::string& text)
{
    // A folder that already exists counts as success; 0700 applies only to folders created here.
    gchar* folder = g_path_get_dirname(path.c_str());
    const bool have_folder = g_mkdir_with_parents(folder, 0700) == 0;
    g_free(folder);
    if (!have_folder) return false;
    // g_file_set_contents writes a temporary file and renames it.
    return g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace zavro::host
