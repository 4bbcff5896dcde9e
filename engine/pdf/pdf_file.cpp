#include "pdf/pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// The whole file behind `fd`, of `size` bytes, in a buffer MuPDF owns; null when there is no
// memory for it, when it cannot be read whole or when it turns out longer than `size` (it is
// being written): the caller then reads it through MuPDF's file stream, which needs no such
// memory and reports a read failure as usual. Plain C and MuPDF calls only: it runs inside fz_try.
fz_buffer* read_whole(fz_context* ctx, int fd, std::size_t size)
{
    unsigned char* data = static_cast<unsigned char*>(fz_malloc_no_throw(ctx, size));
    if (!data) return nullptr;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    unsigned char more = 0;
    ssize_t extra = 0;
    do {
        extra = ::read(fd, &more, 1);
    } while (extra < 0 && errno == EINTR);
    if (got != size || extra != 0) {
        fz_free(ctx, data);
        return nullptr;
    }
    fz_buffer* buffer = nullptr;
    fz_try(ctx) { buffer = fz_new_buffer_from_data(ctx, data, size); }
    fz_catch(ctx)
    {
        fz_free(ctx, data);
        fz_rethrow(ctx);
    }
    return buffer;
}

// The file at `path` in memory when it is a regular file of 1 to `limit` bytes, else null.
fz_buffer* read_small_file(fz_context* ctx, const char* path, std::int64_t limit)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // An empty file goes to the file stream too, which refuses it as MuPDF always has.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > limit) {
        ::close(fd);
        return nullptr;
    }
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_try(ctx) { buffer = read_whole(ctx, fd, static_cast<std::size_t>(info.st_size)); }
    fz_always(ctx) { ::close(fd); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return buffer;
}

// A file being written: its descriptor and how many bytes have gone to it. Plain data, made by
// fz_malloc_struct.
struct FileOutput {
    int fd;
    std::int64_t written;
    int* system_error;
};

[[noreturn]] void throw_system_error(fz_context* ctx, FileOutput* file, const char* what)
{
    const int error = errno;
    *file->system_error = error;
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot %s: %s", what, std::strerror(error));
}

void write_file(fz_context* ctx, void* state, const void* data, std::size_t size)
{
    auto* file = static_cast<FileOutput*>(state);
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file->fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw_system_error(ctx, file, "write file");
        bytes += n;
        size -= static_cast<std::size_t>(n);
        file->written += n;
    }
}

std::int64_t tell_file(fz_context*, void* state) { return static_cast<FileOutput*>(state)->written; }

void close_file(fz_context* ctx, void* state)
{
    auto* file = static_cast<FileOutput*>(state);
    const int fd = std::exchange(file->fd, -1);
    // A failed close can be the first report of a write that did not reach the disk.
    if (::close(fd) != 0) throw_system_error(ctx, file, "close file");
}

void drop_file(fz_context* ctx, void* state)
{
    auto* file = static_cast<FileOutput*>(state);
    if (file->fd >= 0) ::close(file->fd);
    fz_free(ctx, file);
}

// Whole chunks of the file go to each write.
constexpr int kWriteBuffer = 1 << 18;

fz_output* new_file_output(fz_context* ctx, const char* path, int* system_error)
{
    FileOutput* file = fz_malloc_struct(ctx, FileOutput);
    file->fd = -1;
    file->system_error = system_error;
    fz_output* out = nullptr;
    fz_try(ctx)
    {
        // As MuPDF's own output does: a file left at `path` is replaced, never written into.
        if (::unlink(path) != 0 && errno != ENOENT) throw_system_error(ctx, file, "remove file");
        file->fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0666);
        if (file->fd < 0) throw_system_error(ctx, file, "open file");
        out = fz_new_output(ctx, kWriteBuffer, file, write_file, close_file, drop_file);
        out->tell = tell_file;
    }
    fz_catch(ctx)
    {
        drop_file(ctx, file);
        fz_rethrow(ctx);
    }
    return out;
}

}  // namespace

void save_pdf_file(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* options,
                   int* system_error)
{
    *system_error = 0;
    if (options->do_incremental || options->do_linear || options->do_appearance || pdf_has_unsaved_sigs(ctx, doc)) {
        pdf_save_document(ctx, doc, path, options);
        return;
    }
    fz_output* out = new_file_output(ctx, path, system_error);
    fz_try(ctx)
    {
        pdf_write_document(ctx, doc, out, options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) { fz_drop_output(ctx, out); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

pdf_document* open_pdf_file(fz_context* ctx, const char* path, std::int64_t whole_file_limit)
{
    fz_buffer* buffer = read_small_file(ctx, path, whole_file_limit);
    if (!buffer) return pdf_open_document(ctx, path);

    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx)
    {
        // The stream holds the buffer, and the document the stream, for as long as they need it.
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return doc;
}

}  // namespace engine
