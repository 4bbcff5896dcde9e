#pragma once
// The single window "main" with its web view: settings, navigation lock,
// automation hand-over and closing.

#include "../window_state.hpp"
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
    WindowState state;  // as last seen; written back on resize-end and close
    std::string state_path;
    bool shown_once = false;
    guint save_timer = 0;
};

// Creates the window hidden, with the size and maximized state of the last
// run (maximized the first time), with the interface loading in it.
// Closing it (once the page lets it close) quits the main loop.
MainWindow* create_main_window(const AppContext& context);

// Tells the interface, before its script runs, that documents of the command
// line are coming (window.zavroLaunchDocuments), so it can start what reading
// them needs (PDF.js's worker) before it has asked which ones they are.
void announce_launch_documents(MainWindow* main);

// Show and focus; the first time also maximizes when the remembered state
// says so. Each step is asked for independently.
void show_main_window(MainWindow* main);

// Writes the window's size and maximized state for the next start.
void save_main_window_state(MainWindow* main);

}  // namespace zavro::host
