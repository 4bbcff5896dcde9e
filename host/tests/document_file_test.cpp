// Opening working copies for the app scheme, and reading one byte range of them.
#include "document_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using zavro::host::DocumentFile;
using zavro::host::file_range_stream_new;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Everything the stream hands out, read in pieces of `piece` bytes as WebKit does.
std::string drain(GInputStream* stream, gsize piece)
{
    std::string all;
    std::string buffer(piece, '\0');
    // A read may return fewer bytes than asked for, so only 0 (the end) or a negative count (an
    // error) stops the loop. Ten bytes in pieces of 3 can come as 3, 3, 3, 1 and then 0.
    for (;;) {
        GError* error = nullptr;
        const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        EXPECT_GE(got, 0) << (error ? error->message : "");
        if (error) g_error_free(error);
        if (got <= 0) return all;
        // Only the first `got` bytes are new; the rest of the buffer may still hold an earlier
        // read.
        all.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// The same, read asynchronously as WebKit does, each read started from the last one's callback.
struct AsyncDrain {
    // Borrowed: no reference is taken, so the caller keeps the stream alive until the drain is
    // over.
    GInputStream* stream;
    // GIO writes here after next() has returned, so the buffer must neither move nor be resized
    // while a read is pending.
    std::string buffer;
    std::string all;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool failed = false;

    ~AsyncDrain() { g_main_loop_unref(loop); }
    // Starts one read and returns at once. A GInputStream allows a single pending operation, so
    // this may be called again only after done() has finished the previous one.
    void next()
    {
        g_input_stream_read_async(stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr, &AsyncDrain::done,
                                  this);
    }
    // Static because GIO calls a plain C function; the object comes back through `data`.
    static void done(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<AsyncDrain*>(data);
        GError* error = nullptr;
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (error) {
            self->failed = true;
            g_error_free(error);
        }
        // The end and an error both leave the loop, or drain_async would wait for ever; `failed`
        // tells them apart.
        if (got <= 0) return g_main_loop_quit(self->loop);
        self->all.append(self->buffer.data(), static_cast<std::size_t>(got));
        // The next read overwrites the buffer, so it starts only after the append above.
        self->next();
    }
};

std::string drain_async(GInputStream* stream, gsize piece)
{
    AsyncDrain drain{stream, std::string(piece, '\0')};
    // The first read is queued before the loop runs. Its callback is dispatched from inside the
    // loop, so the quit cannot come too early.
    drain.next();
    g_main_loop_run(drain.loop);
    EXPECT_FALSE(drain.failed);
    return drain.all;
}

}  // namespace

TEST(DocumentFile, OpensOnlyAPlainFileOfTheFolder)
{
    TempDir tmp;
    const fs::path folder = tmp / "zavro-pdf-work";
    write_file(folder / "doc_a.pdf", "%PDF-1.7 a");
    write_file(tmp / "outside.pdf", "%PDF-1.7 secreto");
    fs::create_symlink(tmp / "outside.pdf", folder / "link_out.pdf");
    fs::create_symlink(folder / "doc_a.pdf", folder / "link_in.pdf");
    // A hard link is a regular file with no target to look at; a link count of 2 is what sets it
    // apart.
    fs::create_hard_link(tmp / "outside.pdf", folder / "hard.pdf");
    // Asserted, because without the pipe its row would test a missing file. Nobody writes to it,
    // so a blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "fifo.pdf").c_str(), 0600), 0);
    fs::create_directory(folder / "dir.pdf");
    fs::create_directory(folder / "sub");
    // A regular PDF, so its 403 comes from the folder in the requested name and not from the kind
    // of file.
    write_file(folder / "sub/doc_b.pdf", "%PDF-1.7 b");

    const std::pair<const char*, int> cases[] = {
        {"doc_a.pdf", 200},   {"missing.pdf", 404},   {"link_out.pdf", 403},  // a link is never followed, outward
        {"link_in.pdf", 403},                                                 // nor inward
        {"hard.pdf", 403},                                                    // the same file as one outside the folder
        {"fifo.pdf", 403},  // and opening it does not wait for a writer
        {"dir.pdf", 403},     {"sub/doc_b.pdf", 403}, {"..", 403},           {"", 403},
    };
    for (const auto& [name, status] : cases) {
        const DocumentFile file = DocumentFile::open_in(folder, name);
        EXPECT_EQ(file.status(), status) << name;
        EXPECT_EQ(file.opened(), status == 200) << name;
    }
    const DocumentFile opened = DocumentFile::open_in(folder, "doc_a.pdf");
    EXPECT_EQ(opened.size(), 10u);
    // A folder that does not exist answers like a missing file, not like a refusal.
    EXPECT_EQ(DocumentFile::open_in(tmp / "no-folder", "doc_a.pdf").status(), 404);
}

TEST(DocumentFile, AReplacedWorkingCopyHasAnotherTag)
{
    TempDir tmp;
    const fs::path folder = tmp / "zavro-pdf-work";
    write_file(folder / "doc.pdf", "%PDF-1.7 uno");
    const std::string before = DocumentFile::open_in(folder, "doc.pdf").tag();
    // Two openings of the unchanged file agree, so the tag depends on the file and not on the act
    // of opening it.
    EXPECT_EQ(DocumentFile::open_in(folder, "doc.pdf").tag(), before);
    // Edits write a new file and rename it over the working copy.
    write_file(folder / ".doc.pdf.tmp", "%PDF-1.7 dos");
    // Both contents are 12 bytes long, so the size alone could not tell the new file from the old
    // one.
    fs::rename(folder / ".doc.pdf.tmp", folder / "doc.pdf");
    EXPECT_NE(DocumentFile::open_in(folder, "doc.pdf").tag(), before);
}

TEST(DocumentFile, StreamHandsOutExactlyItsRange)
{
    TempDir tmp;
    std::string content;
    // The repeating alphabet shows a shifted range: offset 1234 is 47 * 26 + 12, so that range
    // must begin with 'm'.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
    write_file(tmp / "doc.pdf", content);
    struct Case {
        std::uint64_t first, length;
        gsize piece;
        std::size_t expected;  // bytes: a range past the end of a file cut short ends early
    };
    // The pieces are larger than the range, smaller, or no divisor of it. {4000, 2000} asks beyond
    // byte 5000 and gets the 1000 bytes that are left.
    const Case cases[] = {{0, 5000, 4096, 5000}, {100, 1, 8192, 1},       {4990, 10, 3, 10},
                          {1234, 2000, 7, 2000}, {4000, 2000, 512, 1000}, {0, 0, 64, 0}};
    for (const bool async : {false, true}) {
        for (const auto& c : cases) {
            DocumentFile file = DocumentFile::open_in(tmp.path(), "doc.pdf");
            ASSERT_TRUE(file.opened());
            // No row serves this many bytes, so a callback that never ran shows up even for the
            // empty range.
            std::uint64_t reported = 99999;
            GInputStream* stream = file_range_stream_new(file.release(), c.first, c.length,
                                                         [&](std::uint64_t served) { reported = served; });
            const std::string got = async ? drain_async(stream, c.piece) : drain(stream, c.piece);
            EXPECT_EQ(got, content.substr(c.first, c.expected)) << c.first << "+" << c.length << " async " << async;
            // The total is checked only after the reference is dropped, so the callback may come
            // as late as the stream's end. `reported` is captured by reference and has to outlive
            // it.
            g_object_unref(stream);
            EXPECT_EQ(reported, c.expected) << c.first << "+" << c.length << " async " << async;
        }
    }
}
