#pragma once
// The command bridge: the commands of protocol/protocol.json by exact name,
// their arguments read into the generated structs with the bridge's own
// errors, and each command's outcome.

#include "engine_link/outcome.hpp"
#include "protocol/commands.gen.hpp"
#include "working_copy_store.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zavro::host {

// Answers one command, exactly once.
using Reply = std::function<void(const Outcome&)>;

struct HostServices {
    // Main thread. A dialog calls its reply when the user answers it.
    std::function<void()> show_main_window;
    std::function<void(const protocol::DialogOpenArgs&, Reply)> open_dialog;
    std::function<void(const protocol::DialogSaveArgs&, Reply)> save_dialog;
    std::function<void(const protocol::DialogMessageArgs&, Reply)> message_dialog;
    // Stops the running engine request at once, never queued behind it; true
    // when one was running.
    std::function<bool()> cancel_engine;
    // Prints a working copy through the system's print dialog; answers once the
    // job has been handed to the printer, the user closed the dialog, or it failed.
    std::function<void(const protocol::PrintDocumentArgs&, Reply)> print_document;
    // Stops the print job being drawn; true when one was.
    std::function<bool()> cancel_print;
    // Hands an address already checked by refuse_external_link to the desktop.
    std::function<void(const std::string& url, Reply)> open_external_link;
    // Command worker.
    // The answer of get_launch_openings (see launch_openings.hpp).
    std::function<nlohmann::ordered_json()> launch_openings;
    std::function<Outcome(const std::string& action, const nlohmann::json& payload)> run_engine;
    const WorkingCopyStore* store = nullptr;
};

// The thread each command is declared for: the worker runs commands one at a
// time off the window's event loop; the main thread owns the window and the
// dialogs.
bool is_worker_command(const std::string& name);
bool is_main_thread_command(const std::string& name);

// Runs one command on the caller's thread, which must be the command's own
// (an unknown name may come from any). `args` is the JSON the page sent (null
// counts as an empty object). Worker commands and every refusal answer before
// this returns; a dialog answers when the user closes it. A fault inside a
// command answers a message; it never ends the host.
void dispatch_command(const std::string& name, const nlohmann::json& args, const HostServices& host, Reply done);

}  // namespace zavro::host
