#pragma once
// Shared helpers for engine tests: temporary folders, small PDF fixtures made with MuPDF, running
// the real pdf_engine binary, and reading results back with an independent reader.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine_test {

using json = nlohmann::json;

// A fresh folder in the temporary folder ($TMPDIR, else /tmp), removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct PageSpec {
    std::string text = "";  // drawn with Helvetica 24 pt at (72, 700) in user space
    float width = 612;      // MediaBox
    float height = 792;
    int rotate = 0;  // /Rotate
};

// Writes a PDF with one page per spec; returns `path`.
std::string make_pdf(const std::string& path, const std::vector<PageSpec>& pages);
// Writes a PDF whose objects are `objects` (numbered from 1; object 1 is the catalog) with a
// correct cross-reference table; returns `path`.
std::string write_pdf_objects(const std::string& path, const std::vector<std::string>& objects);
// Writes a PDF with `count` pages whose texts are "Page 1", "Page 2", …
std::string make_numbered_pdf(const std::string& path, int count);

// The real-world corpus (its PDFs and MANIFEST.tsv) is looked up when the tests run: the folder
// named by $ZAVRO_CORPUS when that is set, else ../shared/corpus beside the checkout.
// corpus_missing_reason() is "" when it is there, else why the corpus tests cannot run.
std::string corpus_missing_reason();

// First statement of every test that reads the corpus: without the corpus the test is reported
// as skipped with the reason, never as passed. corpus_path() and corpus_copy() fail the test that
// reads the corpus without it.
#define REQUIRE_CORPUS()                                                            \
    do {                                                                            \
        const std::string corpus_missing_ = ::engine_test::corpus_missing_reason(); \
        if (!corpus_missing_.empty()) GTEST_SKIP() << corpus_missing_;              \
    } while (false)

// Copies a corpus file into `dir`; returns the copy's path.
std::string corpus_copy(const TempDir& dir, const std::string& name);
std::string corpus_path(const std::string& name);

// Runs build/pdf_engine with {action, payload} and returns its parsed response, which must
// follow the declaration (expect_declared_response).
json run_engine(const std::string& action, const json& payload);

// protocol/protocol.json, the declaration of every action and failure code.
const json& protocol();
// A success must carry every result key declared for `action`; a failure a declared code.
void expect_declared_response(const std::string& action, const json& response);

// Prints how many failures a corpus run had per code, and records them as test properties.
void report_failures_by_code(const std::string& label, const std::map<std::string, int>& failures_by_code);
// Same, from the raw text written to its stdin; returns stdout.
std::string run_engine_raw(const std::string& input);

// Independent reading with MuPDF (a fresh context): page count, text of a page (1-based),
// rotation of a page, and whether the file needs a password.
int page_count(const std::string& path, const std::string& password = "");
std::string page_text(const std::string& path, int page, const std::string& password = "");
int page_rotation(const std::string& path, int page, const std::string& password = "");
bool needs_password(const std::string& path);

// Runs every (action, payload) request on a fresh copy of every corpus file of the manifest, with
// its password: each run must answer with one JSON value; a failure must carry a message and
// leave the copy byte-for-byte unchanged; a success must leave a document that still opens.
void expect_robust_over_corpus(const std::vector<std::pair<std::string, json>>& requests);

std::string read_file(const std::string& path);
// Runs a shell command; returns its exit status and fills `output` with its stdout.
int run_command(const std::string& command, std::string* output = nullptr);

// A page drawn from a raw content stream; the font /F1 (Helvetica) and the image /Im1 (a 4×2
// red RGB image) are in its resources, and a damaged image /Im0 (zero width) when a page of the
// file draws it.
struct RawPage {
    std::string content;
    float width = 612;
    float height = 792;
    int rotate = 0;
    float crop[4] = {0, 0, 0, 0};  // a CropBox when x1 > x0
};
std::string make_raw_pdf(const std::string& path, const std::vector<RawPage>& pages);

// poppler's pdftotext of one page (1-based), or of a region of it given in points of the page
// as displayed (after its rotation, from its top-left corner); trailing blanks and form feeds
// are removed.
std::string pdftotext_page(const std::string& path, int page, const std::string& password = "");
std::string pdftotext_region(const std::string& path, int page, double x, double y, double w, double h,
                             const std::string& password = "");

// Pixels of a page rendered by poppler (72 dpi, gray) within a region, in points from the page's
// top-left corner, that are darker than `below`.
int dark_pixels_in(const std::string& pdf, int page, int x, int y, int w, int h, int below = 128);

}  // namespace engine_test
