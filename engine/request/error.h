#pragma once
#include <stdexcept>
#include <string>

#include "error_codes.gen.h"

namespace engine {

// The stable word every failure carries beside its Spanish text, so callers branch on the code
// and never on words. The names and their meaning are those of protocol/protocol.json ("errors").
enum class ErrorCode {
#define ZAVRO_ERROR_CODE_ENUMERATOR(name, Name) name,
    ZAVRO_ERROR_CODES(ZAVRO_ERROR_CODE_ENUMERATOR)
#undef ZAVRO_ERROR_CODE_ENUMERATOR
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
