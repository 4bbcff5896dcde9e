/*
 * Supplies the bridge's services with the functions that run and cancel the PDF engine. While the
 * engine works, each progress report becomes a script on the worker and is handed to the main
 * loop, which runs it in the page.
 */
#include "engine_progress.hpp"

#include "engine_link/engine_runner.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace zavro::host {
namespace {

struct ProgressEvent {
    MainWindow* main;
    std::string script;
};

gboolean send_on_main(gpointer data)
{
    std::unique_ptr<ProgressEvent> event(static_cast<ProgressEvent*>(data));
    // Checked on delivery, since the web process may have ended after the report was queued.
    if (!event->main->web_process_gone) {
        webkit_web_view_evaluate_javascript(event->main->view, event->script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void provide_engine(MainWindow* main, HostServices& services)
{
    // The pointer is captured as it is, so the window must outlive these services and any queued
    // event.
    services.run_engine = [main](const std::string& action, const nlohmann::json& payload) {
        // Runs on the command worker; the page is only touched from the main thread.
        auto report = [main, action](const engine::EngineProgress& progress) {
            nlohmann::json detail = {{"action", action}, {"done", progress.done}, {"total", progress.total}};
            auto* event = new ProgressEvent{
                main, "window.dispatchEvent(new CustomEvent('zavro-engine-progress',{detail:" + detail.dump() + "}));"};
            // The worker does not wait for the page. Command replies use the same idle priority,
            // so progress queued before a reply is delivered before it.
            g_idle_add_full(G_PRIORITY_DEFAULT, send_on_main, event, nullptr);
        };
        return engine::run_pdf_engine(action, payload, report);
    };
    services.cancel_engine = [] { return engine::cancel_running_engine(); };
}

}  // namespace zavro::host
