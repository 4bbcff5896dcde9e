#pragma once
// Closing the window: the page says what closing would lose, the user decides.

#include "main_window.hpp"

namespace zavro::host {

// Called when the user asks to close the window. Asks the page (without a
// deadline: a busy page answers late, never wrongly) whether anything would be
// lost; with a question, asks the user natively; then quits the main loop or
// keeps the window. A second request while one is under way is ignored.
void request_window_close(MainWindow* main);

}  // namespace zavro::host
