// Files up to the whole-file limit are read into memory before MuPDF parses them, larger ones
// through MuPDF's file stream: both ways open the same documents, damaged and protected ones too.
#include <gtest/gtest.h>

#include <fstream>

#include "pdf/files.h"
#include "pdf/pdf_file.h"
#include "test_support.h"

using namespace engine_test;

namespace {

// What a reader finds in a file opened with open_pdf_file.
struct Opened {
    bool opens = false;
    bool needs_password = false;
    bool authenticated = false;
    int pages = -1;
    bool every_page_loads = false;
    bool repaired = false;
    bool operator==(const Opened&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Opened& o)
{
    return out << "{opens " << o.opens << ", password " << o.needs_password << "/" << o.authenticated << ", pages "
               << o.pages << ", all load " << o.every_page_loads << ", repaired " << o.repaired << "}";
}

Opened open_and_read(const std::string& path, std::int64_t limit, const std::string& password = "")
{
    engine::Context ctx;
    Opened found;
    pdf_document* doc = nullptr;
    found.opens = engine::attempt(ctx, [&] { doc = engine::open_pdf_file(ctx, path.c_str(), limit); });
    if (!found.opens) return found;
    engine::OwnedPdfDocument owned(ctx, doc);
    engine::attempt(ctx, [&] {
        found.needs_password = pdf_needs_password(ctx, doc);
        found.authenticated = !found.needs_password || pdf_authenticate_password(ctx, doc, password.c_str());
        found.pages = pdf_count_pages(ctx, doc);
    });
    found.every_page_loads = found.pages > 0;
    for (int i = 0; i < found.pages && found.every_page_loads; ++i) {
        found.every_page_loads =
            engine::attempt(ctx, [&] { fz_drop_page(ctx, reinterpret_cast<fz_page*>(pdf_load_page(ctx, doc, i))); });
    }
    found.repaired = doc->repair_attempted;
    return found;
}

}  // namespace

TEST(PdfFile, OpensTheSameFromMemoryAndFromTheFile)
{
    TempDir dir;
    const std::string plain = make_numbered_pdf(dir.file("plain.pdf"), 3);
    // Without its cross-reference table and trailer the file opens only through repair.
    const std::string whole = read_file(plain);
    const std::string cut = dir.file("cut.pdf");
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.rfind("xref"));
    const std::string locked = dir.file("locked.pdf");
    ASSERT_EQ(run_command("qpdf --encrypt clave dueño 256 -- " + plain + " " + locked), 0);
    const std::string junk = dir.file("junk.pdf");
    std::ofstream(junk) << "no es un PDF";
    const std::string empty = dir.file("empty.pdf");
    std::ofstream{empty};

    struct Case {
        const char* what;
        std::string path;
        std::string password;
        Opened expected;
    };
    const Case cases[] = {
        {"plain", plain, "", {true, false, true, 3, true, false}},
        {"cut short", cut, "", {true, false, true, 3, true, true}},
        {"protected", locked, "clave", {true, true, true, 3, true, false}},
        {"wrong password", locked, "otra", {true, true, false, 3, true, false}},
        {"not a PDF", junk, "", {}},
        {"empty", empty, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t size = engine::file_size(c.path);
        EXPECT_EQ(open_and_read(c.path, engine::kWholeFileLimit, c.password), c.expected);
        EXPECT_EQ(open_and_read(c.path, size - 1, c.password), c.expected);  // past the limit: the file stream
    }
}

// A file of exactly the limit is read into memory, so the document no longer depends on the file;
// one byte more and the document reads the file as it goes, and finds it emptied.
TEST(PdfFile, TheLimitIsTheLargestFileReadIntoMemory)
{
    TempDir dir;
    const std::string source = make_numbered_pdf(dir.file("source.pdf"), 40);
    const std::int64_t size = engine::file_size(source);
    struct Case {
        std::int64_t limit;
        bool in_memory;
    };
    for (const Case c : {Case{size, true}, Case{size - 1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.limit);
        const std::string path = dir.file("work.pdf");
        run_command("cp " + source + " " + path);
        engine::Context ctx;
        pdf_document* doc = nullptr;
        ASSERT_TRUE(engine::attempt(ctx, [&] { doc = engine::open_pdf_file(ctx, path.c_str(), c.limit); }));
        engine::OwnedPdfDocument owned(ctx, doc);
        std::ofstream(path, std::ios::trunc);  // the pages are not read yet
        bool loaded = true;
        for (int i = 0; i < 40 && loaded; ++i) {
            loaded = engine::attempt(ctx, [&] {
                fz_page* page = reinterpret_cast<fz_page*>(pdf_load_page(ctx, doc, i));
                fz_drop_page(ctx, page);
            });
        }
        EXPECT_EQ(loaded && !doc->repair_attempted, c.in_memory);
    }
}
