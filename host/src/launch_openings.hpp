#pragma once
// The files of the command line, opened ahead of the page. The web view takes
// 0.2–0.3 s to start and run the interface's script; meanwhile the host makes
// each file's working copy and reads it with the engine's `info`, so the page
// finds both ready with its first command (`get_launch_openings`) instead of
// asking for them one after the other once it runs.

#include "engine_link/outcome.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zavro::host {

// What preparing an opening needs from the rest of the host.
struct LaunchOpeningSteps {
    // `create_working_copy` of the store.
    std::function<Outcome(const std::string& source_path)> make_copy;
    // One engine run: action and payload, as `run_pdf_engine`.
    std::function<Outcome(const std::string& action, const nlohmann::json& payload)> run_engine;
};

class LaunchOpenings {
public:
    // Makes the copy and reads it, for every path in turn, on the calling
    // thread (the command worker, before any command, so no command uses the
    // store at the same time). A step that fails leaves the rest of that
    // opening to the page, which runs it again and reports its failure as for
    // any file.
    void prepare(const std::vector<std::string>& paths, const LaunchOpeningSteps& steps);

    // The answer of `get_launch_openings` for `paths`: for each, the opening
    // prepared for it ({path, copy, info}, as much as was made), each at most
    // once; a path asked for again, or never prepared, has its path alone.
    nlohmann::ordered_json answer(const std::vector<std::string>& paths);

private:
    struct Prepared {
        std::string path;
        nlohmann::ordered_json opening;
    };

    std::mutex mutex_;
    std::vector<Prepared> prepared_;
};

}  // namespace zavro::host
