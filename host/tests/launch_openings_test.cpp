// What the host prepares of the launch files, and how get_launch_openings hands it over.
#include "launch_openings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using zavro::ErrorCode;
using zavro::Outcome;
using zavro::host::LaunchOpenings;
using zavro::host::LaunchOpeningSteps;

namespace {

// Copies "<name>.pdf" to "/work/<name>.pdf" unless named "missing"; reads every copy but "damaged".
struct FakeSteps {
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
                return Outcome::success(
                    {{"work_path", "/work/" + name}, {"original_path", path}, {"name", name}, {"size_bytes", 3}});
            },
            [this](const std::string& action, const json& payload) {
                read.push_back({{"action", action}, {"payload", payload}});
                if (payload.value("path", "").find("damaged") != std::string::npos)
                    return Outcome::failure(ErrorCode::Damaged, "El PDF está dañado.");
                return Outcome::success({{"pages", 2}, {"needs_pass", false}});
            },
        };
    }
};

}  // namespace

TEST(LaunchOpenings, PreparesEachFileAsFarAsItGoes)
{
    FakeSteps fake;
    LaunchOpenings openings;
    openings.prepare({"/docs/a.pdf", "/docs/missing.pdf", "/docs/damaged.pdf"}, fake.steps());

    // The engine reads the copy, by the name the user knows it by; a file that could not be copied is not read.
    ASSERT_EQ(fake.read.size(), 2u);
    EXPECT_EQ(fake.read[0],
              json::parse(R"({"action":"info","payload":{"path":"/work/a.pdf","display_name":"a.pdf"}})"));

    const json answer = openings.answer({"/docs/a.pdf", "/docs/missing.pdf", "/docs/damaged.pdf"});
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0]["path"], "/docs/a.pdf");
    EXPECT_EQ(answer[0]["copy"]["work_path"], "/work/a.pdf");
    EXPECT_EQ(answer[0]["info"]["pages"], 2);
    // What failed is left to the page, which runs it again and reports it.
    EXPECT_EQ(answer[1], json::parse(R"({"path":"/docs/missing.pdf"})"));
    EXPECT_EQ(answer[2]["copy"]["work_path"], "/work/damaged.pdf");
    EXPECT_FALSE(answer[2].contains("info"));
}

TEST(LaunchOpenings, HandsEachPreparedOpeningOverOnce)
{
    FakeSteps fake;
    LaunchOpenings openings;
    // The same file twice on the command line: two tabs, two copies.
    openings.prepare({"/docs/a.pdf", "/docs/a.pdf"}, fake.steps());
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
