#include "engine_link/outcome.hpp"

#include <array>
#include <utility>

namespace zavro {
namespace {

constexpr std::array<std::pair<ErrorCode, const char*>, 15> kNames = {{
    {ErrorCode::InvalidRequest, "invalid_request"},
    {ErrorCode::InvalidArgument, "invalid_argument"},
    {ErrorCode::PasswordRequired, "password_required"},
    {ErrorCode::WrongPassword, "wrong_password"},
    {ErrorCode::Damaged, "damaged"},
    {ErrorCode::PageOutOfRange, "page_out_of_range"},
    {ErrorCode::Unsupported, "unsupported"},
    {ErrorCode::NotFound, "not_found"},
    {ErrorCode::IoError, "io_error"},
    {ErrorCode::NoSpace, "no_space"},
    {ErrorCode::OutOfMemory, "out_of_memory"},
    {ErrorCode::Timeout, "timeout"},
    {ErrorCode::EngineUnavailable, "engine_unavailable"},
    {ErrorCode::Cancelled, "cancelled"},
    {ErrorCode::Internal, "internal"},
}};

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
        if (name == n) return code;
    }
    return ErrorCode::Internal;
}

}  // namespace zavro
