#pragma once
// Whole-document actions go on past one damaged page: the page is left as it is and named in
// the result, rather than the whole document failing.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "request/error.h"

namespace engine {

// Whether a failure on one page is that page's own damage, so the action may go on with the
// others; a lack of memory, time or disk stops the whole action.
inline bool is_page_damage(const EngineError& error)
{
    return error.code() == ErrorCode::damaged || error.code() == ErrorCode::internal ||
           error.code() == ErrorCode::unsupported;
}

// Runs `work` for page `number`; on the page's own damage, records the page in `skipped`
// (1-based numbers, ascending as pages are visited) and returns false.
template <typename Work>
bool on_page_or_skip(int number, std::vector<std::int64_t>& skipped, const char* action, Work&& work)
{
    try {
        work();
        return true;
    } catch (const EngineError& error) {
        if (!is_page_damage(error)) throw;
        std::fprintf(stderr, "%s: page %d skipped: %s\n", action, number, error.what());
        skipped.push_back(number);
        return false;
    }
}

}  // namespace engine
