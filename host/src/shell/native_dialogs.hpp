#pragma once
// Native open, save and message dialogs, asynchronous on the main thread.

#include "../bridge.hpp"
#include "main_window.hpp"

namespace zavro::host {

// Fills the dialog services of the bridge: each shows its dialog over the
// window and replies when the user answers (null when cancelled, else the
// path or paths).
void provide_native_dialogs(MainWindow* main, HostServices& services);

}  // namespace zavro::host
