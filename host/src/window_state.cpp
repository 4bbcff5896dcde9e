#include "window_state.hpp"

#include "identity.hpp"

#include <glib.h>

namespace zavro::host {
namespace {

constexpr const char* kGroup = "window";

// The value of `key` when it is an integer within [low, high]; else `fallback`.
int read_side(GKeyFile* file, const char* key, int low, int fallback)
{
    GError* error = nullptr;
    gint64 value = g_key_file_get_int64(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value >= low && value <= kMaxWindowSide ? static_cast<int>(value) : fallback;
}

}  // namespace

WindowState parse_window_state(const std::string& text)
{
    WindowState state;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        int width = read_side(file, "width", kMinWindowWidth, -1);
        int height = read_side(file, "height", kMinWindowHeight, -1);
        // A size is kept only as a pair: half of one is not the window the user had.
        if (width > 0 && height > 0) {
            state.width = width;
            state.height = height;
        }
        GError* error = nullptr;
        gboolean maximized = g_key_file_get_boolean(file, kGroup, "maximized", &error);
        if (error) {
            g_error_free(error);
        } else {
            state.maximized = maximized;
        }
    }
    g_key_file_free(file);
    return state;
}

std::string format_window_state(const WindowState& state)
{
    GKeyFile* file = g_key_file_new();
    g_key_file_set_integer(file, kGroup, "width", state.width);
    g_key_file_set_integer(file, kGroup, "height", state.height);
    g_key_file_set_boolean(file, kGroup, "maximized", state.maximized);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    std::string text(data, length);
    g_free(data);
    g_key_file_free(file);
    return text;
}

std::string window_state_path()
{
    gchar* path = g_build_filename(g_get_user_config_dir(), identity::kIdentifier, "window.ini", nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

WindowState load_window_state(const std::string& path)
{
    gchar* data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return {};
    std::string text(data, length);
    g_free(data);
    return parse_window_state(text);
}

bool save_window_state(const std::string& path, const WindowState& state)
{
    gchar* folder = g_path_get_dirname(path.c_str());
    const bool have_folder = g_mkdir_with_parents(folder, 0700) == 0;
    g_free(folder);
    if (!have_folder) return false;
    const std::string text = format_window_state(state);
    // g_file_set_contents writes a temporary file and renames it: a crash
    // mid-write leaves the previous file whole.
    return g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace zavro::host
