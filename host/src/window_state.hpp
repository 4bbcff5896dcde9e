#pragma once
// The window's size and maximized state, kept per user between runs in
// $XDG_CONFIG_HOME/com.zavro.pdf/window.ini (a GKeyFile).

#include <string>

namespace zavro::host {

struct WindowState {
    int width = 1280;
    int height = 840;
    bool maximized = true;  // the first start fills the screen
};

// Sizes outside these bounds are not a window anyone had: they are dropped.
inline constexpr int kMinWindowWidth = 900;
inline constexpr int kMinWindowHeight = 620;
inline constexpr int kMaxWindowSide = 16384;

// The state in the file's text; each value that is missing, unreadable or
// absurd keeps its default.
WindowState parse_window_state(const std::string& text);
std::string format_window_state(const WindowState& state);

// The file for this user (under g_get_user_config_dir()).
std::string window_state_path();

// Reads the file; the defaults when there is none or it cannot be read.
WindowState load_window_state(const std::string& path);

// Writes the file atomically (a whole new file renamed over the old one),
// creating its folder; false when it could not be written.
bool save_window_state(const std::string& path, const WindowState& state);

}  // namespace zavro::host
