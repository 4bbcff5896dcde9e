/*
 * Turns an errno value into the text and code of a failed Outcome; os_failure joins the two, and
 * its prefix needs its own separator because nothing is inserted.
 */
#include "engine_link/os_error.hpp"

#include <cerrno>
#include <system_error>

namespace zavro {

std::string os_error_text(int error_number)
{
    return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

ErrorCode error_code_of_os_error(int error_number)
{
    switch (error_number) {
    case ENOSPC:
    // A used-up quota counts as a full disk, since either way there is no room to write.
    case EDQUOT: return ErrorCode::NoSpace;
    case ENOENT: return ErrorCode::NotFound;
    case ENOMEM: return ErrorCode::OutOfMemory;
    default: return ErrorCode::IoError;
    }
}

Outcome os_failure(const std::string& prefix, int error_number)
{
    return Outcome::failure(error_code_of_os_error(error_number), prefix + os_error_text(error_number));
}

}  // namespace zavro
