// Robustness of every engine action over the real-world corpus (MANIFEST.tsv lists the files,
// their passwords and kinds): each run ends in time with exactly one JSON value on stdout, a
// failure carries a message for the user, a failed or read-only action leaves the working copy
// byte for byte as it was, and what an action writes opens again. Every success of an action
// that changes the working copy is checked with readers other than the engine's: qpdf finds the
// same protection and no new error, poppler finds the expected pages, the text of every page the
// action did not touch unchanged, the change itself, and an untouched page drawn alike.
//
// To cover a new action, add a row to corpus_actions(): a label, the action, whether it changes
// the working copy, the payload builder, optionally which files it must succeed on, and for an
// action that changes the working copy what poppler must find afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qpdf_annotations.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

constexpr int kSecondsPerRun = 30;

struct CorpusFile {
    std::string name;
    int pages = 0;  // 0 when the manifest does not know
    std::string password;
    std::string kind;
    bool damaged() const { return kind.find("damaged") != std::string::npos; }
    bool openable() const { return !damaged(); }
};

std::vector<CorpusFile> corpus_files()
{
    std::vector<CorpusFile> files;
    std::ifstream manifest(corpus_path("MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);  // header
    while (std::getline(manifest, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        if (cells.size() < 7) continue;
        CorpusFile file;
        file.name = cells[0];
        file.pages = std::atoi(cells[3].c_str());
        file.password = cells[5];
        file.kind = cells[6];
        files.push_back(file);
    }
    return files;
}

// The files one run works with: a copy of the corpus file, a free output path, and a small
// healthy PDF made for the run.
struct Scratch {
    std::string work;
    std::string output;
    std::string output_dir;
    std::string helper_pdf;
};

using PayloadBuilder = std::function<json(const CorpusFile&, const Scratch&)>;
using Expectation = std::function<bool(const CorpusFile&)>;

// What an in-place success must show to poppler and qpdf, from the original's page count `n`.
struct Truth {
    // For each page of the result, the original page it must equal in text, or 0 when the
    // action changed it (new, rotated, drawn on).
    std::function<std::vector<int>(int n)> pages;
    bool lossless = true;  // untouched pages draw exactly as before
    // The change itself, as poppler reads the result; "" when it is there.
    std::function<std::string(const std::string& original, const std::string& path, const std::string& password)>
        change;
};

struct CorpusAction {
    std::string label;  // test name
    std::string action;
    bool in_place;  // success changes the working copy
    PayloadBuilder payload;
    Expectation must_succeed = nullptr;  // files on which a failure is a fault
    Truth truth = {};
};

std::vector<int> identity(int n, int from = 1)
{
    std::vector<int> pages;
    for (int i = from; i <= n; ++i) pages.push_back(i);
    return pages;
}

// Every page as it was but the first, which the action turned or drew over (n >= 1).
std::vector<int> first_page_changed(int n)
{
    std::vector<int> pages = identity(n);
    pages[0] = 0;
    return pages;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string poppler_info(const std::string& path, const std::string& password, const std::string& options = "")
{
    std::string out;
    run_command("pdfinfo " + options + " -upw " + quoted(password) + " " + quoted(path) + " 2>/dev/null", &out);
    return out;
}

int first_page_rotation(const std::string& path, const std::string& password)
{
    const std::string info = poppler_info(path, password, "-f 1 -l 1");
    const auto at = info.find("Page    1 rot:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 14);
}

std::string first_page_turned(const std::string& original, const std::string& path, const std::string& password)
{
    const int before = first_page_rotation(original, password), after = first_page_rotation(path, password);
    return after == (before + 90) % 360
               ? ""
               : "page 1 at " + std::to_string(after) + "° after " + std::to_string(before) + "°";
}
json common(const CorpusFile& f, const Scratch& s)
{
    json payload{{"path", s.work}};
    if (!f.password.empty()) payload["password"] = f.password;
    return payload;
}

json with(json payload, const json& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it) payload[it.key()] = it.value();
    return payload;
}

std::vector<int> reversed_pages(const CorpusFile& f)
{
    std::vector<int> order;
    for (int i = std::max(f.pages, 1); i >= 1; --i) order.push_back(i);
    return order;
}

bool healthy(const CorpusFile& f) { return f.openable(); }

// The id of the first annotation of `pdf` the engine lets change, "" when it has none.
std::string first_editable_annotation(const std::string& pdf, const std::string& password)
{
    json payload = {{"path", pdf}};
    if (!password.empty()) payload["password"] = password;
    for (const json& a : run_engine("annotations", payload).value("annotations", json::array())) {
        if (a.value("editable", false)) return a["id"];
    }
    return "";
}

constexpr const char* kCorpusNote = "Revisado en el corpus";

std::vector<std::string> poppler_pages(const std::string& path, const std::string& password, int last);

// The annotations qpdf reads in the original and in the result; false when it cannot read the
// original (nothing to compare), `why` set when it can read the original but not the result.
bool annotations_before_and_after(const std::string& original, const std::string& result, const std::string& password,
                                  std::vector<QpdfAnnotation>& before, std::vector<QpdfAnnotation>& after,
                                  std::string& why)
{
    bool read = false;
    before = qpdf_annotations(original, password, &read);
    if (!read) return false;
    after = qpdf_annotations(result, password, &read);
    if (!read) why = "qpdf cannot read the result";
    return read;
}

// A deletion as qpdf sees it (see removed_with_its_popups_and_replies), and as poppler does: the
// text of every page but the one that lost annotations (a free text's text is among a page's) as
// it was.
std::string deletion_verdict(const std::string& original, const std::string& result, const std::string& password)
{
    std::vector<QpdfAnnotation> before, after;
    std::string why;
    if (!annotations_before_and_after(original, result, password, before, after, why)) return why;
    why = removed_with_its_popups_and_replies(before, after);
    if (!why.empty()) return why;
    std::set<int> touched;
    for (const QpdfAnnotation& a : before) {
        if (!find_annotation(after, a.key)) touched.insert(a.page);
    }
    const std::vector<std::string> then = poppler_pages(original, password, 100000);
    const std::vector<std::string> now = poppler_pages(result, password, 100000);
    if (then.size() != now.size()) return "poppler reads " + std::to_string(now.size()) + " pages";
    for (std::size_t i = 0; i < then.size(); ++i) {
        if (!touched.count(static_cast<int>(i) + 1) && then[i] != now[i])
            return "text of page " + std::to_string(i + 1) + " changed";
    }
    return "";
}
bool healthy_with_pages(const CorpusFile& f) { return f.openable() && f.pages > 1; }

// gtest names the parameter by its label instead of dumping its bytes.
void PrintTo(const CorpusAction& row, std::ostream* os) { *os << row.label; }

const std::vector<CorpusAction>& corpus_actions()
{
    static const std::vector<CorpusAction> table = {
        {"info", "info", false,
         [](auto&, auto& s) {
             return json{{"path", s.work}};
         },
         healthy},
        {"page_elements", "page_elements", false, common, healthy},
        {"signatures", "signatures", false, common, healthy},
        {"rotate_pages",
         "rotate_pages",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"pages", {1}}, {"angle", 90}});
         },
         healthy,
         {first_page_changed, true, first_page_turned}},
        {"delete_pages",
         "delete_pages",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"pages", {1}}});
         },
         healthy_with_pages,
         {[](int n) { return identity(n, 2); }}},
        {"reorder_pages",
         "reorder_pages",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"order", reversed_pages(f)}});
         },
         healthy,
         {[](int n) {
             std::vector<int> pages = identity(n);
             std::reverse(pages.begin(), pages.end());
             return pages;
         }}},
        {"insert_pdf",
         "insert_pdf",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"insert_path", s.helper_pdf}, {"after_page", 1}});
         },
         healthy,
         {[](int n) {
              std::vector<int> pages = identity(n);
              pages.insert(pages.begin() + 1, {0, 0});
              return pages;
          },
          true,
          [](const std::string&, const std::string& path, const std::string& password) {
              const std::string text = pdftotext_page(path, 2, password);
              return text.find("Page 1") != std::string::npos ? "" : "inserted page missing: " + text;
          }}},
        {"add_page_numbers",
         "add_page_numbers",
         true,
         common,
         nullptr,
         {[](int n) { return std::vector<int>(n, 0); }, true,
          [](const std::string&, const std::string& path, const std::string& password) {
              const std::string text = pdftotext_page(path, 1, password);
              return text.find('1') != std::string::npos ? "" : "no page number on page 1";
          }}},
        {"add_watermark",
         "add_watermark",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"text", "BORRADOR"}, {"color", "#c00000"}, {"opacity", 0.4}});
         },
         nullptr,
         {[](int n) { return std::vector<int>(n, 0); }}},
        {"highlight",
         "add_box_annotation",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s),
                         {{"page", 1}, {"mode", "highlight"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.2}});
         },
         nullptr,
         {first_page_changed}},
        {"add_annotation",
         "add_annotation",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"page", 1},
                                        {"kind", "square"},
                                        {"author", "Revisora"},
                                        {"contents", kCorpusNote},
                                        {"color", "#c00000"},
                                        {"x0", 0.1},
                                        {"y0", 0.1},
                                        {"x1", 0.4},
                                        {"y1", 0.2}});
         },
         nullptr,
         {first_page_changed, true,
          [](const std::string& original, const std::string& path, const std::string& password) {
              std::vector<QpdfAnnotation> before, after;
              std::string why;
              if (!annotations_before_and_after(original, path, password, before, after, why)) return why;
              for (const QpdfAnnotation& a : after) {
                  if (a.page == 1 && a.subtype == "Square" && a.contents == kCorpusNote) return std::string();
              }
              return std::string("qpdf finds no square with its text on page 1");
          }}},
        // The first annotation a user may delete; a file without one answers not_found.
        {"delete_annotation",
         "delete_annotation",
         true,
         [](auto& f, auto& s) {
             const std::string id = first_editable_annotation(s.work, f.password);
             return with(common(f, s), {{"id", id.empty() ? "sin-anotaciones" : id}});
         },
         [](auto& f) { return healthy(f) && !first_editable_annotation(corpus_path(f.name), f.password).empty(); },
         // The page that loses the annotation is only known once qpdf has read the result.
         {[](int n) { return std::vector<int>(n, 0); }, false, deletion_verdict}},
        {"compress_low",
         "compress_pdf",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"level", "low"}});
         },
         nullptr,
         {[](int n) { return identity(n); }}},
        {"compress_high",
         "compress_pdf",
         true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"level", "high"}});
         },
         nullptr,
         {[](int n) { return identity(n); }, false}},
        // The corpus file as the one inserted: a protected one is refused, never copied blindly.
        {"insert_pdf_from_corpus", "insert_pdf", false,
         [](auto&, auto& s) {
             return json{{"path", s.helper_pdf}, {"insert_path", s.work}, {"after_page", 1}};
         },
         [](auto& f) { return healthy(f) && f.password.empty(); }},
        {"extract_pages", "extract_pages", false,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"pages", {1}}, {"output_path", s.output}});
         },
         healthy},
        {"merge_pdfs", "merge_pdfs", false,
         [](auto&, auto& s) {
             return json{{"paths", {s.helper_pdf, s.work}}, {"output_path", s.output}};
         },
         [](auto& f) { return healthy(f) && f.password.empty(); }},
    };
    return table;
}

// Runs the engine with a time limit; false when it had to be stopped.
bool run_bounded(const std::string& request_file, std::string* out)
{
    int status = run_command("timeout -s KILL " + std::to_string(kSecondsPerRun) + " '" + ZAVRO_ENGINE_BIN + "' < '" +
                                 request_file + "' 2>/dev/null",
                             out);
    return status != 124 && status != 137 && status != -1;
}

std::string saved_page_check(const std::string& path, const std::string& password)
{
    try {
        return page_count(path, password) > 0 ? "" : "has no pages";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// poppler's text of the first `last` pages, one entry per page; empty when poppler cannot read
// the file.
std::vector<std::string> poppler_pages(const std::string& path, const std::string& password, int last)
{
    std::string out;
    // A bounded run: poppler can spend minutes on a decompression bomb.
    if (run_command("timeout 20 pdftotext -q -l " + std::to_string(last) + " -upw " + quoted(password) + " " +
                        quoted(path) + " - 2>/dev/null",
                    &out) != 0)
        return {};
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(out.substr(start, end - start));
    return pages;
}

// qpdf's revision line ("R = 4") or "not encrypted".
std::string qpdf_protection(const std::string& path, const std::string& password)
{
    std::string out;
    run_command("timeout 20 qpdf --show-encryption --password=" + quoted(password) + " " + quoted(path) + " 2>&1",
                &out);
    if (out.find("File is not encrypted") != std::string::npos) return "not encrypted";
    const auto at = out.find("R = ");
    return at == std::string::npos ? "unreadable" : out.substr(at, out.find('\n', at) - at);
}

// qpdf --check's verdict: 0 clean, 3 warnings, 2 errors.
int qpdf_check(const std::string& path, const std::string& password)
{
    return run_command("timeout 20 qpdf --check --password=" + quoted(password) + " " + quoted(path) +
                       " >/dev/null 2>&1");
}

std::string drawn(const std::string& path, const std::string& password, int page)
{
    std::string out;
    run_command("timeout 20 pdftoppm -q -r 24 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " -upw " + quoted(password) + " " + quoted(path) + " 2>/dev/null",
                &out);
    return out;
}

constexpr int kPagesCompared = 40;

// What readers other than the engine find in an in-place success; "" when all is as promised.
std::string independent_verdict(const Truth& truth, const std::string& original, const std::string& result,
                                const std::string& password)
{
    const std::vector<std::string> before = poppler_pages(original, password, 100000);
    if (qpdf_protection(result, password) != qpdf_protection(original, password))
        return "protection: " + qpdf_protection(result, password) + " instead of " +
               qpdf_protection(original, password);
    if (qpdf_check(original, password) != 2 && qpdf_check(result, password) == 2) return "qpdf finds errors";
    if (before.empty()) return "";  // poppler cannot read the original: nothing more to compare
    const std::vector<int> expected = truth.pages(static_cast<int>(before.size()));
    const std::vector<std::string> after = poppler_pages(result, password, 100000);
    if (after.size() != expected.size())
        return std::to_string(after.size()) + " pages instead of " + std::to_string(expected.size());
    int untouched = 0;
    for (int i = 0; i < static_cast<int>(expected.size()) && i < kPagesCompared; ++i) {
        if (expected[i] == 0) continue;
        if (after[i] != before[expected[i] - 1]) return "text of page " + std::to_string(i + 1) + " changed";
        untouched = i + 1;
    }
    if (truth.lossless && untouched > 0 &&
        drawn(result, password, untouched) != drawn(original, password, expected[untouched - 1]))
        return "page " + std::to_string(untouched) + " is drawn differently";
    return truth.change ? truth.change(original, result, password) : "";
}

}  // namespace

class CorpusRobustness : public ::testing::TestWithParam<CorpusAction> {};

TEST_P(CorpusRobustness, EveryFileGivesAResultOrAMessageAndNeverDamagesTheWorkingCopy)
{
    REQUIRE_CORPUS();
    const CorpusAction& row = GetParam();
    std::map<std::string, int> failures_by_code;
    int verified = 0;
    for (const CorpusFile& file : corpus_files()) {
        SCOPED_TRACE(row.label + " on " + file.name);
        TempDir dir;
        Scratch scratch{corpus_copy(dir, file.name), dir.file("out.pdf"), dir.path(),
                        make_numbered_pdf(dir.file("helper.pdf"), 2)};
        const std::string before = read_file(scratch.work);
        const std::string helper_before = read_file(scratch.helper_pdf);
        const std::string request = dir.file("request.json");
        std::ofstream(request) << json{{"action", row.action}, {"payload", row.payload(file, scratch)}}.dump();

        std::string out;
        ASSERT_TRUE(run_bounded(request, &out)) << "no answer within " << kSecondsPerRun << " s";
        json response = json::parse(out, nullptr, false);
        ASSERT_FALSE(response.is_discarded()) << "stdout is not one JSON value: " << out.substr(0, 300);
        ASSERT_TRUE(response.is_object() && response.contains("success")) << out.substr(0, 300);
        expect_declared_response(row.action, response);

        const bool written_here = row.label == "insert_pdf_from_corpus";
        const std::string& changed = written_here ? scratch.helper_pdf : scratch.work;
        const std::string& password = written_here ? std::string() : file.password;
        if (response["success"] == false) {
            const std::string message = response.value("message", "");
            EXPECT_FALSE(message.empty());
            ++failures_by_code[response.value("code", "(none)")];
            EXPECT_EQ(read_file(scratch.work), before) << "changed after a failure";
            EXPECT_EQ(read_file(scratch.helper_pdf), helper_before) << "changed after a failure";
            EXPECT_FALSE(std::ifstream(scratch.output).good()) << "output left after a failure";
            if (row.must_succeed && row.must_succeed(file)) ADD_FAILURE() << "failed: " << message;
            continue;
        }
        if (!row.in_place && !written_here) EXPECT_EQ(read_file(scratch.work), before) << "read-only action wrote";
        if (row.in_place || written_here) EXPECT_EQ(saved_page_check(changed, password), "");
        if (row.in_place && row.truth.pages) {
            ++verified;
            EXPECT_EQ(independent_verdict(row.truth, corpus_path(file.name), scratch.work, file.password), "")
                << "false success";
        }
        if (std::ifstream(scratch.output).good()) EXPECT_EQ(saved_page_check(scratch.output, file.password), "");
    }
    report_failures_by_code(row.label, failures_by_code);
    if (row.in_place) std::printf("%s: %d successes verified by qpdf and poppler\n", row.label.c_str(), verified);
}

INSTANTIATE_TEST_SUITE_P(AllActions, CorpusRobustness, ::testing::ValuesIn(corpus_actions()),
                         [](const ::testing::TestParamInfo<CorpusAction>& info) { return info.param.label; });
