/*
 * Receives the page's messages, runs the command each one names and sends back its outcome.
 * Main-thread commands are dispatched directly from the signal handler; the others go through the
 * queue, and their outcome returns to the main loop as an idle callback. The host pointer is
 * shared by the handler and the queued jobs, so it must outlive both.
 */
#include "bridge_transport.hpp"

#include "page_reply.hpp"

namespace zavro::host {
namespace {

struct Delivery {
    std::shared_ptr<PendingReply> reply;
    Outcome outcome;
};

gboolean deliver_on_main(gpointer data)
{
    // Takes back ownership of the block that the worker released into the idle source, so it is
    // freed after sending.
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    delivery->reply->send(delivery->outcome);
    return G_SOURCE_REMOVE;
}

bool read_message(JSCValue* value, std::string& command, nlohmann::json& args)
{
    gchar* text = jsc_value_to_json(value, 0);
    if (!text) return false;
    // Exceptions are turned off: malformed text gives a discarded value, which is not an object
    // and fails the next check.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return false;
    command = message["cmd"].get<std::string>();
    // Without "args" the command gets null, which ArgReader accepts as an empty object.
    args = message.contains("args") ? message["args"] : nlohmann::json();
    return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* host = static_cast<BridgeHost*>(data);
    // Shared ownership lets the answer callback keep the reply alive after this handler returns,
    // as when a dialog answers later.
    auto pending = std::make_shared<PendingReply>(value, reply);
    std::string command;
    nlohmann::json args;
    if (!read_message(value, command, args)) {
        pending->send(Outcome::failure(ErrorCode::InvalidRequest, "Mensaje inválido: se esperaba {cmd, args}."));
        // TRUE tells WebKit that the reply is taken care of, here or later.
        return TRUE;
    }
    if (is_main_thread_command(command)) {
        dispatch_command(command, args, host->services, [pending](const Outcome& outcome) { pending->send(outcome); });
        return TRUE;
    }
    // Worker commands, and unknown names, which are refused there in turn. The
    // reply moves into the delivery, so it is only ever released on the main
    // thread; a worker command has answered when dispatch returns.
    host->queue->post(
        [host, pending = std::move(pending), command = std::move(command), args = std::move(args)]() mutable {
            Outcome outcome;
            // The callback writes to a local by reference, so it must not be called after
            // dispatch_command returns.
            dispatch_command(command, args, host->services, [&outcome](const Outcome& answer) { outcome = answer; });
            g_idle_add_full(G_PRIORITY_DEFAULT, deliver_on_main, new Delivery{std::move(pending), std::move(outcome)},
                            nullptr);
        });
    return TRUE;
}

}  // namespace

void install_bridge(BridgeHost* host)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(host->main->content, kBridgeHandlerName,
                                                                           nullptr);
    // The signal's detail after "::" has to match kBridgeHandlerName, or no message reaches the
    // handler.
    g_signal_connect(host->main->content, "script-message-with-reply-received::zavro", G_CALLBACK(on_message), host);
    // Injected at document start so that the decoder is in place before the page's own scripts
    // run, and in the top frame only.
    WebKitUserScript* decoder = webkit_user_script_new(kReplyDecoder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(host->main->content, decoder);
    webkit_user_script_unref(decoder);
}

}  // namespace zavro::host
