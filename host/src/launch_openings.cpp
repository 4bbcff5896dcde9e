#include "launch_openings.hpp"

#include <algorithm>
#include <utility>

namespace zavro::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

bool is_working_copy(const ordered_json& value)
{
    return value.is_object() && value.contains("work_path") && value["work_path"].is_string() &&
           value.contains("name") && value["name"].is_string();
}

ordered_json prepared_opening(const std::string& path, const LaunchOpeningSteps& steps)
{
    ordered_json opening = {{"path", path}};
    const Outcome copy = steps.make_copy(path);
    if (!copy.ok || !is_working_copy(copy.value)) return opening;
    opening["copy"] = copy.value;
    // The document keys of a request on a working copy, as the page sends them.
    const json keys = {{"path", copy.value["work_path"]}, {"display_name", copy.value["name"]}};
    const Outcome info = steps.run_engine("info", keys);
    if (info.ok && info.value.is_object()) opening["info"] = info.value;
    return opening;
}

}  // namespace

void LaunchOpenings::prepare(const std::vector<std::string>& paths, const LaunchOpeningSteps& steps)
{
    for (const auto& path : paths) {
        Prepared prepared{path, prepared_opening(path, steps)};
        std::lock_guard lock(mutex_);
        prepared_.push_back(std::move(prepared));
    }
}

ordered_json LaunchOpenings::answer(const std::vector<std::string>& paths)
{
    std::lock_guard lock(mutex_);
    ordered_json answer = ordered_json::array();
    for (const auto& path : paths) {
        auto found =
            std::find_if(prepared_.begin(), prepared_.end(), [&](const Prepared& p) { return p.path == path; });
        if (found == prepared_.end()) {
            answer.push_back({{"path", path}});
            continue;
        }
        answer.push_back(std::move(found->opening));
        prepared_.erase(found);
    }
    return answer;
}

}  // namespace zavro::host
