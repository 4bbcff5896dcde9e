#pragma once
// Native open, save and message dialogs, asynchronous on the main thread.

#include "engine_link/outcome.hpp"
#include "main_window.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace zavro::host {

// Runs `command` ("dialog_open", "dialog_save" or "dialog_message") and calls
// `done` when the user answers: null when cancelled, else the path(s).
void run_native_dialog(MainWindow* main, const std::string& command, const nlohmann::json& args,
                       std::function<void(const Outcome&)> done);

}  // namespace zavro::host
