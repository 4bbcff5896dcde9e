// The engine program's contract: one JSON value out, Spanish failures, checked payloads.
#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace engine_test;

TEST(EngineProgram, BadRequestsAreSpanishFailures)
{
    struct Case {
        std::string input;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {"", "Solicitud no válida"},
        {"{not json", "Solicitud no válida"},
        {R"({"payload": {}})", "Solicitud no válida"},
        {R"({"action": "teleport", "payload": {}})", "Acción desconocida del motor PDF: teleport"},
        {R"({"action": "info", "payload": {}})", "Falta el dato «path»"},
        {R"({"action": "info", "payload": {"path": 42}})", "El dato «path»"},
        {R"({"action": "info", "payload": {"path": "/nonexistent/x.pdf"}})", "No se encontró el archivo"},
    };
    for (const Case& c : cases) {
        std::string out = run_engine_raw(c.input);
        json response = json::parse(out);  // exactly one JSON value
        EXPECT_EQ(response["success"], false) << c.input;
        EXPECT_NE(response["message"].get<std::string>().find(c.message_part), std::string::npos)
            << c.input << " → " << response["message"];
    }
}

TEST(EngineInfo, ReportsPagesSizeAndPasswordNeed)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string plain = make_numbered_pdf(dir.file("three.pdf"), 3);
    json result = run_engine("info", {{"path", plain}});
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["pages"], 3);
    EXPECT_EQ(result["needs_pass"], false);
    EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(plain).size()));

    std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    json protected_result = run_engine("info", {{"path", locked}});
    EXPECT_EQ(protected_result["success"], true);
    EXPECT_EQ(protected_result["needs_pass"], true);
    EXPECT_EQ(protected_result["page_sizes"], json::array());
}

// The sizes the viewer lays pages out with: crop box within media box, origins away from zero,
// three different sizes (the same figures PDF.js gives for this file).
TEST(EngineInfo, ReportsEveryPagesShownSize)
{
    REQUIRE_CORPUS();
    TempDir dir;
    json result = run_engine("info", {{"path", corpus_copy(dir, "box-origin-mixed3.pdf")}});
    ASSERT_EQ(result["success"], true) << result.dump();
    const std::vector<std::pair<double, double>> expected = {{612, 492}, {361, 310}, {255, 141}};
    ASSERT_EQ(result["page_sizes"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(result["page_sizes"][i]["width"].get<double>(), expected[i].first, 0.01) << i;
        EXPECT_NEAR(result["page_sizes"][i]["height"].get<double>(), expected[i].second, 0.01) << i;
    }

    // A quarter turn swaps a page's width and height.
    std::string turned = make_numbered_pdf(dir.file("turned.pdf"), 2);
    ASSERT_EQ(run_engine("rotate_pages", {{"path", turned}, {"pages", {2}}, {"angle", 90}})["success"], true);
    json sizes = run_engine("info", {{"path", turned}})["page_sizes"];
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0]["width"], sizes[1]["height"]);
    EXPECT_EQ(sizes[0]["height"], sizes[1]["width"]);
    EXPECT_NE(sizes[0]["width"], sizes[0]["height"]);
}

TEST(EngineInfo, NonPdfFilesFailCleanly)
{
    REQUIRE_CORPUS();
    TempDir dir;
    for (const char* name : {"bad-5-bytes.pdf", "bad-truncated.pdf"}) {
        std::string copy = corpus_copy(dir, name);
        json result = run_engine("info", {{"path", copy}});
        if (result["success"] == false) {
            EXPECT_FALSE(result["message"].get<std::string>().empty()) << name;
        } else {
            EXPECT_GT(result["pages"].get<int>(), 0) << name;
        }
    }
}

TEST(EngineProgram, AnswersWithAFailureWhenTheTimeLimitPasses)
{
    // The request never ends here (stdin stays open for 5 s); with a 1 s limit the engine must
    // answer on its own, with one JSON failure, instead of hanging.
    std::string output;
    run_command(std::string("sleep 5 | ZAVRO_ENGINE_TIME_LIMIT=1 '") + ZAVRO_ENGINE_BIN + "' 2>/dev/null", &output);
    json response = json::parse(output);
    EXPECT_EQ(response["success"], false);
    EXPECT_NE(response["message"].get<std::string>().find("tardó demasiado"), std::string::npos);
}
