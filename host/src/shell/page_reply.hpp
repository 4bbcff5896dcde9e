#pragma once
// Answers one message of the page: a JSON value or a failure (its code and
// Spanish message), always on the main thread.

#include "engine_link/outcome.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace zavro::host {

// Installed in the page before its own scripts: postMessage on the "zavro"
// handler resolves with the value of the host's answer ("s" + text, or
// "j" + JSON; see PendingReply::send), or rejects with an Error whose message
// is the host's Spanish text and whose `code` is the failure's code. WebKit
// rejects with a text only, so a failure crosses as "\u0001" + JSON
// {code, message} and becomes that Error here; any other rejection (from
// WebKit itself) passes unchanged.
// The wrapper sits on the handler's prototype: the handler object itself may
// be collected and re-created by the engine, losing own properties.
inline constexpr const char* kReplyDecoder = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zavro;
  if (!handler) return;
  const proto = Object.getPrototypeOf(handler);
  const send = proto.postMessage;
  const decode = (reply) => (reply.charCodeAt(0) === 115 ? reply.slice(1) : JSON.parse(reply.slice(1)));
  const failure = (rejection) => {
    const text = rejection && rejection.message;
    if (typeof text !== 'string' || text.charCodeAt(0) !== 1) throw rejection;
    const { code, message } = JSON.parse(text.slice(1));
    const error = new Error(message);
    error.code = code;
    throw error;
  };
  Object.defineProperty(proto, 'postMessage', {
    value: function postMessage(message) {
      return send.call(this, message).then(decode, failure);
    },
    writable: false,
    configurable: false,
  });
})();)JS";

// The text a failure crosses as: "\u0001" + {"code":…,"message":…}.
std::string failure_text(const Outcome& outcome);

// Holds the reply and the script context of one pending call.
class PendingReply {
public:
    PendingReply(JSCValue* message, WebKitScriptMessageReply* reply);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Main thread only.
    void send(const Outcome& outcome);

private:
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
};

}  // namespace zavro::host
