#pragma once
// Answers one message of the page: a JSON value or an error text, always on
// the main thread.

#include "engine_link/outcome.hpp"

#include <webkit2/webkit2.h>

namespace zavro::host {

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
