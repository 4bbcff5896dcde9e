/*
 * Judges the paths named at launch and keeps them for the page. Both filters rest on
 * is_launch_file, so the command line and later launches follow one rule. OpenedFiles guards its
 * waiting list and its flag with one mutex: hand_over stores paths until take_for_page sets the
 * flag, and from then on returns them to its caller.
 */
#include "launch_files.hpp"

#include "file_ops.hpp"

#include <glib.h>

namespace zavro::host {

bool has_pdf_extension(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    std::string_view ext = name.substr(dot + 1);
    // The length test is needed because the comparison stops after three letters and would accept
    // "pdfx".
    return ext.size() == 3 && g_ascii_strncasecmp(ext.data(), "pdf", 3) == 0;
}

bool is_launch_file(const char* path)
{
    return path && g_utf8_validate(path, -1, nullptr) && has_pdf_extension(path) && names_regular_file(path);
}

std::vector<std::string> filter_launch_files(int argc, const char* const* argv)
{
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) {
        if (is_launch_file(argv[i])) kept.emplace_back(argv[i]);
    }
    return kept;
}

std::vector<std::string> filter_open_paths(const std::vector<std::string>& paths)
{
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        // A name with a NUL inside is not the file the caller meant.
        if (path.find('\0') == std::string::npos && is_launch_file(path.c_str())) kept.push_back(path);
    }
    return kept;
}

std::vector<std::string> OpenedFiles::take_for_page()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> answer = launch_;
    // A later call repeats the launch files but adds nothing handed over.
    if (!page_asked_) answer.insert(answer.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
    page_asked_ = true;
    return answer;
}

std::vector<std::string> OpenedFiles::hand_over(const std::vector<std::string>& paths)
{
    std::lock_guard lock(mutex_);
    // Flag and list change under the same lock, so a path cannot slip between the two ways to the
    // page.
    if (page_asked_) return paths;
    waiting_.insert(waiting_.end(), paths.begin(), paths.end());
    return {};
}

}  // namespace zavro::host
