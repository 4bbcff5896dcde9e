/*
 * Carries one request from engine lookup to Outcome. run_pdf_engine finds the engine and
 * run_engine_at encodes the request, runs the child, and passes what came back to
 * interpret_engine_output. While a run lasts, a RunRegistration keeps its record in g_running,
 * where cancel_running_engine can mark and signal it from another thread. g_running_mutex guards
 * both the list and the records in it.
 */
#include "engine_link/engine_runner.hpp"

#include "engine_link/child_process.hpp"
#include "engine_link/os_error.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zavro::engine {
namespace {

constexpr const char* kProgramName = "pdf_engine";
constexpr const char* kScriptInEngineDir = "pdf_engine.py";
constexpr const char* kPython = "python3";

// stat follows symbolic links, so a link to a file counts, while a folder or a missing path does
// not.
bool names_regular_file(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> executable_dir()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> current_dir()
{
    // The error_code form reports a failure, such as a deleted working folder, without throwing;
    // the search then just skips this place.
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

constexpr std::string_view kProgressPrefix = "zavro-progress ";

// The engine runs in progress, so that a stop request reaches them.
struct RunningEngine {
    pid_t pid = -1;
    bool cancelled = false;
};
// Guards g_running and the fields of its records. Sending the signal under the same lock ensures
// the pid is not withdrawn, and so not reaped, between the check and the kill.
std::mutex g_running_mutex;
std::vector<std::shared_ptr<RunningEngine>> g_running;

// Lists a run for as long as the object lives. It must be created before the child starts, so that
// an early stop request is remembered, and must outlive run_child, whose callback refers to it. It
// cannot be copied, because the copy's destructor would remove the shared record too early.
class RunRegistration {
public:
    RunRegistration() : run_(std::make_shared<RunningEngine>())
    {
        std::lock_guard lock(g_running_mutex);
        g_running.push_back(run_);
    }
    ~RunRegistration()
    {
        std::lock_guard lock(g_running_mutex);
        std::erase(g_running, run_);
    }
    RunRegistration(const RunRegistration&) = delete;
    RunRegistration& operator=(const RunRegistration&) = delete;

    // The child's id while it may be signalled; a stop asked before it started reaches it now.
    void set_child(pid_t pid)
    {
        std::lock_guard lock(g_running_mutex);
        run_->pid = pid;
        // Covers a stop that came while pid was still -1: cancel_running_engine could only set the
        // flag then, so the signal is sent here. The test for a positive pid is vital, as kill
        // with -1 addresses all processes the caller may signal.
        if (pid > 0 && run_->cancelled) ::kill(pid, SIGTERM);
    }
    bool cancelled() const
    {
        std::lock_guard lock(g_running_mutex);
        return run_->cancelled;
    }

private:
    std::shared_ptr<RunningEngine> run_;
};

// The root folder counts as its own parent in std::filesystem, so has_parent_path alone would let
// the climb repeat "/". Requiring a relative part ends it there: "/usr" has a parent, "/" has
// none.
bool has_parent(const fs::path& p) { return p.has_relative_path() && p.has_parent_path(); }

std::string parse_error_detail(const std::string& what)
{
    // nlohmann prefixes its messages with "[json.exception.parse_error.N] ".
    auto end_of_tag = what.find("] ");
    return end_of_tag == std::string::npos ? what : what.substr(end_of_tag + 2);
}

}  // namespace

// All program places are tried before any script, so an installed program wins even over a script
// beside the executable. A missing folder argument only removes its own candidates.
std::optional<EngineLocation> locate_engine(const std::optional<fs::path>& exe_dir, const std::optional<fs::path>& cwd)
{
    if (exe_dir) {
        // The last one is the installed layout: /usr/bin/zavro-pdf with the
        // engine in /usr/lib/zavro-pdf.
        const std::array<fs::path, 4> programs = {*exe_dir / kProgramName, *exe_dir / "engine" / kProgramName,
                                                  *exe_dir / "resources" / kProgramName,
                                                  *exe_dir / ".." / "lib" / "zavro-pdf" / kProgramName};
        for (const auto& p : programs) {
            if (names_regular_file(p)) return EngineLocation{EngineLocation::Kind::Program, p};
        }
    }
    std::vector<fs::path> scripts;
    if (exe_dir) {
        fs::path dir = *exe_dir;
        // Four rounds cover the folder itself and three ancestors: from /a/b/c/d/bin they are bin,
        // d, c and b, but not a.
        for (int level = 0; level < 4; ++level) {
            scripts.push_back(dir / "engine" / kScriptInEngineDir);
            if (!has_parent(dir)) break;
            dir = dir.parent_path();
        }
    }
    if (cwd) {
        scripts.push_back(*cwd / "engine" / kScriptInEngineDir);
        if (has_parent(*cwd)) scripts.push_back(cwd->parent_path() / "engine" / kScriptInEngineDir);
    }
    for (const auto& s : scripts) {
        if (names_regular_file(s)) return EngineLocation{EngineLocation::Kind::Script, s};
    }
    return std::nullopt;
}

std::string encode_request(const std::string& action, const nlohmann::json& payload)
{
    // nlohmann::json keeps object members in a std::map: byte order of keys.
    nlohmann::json request = {{"action", action}, {"payload", payload}};
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string valid_utf8(const std::string& bytes)
{
    // GLib returns a newly allocated string, which has to be released with g_free.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::string trim_white_space(const std::string& text)
{
    const char* ws = " \t\n\r\f\v";
    auto first = text.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(ws);
    // For "  a b \n" first is 2 and last is 4, so 3 characters remain: "a b".
    return text.substr(first, last - first + 1);
}

Outcome interpret_engine_output(const std::string& out_bytes, const std::string& err_bytes)
{
    // Invalid bytes are replaced before parsing, as the JSON parser rejects text that is not valid
    // UTF-8.
    const std::string out = trim_white_space(valid_utf8(out_bytes));
    const std::string err = trim_white_space(valid_utf8(err_bytes));
    if (out.empty()) {
        // It ended without an answer: it crashed, or was stopped.
        if (!err.empty()) return Outcome::failure(ErrorCode::EngineUnavailable, "Error del motor PDF: " + err);
        return Outcome::failure(ErrorCode::EngineUnavailable, "El motor PDF no devolvió respuesta.");
    }
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(out);
    } catch (const nlohmann::json::exception& e) {
        return Outcome::failure(
            ErrorCode::EngineUnavailable,
            "Respuesta inválida del motor PDF (" + parse_error_detail(e.what()) + "): " + out + " | stderr: " + err);
    }
    if (value.is_object()) {
        auto success = value.find("success");
        // Only an explicit boolean false means failure. An answer without the field, such as
        // {"size_bytes":7}, or one that is no object at all, is passed on whole as success.
        if (success != value.end() && success->is_boolean() && !success->get<bool>()) {
            // A missing or unknown code is a fault nobody classified: internal.
            auto code_field = value.find("code");
            const ErrorCode code = code_field != value.end() && code_field->is_string()
                                       ? error_code_named(code_field->get_ref<const std::string&>())
                                       : ErrorCode::Internal;
            auto message = value.find("message");
            if (message != value.end() && message->is_string()) {
                return Outcome::failure(code, message->get<std::string>());
            }
            return Outcome::failure(code, "Operación PDF fallida.");
        }
    }
    return Outcome::success(std::move(value));
}

std::optional<EngineProgress> read_progress_line(const std::string& line)
{
    // Matches at position 0 only, and the prefix includes its trailing space. Numbers that are
    // missing, malformed or too large for int fail the extraction below; a total of 0 or less is
    // refused, so a caller may divide by it.
    if (line.rfind(kProgressPrefix, 0) != 0) return std::nullopt;
    std::istringstream in(line.substr(kProgressPrefix.size()));
    EngineProgress progress;
    if (!(in >> progress.done >> progress.total) || progress.total <= 0 || progress.done < 0) return std::nullopt;
    return progress;
}

std::string without_progress_lines(const std::string& err_bytes)
{
    std::string kept;
    std::istringstream in(err_bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (read_progress_line(line)) continue;
        kept += line;
        // getline drops the newline, so it is put back, except after a last line that had none:
        // "a\nzavro-progress 1 2\nb" becomes "a\nb".
        if (!in.eof()) kept += '\n';
    }
    return kept;
}

bool cancel_running_engine()
{
    std::lock_guard lock(g_running_mutex);
    for (auto& run : g_running) {
        run->cancelled = true;
        // SIGTERM, not SIGKILL: the engine ignores it once it has started saving.
        if (run->pid > 0) ::kill(run->pid, SIGTERM);
    }
    // True means a run was registered, not that it will end as cancelled; an engine already saving
    // still delivers its answer.
    return !g_running.empty();
}

Outcome run_engine_at(const EngineLocation& engine, const std::string& action, const nlohmann::json& payload,
                      const ProgressReport& progress)
{
    const std::string request = encode_request(action, payload);
    ChildCommand command;
    if (engine.kind == EngineLocation::Kind::Program) {
        command.argv = {engine.path.string()};
    } else {
        // A script needs the interpreter, which is looked up on PATH, whereas a program is started
        // by the exact path found.
        command.argv = {kPython, "-X", "utf8", engine.path.string()};
        command.search_path = true;
    }
    command.env = environment_with("PYTHONIOENCODING", "utf-8");
    RunRegistration registration;
    command.on_child = [&registration](pid_t pid) { registration.set_child(pid); };
    std::string pending_line;
    if (progress) {
        // Called on this thread from inside run_child. Pieces need not end at line breaks, so text
        // waits in pending_line until its newline comes: "zavro-progress 1 " followed by "3\n"
        // yields one report, 1 of 3.
        command.on_error_output = [&](std::string_view piece) {
            pending_line.append(piece);
            size_t end;
            while ((end = pending_line.find('\n')) != std::string::npos) {
                if (auto report = read_progress_line(pending_line.substr(0, end))) progress(*report);
                pending_line.erase(0, end + 1);
            }
        };
    }

    ChildRun run = run_child(command, request);
    // Stopped before it answered: the engine writes the document only through a temporary file
    // and ignores the stop once saving starts, so without an answer nothing changed.
    if (registration.cancelled() && trim_white_space(run.out).empty()) {
        return Outcome::failure(ErrorCode::Cancelled, "Operación cancelada. El documento no ha cambiado.");
    }
    switch (run.stage) {
    case ChildRun::Stage::SpawnFailed:
        return Outcome::failure(ErrorCode::EngineUnavailable,
                                "No se pudo iniciar el motor PDF (Python/PyMuPDF): " + os_error_text(run.error_number));
    case ChildRun::Stage::WriteFailed:
        return Outcome::failure(ErrorCode::EngineUnavailable,
                                "Error enviando datos al motor PDF: " + os_error_text(run.error_number));
    case ChildRun::Stage::WaitFailed:
        return Outcome::failure(ErrorCode::EngineUnavailable,
                                "Error esperando respuesta del motor PDF: " + os_error_text(run.error_number));
    case ChildRun::Stage::Finished: break;
    }
    // Progress lines are removed even when nobody asked for reports, so they do not end up in an
    // error message.
    return interpret_engine_output(run.out, without_progress_lines(run.err));
}

Outcome run_pdf_engine(const std::string& action, const nlohmann::json& payload, const ProgressReport& progress)
{
    auto engine = locate_engine(executable_dir(), current_dir());
    if (!engine) return Outcome::failure(ErrorCode::EngineUnavailable, "No se encontró engine/pdf_engine.py");
    return run_engine_at(*engine, action, payload, progress);
}

}  // namespace zavro::engine
