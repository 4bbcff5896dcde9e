#pragma once
// Runs one child process with its three standard streams connected to pipes:
// writes the whole input while draining standard output and standard error
// side by side, so neither side can stall the other on a full pipe.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::engine {

struct ChildRun {
    enum class Stage { Finished, SpawnFailed, WriteFailed, WaitFailed };
    Stage stage = Stage::Finished;
    int error_number = 0;  // errno of the failing stage
    std::string out;       // raw bytes of standard output
    std::string err;       // raw bytes of standard error
};

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0] is the program
    bool search_path = false;       // look argv[0] up on PATH
    std::vector<std::string> env;   // "NAME=value" entries
    // Told the child's id once it runs, and -1 just before it is reaped: after that the id may
    // name another process, so whoever signals the child must stop using it.
    std::function<void(pid_t)> on_child;
    // Each piece of standard error as it arrives (it is also collected in `err`).
    std::function<void(std::string_view)> on_error_output;
};

// After a failed write the child's pipes are closed and it is left to end on
// its own (it is reaped in the background, never killed).
ChildRun run_child(const ChildCommand& command, std::string_view input);

// The current environment with `name` set to `value` (replacing any value).
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

}  // namespace zavro::engine
