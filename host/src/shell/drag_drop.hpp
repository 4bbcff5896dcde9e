#pragma once
// Files dragged over and dropped on the window reach the page as
// `zavro-drag-drop` events: {type: "enter"|"over"|"drop"|"leave", paths, position}.

#include "main_window.hpp"

#include <string>
#include <vector>

namespace zavro::host {

void watch_file_drags(MainWindow* main);

// Files that reach the window some other way (a later launch) go to the page
// as one "drop" of these paths, so it opens them as it opens dropped files.
void send_dropped_files(MainWindow* main, const std::vector<std::string>& paths);

}  // namespace zavro::host
