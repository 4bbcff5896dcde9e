#pragma once
// Whole-document actions go on past one damaged page: the page is left as it is and named in
// the result, rather than the whole document failing.
#include <cstdint>
#include <cstdio>
#include <optional>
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

// Runs the work of each page; a page's own damage is recorded and the next page goes on. When
// no page at all can be done, or kGiveUpAfter pages cannot (a tree claiming millions of pages
// it lacks), the document is what is damaged: the first failure is the answer.
class PageSkipper {
public:
    static constexpr std::size_t kGiveUpAfter = 100;

    explicit PageSkipper(const char* action) : action_(action) {}

    // Runs `work` for page `number` (1-based); false when the page was skipped.
    template <typename Work>
    bool run(int number, Work&& work)
    {
        try {
            work();
            ++done_;
            return true;
        } catch (const EngineError& error) {
            if (!is_page_damage(error)) throw;
            std::fprintf(stderr, "%s: page %d skipped: %s\n", action_, number, error.what());
            if (!first_error_) first_error_ = error;
            skipped_.push_back(number);
            if (skipped_.size() >= kGiveUpAfter) throw *first_error_;
            return false;
        }
    }

    // The skipped pages, ascending; throws the first failure when no page could be done.
    const std::vector<std::int64_t>& finish() const
    {
        if (done_ == 0 && first_error_) throw *first_error_;
        return skipped_;
    }

private:
    const char* action_;
    std::vector<std::int64_t> skipped_;
    std::size_t done_ = 0;
    std::optional<EngineError> first_error_;
};

}  // namespace engine
