#pragma once
// Connects the page's `window.webkit.messageHandlers.zavro.postMessage({cmd,
// args})` to the host: worker commands run one at a time on the command
// worker; the window and the dialogs on the main thread.

#include "../bridge.hpp"
#include "../command_queue.hpp"
#include "../working_copy_store.hpp"
#include "main_window.hpp"

#include <memory>

namespace zavro::host {

struct BridgeHost {
    MainWindow* main = nullptr;
    std::unique_ptr<WorkingCopyStore> store;
    HostServices services;
    std::unique_ptr<CommandQueue> queue;
};

inline constexpr const char* kBridgeHandlerName = "zavro";

void install_bridge(BridgeHost* host);

}  // namespace zavro::host
