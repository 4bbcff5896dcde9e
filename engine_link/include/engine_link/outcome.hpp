#pragma once
// The answer of one host command: a JSON value, or a failure with its stable
// code and one Spanish message.

#include <nlohmann/json.hpp>

#include "error_codes.gen.h"

#include <string>
#include <string_view>
#include <utility>

namespace zavro {

// The failure codes of protocol/protocol.json ("errors"), in its order. The caller branches on
// the code, never on the words of the message.
enum class ErrorCode {
#define ZAVRO_ERROR_CODE_ENUMERATOR(name, Name) Name,
    ZAVRO_ERROR_CODES(ZAVRO_ERROR_CODE_ENUMERATOR)
#undef ZAVRO_ERROR_CODE_ENUMERATOR
};

// The code's name in the protocol ("invalid_request", …).
const char* error_code_name(ErrorCode code);

// The code named `name`; a name the protocol does not declare counts as Internal.
ErrorCode error_code_named(std::string_view name);

struct Outcome {
    bool ok = true;
    nlohmann::ordered_json value;          // the result when ok
    ErrorCode code = ErrorCode::Internal;  // the kind of failure when not ok
    std::string message;                   // the user-facing text when not ok

    static Outcome success(nlohmann::ordered_json v) { return Outcome{true, std::move(v), ErrorCode::Internal, {}}; }
    static Outcome failure(ErrorCode code, std::string text) { return Outcome{false, nullptr, code, std::move(text)}; }
};

}  // namespace zavro
