#include "pdf/pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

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
