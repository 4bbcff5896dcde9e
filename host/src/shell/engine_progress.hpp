#pragma once
// The engine as the bridge runs it in the window: each request's progress reaches the page as
// `zavro-engine-progress` events {action, done, total}, sent from the main thread; a stop
// request ends the running one at once.

#include "../bridge.hpp"
#include "main_window.hpp"

namespace zavro::host {

void provide_engine(MainWindow* main, HostServices& services);

}  // namespace zavro::host
