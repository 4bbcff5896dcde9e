#include "launch_openings.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace zavro::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The document view's layout (ui/view/layout.ts): reading widths, the side
// panel with the page list, the view's margins, the largest pixel ratio drawn.
constexpr double kPortraitReadingWidth = 816;
constexpr double kLandscapeReadingWidth = 1080;
constexpr int kSidePanelWidth = 176;
constexpr int kViewMargins = 64;
constexpr double kMaxPixelRatio = 2;
// The largest side the engine draws a picture at (page_thumbnails).
constexpr int kMaxPictureSide = 4096;

bool is_working_copy(const ordered_json& value)
{
    return value.is_object() && value.contains("work_path") && value["work_path"].is_string() &&
           value.contains("name") && value["name"].is_string();
}

// Starts drawing page 1 on a thread of its own; the future holds the engine's answer.
std::shared_future<Outcome> draw_first_page(const LaunchOpeningSteps& steps, json payload)
{
    std::promise<Outcome> promise;
    std::shared_future<Outcome> drawn = promise.get_future().share();
    // Detached: an answer that stops waiting for it leaves the run to end on its own.
    std::thread([run = steps.run_engine, payload = std::move(payload), promise = std::move(promise)]() mutable {
        try {
            promise.set_value(run("page_thumbnails", payload));
        } catch (...) {
            promise.set_value(Outcome::failure(ErrorCode::Internal, "No se pudo dibujar la primera página."));
        }
    }).detach();
    return drawn;
}

// The engine's picture of page 1 in its answer, else null.
ordered_json first_page_of(const Outcome& drawn)
{
    if (!drawn.ok || !drawn.value.is_object()) return nullptr;
    const auto thumbnails = drawn.value.find("thumbnails");
    if (thumbnails == drawn.value.end() || !thumbnails->is_array() || thumbnails->empty()) return nullptr;
    const ordered_json& first = thumbnails->front();
    const bool whole = first.is_object() && first.value("page", 0) == 1 && first.contains("png") &&
                       first["png"].is_string() && first.value("width", 0) > 0 && first.value("height", 0) > 0;
    return whole ? first : ordered_json(nullptr);
}

}  // namespace

std::optional<CanvasSize> foreseen_first_page(const ordered_json& info, const ViewFacts& view)
{
    if (!info.is_object() || info.value("needs_pass", false)) return std::nullopt;
    const auto sizes = info.find("page_sizes");
    if (sizes == info.end() || !sizes->is_array() || sizes->empty() || !(*sizes)[0].is_object()) return std::nullopt;
    const ordered_json& first = (*sizes)[0];
    const double width = first.value("width", 0.0);
    const double height = first.value("height", 0.0);
    if (!(width > 0 && height > 0)) return std::nullopt;
    const double reading = width > 1.1 * height ? kLandscapeReadingWidth : kPortraitReadingWidth;
    if (view.width - kSidePanelWidth - kViewMargins < reading) return std::nullopt;
    // As the view computes it: the scale that fits the reading width, times the pixel ratio.
    const double scale = reading / width;
    const double ratio = std::min(view.scale > 0 ? view.scale : 1.0, kMaxPixelRatio);
    const CanvasSize size{static_cast<int>(std::floor(width * scale * ratio)),
                          static_cast<int>(std::floor(height * scale * ratio))};
    if (size.width < 1 || size.height < 1 || size.width > kMaxPictureSide || size.height > kMaxPictureSide)
        return std::nullopt;
    return size;
}

void LaunchOpenings::prepare(const std::vector<std::string>& paths, const LaunchOpeningSteps& steps,
                             const ViewFacts& view)
{
    for (const auto& path : paths) {
        Prepared prepared{path, {{"path", path}}, {}};
        const Outcome copy = steps.make_copy(path);
        if (copy.ok && is_working_copy(copy.value)) {
            prepared.opening["copy"] = copy.value;
            // The document keys of a request on a working copy, as the page sends them.
            const json keys = {{"path", copy.value["work_path"]}, {"display_name", copy.value["name"]}};
            const Outcome info = steps.run_engine("info", keys);
            if (info.ok && info.value.is_object()) {
                prepared.opening["info"] = info.value;
                if (const auto size = foreseen_first_page(info.value, view)) {
                    json payload = keys;
                    payload["pages"] = {1};
                    payload["width"] = size->width;
                    payload["height"] = size->height;
                    // The document view lays live fields over the page.
                    payload["with_form_fields"] = false;
                    prepared.first_page = draw_first_page(steps, std::move(payload));
                }
            }
        }
        std::lock_guard lock(mutex_);
        prepared_.push_back(std::move(prepared));
    }
}

ordered_json LaunchOpenings::answer(const std::vector<std::string>& paths)
{
    std::vector<Prepared> taken;
    {
        std::lock_guard lock(mutex_);
        for (const auto& path : paths) {
            auto found =
                std::find_if(prepared_.begin(), prepared_.end(), [&](const Prepared& p) { return p.path == path; });
            if (found == prepared_.end()) {
                taken.push_back(Prepared{path, {{"path", path}}, {}});
                continue;
            }
            taken.push_back(std::move(*found));
            prepared_.erase(found);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
    ordered_json answer = ordered_json::array();
    for (auto& prepared : taken) {
        if (prepared.first_page.valid() && prepared.first_page.wait_until(deadline) == std::future_status::ready) {
            ordered_json first_page = first_page_of(prepared.first_page.get());
            if (!first_page.is_null()) prepared.opening["first_page"] = std::move(first_page);
        }
        answer.push_back(std::move(prepared.opening));
    }
    return answer;
}

}  // namespace zavro::host
