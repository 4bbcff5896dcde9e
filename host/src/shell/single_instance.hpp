#pragma once
// One window per user session. The first instance owns the name
// com.zavro.pdf on the session bus; a later launch hands it its PDF files
// (or only asks it to come to the front) and ends without a window or
// working copies of its own.

#include "../launch_files.hpp"
#include "main_window.hpp"

#include <gtk/gtk.h>

namespace zavro::host {

// False under WebDriver automation (each session wants its own process),
// unless ZAVRO_SINGLE_INSTANCE=1 asks for the real behaviour there too.
bool wants_single_instance();

// Registers on the session bus. When an instance already runs, hands it the
// PDF files of argv and answers true: this process has nothing more to do.
// Otherwise answers false with *app the registered application, or nullptr
// when registering failed (the start goes on as a lone window). Without a
// session bus GLib registers a lone instance.
bool hand_over_to_running_instance(int argc, char** argv, GtkApplication** app);

// In the first instance: files handed over go to the page (or wait in
// `opened` until it asks for its launch files) and the window comes to the
// front.
void receive_handed_over_files(GtkApplication* app, MainWindow* main, OpenedFiles* opened);

}  // namespace zavro::host
