// Hostile files that once crashed the engine, answered dishonestly or replaced the working copy
// with a broken file, run again through the fuzzing harness with all its checks; and the
// harness's own checks and mutations, which the short and long fuzzing runs rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fuzz/harness.h"
#include "tests/test_support.h"

using engine_test::json;
using engine_test::TempDir;

namespace {

const std::string kFixtures = std::string(ZAVRO_SOURCE_DIR) + "/engine/tests/fixtures/fuzz";

}  // namespace

TEST(FuzzRegression, SavedHostileCasesPassEveryCheck)
{
    TempDir dir;
    fuzz::Harness harness(dir.file("work"), ZAVRO_PROTOCOL_JSON, /*time_limit=*/20, /*grace=*/20);
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        if (entry.path().extension() != ".json") continue;
        for (const fuzz::Case& c : fuzz::load_cases(entry.path().string())) {
            ++cases;
            fuzz::Outcome outcome = harness.run(c);
            EXPECT_EQ(outcome.defect, "") << entry.path().filename() << " " << c.action << " " << c.params.dump()
                                          << ": " << outcome.detail << "\n"
                                          << outcome.log_tail;
        }
    }
    EXPECT_GE(cases, 25) << "the regression table was not found in " << kFixtures;
}

TEST(FuzzRegression, DamagedPagesAndCountsFailAsDamage)
{
    // Where the page itself is broken no action may claim success on it, and a /Count below one
    // is a damaged file, never "the document has -7 pages".
    TempDir dir;
    fuzz::Harness harness(dir.file("work"), ZAVRO_PROTOCOL_JSON, 20, 20);
    int checked = 0;
    for (const fuzz::Case& c : fuzz::load_cases(kFixtures + "/cases.json")) {
        const bool page_not_dict = c.document.find("4 0 obj\n42\nendobj") != std::string::npos;
        const bool negative_count = c.document.find("/Count -7") != std::string::npos;
        if (!page_not_dict && !negative_count) continue;
        ++checked;
        fuzz::Outcome outcome = harness.run(c);
        ASSERT_EQ(outcome.defect, "") << c.action << ": " << outcome.detail;
        EXPECT_EQ(outcome.answer["success"], false) << c.action << " " << outcome.answer;
        EXPECT_EQ(outcome.answer["code"], "damaged") << c.action << " " << outcome.answer;
    }
    EXPECT_GE(checked, 15);
}

TEST(FuzzHarness, AnswerChecksRejectWhatTheEngineMustNeverSay)
{
    std::ifstream in(ZAVRO_PROTOCOL_JSON);
    const json protocol = json::parse(in);
    struct Row {
        const char* action;
        json answer;
        bool defect;
    };
    const std::vector<Row> rows = {
        {"add_text", {{"success", true}, {"size_bytes", 10}}, false},
        {"add_text", {{"success", false}, {"code", "damaged"}, {"message", "El archivo está dañado."}}, false},
        {"add_text",
         {{"success", false},
          {"code", "page_out_of_range"},
          {"message", "La página 3 no existe: el documento tiene 2 páginas."}},
         false},
        {"add_text",
         {{"success", false},
          {"code", "page_out_of_range"},
          {"message", "La página 1 no existe: el documento tiene -7 páginas."}},
         true},
        {"add_text",
         {{"success", false},
          {"code", "page_out_of_range"},
          {"message", "La página 1 no existe: el documento tiene 0 páginas."}},
         true},
        {"add_text", {{"success", true}}, true},                                                  // no size_bytes
        {"insert_pdf", {{"success", true}, {"size_bytes", 10}}, true},                            // no inserted
        {"add_text", {{"success", false}, {"code", "segfault"}, {"message", "x"}}, true},         // undeclared
        {"add_text", {{"success", false}, {"code", "damaged"}, {"message", ""}}, true},           // no message
        {"add_text", {{"success", false}, {"code", "invalid_request"}, {"message", "x"}}, true},  // refused
        {"add_text", {{"code", "damaged"}, {"message", "x"}}, true},                              // no flag
    };
    for (const Row& row : rows) {
        EXPECT_EQ(!fuzz::defect_in_answer(protocol, row.action, row.answer).empty(), row.defect)
            << row.action << " " << row.answer;
    }
}

TEST(FuzzHarness, TheSameSeedMakesTheSameExecutions)
{
    // A defect found in a long run is found again from its seed and run number alone.
    const std::vector<fuzz::Seed> seeds = fuzz::builtin_seeds();
    ASSERT_GE(seeds.size(), 2u);
    auto one_run = [&](std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        std::string bytes = seeds[0].bytes;
        fuzz::mutate(bytes, seeds[1].bytes, rng);
        return std::make_pair(bytes, fuzz::random_params("add_box_annotation", seeds[0], rng));
    };
    EXPECT_EQ(one_run(7), one_run(7));
    int differing = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) differing += one_run(seed).first != seeds[0].bytes;
    EXPECT_GE(differing, 18) << "mutations leave the seed as it was too often";
}

TEST(FuzzHarness, BuiltinSeedsAreSoundDocuments)
{
    // The seeds are the start of every mutation: each must itself pass every check unchanged,
    // for an action that rewrites it.
    TempDir dir;
    fuzz::Harness harness(dir.file("work"), ZAVRO_PROTOCOL_JSON, 20, 20);
    for (const fuzz::Seed& seed : fuzz::builtin_seeds()) {
        for (const char* action : {"rotate_pages", "add_page_numbers"}) {
            fuzz::Case c{action,
                         action == std::string("rotate_pages") ? json{{"pages", {1}}, {"angle", 90}} : json::object(),
                         "", seed.bytes};
            fuzz::Outcome outcome = harness.run(c);
            EXPECT_EQ(outcome.defect, "") << seed.name << " " << action << ": " << outcome.detail;
            EXPECT_EQ(outcome.answer["success"], true) << seed.name << " " << action << " " << outcome.answer;
        }
    }
}
