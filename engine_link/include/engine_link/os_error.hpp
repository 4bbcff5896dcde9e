#pragma once
// An operating-system failure as the user sees it after a message prefix
// ("No such file or directory (os error 2)"), and its failure code.

#include "engine_link/outcome.hpp"

#include <string>

namespace zavro {

std::string os_error_text(int error_number);

// ENOSPC and EDQUOT: no_space; ENOENT: not_found; ENOMEM: out_of_memory;
// anything else: io_error.
ErrorCode error_code_of_os_error(int error_number);

// "<prefix><os error text>" with the error's code.
Outcome os_failure(const std::string& prefix, int error_number);

}  // namespace zavro
