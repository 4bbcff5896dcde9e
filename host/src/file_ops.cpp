/*
 * File work on plain system calls, where most functions return 0 or an errno value instead of
 * throwing. The two replace functions share one path: fill a temporary file, set its mode, flush
 * it if asked, close it and rename it over the target, so a reader sees either the old contents or
 * the new. Descriptors are held by a small owner class, so early returns close them.
 */
#include "file_ops.hpp"

#include <glib.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>

namespace fs = std::filesystem;

namespace zavro::host {
namespace {

// Sole owner of one descriptor; -1 means none, and copying is disabled so that it is not closed
// twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failure of close itself (delayed write errors).
    int close_checked()
    {
        // Cleared before closing, so the destructor does not close the same number again even when
        // close reports an error.
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// A write may take fewer bytes than asked, so this advances and repeats until all are written.
// Returns 0 or errno.
int write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Copies from one open file to another: copy_file_range first (the kernel
// copies, or shares blocks where the file system can), then read/write.
int copy_open_files(int in, int out)
{
    for (;;) {
        // Null offsets make the call use and advance both files' own positions, so each round of
        // up to 1 GiB continues the last, and the read/write loop below picks up wherever this one
        // stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        // These errors mean the call does not work for this pair of files, not that the copy
        // failed; any other error ends it.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return errno;
    }
    static constexpr size_t kChunk = 1 << 20;
    std::string buffer(kChunk, '\0');
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int e = write_all(out, buffer.data(), static_cast<size_t>(n))) return e;
    }
}

// Read from /proc because umask() can only report the mask by changing it, which would affect
// files other threads create meanwhile. The value is octal; 022 is assumed when the line is not
// found.
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// Writes through `fill` into a fresh temporary file beside the final target,
// then renames it over the target.
template <class Fill>
int replace_atomically(const fs::path& dest, Durability durability, Fill fill)
{
    // Links are resolved first, since renaming over a link would replace the link and leave the
    // file it points to unchanged.
    const fs::path target = follow_links(dest);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary file sits in the target's folder because rename cannot cross file systems. For
    // "a.pdf" the pattern is ".a.pdf.zavro-XXXXXX"; mkostemp fills in the X's in place, so temp
    // then holds the real name.
    std::string temp = (folder / ("." + target.filename().string() + ".zavro-XXXXXX")).string();
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return errno;

    int error = fill(out.get());
    if (!error) {
        // Keep the permissions of the file being replaced; a new file gets the
        // usual ones instead of mkstemp's private 0600.
        struct stat st {};
        // For a new file under umask 022 this gives 0666 & ~022 = 0644.
        mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
        if (::fchmod(out.get(), mode) != 0) error = errno;
    }
    // Flushed before the rename, so that the target's name is not given to data still waiting to
    // reach the disk.
    if (!error && durability == Durability::Synced && ::fsync(out.get()) != 0) error = errno;
    // Closes in every case, but keeps an earlier error over one from close.
    if (int e = out.close_checked(); !error) error = e;
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) ::unlink(temp.c_str());
    return error;
}

}  // namespace

// stat follows links, so a link to a regular file counts; a missing path gives false.
bool names_regular_file(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes straight into `to`, truncating it first, so a failed copy can leave it partly written;
// the replace functions avoid that.
int copy_file_bytes(const fs::path& from, const fs::path& to)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return errno;
    if (int e = copy_open_files(in.get(), out.get())) return e;
    return out.close_checked();
}

// Also works for a path that does not exist, which is returned as it is. The limit of 40 hops ends
// a circle of links.
fs::path follow_links(const fs::path& path)
{
    fs::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec) return current;
        // A relative link counts from its own folder: "/a/link" pointing to "b.pdf" becomes
        // "/a/b.pdf".
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

// The source is opened and checked before any temporary file is made, so an unreadable one leaves
// the target's folder untouched.
int replace_with_file(const fs::path& dest, const fs::path& from, Durability durability)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return replace_atomically(dest, durability, [&](int out) { return copy_open_files(in.get(), out); });
}

int replace_with_bytes(const fs::path& dest, std::string_view bytes, Durability durability)
{
    return replace_atomically(dest, durability, [&](int out) { return write_all(out, bytes.data(), bytes.size()); });
}

int read_whole_file(const fs::path& path, std::string& into)
{
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Read straight into the result; the size is only a hint (the file may grow).
    size_t used = 0;
    // The spare byte leaves room for the read that finds the end: a 100-byte file gets 101, and
    // the second read returns 0 without the buffer doubling.
    into.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 1 << 16);
    for (;;) {
        if (used == into.size()) into.resize(into.size() * 2);
        ssize_t n = ::read(in.get(), into.data() + used, into.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A failed read leaves the result empty, not partly filled.
            into.clear();
            return errno;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    into.resize(used);
    return 0;
}

// `size` is set only on success.
int file_size_of(const fs::path& path, unsigned long long& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    size = static_cast<unsigned long long>(st.st_size);
    return 0;
}

// Bytes that are not valid UTF-8 are replaced, so the text of such a name differs from the name on
// disk.
std::string path_text(const fs::path& path)
{
    const std::string& bytes = path.native();
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

}  // namespace zavro::host
