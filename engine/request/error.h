#pragma once
#include <stdexcept>
#include <string>

namespace engine {

// The stable word every failure carries beside its Spanish text, so callers branch on the code
// and never on words. The names and their meaning are those of protocol/protocol.json ("errors");
// a test holds this list against it.
enum class ErrorCode {
    invalid_request,
    invalid_argument,
    password_required,
    wrong_password,
    damaged,
    page_out_of_range,
    unsupported,
    not_found,
    io_error,
    no_space,
    out_of_memory,
    timeout,
    engine_unavailable,
    cancelled,
    internal,
};

const char* error_code_name(ErrorCode code);

// A failure the user sees: the message is already the Spanish text for the interface.
class EngineError : public std::runtime_error {
public:
    EngineError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

}  // namespace engine
