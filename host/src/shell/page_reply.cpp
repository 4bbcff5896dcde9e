#include "page_reply.hpp"

namespace zavro::host {

std::string failure_text(const Outcome& outcome)
{
    const nlohmann::json failure = {{"code", error_code_name(outcome.code)}, {"message", outcome.message}};
    return '\x01' + failure.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PendingReply::PendingReply(JSCValue* message, WebKitScriptMessageReply* reply)
    : context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
      reply_(webkit_script_message_reply_ref(reply))
{
}

PendingReply::~PendingReply()
{
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
}

void PendingReply::send(const Outcome& outcome)
{
    if (!outcome.ok) {
        webkit_script_message_reply_return_error_message(reply_, failure_text(outcome).c_str());
        return;
    }
    // The result crosses as text that the page script turns back into a value
    // (see kReplyDecoder): "s" + a text result as it is (Base64 of large files
    // skips a JSON pass), or "j" + JSON. WebKit's own value transfer does not
    // keep the order of object keys, which results such as WorkingCopyInfo must.
    std::string text;
    if (outcome.value.is_string()) {
        const auto& raw = outcome.value.get_ref<const std::string&>();
        text.reserve(raw.size() + 1);
        text += 's';
        text += raw;
    } else {
        text = 'j' + outcome.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
}

}  // namespace zavro::host
