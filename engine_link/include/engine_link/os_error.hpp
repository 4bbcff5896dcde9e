#pragma once
// Text of an operating-system failure in the form the user sees after a
// message prefix: "No such file or directory (os error 2)".

#include <string>

namespace zavro {

std::string os_error_text(int error_number);

}  // namespace zavro
