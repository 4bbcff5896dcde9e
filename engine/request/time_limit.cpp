/*
 * Ends the process with a ready-made timeout answer when SIGALRM arrives. start_time_limit
 * installs the handler before arming the alarm, and a CommitWindow blocks the signal while it
 * lives, then unblocks it unless committed() has cancelled the alarm.
 */
#include "request/time_limit.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace engine {

namespace {

constexpr unsigned kTimeLimitSeconds = 600;

const char kTimeoutResponse[] =
    "{\"code\": \"timeout\", \"success\": false, \"message\": \"La operación tardó demasiado y se canceló: "
    "el PDF puede estar dañado.\"}\n";

void answer_timeout(int)
{
    // write and _Exit may be called in a signal handler, where stdio may not; the size leaves out
    // the final NUL.
    ssize_t ignored = ::write(STDOUT_FILENO, kTimeoutResponse, sizeof kTimeoutResponse - 1);
    (void)ignored;
    std::_Exit(0);
}

unsigned time_limit()
{
    if (const char* value = std::getenv("ZAVRO_ENGINE_TIME_LIMIT")) {
        // Text without a leading number parses as 0 and gets the default.
        unsigned seconds = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        if (seconds > 0) return seconds;
    }
    return kTimeLimitSeconds;
}

void set_alarm_blocked(bool blocked)
{
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &alarm_only, nullptr);
}

}  // namespace

void start_time_limit()
{
    std::signal(SIGALRM, answer_timeout);
    alarm(time_limit());
}

CommitWindow::CommitWindow() { set_alarm_blocked(true); }

CommitWindow::~CommitWindow()
{
    if (!committed_) set_alarm_blocked(false);
}

void CommitWindow::committed()
{
    // Still blocked: an alarm already pending is never delivered.
    alarm(0);
    committed_ = true;
}

}  // namespace engine
