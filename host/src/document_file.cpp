#include "document_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

struct ZavroFileRangeStream {
    GInputStream parent;
    int fd;
    guint64 offset;     // next byte to read
    guint64 remaining;  // bytes still to hand out
    guint64 served;     // bytes handed out so far
    std::function<void(std::uint64_t)>* done;
};

struct ZavroFileRangeStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ZavroFileRangeStream, zavro_file_range_stream, G_TYPE_INPUT_STREAM)

ZavroFileRangeStream* zavro_file_range_stream_of(GInputStream* stream)
{
    return G_TYPE_CHECK_INSTANCE_CAST(stream, zavro_file_range_stream_get_type(), ZavroFileRangeStream);
}

gssize zavro_file_range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                    GError** error)
{
    ZavroFileRangeStream* self = zavro_file_range_stream_of(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
    if (wanted == 0) return 0;
    ssize_t got = 0;
    do {
        got = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
    // A file cut short ends the answer early rather than padding it.
    if (got == 0) self->remaining = 0;
    self->offset += static_cast<guint64>(got);
    self->remaining -= static_cast<guint64>(got);
    self->served += static_cast<guint64>(got);
    return got;
}

// WebKit reads a response 8 KiB at a time, asynchronously. GIO's default would
// send each read to a worker thread and back; a read of a local file is far
// quicker than that round trip (tens of megabytes a second are lost to it), so
// it is done at once and only its result is delivered later.
void zavro_file_range_stream_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                                        GAsyncReadyCallback callback, gpointer user_data)
{
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(zavro_file_range_stream_read_async));
    GError* error = nullptr;
    const gssize got = zavro_file_range_stream_read(stream, buffer, count, cancellable, &error);
    if (got < 0) {
        g_task_return_error(task, error);
    } else {
        g_task_return_int(task, got);
    }
    g_object_unref(task);
}

gssize zavro_file_range_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error)
{
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean zavro_file_range_stream_close(GInputStream* stream, GCancellable*, GError**)
{
    ZavroFileRangeStream* self = zavro_file_range_stream_of(stream);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

void zavro_file_range_stream_finalize(GObject* object)
{
    ZavroFileRangeStream* self = zavro_file_range_stream_of(G_INPUT_STREAM(object));
    if (self->fd >= 0) ::close(self->fd);
    if (self->done) {
        if (*self->done) (*self->done)(self->served);
        delete self->done;
    }
    G_OBJECT_CLASS(zavro_file_range_stream_parent_class)->finalize(object);
}

void zavro_file_range_stream_class_init(ZavroFileRangeStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = zavro_file_range_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = zavro_file_range_stream_read;
    G_INPUT_STREAM_CLASS(klass)->read_async = zavro_file_range_stream_read_async;
    G_INPUT_STREAM_CLASS(klass)->read_finish = zavro_file_range_stream_read_finish;
    G_INPUT_STREAM_CLASS(klass)->close_fn = zavro_file_range_stream_close;
}

void zavro_file_range_stream_init(ZavroFileRangeStream* self)
{
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
    self->served = 0;
    self->done = nullptr;
}

}  // namespace

namespace zavro::host {

DocumentFile::DocumentFile(DocumentFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), size_(other.size_), tag_(std::move(other.tag_))
{
}

DocumentFile& DocumentFile::operator=(DocumentFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        size_ = other.size_;
        tag_ = std::move(other.tag_);
    }
    return *this;
}

DocumentFile::~DocumentFile()
{
    if (fd_ >= 0) ::close(fd_);
}

int DocumentFile::release() { return std::exchange(fd_, -1); }

DocumentFile DocumentFile::open_in(const std::filesystem::path& folder, const std::string& name)
{
    DocumentFile file;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        file.status_ = 403;
        return file;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return file;  // no folder, no working copies: 404
    // O_NOFOLLOW: a link is never followed, wherever it points. O_NONBLOCK:
    // opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int open_error = errno;
    ::close(dir);
    if (fd < 0) {
        file.status_ = open_error == ENOENT ? 404 : 403;
        return file;
    }
    struct stat st {};
    // The descriptor's own file is checked, so nothing can swap it after the check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        ::close(fd);
        file.status_ = 403;
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = fd;
    file.status_ = 200;
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    file.tag_ = "\"" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) +
                "-" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\"";
    return file;
}

GInputStream* file_range_stream_new(int fd, std::uint64_t first, std::uint64_t length,
                                    std::function<void(std::uint64_t)> done)
{
    auto* self = static_cast<ZavroFileRangeStream*>(g_object_new(zavro_file_range_stream_get_type(), nullptr));
    self->fd = fd;
    self->offset = first;
    self->remaining = length;
    if (done) self->done = new std::function<void(std::uint64_t)>(std::move(done));
    return G_INPUT_STREAM(self);
}

}  // namespace zavro::host
