#pragma once
// Reading a working copy for the app scheme: opening it so that only a regular
// file of this user directly in the working-copy folder is ever read, and a
// stream over one byte range of it that never holds the file in memory.

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zavro::host {

// An opened working copy, or the HTTP status that refuses it (403, 404).
class DocumentFile {
public:
    DocumentFile() = default;
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    DocumentFile(DocumentFile&& other) noexcept;
    DocumentFile& operator=(DocumentFile&& other) noexcept;
    ~DocumentFile();

    bool opened() const { return fd_ >= 0; }
    int status() const { return status_; }  // 200 when opened
    std::uint64_t size() const { return size_; }
    // Stands for this version of the file: a replaced working copy (edits
    // rename a new file over it) or a changed one gets another tag.
    const std::string& tag() const { return tag_; }
    // Hands the descriptor over (to a stream); the object is then closed.
    int release();

    // Opens `name` (one path component, as working_copy_name gives) in
    // `folder`. A link (even to a file inside), anything but a regular file, a
    // file with other hard links or of another owner is refused with 403; a
    // missing one answers 404. Never blocks on a FIFO.
    static DocumentFile open_in(const std::filesystem::path& folder, const std::string& name);

private:
    int fd_ = -1;
    int status_ = 404;
    std::uint64_t size_ = 0;
    std::string tag_;
};

// A stream of `length` bytes of `fd` from `first` on, read with pread as the
// reader asks (WebKit reads a response in small pieces). Owns `fd`. When the
// stream is finalized `done` (if any) is called with the bytes it handed out.
GInputStream* file_range_stream_new(int fd, std::uint64_t first, std::uint64_t length,
                                    std::function<void(std::uint64_t)> done = {});

}  // namespace zavro::host
