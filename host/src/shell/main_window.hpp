#pragma once
// The single window "main" with its web view: settings, navigation lock,
// automation hand-over and closing.

#include "app_context.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zavro::host {

// One close of the window under way: waiting for the page's answer, then
// for the user's.
struct CloseRequest {
    bool pending = false;
    bool asking = false;
    guint timeout = 0;
};

struct MainWindow {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool dev_server = false;
    bool web_process_gone = false;
    CloseRequest close;
};

// Creates the window hidden and maximized with the interface loading in it.
// Closing it (once the page lets it close) quits the main loop.
MainWindow* create_main_window(const AppContext& context);

// Maximize, show, focus: each asked for independently.
void show_main_window(MainWindow* main);

}  // namespace zavro::host
