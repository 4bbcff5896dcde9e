// Progress reports and stop requests of a running engine, with fake engines that behave as
// pdf_engine does: progress lines on standard error, ended by SIGTERM until they start saving.
#include "engine_link/engine_runner.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using zavro::ErrorCode;
using zavro::engine::cancel_running_engine;
using zavro::engine::EngineLocation;
using zavro::engine::EngineProgress;
using zavro::engine::run_engine_at;
using zavro::testing::TempDir;
using zavro::testing::write_file;

namespace {

// The script first reads all its input, as run_child reports a failed write if the reader goes
// away too soon. The file has the same path for a given root, so a second fake engine there
// replaces the first.
EngineLocation fake_engine(const TempDir& root, const std::string& script)
{
    write_file(root / "pdf_engine", "#!/bin/sh\ncat >/dev/null\n" + script, 0755);
    return EngineLocation{EngineLocation::Kind::Program, root / "pdf_engine"};
}

}  // namespace

TEST(EngineProgress, LinesReachTheCallerAndStayOutOfTheFailureText)
{
    TempDir root;
    // Split writes: a line may arrive in pieces.
    auto engine =
        fake_engine(root,
                    "printf 'zavro-progress 1 ' >&2; sleep 0.1; printf '3\\nwarning: x\\nzavro-progress 3 3\\n' >&2\n"
                    "echo '{\"success\":false,\"code\":\"damaged\",\"message\":\"Dañado.\"}'\n");
    std::vector<std::pair<int, int>> seen;
    auto outcome = run_engine_at(engine, "ocr_pages", nlohmann::json::object(),
                                 [&](const EngineProgress& p) { seen.emplace_back(p.done, p.total); });
    // The first report was written in two halves and must arrive once, as 1 of 3; the warning
    // between the two progress lines produces no report.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}}));
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::Damaged);

    // Without an answer the error text is what the engine said, progress lines taken out.
    auto silent = fake_engine(root, "echo 'zavro-progress 1 2' >&2; echo 'se rompió' >&2\n");
    // No progress callback is given here, yet the progress line must still be missing from the
    // message. The final newline goes too, through trimming.
    auto failed = run_engine_at(silent, "ocr_pages", nlohmann::json::object());
    EXPECT_EQ(failed.message, "Error del motor PDF: se rompió");
}

TEST(EngineProgress, MalformedLinesAreNotProgress)
{
    // The cases cover a prefix without its space, a missing total, words for numbers, a total of
    // zero, another prefix and a negative count.
    for (const char* line : {"zavro-progress", "zavro-progress 1", "zavro-progress a b", "zavro-progress 1 0",
                             "progress 1 2", "zavro-progress -1 2"}) {
        EXPECT_FALSE(zavro::engine::read_progress_line(line)) << line;
    }
    auto ok = zavro::engine::read_progress_line("zavro-progress 2 5");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->done, 2);
    EXPECT_EQ(ok->total, 5);
}

TEST(EngineCancel, StopsARunningEngineAtOnceWithCancelled)
{
    TempDir root;
    // exec turns the shell into the sleep, so the signal hits the process that holds the pipes. A
    // separate sleep would survive the shell and keep standard output open, and the run would wait
    // for it.
    auto engine = fake_engine(root, "echo 'zavro-progress 1 9' >&2\nexec sleep 30\n");
    std::promise<void> started;
    // A promise can be fulfilled once only and throws the second time; the exchange lets just the
    // first report through.
    std::atomic<bool> told{false};
    const auto begin = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
        return run_engine_at(engine, "ocr_pages", nlohmann::json::object(), [&](const EngineProgress&) {
            if (!told.exchange(true)) started.set_value();
        });
    });
    // The first report proves the child is running, so the stop below takes the path that signals
    // a live process rather than the one for a run not yet started.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(cancel_running_engine());
    auto outcome = running.get();
    // The engine would sleep for 30 seconds, so ending in under 10 shows that the signal ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::Cancelled);
    EXPECT_EQ(outcome.message, "Operación cancelada. El documento no ha cambiado.");
    // get() has returned, so run_engine_at is over and its registration has left the list.
    EXPECT_FALSE(cancel_running_engine()) << "nothing runs any more";
}

TEST(EngineCancel, AnEngineThatAlreadySavesFinishesAndItsAnswerCounts)
{
    TempDir root;
    // As pdf_engine once it has started saving: the stop request is ignored.
    auto engine =
        fake_engine(root, "trap '' TERM\necho 'zavro-progress 1 1' >&2\nsleep 1\necho '{\"size_bytes\":7}'\n");
    std::promise<void> started;
    std::atomic<bool> told{false};
    auto running = std::async(std::launch::async, [&] {
        return run_engine_at(engine, "ocr_pages", nlohmann::json::object(), [&](const EngineProgress&) {
            if (!told.exchange(true)) started.set_value();
        });
    });
    // The script sets its trap before printing progress, so once the report is here SIGTERM is
    // certain to be ignored.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Still true, because a run was registered; the flag is set although the engine carries on.
    EXPECT_TRUE(cancel_running_engine());
    auto outcome = running.get();
    // The run is marked as cancelled, but its output is not empty, so the answer is interpreted as
    // usual.
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.value["size_bytes"], 7);
}
