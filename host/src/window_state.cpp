/*
 * Turns the window's size and maximized flag into key-file text and back, and loads or saves that
 * text at a given path. Parsing starts from the defaults and overwrites only what it can use, so
 * empty or broken text still gives a complete state. The size and the flag are judged apart, so a
 * bad size does not cost the flag. Bounds are checked on reading only; writing stores the values
 * as given.
 */
#include "window_state.hpp"

#include "config_file.hpp"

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
    // The range is checked while the value is still 64 bits wide, so the cast cannot cut it.
    return value >= low && value <= kMaxWindowSide ? static_cast<int>(value) : fallback;
}

}  // namespace

WindowState parse_window_state(const std::string& text)
{
    WindowState state;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        // -1 marks a side as unusable: width=1000 with height=500 reads as 1000 and -1, and the
        // default 1280 by 840 stays.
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

std::string window_state_path() { return config_file_path("window.ini"); }

WindowState load_window_state(const std::string& path) { return parse_window_state(read_config_file(path)); }

bool save_window_state(const std::string& path, const WindowState& state)
{
    return write_config_file(path, format_window_state(state));
}

}  // namespace zavro::host
