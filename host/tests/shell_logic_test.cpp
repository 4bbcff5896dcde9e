// Logic behind the shell facilities: the command worker, dropped paths and
// dialog filters.
#include "command_queue.hpp"
#include "dialog_options.hpp"
#include "drop_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace zavro::host;

TEST(CommandQueue, RunsJobsOneAtATimeInOrderOffTheCallingThread)
{
    // A plain vector without a lock is enough: jobs must not overlap, and the test reads it only
    // after the queue's destructor has returned.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> off_thread{true};
    {
        CommandQueue queue;
        for (int i = 0; i < 50; ++i) {
            queue.post([&, i] {
                // fetch_add returns the count before adding, so anything but 0 means another job
                // is still inside.
                if (running.fetch_add(1) != 0) overlapped = true;
                if (std::this_thread::get_id() == caller) off_thread = false;
                // Yielding in the middle of the job gives a second worker, if there were one, a
                // chance to overlap.
                std::this_thread::yield();
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
    }  // the destructor finishes the posted jobs
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(off_thread);
}

TEST(CommandQueue, ABlockedJobDoesNotBlockPosting)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<int> second;
    // Declared after the promises, the queue is destroyed before them, so its jobs never touch a
    // dead promise.
    CommandQueue queue;
    queue.post([released] { released.wait(); });
    queue.post([&second] { second.set_value(2); });  // posting returns at once
    release.set_value();
    EXPECT_EQ(second.get_future().get(), 2);
}

TEST(DropPaths, FileUrisBecomePaths)
{
    // The comment line and the https address are skipped without an error. Escapes are decoded to
    // bytes, so %C3%B1 becomes the two UTF-8 bytes of ñ.
    auto paths = paths_from_uri_list(
        "# comment\r\nfile:///home/ana/Informe%20final.pdf\r\nhttps://example.com/x.pdf\r\n"
        "file:///tmp/a%C3%B1o.pdf\r\n");
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/ana/Informe final.pdf", "/tmp/año.pdf"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(DialogOptions, ExtensionGlobIgnoresCase)
{
    EXPECT_EQ(case_insensitive_glob("pdf"), "*.[pP][dD][fF]");
    // Digits have no case and stay outside brackets.
    EXPECT_EQ(case_insensitive_glob("jp2"), "*.[jJ][pP]2");
}
