// Whole engine runs: a copy of a small host-like program placed beside fake
// engines (shell and python scripts), exactly as the host finds and runs them.
#include "engine_link/engine_runner.hpp"
#include "temp_dir.hpp"

#include <glib.h>
#include <gtest/gtest.h>

using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Copies the probe into <root>/bin and runs it from <root>/cwd.
nlohmann::json run_probe(const TempDir& root, const std::string& action, const std::string& payload)
{
    // Existing folders are accepted and the probe is overwritten, so one root can serve several
    // runs and a test may place its engine first.
    fs::create_directories(root / "bin");
    fs::create_directories(root / "cwd");
    // The copy gives the probe an executable path inside the test's own root, so an engine in
    // <root>/bin is found beside it.
    fs::copy_file(ENGINE_PROBE_PATH, root / "bin/probe", fs::copy_options::overwrite_existing);
    std::string probe = (root / "bin/probe").string();
    std::string cwd = (root / "cwd").string();
    const char* argv[] = {probe.c_str(), action.c_str(), payload.c_str(), nullptr};
    gchar* out = nullptr;
    GError* error = nullptr;
    gint status = 0;
    // The null environment means the probe inherits this process's variables, which is how a
    // setenv in a test reaches it. Its stderr is discarded; the report comes on stdout.
    bool spawned = g_spawn_sync(cwd.c_str(), const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                                nullptr, &out, nullptr, &status, &error);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    // After a failed spawn the text is empty and the parse below throws, so the test ends there
    // instead of going on with a made-up report.
    std::string text = out ? out : "";
    g_free(out);
    if (error) g_error_free(error);
    return nlohmann::json::parse(text);
}

// Mode 0755 lets the runner start the script directly through its "#!" line.
void fake_engine(const TempDir& root, const std::string& relative, const std::string& script)
{
    write_file(root / relative, script, 0755);
}

}  // namespace

TEST(EngineRun, SendsSortedRequestAndUtf8Environment)
{
    TempDir root;
    // The script answers with what it was given: the variable, its argument count and the request
    // text embedded as JSON.
    fake_engine(root, "bin/pdf_engine",
                "#!/bin/sh\nreq=$(cat)\nprintf '{\"env\":\"%s\",\"args\":%d,\"request\":%s}' "
                "\"$PYTHONIOENCODING\" $# \"$req\"\n");
    // A conflicting value is set first, so "utf-8" in the answer proves that the runner replaces
    // an inherited setting.
    setenv("PYTHONIOENCODING", "latin-1", 1);
    auto report = run_probe(root, "add_text", R"({"z":"ñ","a":1})");
    ASSERT_TRUE(report["ok"].get<bool>()) << report.dump();
    EXPECT_EQ(report["value"]["env"], "utf-8");
    EXPECT_EQ(report["value"]["args"], 0);
    EXPECT_EQ(report["value"]["request"].dump(), R"({"action":"add_text","payload":{"a":1,"z":"ñ"}})");
}

// Both candidate programs exist and each names itself in its answer, so the value shows which one
// was started. They drain stdin first so that sending the request cannot fail.
TEST(EngineRun, ProgramBesideExecutableIsPreferred)
{
    TempDir root;
    fake_engine(root, "bin/pdf_engine", "#!/bin/sh\ncat >/dev/null\necho '{\"who\":\"beside\"}'\n");
    fake_engine(root, "bin/engine/pdf_engine", "#!/bin/sh\ncat >/dev/null\necho '{\"who\":\"engine\"}'\n");
    EXPECT_EQ(run_probe(root, "info", "{}")["value"]["who"], "beside");
}

TEST(EngineRun, ScriptFallbackRunsWithPythonInUtf8Mode)
{
    TempDir root;
    // The probe sits in <root>/bin; its grandparent is the temp folder's parent,
    // so put the script under the current folder instead and check the flags.
    fake_engine(root, "cwd/engine/pdf_engine.py",
                "import sys, json\nreq = json.loads(sys.stdin.read())\n"
                "print(json.dumps({'utf8': sys.flags.utf8_mode, 'script': sys.argv[0], 'req': req}))\n");
    auto report = run_probe(root, "info", R"({"p":"ü"})");
    ASSERT_TRUE(report["ok"].get<bool>()) << report.dump();
    // Python sets this flag to 1 when it was started in UTF-8 mode, so the script itself reports
    // how it was launched.
    EXPECT_EQ(report["value"]["utf8"], 1);
    EXPECT_EQ(fs::path(report["value"]["script"].get<std::string>()), root / "cwd/engine/pdf_engine.py");
    EXPECT_EQ(report["value"]["req"]["payload"]["p"], "ü");
}

// These amounts are far beyond what a pipe buffers. A runner that wrote the whole request before
// draining the output would wait on the engine while the engine waits on it, and the test would
// hang.
TEST(EngineRun, FloodOfStderrBeforeReadingInputDoesNotDeadlock)
{
    TempDir root;
    // 4 MB on stderr and 2 MB on stdout before the engine reads a 2 MB request.
    fake_engine(root, "bin/pdf_engine",
                "#!/bin/sh\nhead -c 4000000 /dev/zero | tr '\\0' e >&2\n"
                "printf '{\"pad\":\"'; head -c 2000000 /dev/zero | tr '\\0' o\n"
                "n=$(wc -c)\nprintf '\",\"read\":%s}' \"$n\"\n");
    // Builds the same payload as "blob:2000000" to compute the expected size. The short form is
    // used because Linux does not accept a single program argument of 2 MB.
    std::string big(2000000, 'x');
    auto report = run_probe(root, "info", "blob:2000000");
    ASSERT_TRUE(report["ok"].get<bool>()) << report["message"].get<std::string>().substr(0, 200);
    EXPECT_EQ(report["value"]["pad"].get<std::string>().size(), 2000000u);
    // The engine counted the bytes it read; equality with the encoded request shows that nothing
    // was cut off.
    EXPECT_EQ(report["value"]["read"].get<size_t>(), zavro::engine::encode_request("info", {{"blob", big}}).size());
}

// Covers each stage at which a run can fail: finding the engine, starting it, sending the request,
// reading an answer, and a failure the engine reports.
TEST(EngineRun, FailuresAnswerTheirMessages)
{
    struct Case {
        const char* label;
        const char* engine_path;  // empty: no engine at all
        std::string script;
        // Mode 0644 leaves the file present but not executable, which gives "Permission denied"
        // rather than "not found".
        mode_t mode;
        std::string payload;
        std::string expected;
        const char* code;
    };
    // In the broken pipe row the 1 MB request is larger than a pipe's buffer, so the write is
    // still pending when the engine exits. A small request could fit in the buffer and be sent
    // without error.
    const Case cases[] = {
        {"no engine anywhere", "", "", 0, "{}", "No se encontró engine/pdf_engine.py", "engine_unavailable"},
        {"engine that cannot be started", "bin/pdf_engine", "#!/bin/sh\necho '{}'\n", 0644, "{}",
         "No se pudo iniciar el motor PDF (Python/PyMuPDF): Permission denied (os error 13)", "engine_unavailable"},
        {"engine that never reads a large request", "bin/pdf_engine", "#!/bin/sh\nexit 0\n", 0755, "blob:1048576",
         "Error enviando datos al motor PDF: Broken pipe (os error 32)", "engine_unavailable"},
        {"silent engine", "bin/pdf_engine", "#!/bin/sh\ncat >/dev/null\nexit 3\n", 0755, "{}",
         "El motor PDF no devolvió respuesta.", "engine_unavailable"},
        {"traceback only", "bin/pdf_engine", "#!/bin/sh\ncat >/dev/null\necho 'Traceback: x' >&2\nexit 1\n", 0755, "{}",
         "Error del motor PDF: Traceback: x", "engine_unavailable"},
        {"engine's own failure", "bin/pdf_engine",
         "#!/bin/sh\ncat >/dev/null\necho '{\"success\":false,\"code\":\"page_out_of_range\","
         "\"message\":\"Página fuera de rango\"}'\n",
         0755, "{}", "Página fuera de rango", "page_out_of_range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new root for each row keeps an engine written by an earlier row from being found by a
        // later one.
        TempDir root;
        if (*c.engine_path) write_file(root / c.engine_path, c.script, c.mode);
        auto report = run_probe(root, "info", c.payload);
        EXPECT_FALSE(report["ok"].get<bool>());
        EXPECT_EQ(report["message"], c.expected);
        EXPECT_EQ(report["code"], c.code);
    }
}

// The answer on stdout decides the outcome, so exit status 9 does not turn it into a failure.
TEST(EngineRun, NonZeroExitWithValidAnswerSucceeds)
{
    TempDir root;
    fake_engine(root, "bin/pdf_engine", "#!/bin/sh\ncat >/dev/null\necho '{\"pages\":2}'\nexit 9\n");
    auto report = run_probe(root, "info", "{}");
    ASSERT_TRUE(report["ok"].get<bool>());
    EXPECT_EQ(report["value"]["pages"], 2);
}
