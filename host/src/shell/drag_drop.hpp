#pragma once
// Files dragged over and dropped on the window reach the page as
// `zavro-drag-drop` events: {type: "enter"|"over"|"drop"|"leave", paths, position}.

#include "main_window.hpp"

namespace zavro::host {

void watch_file_drags(MainWindow* main);

}  // namespace zavro::host
