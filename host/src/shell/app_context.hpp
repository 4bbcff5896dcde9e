#pragma once
// Everything the window is built from, created once at start-up on a thread
// with a large stack: the embedded interface bundle, icons, the profile
// folders and the command line.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <string>
#include <vector>

namespace zavro::host {

inline constexpr const char* kUiResourcePrefix = "/com/zavro/pdf/ui";
inline constexpr const char* kIconResourcePrefix = "/com/zavro/pdf/icons";

struct AppContext {
    std::vector<std::string> args;  // the process arguments as given
    GList* icons = nullptr;         // GdkPixbuf*, 16 … 256 px
    std::string data_dir;           // web view profile (local storage)
    std::string cache_dir;
    bool dev_server = false;  // load the interface from the development server
    bool automation = false;  // started by a WebDriver session
};

// Registers the embedded bundle and builds the context; on failure answers
// false with a one-line reason.
bool create_app_context(AppContext& context, int argc, char** argv, std::string& error);

}  // namespace zavro::host
