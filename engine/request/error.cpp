#include "request/error.h"

namespace engine {

const char* error_code_name(ErrorCode code)
{
    switch (code) {
    case ErrorCode::invalid_request: return "invalid_request";
    case ErrorCode::invalid_argument: return "invalid_argument";
    case ErrorCode::password_required: return "password_required";
    case ErrorCode::wrong_password: return "wrong_password";
    case ErrorCode::damaged: return "damaged";
    case ErrorCode::page_out_of_range: return "page_out_of_range";
    case ErrorCode::unsupported: return "unsupported";
    case ErrorCode::not_found: return "not_found";
    case ErrorCode::io_error: return "io_error";
    case ErrorCode::no_space: return "no_space";
    case ErrorCode::out_of_memory: return "out_of_memory";
    case ErrorCode::timeout: return "timeout";
    case ErrorCode::engine_unavailable: return "engine_unavailable";
    case ErrorCode::cancelled: return "cancelled";
    case ErrorCode::internal: return "internal";
    }
    return "internal";
}

}  // namespace engine
