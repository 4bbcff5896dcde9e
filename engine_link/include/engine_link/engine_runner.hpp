#pragma once
// Runs the PDF engine for one request: locate it, start it, send the request,
// collect its answer and turn it into the command's outcome.

#include "engine_link/outcome.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zavro::engine {

struct EngineLocation {
    enum class Kind { Program, Script };
    Kind kind;
    std::filesystem::path path;
};

// Program beside the executable, in engine/ or resources/ beside it, or in
// ../lib/zavro-pdf/ from the executable's folder (as installed); else the
// script engine/pdf_engine.py under the executable's folder or up to three of
// its ancestors, then under the current folder or its parent.
std::optional<EngineLocation> locate_engine(const std::optional<std::filesystem::path>& exe_dir,
                                            const std::optional<std::filesystem::path>& cwd);

// The request text: compact UTF-8 JSON {"action":…,"payload":…} with every
// object's keys in ascending byte order.
std::string encode_request(const std::string& action, const nlohmann::json& payload);

// Turns the engine's raw standard output and error into the outcome.
Outcome interpret_engine_output(const std::string& out_bytes, const std::string& err_bytes);

// How far a long request is, as the engine reports it on standard error in
// lines "zavro-progress <done> <total>"; called on the thread running it.
struct EngineProgress {
    int done = 0;
    int total = 0;
};
using ProgressReport = std::function<void(const EngineProgress&)>;

// The engine's standard error without its progress lines, and those lines read.
std::string without_progress_lines(const std::string& err_bytes);
std::optional<EngineProgress> read_progress_line(const std::string& line);

// The whole run against an engine already located.
Outcome run_engine_at(const EngineLocation& engine, const std::string& action, const nlohmann::json& payload,
                      const ProgressReport& progress = {});

// The `run_pdf_engine` command: locate from this process's executable and
// current folder, then run.
Outcome run_pdf_engine(const std::string& action, const nlohmann::json& payload, const ProgressReport& progress = {});

// Stops the engine requests running now, from any thread, without waiting for
// them: each ends with the failure `cancelled` and its document as it was,
// unless the engine had started saving (then it finishes and answers). A run
// that has not started its engine yet is stopped as it starts. Returns whether
// any was running.
bool cancel_running_engine();

// Text helpers shared with the host: UTF-8 with invalid sequences replaced by
// U+FFFD, and trimming of white space at both ends.
std::string valid_utf8(const std::string& bytes);
std::string trim_white_space(const std::string& text);

}  // namespace zavro::engine
