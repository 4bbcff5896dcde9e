#pragma once
// The files of the command line, opened ahead of the page. The web view takes
// 0.2–0.3 s to start and run the interface's script; meanwhile the host makes
// each file's working copy, reads it with the engine's `info` and has the
// engine draw its first page at the size the document view will show it, so
// the page finds all three ready with its first command
// (`get_launch_openings`) instead of asking for them one after the other once
// it runs, and shows that page as soon as its first frame is laid out.

#include "engine_link/outcome.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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

// The screen the window fills, as the page will see it.
struct ViewFacts {
    int width = 0;       // CSS pixels (the toolkit's logical pixels)
    double scale = 1.0;  // device pixels per CSS pixel
};

// A canvas size in device pixels.
struct CanvasSize {
    int width = 0;
    int height = 0;
};

// The canvas size of page 1 of `info`'s document in the document view as it
// opens a file for the first time: at the reading width (816 CSS px, 1080
// for a landscape page, zoom 1, the rule of ui/view/layout.ts), which a view
// of at least that width beside the side panel always shows. None when the
// view is narrower, the document needs a password, or its sizes are unknown.
// Foreseen wrong (the page reopened at another zoom or page), the page just
// asks for its own.
std::optional<CanvasSize> foreseen_first_page(const nlohmann::ordered_json& info, const ViewFacts& view);

class LaunchOpenings {
public:
    // How long an answer waits for a first page still being drawn; after it
    // the page asks for the picture itself.
    static constexpr std::chrono::milliseconds kPictureWait{100};

    // Makes the copy and reads it, for every path in turn, on the calling
    // thread (the command worker, before any command, so no command uses the
    // store at the same time); each first page is drawn on a thread of its
    // own. A step that fails leaves the rest of that opening to the page,
    // which runs it again and reports its failure as for any file.
    void prepare(const std::vector<std::string>& paths, const LaunchOpeningSteps& steps, const ViewFacts& view);

    // The answer of `get_launch_openings` for `paths`: for each, the opening
    // prepared for it ({path, copy, info, first_page}, as much as was made),
    // each at most once; a path asked for again, or never prepared, has its
    // path alone.
    nlohmann::ordered_json answer(const std::vector<std::string>& paths);

private:
    struct Prepared {
        std::string path;
        nlohmann::ordered_json opening;
        // The engine's `page_thumbnails` answer for page 1, when it was asked for.
        std::shared_future<Outcome> first_page;
    };

    std::mutex mutex_;
    std::vector<Prepared> prepared_;
};

}  // namespace zavro::host
