#include "engine_link/os_error.hpp"

#include <system_error>

namespace zavro {

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

}  // namespace zavro
