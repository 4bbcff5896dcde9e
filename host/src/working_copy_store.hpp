#pragma once
// The working-copy folder and the nine commands over the files in it: working
// copies of opened documents, undo snapshots and fresh output paths.

#include "engine_link/outcome.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zavro::host {

class WorkingCopyStore {
public:
    // `folder` is the working-copy folder itself ("…/zavro-pdf-work").
    explicit WorkingCopyStore(std::filesystem::path folder);

    // "zavro-pdf-work" in the user's temporary folder.
    static std::filesystem::path default_folder();

    const std::filesystem::path& folder() const { return folder_; }

    Outcome create_working_copy(const std::string& source_path) const;
    Outcome get_new_temp_pdf_path(const std::optional<std::string>& prefix) const;
    Outcome read_pdf_base64(const std::string& path) const;
    Outcome get_file_size(const std::string& path) const;
    Outcome save_working_copy(const std::string& work_path, const std::string& dest_path) const;
    Outcome snapshot_working_copy(const std::string& work_path) const;
    Outcome restore_snapshot(const std::string& snapshot_path, const std::string& work_path) const;
    Outcome cleanup_temp_files(const std::vector<std::string>& paths) const;
    Outcome write_text_file(const std::string& path, const std::string& content) const;

    // An engine stopped while saving (killed, out of memory, past its time limit) leaves its
    // temporary file (".<name>.<8 hex digits>.tmp") beside the file it was writing. Removes
    // those beside `path` when `path` is in the folder: run after a failed engine call, when
    // no other engine of this window writes there.
    void remove_engine_leftovers(const std::string& path) const;
    // Removes temporary files in the folder (the engine's, and the host's own
    // ".<name>.zavro-XXXXXX") last changed more than `age` ago: at start-up, when older ones
    // cannot belong to an engine still running.
    void remove_stale_leftovers(std::chrono::seconds age) const;

    // The path cleanup may delete for `path`: lexically normalised, inside the
    // folder both by its text and by the real folder holding it; else none.
    std::optional<std::filesystem::path> deletable_path(const std::filesystem::path& path) const;

private:
    // Creates the folder (and parents) when nothing exists at its path.
    int ensure_folder() const;
    std::filesystem::path fresh_name(const std::string& prefix) const;

    std::filesystem::path folder_;
};

// "documento.pdf" when the path has no usable last component.
std::string display_name_of(const std::string& path);

}  // namespace zavro::host
