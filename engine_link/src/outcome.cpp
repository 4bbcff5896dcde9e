/*
 * Translates between error codes and protocol names by searching one table, which the macro list
 * behind the enum also generates, so both stay in step.
 */
#include "engine_link/outcome.hpp"

#include <utility>

namespace zavro {
namespace {

constexpr std::pair<ErrorCode, const char*> kNames[] = {
#define ZAVRO_ERROR_CODE_NAME(name, Name) {ErrorCode::Name, #name},
    ZAVRO_ERROR_CODES(ZAVRO_ERROR_CODE_NAME)
#undef ZAVRO_ERROR_CODE_NAME
};

}  // namespace

const char* error_code_name(ErrorCode code)
{
    for (const auto& [c, name] : kNames) {
        if (c == code) return name;
    }
    return "internal";
}

ErrorCode error_code_named(std::string_view name)
{
    for (const auto& [code, n] : kNames) {
        // Compares the text, exactly and with case.
        if (name == n) return code;
    }
    return ErrorCode::Internal;
}

}  // namespace zavro
