/*
 * Starts a child with posix_spawn, feeds it the input and collects its two output streams in one
 * poll loop on the calling thread. The parent drops its copies of the child's pipe ends right
 * after the spawn, because end of stream and broken-pipe errors depend on that. A descriptor of -1
 * means closed, and the loop runs until all three parent ends are closed. The child's id is
 * withdrawn through on_child before the process is reaped, either here or, after a failure in
 * mid-run, on a detached thread.
 */
#include "engine_link/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace zavro::engine {
namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

// Resets the descriptor to -1, so a second call does nothing and cannot close a number the system
// has since given to something else.
void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Returns 0 or the errno. On failure the pipe keeps its -1 ends, so the caller's clean-up skips
// it.
int make_pipe(Pipe& p)
{
    int fds[2];
    // Close-on-exec from the start keeps a child spawned by another thread from inheriting these
    // ends; a stray write end would hold back end of stream. The dup2 copies made for the child do
    // not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read_end = fds[0];
    p.write_end = fds[1];
    return 0;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The pointers borrow from `items`, which must stay alive and unchanged while they are used. The
// final null is the end mark that argv and envp need, hence the one extra slot.
std::vector<char*> pointers_to(const std::vector<std::string>& items)
{
    std::vector<char*> result;
    result.reserve(items.size() + 1);
    for (const auto& s : items) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole host. Block it on this thread while writing and discard a pending one,
// so the write just fails with EPIPE.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &previous_);
    }
    ~SigpipeGuard()
    {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        timespec zero{0, 0};
        // The zero timeout makes this a poll: it takes a pending SIGPIPE and stops as soon as none
        // is left. It must come before the old mask returns, or the signal would be delivered
        // then.
        while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t previous_{};
};

// Withdraws the id before the thread starts, on the caller's thread, because the callback may
// refer to the caller's locals. The thread captures only the pid and so can outlive the run.
void reap_in_background(pid_t pid, const std::function<void(pid_t)>& on_child)
{
    if (on_child) on_child(-1);
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Reads what is available; returns false at end of stream, or sets error.
bool drain(int fd, std::string& into, int& error)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        error = errno;
        return false;
    }
}

}  // namespace

std::vector<std::string> environment_with(const std::string& name, const std::string& value)
{
    std::vector<std::string> env;
    // The "=" is part of the comparison, so setting PATH drops "PATH=/bin" but keeps "PATHEXT=x".
    const std::string prefix = name + "=";
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + value);
    return env;
}

ChildRun run_child(const ChildCommand& command, std::string_view input)
{
    ChildRun run;
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err}) {
        if (int e = make_pipe(*p)) {
            for (Pipe* q : {&in, &out, &err}) {
                close_fd(q->read_end);
                close_fd(q->write_end);
            }
            run.stage = ChildRun::Stage::SpawnFailed;
            run.error_number = e;
            return run;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    // The host holds display, web-process and other descriptors; none of them
    // belongs to the engine.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    auto argv = pointers_to(command.argv);
    auto envp = pointers_to(command.env);
    pid_t pid = -1;
    // Both calls return the error number itself rather than setting errno.
    int spawn_error = command.search_path ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                                          : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (spawn_error != 0) {
        close_fd(in.write_end);
        close_fd(out.read_end);
        close_fd(err.read_end);
        run.stage = ChildRun::Stage::SpawnFailed;
        run.error_number = spawn_error;
        return run;
    }

    if (command.on_child) command.on_child(pid);
    set_nonblocking(in.write_end);
    set_nonblocking(out.read_end);
    set_nonblocking(err.read_end);

    // Made after the spawn on purpose: the child inherits this thread's signal mask and would
    // otherwise start with SIGPIPE blocked.
    SigpipeGuard guard;
    size_t written = 0;
    // With nothing to write, closing at once gives the child its end of input; the write branch
    // closes only after sending something.
    if (input.empty()) close_fd(in.write_end);
    int io_error = 0;
    while (in.write_end >= 0 || out.read_end >= 0 || err.read_end >= 0) {
        pollfd fds[3];
        int count = 0;
        int* owners[3];
        // Closed ends are left out, so `count` shrinks as streams finish, and `owners` leads from
        // a poll slot back to the descriptor variable that must become -1.
        auto watch = [&](int& fd, short events) {
            if (fd < 0) return;
            fds[count] = pollfd{fd, events, 0};
            owners[count++] = &fd;
        };
        watch(in.write_end, POLLOUT);
        watch(out.read_end, POLLIN);
        watch(err.read_end, POLLIN);
        if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            io_error = errno;
            break;
        }
        for (int i = 0; i < count; ++i) {
            // Any event counts, not just the requested one: a hang-up or error arrives without
            // POLLIN or POLLOUT, and the read or write below then reveals what happened.
            if (fds[i].revents == 0) continue;
            int& fd = *owners[i];
            if (&fd == &in.write_end) {
                ssize_t n = ::write(fd, input.data() + written, input.size() - written);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0) {
                    run.stage = ChildRun::Stage::WriteFailed;
                    run.error_number = n < 0 ? errno : EIO;
                    for (int* f : {&in.write_end, &out.read_end, &err.read_end}) close_fd(*f);
                    reap_in_background(pid, command.on_child);
                    return run;
                }
                written += static_cast<size_t>(n);
                // Closing is what tells the child the input is complete; a child that reads to the
                // end would wait forever without it.
                if (written == input.size()) close_fd(fd);
            } else {
                std::string& into = (&fd == &out.read_end) ? run.out : run.err;
                const size_t before = into.size();
                if (!drain(fd, into, io_error)) close_fd(fd);
                // Only the new bytes are passed on: if 20 were held and 7 arrive, the view covers
                // bytes 20 to 26. It is valid only during the call, since a later append may move
                // the buffer.
                if (&into == &run.err && into.size() > before && command.on_error_output) {
                    command.on_error_output(std::string_view(into).substr(before));
                }
                if (io_error) break;
            }
        }
        if (io_error) break;
    }

    if (io_error) {
        for (int* f : {&in.write_end, &out.read_end, &err.read_end}) close_fd(*f);
        reap_in_background(pid, command.on_child);
        run.stage = ChildRun::Stage::WaitFailed;
        run.error_number = io_error;
        return run;
    }

    if (command.on_child) command.on_child(-1);
    // The exit status is collected only to reap the child; ChildRun does not carry it, so callers
    // judge the run by its output.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        run.stage = ChildRun::Stage::WaitFailed;
        run.error_number = errno;
        break;
    }
    return run;
}

}  // namespace zavro::engine
