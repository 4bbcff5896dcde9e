#pragma once
// The answer of one host command: a JSON value, or one Spanish message.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace zavro {

struct Outcome {
  bool ok = true;
  nlohmann::ordered_json value;  // the result when ok
  std::string message;           // the user-facing text when not ok

  static Outcome success(nlohmann::ordered_json v) { return Outcome{true, std::move(v), {}}; }
  static Outcome failure(std::string text) { return Outcome{false, nullptr, std::move(text)}; }
};

}  // namespace zavro
