/*
 * Writes progress lines straight to standard error and ties SIGTERM to one atomic flag: the
 * handler ends the process until hold_cancellation() sets it.
 */
#include "pdf/ocr_progress.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace engine {

namespace {

std::atomic<bool> g_saving{false};

void on_stop_request(int)
{
    // Inside a signal handler exit() could flush half-updated stdio buffers; _exit() does not.
    // SIGTERM is 15, giving status 143.
    if (g_saving.load()) return;
    ::_exit(128 + SIGTERM);
}

}  // namespace

void report_progress(int done, int total)
{
    char line[64];
    const int n = std::snprintf(line, sizeof line, "zavro-progress %d %d\n", done, total);
    // One write per line: lines from different threads never interleave.
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
        (void)ignored;
    }
}

void allow_cancellation()
{
    struct sigaction action {};
    action.sa_handler = on_stop_request;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void hold_cancellation() { g_saving.store(true); }

}  // namespace engine
