#pragma once
// File operations of the working-copy store. Every function answers 0 or the
// errno of the first failing system call, so callers can word the message.

#include <filesystem>
#include <string>
#include <string_view>

namespace zavro::host {

// True when `path` exists and is a regular file, following links.
bool names_regular_file(const std::filesystem::path& path);

// Copies all bytes of `from` into `to`, creating or truncating `to`.
int copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to);

// How a replacement is made durable.
enum class Durability { Fast, Synced };

// Replaces `dest` as a whole: the bytes go to a temporary file in the
// destination's folder, which is then renamed over it, so a failure leaves
// `dest` exactly as it was. A symbolic link at `dest` is followed and its
// target replaced; the link stays a link.
int replace_with_file(const std::filesystem::path& dest, const std::filesystem::path& from, Durability durability);
int replace_with_bytes(const std::filesystem::path& dest, std::string_view bytes, Durability durability);

// The final target of a chain of symbolic links (or `path` itself).
std::filesystem::path follow_links(const std::filesystem::path& path);

// Reads a whole file.
int read_whole_file(const std::filesystem::path& path, std::string& into);

// Size in bytes, following links.
int file_size_of(const std::filesystem::path& path, unsigned long long& size);

// A path as text for the interface: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace zavro::host
