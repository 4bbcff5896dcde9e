// Robustness of every engine action over the real-world corpus (MANIFEST.tsv lists the files,
// their passwords and kinds): each run ends in time with exactly one JSON value on stdout, a
// failure carries a message for the user, a failed or read-only action leaves the working copy
// byte for byte as it was, and what an action writes opens again.
//
// To cover a new action, add a row to corpus_actions(): a label, the action, whether it changes
// the working copy, the payload builder, and optionally which files it must succeed on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

struct CorpusAction {
    std::string label;  // test name
    std::string action;
    bool in_place;  // success changes the working copy
    PayloadBuilder payload;
    Expectation must_succeed = nullptr;  // files on which a failure is a fault
};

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
        {"rotate_pages", "rotate_pages", true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"pages", {1}}, {"angle", 90}});
         },
         healthy},
        {"delete_pages", "delete_pages", true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"pages", {1}}});
         },
         healthy_with_pages},
        {"reorder_pages", "reorder_pages", true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"order", reversed_pages(f)}});
         },
         healthy},
        {"insert_pdf", "insert_pdf", true,
         [](auto& f, auto& s) {
             return with(common(f, s), {{"insert_path", s.helper_pdf}, {"after_page", 1}});
         },
         healthy},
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

}  // namespace

class CorpusRobustness : public ::testing::TestWithParam<CorpusAction> {};

TEST_P(CorpusRobustness, EveryFileGivesAResultOrAMessageAndNeverDamagesTheWorkingCopy)
{
    REQUIRE_CORPUS();
    const CorpusAction& row = GetParam();
    std::map<std::string, int> failures_by_code;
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
        if (std::ifstream(scratch.output).good()) EXPECT_EQ(saved_page_check(scratch.output, file.password), "");
    }
    report_failures_by_code(row.label, failures_by_code);
}

INSTANTIATE_TEST_SUITE_P(AllActions, CorpusRobustness, ::testing::ValuesIn(corpus_actions()),
                         [](const ::testing::TestParamInfo<CorpusAction>& info) { return info.param.label; });
