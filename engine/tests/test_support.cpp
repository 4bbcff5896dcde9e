/*
 * Creates PDF fixtures, sends JSON requests to the engine as a child process, and inspects the
 * resulting files through MuPDF or the pdftotext and pdftoppm tools. A request goes from
 * run_engine through run_engine_raw to run_command, and the reply is held against the protocol
 * declaration, which is parsed once per process. MuPDF errors are noted in a flag inside fz_catch
 * and become std::runtime_error through check once the block has ended. The corpus sweep joins
 * these parts: it copies a real file, runs an action on the copy and verifies both the reply and
 * the file left behind. Page numbers passed to the readers start at 1, while MuPDF counts from 0.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace engine_test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "zavro-engine-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// A context for test-side reading and writing, separate from the engine's.
struct TestContext {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Without registered handlers fz_open_document recognises no file format.
    TestContext() { fz_register_document_handlers(ctx); }
    ~TestContext() { fz_drop_context(ctx); }
};

// Called after the fz_try block has finished. The message is copied into the exception before
// stack unwinding drops the context that owns it.
void check(bool failed, fz_context* ctx, const char* what)
{
    if (failed) throw std::runtime_error(std::string(what) + ": " + fz_caught_message(ctx));
}

// Appends a page of width × height drawing `content` with `resources`, and the crop box when
// one is given. MuPDF calls only: it runs inside the caller's fz_try.
void append_page(fz_context* ctx, pdf_document* doc, float width, float height, int rotate, pdf_obj* resources,
                 const std::string& content, const fz_rect* crop = nullptr)
{
    // MuPDF copies the bytes, so the buffer does not depend on how long content lives.
    fz_buffer* buffer =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    // pdf_add_page creates the page object without linking it into the page tree, so the crop box
    // can still be set before pdf_insert_page attaches it. The tree then holds its own reference
    // and the local one can be dropped.
    pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, width, height), rotate, resources, buffer);
    if (crop) pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), *crop);
    pdf_insert_page(ctx, doc, -1, page);
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, buffer);
}

}  // namespace

// Writes one page per spec, each with a single line of Helvetica, and hands the path back so that
// calls can be nested. An error while building or saving throws after the document has been
// dropped.
std::string make_pdf(const std::string& path, const std::vector<PageSpec>& pages)
{
    TestContext t;
    fz_context* ctx = t.ctx;
    pdf_document* doc = nullptr;
    bool failed = false;
    // The content streams are built before fz_try because MuPDF reports errors with longjmp, which
    // skips the destructors of C++ objects created inside the block.
    std::vector<std::string> contents;
    for (const PageSpec& spec : pages) {
        std::string escaped;
        for (char c : spec.text) {
            // Parentheses delimit a PDF string and the backslash escapes, so these three need a
            // backslash in front: a(b) becomes a\(b\).
            if (c == '(' || c == ')' || c == '\\') escaped += '\\';
            escaped += c;
        }
        // The text is set at 24 points with its baseline starting 72 points from the left and 700
        // from the bottom, so a page must be taller than 700 points to show it.
        contents.push_back("BT /F1 24 Tf 72 700 Td (" + escaped + ") Tj ET");
    }
    // fz_var keeps doc out of a register, so that fz_always still sees the assigned pointer after
    // a longjmp.
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        fz_font* helvetica = fz_new_base14_font(ctx, "Helvetica");
        pdf_obj* font = pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN);
        fz_drop_font(ctx, helvetica);
        for (size_t i = 0; i < pages.size(); ++i) {
            pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
            pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_dict_puts(ctx, fonts, "F1", font);
            append_page(ctx, doc, pages[i].width, pages[i].height, pages[i].rotate, resources, contents[i]);
            pdf_drop_obj(ctx, resources);
        }
        // The resource dictionaries hold their own references to the font, so the local one is
        // released only after the last page has used it.
        pdf_drop_obj(ctx, font);
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { failed = true; }
    check(failed, ctx, "make_pdf");
    return path;
}

// Gives pages the texts Page 1 to Page count, so a test can tell from the text where a page ended
// up after a reorder or a deletion. A count of zero or less asks for no pages.
std::string make_numbered_pdf(const std::string& path, int count)
{
    std::vector<PageSpec> pages;
    for (int i = 1; i <= count; ++i) pages.push_back({"Page " + std::to_string(i)});
    return make_pdf(path, pages);
}

namespace {

// Exactly one of the two strings is filled; an empty missing is the sign that the corpus was
// found.
struct CorpusLookup {
    std::string dir;      // where the corpus is, when it is there
    std::string missing;  // why it is not, otherwise
};

CorpusLookup look_up_corpus()
{
    // An empty variable counts as unset. One that names something other than a folder is reported
    // as missing instead of falling back to the default place, so a mistyped path does not
    // silently test other files.
    if (const char* chosen = std::getenv("ZAVRO_CORPUS"); chosen && *chosen) {
        if (fs::is_directory(chosen)) return {chosen, ""};
        return {"", std::string("no real-world corpus: ZAVRO_CORPUS names ") + chosen + ", which is not a folder"};
    }
    // lexically_normal resolves the dots by text alone, without touching the disk: a source
    // directory of /a/b gives /a/shared/corpus.
    const fs::path beside = (fs::path(ZAVRO_SOURCE_DIR) / ".." / "shared" / "corpus").lexically_normal();
    if (fs::is_directory(beside)) return {beside.string(), ""};
    return {"", "no real-world corpus: set ZAVRO_CORPUS to its folder, or place it at " + beside.string()};
}

// The lookup runs once per process, so changing ZAVRO_CORPUS after the first call has no effect.
const CorpusLookup& corpus()
{
    static const CorpusLookup found = look_up_corpus();
    return found;
}

}  // namespace

// Empty when the corpus was found.
std::string corpus_missing_reason() { return corpus().missing; }

std::string corpus_path(const std::string& name)
{
    // A corpus test without REQUIRE_CORPUS() fails here rather than passing over nothing.
    if (!corpus().missing.empty()) throw std::runtime_error(corpus().missing + " (the test lacks REQUIRE_CORPUS())");
    return corpus().dir + "/" + name;
}

std::string corpus_copy(const TempDir& dir, const std::string& name)
{
    std::string target = dir.file(name);
    fs::copy_file(corpus_path(name), target, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so a read-only corpus file would give a
    // copy that neither the engine nor the next overwriting copy could write to.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target;
}

// Runs each request on a fresh copy of each listed file. A refusal is accepted as long as it is
// well formed and leaves the file alone; a success must leave a document that opens with at least
// one page. The ASSERT lines end the whole sweep, while the EXPECT lines let it go on.
void expect_robust_over_corpus(const std::vector<std::pair<std::string, json>>& requests)
{
    std::ifstream manifest(corpus_path("MANIFEST.tsv"));
    ASSERT_TRUE(manifest.good());
    std::string line;
    std::getline(manifest, line);  // header
    int files = 0;
    std::map<std::string, int> failures_by_code;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        // The password is read by index from the sixth column, so shorter rows are skipped and do
        // not count towards files.
        if (fields.size() < 6) continue;
        const std::string name = fields[0], password = fields[5];
        ++files;
        TempDir dir;
        for (const auto& [action, base] : requests) {
            // The copy is overwritten for each request, so no action sees the edits of the one
            // before it.
            std::string copy = corpus_copy(dir, name);
            json payload = base;
            payload["path"] = copy;
            if (!password.empty()) payload["password"] = password;
            const std::string before = read_file(copy);
            std::string out = run_engine_raw(json{{"action", action}, {"payload", payload}}.dump());
            // With exceptions turned off, malformed output gives a discarded value, and the
            // assertion below can name the file and the action.
            json result = json::parse(out, nullptr, false);
            ASSERT_FALSE(result.is_discarded()) << name << " " << action << ": " << out;
            // A missing key reads as null here and fails the check. The type must be settled
            // first, because expect_declared_response reads success as a boolean and would throw
            // on another type.
            ASSERT_TRUE(result["success"].is_boolean()) << name << " " << action << ": " << out;
            expect_declared_response(action, result);
            if (result["success"] == false) {
                EXPECT_FALSE(result.value("message", "").empty()) << name << " " << action;
                failures_by_code[result.value("code", "(sin código)")]++;
                // A failed action must leave the file byte for byte as it was.
                EXPECT_EQ(read_file(copy), before) << name << " " << action;
            } else {
                // page_count throws when the result cannot be opened and gives -1 when its pages
                // cannot be counted, so both cases fail the test.
                EXPECT_GT(page_count(copy, password), 0) << name << " " << action;
            }
        }
    }
    // At least 51 usable rows are required, so a truncated manifest cannot pass by testing almost
    // nothing.
    EXPECT_GT(files, 50);
    report_failures_by_code("corpus", failures_by_code);
}

void report_failures_by_code(const std::string& label, const std::map<std::string, int>& failures_by_code)
{
    // The share of each kind of failure over real files shows where the engine refuses them.
    std::string counts;
    for (const auto& [code, count] : failures_by_code) {
        // The map is sorted by code, so the summary has a stable order: counts of 2 for A and 1
        // for B print as A=2, B=1.
        counts += (counts.empty() ? "" : ", ") + code + "=" + std::to_string(count);
        ::testing::Test::RecordProperty("failures_" + code, count);
    }
    std::printf("%s failures by code: %s\n", label.c_str(), counts.empty() ? "none" : counts.c_str());
}

// Binary mode keeps the bytes exact for comparisons. A file that cannot be opened yields an empty
// string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs the command through the shell and returns its exit code, or -1 when the pipe cannot be
// opened or the process did not exit normally. Standard output is collected whatever the exit
// code, and output may be null.
int run_command(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string run_engine_raw(const std::string& input)
{
    TempDir dir;
    std::string request = dir.file("request.json");
    // The temporary stream closes at the end of this statement, so the request is fully on disk
    // before the engine starts reading it.
    std::ofstream(request, std::ios::binary) << input;
    std::string output;
    // Standard error is discarded and the exit code ignored; callers judge the engine by its
    // standard output alone.
    run_command(std::string("'") + ZAVRO_ENGINE_BIN + "' < '" + request + "' 2>/dev/null", &output);
    return output;
}

json run_engine(const std::string& action, const json& payload)
{
    std::string output = run_engine_raw(json{{"action", action}, {"payload", payload}}.dump());
    // Unlike the corpus sweep, this parse throws on malformed output.
    json response = json::parse(output);
    expect_declared_response(action, response);
    return response;
}

const json& protocol()
{
    static const json declaration = json::parse(read_file(ZAVRO_PROTOCOL_JSON));
    return declaration;
}

// A success must carry the result keys declared for its action, though their types are not
// compared; a failure must carry a code listed under errors. The ASSERT leaves only this function,
// so the caller carries on after it.
void expect_declared_response(const std::string& action, const json& response)
{
    if (response.value("success", false)) {
        const json& actions = protocol()["actions"];
        ASSERT_TRUE(actions.contains(action)) << action;
        for (const auto& [key, type] : actions[action]["result"].items()) {
            EXPECT_TRUE(response.contains(key)) << action << " lacks result key " << key << ": " << response;
        }
    } else {
        // The conditional yields a temporary whose life the reference extends; a missing code
        // becomes null and fails the is_string test before get could throw.
        const json& code = response.contains("code") ? response["code"] : json();
        EXPECT_TRUE(code.is_string() && protocol()["errors"].contains(code.get<std::string>()))
            << action << " failed without a declared code: " << response;
    }
}

namespace {

// Opens the document, offers the password if one is needed, and passes context and document to fn.
// Failure to open throws. What fn returns must not point into the document, which is closed on the
// way out.
template <typename Fn>
auto with_document(const std::string& path, const std::string& password, Fn&& fn)
{
    TestContext t;
    fz_context* ctx = t.ctx;
    fz_document* doc = nullptr;
    bool failed = false;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path.c_str());
        if (fz_needs_password(ctx, doc)) fz_authenticate_password(ctx, doc, password.c_str());
    }
    fz_catch(ctx) { failed = true; }
    check(failed, ctx, "open");
    // Declared after t, so it is destroyed first: the document must be dropped while its context
    // still exists. It also runs when fn throws.
    struct Closer {
        fz_context* ctx;
        fz_document* doc;
        ~Closer() { fz_drop_document(ctx, doc); }
    } closer{ctx, doc};
    return fn(ctx, doc);
}

}  // namespace

int page_count(const std::string& path, const std::string& password)
{
    return with_document(path, password, [](fz_context* ctx, fz_document* doc) {
        int count = -1;
        fz_try(ctx) { count = fz_count_pages(ctx, doc); }
        fz_catch(ctx) { count = -1; }
        return count;
    });
}

std::string page_text(const std::string& path, int page, const std::string& password)
{
    return with_document(path, password, [page](fz_context* ctx, fz_document* doc) {
        fz_buffer* buffer = nullptr;
        fz_stext_page* text = nullptr;
        std::string result;
        bool failed = false;
        fz_var(buffer);
        fz_var(text);
        fz_try(ctx)
        {
            fz_page* p = fz_load_page(ctx, doc, page - 1);
            fz_stext_options options{};
            // The inner block drops the page whether or not extraction fails, then passes the
            // error on to the outer fz_catch.
            fz_try(ctx) { text = fz_new_stext_page_from_page(ctx, p, &options); }
            fz_always(ctx) { fz_drop_page(ctx, p); }
            fz_catch(ctx) { fz_rethrow(ctx); }
            buffer = fz_new_buffer_from_stext_page(ctx, text);
        }
        fz_catch(ctx) { failed = true; }
        // The string is filled outside fz_try, since a C++ exception must not cross MuPDF's block.
        // The length is passed because the buffer need not end in a zero byte.
        if (!failed) {
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, buffer, &data);
            result.assign(reinterpret_cast<char*>(data), len);
        }
        fz_drop_buffer(ctx, buffer);
        fz_drop_stext_page(ctx, text);
        check(failed, ctx, "page_text");
        return result;
    });
}

int page_rotation(const std::string& path, int page, const std::string& password)
{
    return with_document(path, password, [page](fz_context* ctx, fz_document* doc) {
        int rotation = -1;
        fz_try(ctx)
        {
            pdf_document* pdf = pdf_specifics(ctx, doc);
            pdf_obj* obj = pdf_lookup_page_obj(ctx, pdf, page - 1);
            // Rotate may sit on a parent node of the page tree, hence the inheritable lookup; when
            // absent it reads as 0.
            rotation = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Rotate)));
        }
        fz_catch(ctx) { rotation = -1; }
        // Brings the angle into 0 to 359, since % keeps the sign in C++: -90 becomes 270 and 450
        // becomes 90.
        return ((rotation % 360) + 360) % 360;
    });
}

// False also for an encrypted file that opens with an empty user password, because MuPDF tries
// that one itself.
bool needs_password(const std::string& path)
{
    return with_document(path, "", [](fz_context* ctx, fz_document* doc) { return fz_needs_password(ctx, doc) != 0; });
}

namespace {

std::string run_pdftotext(const std::string& path, int page, const std::string& extra, const std::string& password)
{
    // Equal -f and -l values limit the output to one page, and at 72 dpi a pixel equals a point,
    // so region arguments can be given in points.
    std::string command = "pdftotext -q -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                          extra + (password.empty() ? "" : " -upw '" + password + "'") + " '" + path + "' -";
    std::string output;
    run_command(command, &output);
    // pdftotext ends a page with a form feed; trimming it lets tests compare against plain text.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\f' || output.back() == ' '))
        output.pop_back();
    return output;
}

}  // namespace

std::string pdftotext_page(const std::string& path, int page, const std::string& password)
{
    return run_pdftotext(path, page, "", password);
}

std::string pdftotext_region(const std::string& path, int page, double x, double y, double w, double h,
                             const std::string& password)
{
    // The tool takes whole pixels, so fractions are cut off: 72.9 becomes 72. The region is
    // measured from the top left corner.
    auto px = [](double v) { return std::to_string(static_cast<long>(v)); };
    return run_pdftotext(path, page, "-x " + px(x) + " -y " + px(y) + " -W " + px(w) + " -H " + px(h), password);
}

// Like make_pdf, but the caller supplies the content streams, which can use the font F1, the solid
// red 4 by 2 image Im1 and, where a page mentions it, the damaged image Im0.
std::string make_raw_pdf(const std::string& path, const std::vector<RawPage>& pages)
{
    TestContext t;
    fz_context* ctx = t.ctx;
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        fz_font* helvetica = fz_new_base14_font(ctx, "Helvetica");
        pdf_obj* font = pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN);
        fz_drop_font(ctx, helvetica);
        static const unsigned char red[4 * 2 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0,
                                                     255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
        fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), 4, 2, nullptr, 0);
        // Four by two pixels of three bytes without alpha make 24 bytes, exactly the size of the
        // array.
        memcpy(pixmap->samples, red, sizeof red);
        fz_image* image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
        fz_drop_pixmap(ctx, pixmap);
        pdf_obj* image_ref = pdf_add_image(ctx, doc, image);
        fz_drop_image(ctx, image);
        // A damaged image (zero width), only in files whose pages draw it.
        pdf_obj* broken_ref = nullptr;
        for (const RawPage& spec : pages) {
            // One damaged image serves the whole file, so the search stops creating them after the
            // first page that mentions Im0.
            if (spec.content.find("/Im0") == std::string::npos || broken_ref) continue;
            pdf_obj* dict = pdf_new_dict(ctx, doc, 6);
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
            pdf_dict_put_int(ctx, dict, PDF_NAME(Width), 0);
            pdf_dict_put_int(ctx, dict, PDF_NAME(Height), 2);
            pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
            pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
            fz_buffer* data = fz_new_buffer_from_copied_data(ctx, red, 6);
            broken_ref = pdf_add_stream(ctx, doc, data, dict, 0);
            fz_drop_buffer(ctx, data);
            pdf_drop_obj(ctx, dict);
        }
        for (const RawPage& spec : pages) {
            pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
            pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1), "F1", font);
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 2);
            pdf_dict_puts(ctx, xobjects, "Im1", image_ref);
            if (broken_ref) pdf_dict_puts(ctx, xobjects, "Im0", broken_ref);
            const fz_rect crop = fz_make_rect(spec.crop[0], spec.crop[1], spec.crop[2], spec.crop[3]);
            append_page(ctx, doc, spec.width, spec.height, spec.rotate, resources, spec.content,
                        spec.crop[2] > spec.crop[0] ? &crop : nullptr);
            pdf_drop_obj(ctx, resources);
        }
        pdf_drop_obj(ctx, font);
        pdf_drop_obj(ctx, image_ref);
        // May still be null here, which pdf_drop_obj accepts.
        pdf_drop_obj(ctx, broken_ref);
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { failed = true; }
    check(failed, ctx, "make_raw_pdf");
    return path;
}

// Renders the region in grey at 72 dpi, so coordinates are points from the top left, and counts
// the pixels darker than below. If nothing is rendered the sizes stay 0 and so does the result.
int dark_pixels_in(const std::string& pdf, int page, int x, int y, int w, int h, int below)
{
    std::string pgm;
    run_command("pdftoppm -r 72 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) + " -x " +
                    std::to_string(x) + " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " +
                    std::to_string(h) + " '" + pdf + "'",
                &pgm);
    std::istringstream in(pgm);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    // Exactly one whitespace byte separates the PGM header from the pixels; skipping more could
    // swallow pixel values.
    in.get();
    int dark = 0;
    for (int i = 0; i < width * height; ++i) {
        const int v = in.get();
        // get returns a negative value at the end of the data, which must not count as dark.
        if (v >= 0 && v < below) ++dark;
    }
    return dark;
}

// Writes the given object bodies as they stand, numbered from 1 in order, so deliberately odd
// structures can be tested. The first must be the catalog, because the trailer names object 1 as
// Root.
std::string write_pdf_objects(const std::string& path, const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Offsets are byte positions from the start of the file, taken just before the object is
        // appended. The header is 15 bytes long, so object 1 starts at 15.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The table has one entry more than there are objects, since entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, which the space before the newline
        // completes; offset 15 is written as 0000000015.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

}  // namespace engine_test
