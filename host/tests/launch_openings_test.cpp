// What the host prepares of the launch files, and how get_launch_openings hands it over.
#include "launch_openings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using nlohmann::json;
using zavro::ErrorCode;
using zavro::Outcome;
using zavro::host::CanvasSize;
using zavro::host::foreseen_first_page;
using zavro::host::LaunchOpenings;
using zavro::host::LaunchOpeningSteps;
using zavro::host::ViewFacts;

namespace {

// Copies "<name>.pdf" to "/tmp/zavro-pdf-work/<name>.pdf" unless named "missing"; reads every copy but "damaged"
// (two Letter pages) and draws its page 1. The engine may run on another thread.
struct FakeSteps {
    std::mutex mutex;
    std::vector<std::string> copied;
    std::vector<json> read;

    LaunchOpeningSteps steps()
    {
        return {
            [this](const std::string& path) {
                copied.push_back(path);
                if (path.find("missing") != std::string::npos)
                    return Outcome::failure(ErrorCode::NotFound, "El archivo no existe: " + path);
                const std::string name = path.substr(path.rfind('/') + 1);
                return Outcome::success({{"work_path", "/tmp/zavro-pdf-work/" + name},
                                         {"original_path", path},
                                         {"name", name},
                                         {"size_bytes", 3}});
            },
            [this](const std::string& action, const json& payload) {
                std::lock_guard lock(mutex);
                read.push_back({{"action", action}, {"payload", payload}});
                if (payload.value("path", "").find("damaged") != std::string::npos)
                    return Outcome::failure(ErrorCode::Damaged, "El PDF está dañado.");
                if (action == "page_thumbnails") {
                    return Outcome::success(
                        {{"thumbnails", {{{"page", 1}, {"width", 816}, {"height", 1056}, {"png", "iVBOR"}}}},
                         {"skipped_pages", json::array()}});
                }
                const json letter = {{"width", 612.0}, {"height", 792.0}};
                return Outcome::success({{"pages", 2}, {"needs_pass", false}, {"page_sizes", {letter, letter}}});
            },
        };
    }
};

}  // namespace

TEST(LaunchOpenings, PreparesEachFileAsFarAsItGoes)
{
    FakeSteps fake;
    LaunchOpenings openings;
    openings.prepare({"/docs/a.pdf", "/docs/missing.pdf", "/docs/damaged.pdf"}, fake.steps(), ViewFacts{1600, 1});
    const json answer = openings.answer({"/docs/a.pdf", "/docs/missing.pdf", "/docs/damaged.pdf"});

    // The engine reads the copy, by the name the user knows it by, and draws its page 1 at the size
    // the view shows it, without form fields; a file that could not be copied is not read.
    std::lock_guard lock(fake.mutex);
    ASSERT_EQ(fake.read.size(), 3u);
    EXPECT_EQ(
        fake.read[0],
        json::parse(R"({"action":"info","payload":{"path":"/tmp/zavro-pdf-work/a.pdf","display_name":"a.pdf"}})"));
    const json drawn = json::parse(R"({"action":"page_thumbnails","payload":{"path":"/tmp/zavro-pdf-work/a.pdf",
        "display_name":"a.pdf","pages":[1],"width":816,"height":1056,"with_form_fields":false}})");
    EXPECT_EQ(std::count(fake.read.begin(), fake.read.end(), drawn), 1);
    EXPECT_EQ(answer[0]["first_page"]["png"], "iVBOR");
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0]["path"], "/docs/a.pdf");
    EXPECT_EQ(answer[0]["copy"]["work_path"], "/tmp/zavro-pdf-work/a.pdf");
    EXPECT_EQ(answer[0]["info"]["pages"], 2);
    // What failed is left to the page, which runs it again and reports it.
    EXPECT_EQ(answer[1], json::parse(R"({"path":"/docs/missing.pdf"})"));
    EXPECT_EQ(answer[2]["copy"]["work_path"], "/tmp/zavro-pdf-work/damaged.pdf");
    EXPECT_FALSE(answer[2].contains("info"));
    EXPECT_FALSE(answer[2].contains("first_page"));
}

TEST(LaunchOpenings, HandsEachPreparedOpeningOverOnce)
{
    FakeSteps fake;
    LaunchOpenings openings;
    // The same file twice on the command line: two tabs, two copies.
    openings.prepare({"/docs/a.pdf", "/docs/a.pdf"}, fake.steps(), ViewFacts{});
    EXPECT_EQ(fake.copied.size(), 2u);

    // A file handed over by a later launch before the page asked was never prepared: its path alone.
    const json first = openings.answer({"/docs/a.pdf", "/docs/a.pdf", "/docs/later.pdf"});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first[0].contains("copy"));
    EXPECT_TRUE(first[1].contains("copy"));
    EXPECT_EQ(first[2], json::parse(R"({"path":"/docs/later.pdf"})"));

    // Asked again (the page was loaded anew): the copies are not handed out twice.
    EXPECT_EQ(openings.answer({"/docs/a.pdf"}), json::parse(R"([{"path":"/docs/a.pdf"}])"));
}

TEST(LaunchOpenings, ForeseesThePageAtTheViewsReadingWidth)
{
    const auto info = [](double width, double height, bool needs_pass = false) {
        return nlohmann::ordered_json{
            {"pages", 1}, {"needs_pass", needs_pass}, {"page_sizes", {{{"width", width}, {"height", height}}}}};
    };
    struct Case {
        const char* what;
        nlohmann::ordered_json info;
        ViewFacts view;
        std::optional<CanvasSize> expected;
    };
    const std::vector<Case> cases = {
        {"Letter", info(612, 792), {1600, 1}, CanvasSize{816, 1056}},
        {"landscape, at its wider reading width", info(792, 612), {1600, 1}, CanvasSize{1080, 834}},
        {"twice the pixels", info(612, 792), {1600, 2}, CanvasSize{1632, 2112}},
        {"three times the pixels, drawn at twice", info(612, 792), {1600, 3}, CanvasSize{1632, 2112}},
        {"a view narrower than the reading width", info(612, 792), {1000, 1}, std::nullopt},
        {"a document that needs a password", info(612, 792, true), {1600, 1}, std::nullopt},
        {"no sizes", {{"pages", 1}}, {1600, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto size = foreseen_first_page(c.info, c.view);
        ASSERT_EQ(size.has_value(), c.expected.has_value()) << c.what;
        if (size)
            EXPECT_EQ(std::make_pair(size->width, size->height), std::make_pair(c.expected->width, c.expected->height))
                << c.what;
    }
}
