/*
 * Turns an error code into its enumerator's own spelling, with cases expanded from the list that
 * also builds the enum.
 */
#include "request/error.h"

namespace engine {

const char* error_code_name(ErrorCode code)
{
    switch (code) {
#define ZAVRO_ERROR_CODE_CASE(name, Name) \
    case ErrorCode::name: return #name;
        ZAVRO_ERROR_CODES(ZAVRO_ERROR_CODE_CASE)
#undef ZAVRO_ERROR_CODE_CASE
    }
    return "internal";
}

}  // namespace engine
