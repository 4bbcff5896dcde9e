#pragma once
// The PDF paths named on the command line, and those later launches hand over.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::host {

// Keeps each argument after the first that is valid UTF-8, names an existing
// regular file (following links) and has the extension "pdf" in any case;
// returned exactly as given.
std::vector<std::string> filter_launch_files(int argc, const char* const* argv);

// One path as filter_launch_files judges it.
bool is_launch_file(const char* path);

// The paths a later launch hands to the running window, judged the same way.
std::vector<std::string> filter_open_paths(const std::vector<std::string>& paths);

// The text after the last dot of the last component; a leading dot alone
// ("…/.pdf") is no extension.
bool has_pdf_extension(std::string_view path);

// The files the window is asked to open: those of its own command line and
// those later launches hand over. Until the interface has asked for its
// launch files, handed-over files join that answer (the page could not
// receive them yet); afterwards they go to the page as they come.
// Thread-safe: the page asks on a worker, hand-overs arrive on the main thread.
class OpenedFiles {
public:
    explicit OpenedFiles(std::vector<std::string> launch_files) : launch_(std::move(launch_files)) {}

    bool has_launch_files() const { return !launch_.empty(); }
    const std::vector<std::string>& launch_files() const { return launch_; }

    // The files `get_launch_openings` answers: the launch files, then
    // whatever was handed over before this first call.
    std::vector<std::string> take_for_page();

    // Files handed over by a later launch; answers those the caller must send
    // to the page now (empty while they are kept for take_for_page).
    std::vector<std::string> hand_over(const std::vector<std::string>& paths);

private:
    std::mutex mutex_;
    const std::vector<std::string> launch_;
    std::vector<std::string> waiting_;
    bool page_asked_ = false;
};

}  // namespace zavro::host
