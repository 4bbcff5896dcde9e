// The bridge: names, argument reading and the outcome of each command.
#include "bridge.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zavro::ErrorCode;
using zavro::Outcome;
using zavro::host::dispatch_command;
using zavro::host::HostServices;
using zavro::host::Reply;
namespace protocol = zavro::host::protocol;
using zavro::host::WorkingCopyStore;
using zavro::testing::read_file;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Runs commands through dispatch_command against a real WorkingCopyStore in a temporary folder,
// with the window, dialogs, engine and links replaced by lambdas that record what reaches them. A
// test dispatches a name with JSON arguments, then checks both the Outcome handed to the reply and
// the recorded calls, which show whether anything ran. Commands that reply during the dispatch go
// through call(), while an open or message dialog parks its reply in `pending` for the test to run
// later. GoogleTest builds a new fixture for each test, so records and replaced lambdas don't
// carry over.
class Bridge : public ::testing::Test {
protected:
    // The lambdas capture `this` and write to the members below, so they are valid only while the
    // fixture lives. A test may assign another lambda before it dispatches.
    Bridge()
    {
        // The address of a member: the fixture keeps ownership, and the store must not be moved or
        // replaced by another object.
        host.store = &store;
        host.show_main_window = [this] { ++shown; };
        host.launch_openings = [] { return nlohmann::ordered_json::array({{{"path", "a.pdf"}}, {{"path", "b.PDF"}}}); };
        // Returns the payload under "echo", so a test can compare what arrived with what it sent.
        host.run_engine = [this](const std::string& action, const json& payload) {
            engine_calls.push_back({action, payload});
            return Outcome::success({{"success", true}, {"echo", payload}});
        };
        // The dialogs hold their reply until the test answers for the user.
        host.open_dialog = [this](const protocol::DialogOpenArgs& o, Reply done) {
            opened.push_back(o);
            // There is room for one reply only: a second dialog overwrites the first, whose reply
            // is then never run.
            pending = std::move(done);
        };
        host.message_dialog = [this](const protocol::DialogMessageArgs& o, Reply done) {
            messages.push_back(o);
            pending = std::move(done);
        };
        host.open_external_link = [this](const std::string& url, Reply done) {
            links.push_back(url);
            // Answers straight away, so link commands can go through call().
            done(Outcome::success(nullptr));
        };
    }
    // Worker commands and refusals answer at once, exactly once.
    Outcome call(const std::string& name, const json& args)
    {
        // The reply writes to these locals by reference, so it has to run before call() returns. A
        // dialog that parks its reply must be dispatched directly instead; here it would leave
        // `answers` at 0 and later write to variables that no longer exist.
        int answers = 0;
        Outcome outcome;
        dispatch_command(name, args, host, [&](const Outcome& o) {
            ++answers;
            outcome = o;
        });
        // Catches a command that never replies as well as one that replies twice. With no reply,
        // `outcome` is still the default one.
        EXPECT_EQ(answers, 1) << name;
        return outcome;
    }

    // Must stay declared before `store`, whose initialiser reads it: members are built in
    // declaration order and destroyed in reverse, so the temporary folder also outlives the store.
    TempDir tmp;
    WorkingCopyStore store{tmp / "zavro-pdf-work"};
    HostServices host;
    int shown = 0;
    std::vector<std::pair<std::string, json>> engine_calls;
    std::vector<protocol::DialogOpenArgs> opened;
    std::vector<protocol::DialogMessageArgs> messages;
    std::vector<std::string> links;
    Reply pending;
};

}  // namespace

TEST_F(Bridge, UnknownOrMiscasedNamesRunNothing)
{
    // Near misses of real names: other capitals, the start of read_pdf_base64, nothing at all, and
    // a hyphen for the underscore. The match has to be exact, and the message repeats the name as
    // it was sent.
    for (const char* name : {"Show_Main_Window", "read_pdf", "", "dialog-open"}) {
        auto outcome = call(name, json::object());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.code, ErrorCode::InvalidRequest);
        EXPECT_EQ(outcome.message, std::string("Comando no encontrado: ") + name);
    }
    // "Show_Main_Window" must not have reached the window callback.
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(opened.empty());
}

TEST(BridgeThreads, FollowTheDeclaration)
{
    using zavro::host::is_main_thread_command;
    using zavro::host::is_worker_command;
    for (const char* name :
         {"show_main_window", "dialog_open", "dialog_save", "dialog_message", "open_external_link"}) {
        EXPECT_TRUE(is_main_thread_command(name)) << name;
        EXPECT_FALSE(is_worker_command(name)) << name;
    }
    for (const char* name : {"get_launch_openings", "create_working_copy", "run_pdf_engine", "cleanup_temp_files"}) {
        EXPECT_TRUE(is_worker_command(name)) << name;
        EXPECT_FALSE(is_main_thread_command(name)) << name;
    }
    // Neither predicate is the negation of the other: a name that is no command, here just the
    // start of several, belongs to neither group. A caller can't treat "not a worker command" as
    // "main thread".
    EXPECT_FALSE(is_worker_command("dialog") || is_main_thread_command("dialog"));
}

TEST_F(Bridge, BadArgumentsNameTheArgumentAndTheCommand)
{
    write_file(tmp / "w.pdf", "contenido");
    // A path to a file that exists, so the refusals below come from the arguments and not from a
    // failed file operation.
    const std::string work = (tmp / "w.pdf").string();
    // Beyond presence, type and unknown keys, the table covers limits on values: `kind` must be
    // one of three words, buttons are tried with 0 and with 4 for the range 1 to 3, and one empty
    // label is enough to refuse. These checks too must come before the dialog is opened.
    struct Case {
        const char* command;
        json args;
        const char* message;
    } cases[] = {
        {"create_working_copy", json::object(), "Falta el argumento sourcePath del comando create_working_copy."},
        {"get_file_size", {{"path", 5}}, "El argumento path del comando get_file_size debe ser texto."},
        {"read_pdf_base64", {{"path", nullptr}}, "El argumento path del comando read_pdf_base64 debe ser texto."},
        {"restore_snapshot", {{"workPath", work}}, "Falta el argumento snapshotPath del comando restore_snapshot."},
        {"save_working_copy",
         {{"workPath", work}, {"destPath", json::array()}},
         "El argumento destPath del comando save_working_copy debe ser texto."},
        {"cleanup_temp_files",
         {{"paths", work}},
         "El argumento paths del comando cleanup_temp_files debe ser una lista de textos."},
        {"cleanup_temp_files",
         {{"paths", json::array({work, 3})}},
         "El argumento paths del comando cleanup_temp_files debe ser una lista de textos."},
        {"write_text_file",
         {{"path", (tmp / "t.txt").string()}},
         "Falta el argumento content del comando write_text_file."},
        {"get_new_temp_pdf_path",
         {{"prefix", 7}},
         "El argumento prefix del comando get_new_temp_pdf_path debe ser texto."},
        {"run_pdf_engine", {{"action", "info"}}, "Falta el argumento payload del comando run_pdf_engine."},
        {"run_pdf_engine", {{"payload", json::object()}}, "Falta el argumento action del comando run_pdf_engine."},
        {"create_working_copy", json::array({work}),
         "Los argumentos del comando create_working_copy deben ser un objeto."},
        {"create_working_copy",
         {{"sourcePath", work}, {"extra", true}},
         "El comando create_working_copy no admite el argumento extra."},
        {"write_text_file",
         {{"path", (tmp / "t.txt").string()}, {"content", "x"}, {"text", "x"}},
         "El comando write_text_file no admite el argumento text."},
        {"dialog_open",
         {{"filters", "pdf"}},
         "El argumento filters del comando dialog_open debe ser una lista de filtros."},
        {"dialog_message",
         {{"message", "hola"}, {"kind", "fatal"}},
         "El argumento kind del comando dialog_message debe ser info, warning o error."},
        {"dialog_message",
         {{"message", "hola"}, {"buttons", json::array()}},
         "El argumento buttons del comando dialog_message debe tener entre 1 y 3 botones."},
        {"dialog_message",
         {{"message", "hola"}, {"buttons", {"a", "b", "c", "d"}}},
         "El argumento buttons del comando dialog_message debe tener entre 1 y 3 botones."},
        {"dialog_message",
         {{"message", "hola"}, {"buttons", {"Cancelar", ""}}},
         "Los botones del comando dialog_message deben tener texto."},
        {"open_external_link", json::object(), "Falta el argumento url del comando open_external_link."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto outcome = call(c.command, c.args);
        EXPECT_FALSE(outcome.ok);
        // Faults in the request share this code, whichever command they belong to; a failure of
        // the command itself has its own, such as NotFound for a missing working copy.
        EXPECT_EQ(outcome.code, ErrorCode::InvalidRequest);
        EXPECT_EQ(outcome.message, c.message);
    }
    // Nothing ran: the working copy is untouched, no folder, no engine call, no file, no dialog.
    EXPECT_EQ(read_file(tmp / "w.pdf"), "contenido");
    // The folder is created on demand, so its absence shows that no refused command got as far as
    // preparing it.
    EXPECT_FALSE(fs::exists(tmp / "zavro-pdf-work"));
    EXPECT_FALSE(fs::exists(tmp / "t.txt"));
    EXPECT_TRUE(engine_calls.empty());
    EXPECT_TRUE(opened.empty() && messages.empty());
}

TEST_F(Bridge, ArgumentsAreReadInTableOrder)
{
    // Both missing: the first one in the table's order is named.
    EXPECT_EQ(call("save_working_copy", json::object()).message,
              "Falta el argumento workPath del comando save_working_copy.");
    // `workPath` is missing as well, but the wrongly typed `snapshotPath` comes first in the table
    // and is the one reported.
    EXPECT_EQ(call("restore_snapshot", {{"snapshotPath", 1}}).message,
              "El argumento snapshotPath del comando restore_snapshot debe ser texto.");
}

TEST_F(Bridge, CommandsAnswerTheirResults)
{
    // Three bytes give a size of 3 and, as 24 bits split into four groups of six, the Base64 text
    // "YWJj" without padding.
    write_file(tmp / "Doc.pdf", "abc");
    auto info = call("create_working_copy", {{"sourcePath", (tmp / "Doc.pdf").string()}});
    // Stops here on failure, because the rest of the test needs the path in this result.
    ASSERT_TRUE(info.ok) << info.message;
    // rfind with position 0 can match only at the start, so this checks that `work_path` is the
    // first key of the written object and that key order survives.
    EXPECT_EQ(info.value.dump().rfind("{\"work_path\":", 0), 0u) << info.value.dump();
    const std::string work = info.value["work_path"];

    EXPECT_EQ(call("get_file_size", {{"path", work}}).value, 3);
    EXPECT_EQ(call("read_pdf_base64", {{"path", work}}).value, "YWJj");
    // Null in place of an arguments object is accepted for a command that takes none.
    EXPECT_EQ(call("get_launch_openings", nullptr).value, json::parse(R"([{"path":"a.pdf"},{"path":"b.PDF"}])"));
    EXPECT_TRUE(call("show_main_window", json::object()).value.is_null());
    EXPECT_TRUE(call("show_main_window", json::object()).ok);
    EXPECT_EQ(shown, 2);

    // An absent prefix and a null one must both lead to the default "nuevo_".
    for (const json& args : {json::object(), json{{"prefix", nullptr}}}) {
        std::string fresh = call("get_new_temp_pdf_path", args).value;
        EXPECT_EQ(fs::path(fresh).filename().string().rfind("nuevo_", 0), 0u) << fresh;
    }
    std::string merged = call("get_new_temp_pdf_path", {{"prefix", "unido"}}).value;
    EXPECT_EQ(fs::path(merged).filename().string().rfind("unido_", 0), 0u);

    // The arguments are well formed, so the command runs and its own failure comes back, with the
    // store's code and message.
    auto saved = call("save_working_copy", {{"workPath", "/nonexistent/zavro.pdf"}, {"destPath", "x.pdf"}});
    EXPECT_EQ(saved.message, "No existe el archivo de trabajo para guardar.");
    EXPECT_EQ(saved.code, ErrorCode::NotFound);
}

TEST_F(Bridge, DialogsGetTheirOptionsAndAnswerWhenTheUserDoes)
{
    std::vector<Outcome> answers;
    // Used with dispatch_command directly, because the reply comes after the dispatch has
    // returned. It refers to `answers`, which therefore has to outlive `pending` being run.
    auto keep = [&](const Outcome& o) { answers.push_back(o); };
    dispatch_command("dialog_open", {{"multiple", true}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}},
                     host, keep);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].multiple);
    ASSERT_TRUE(opened[0].filters);
    EXPECT_EQ((*opened[0].filters)[0].name, "PDF");
    EXPECT_TRUE(answers.empty());  // the user has not answered yet
    // Plays the user's choice by running the parked reply; its value must reach the caller
    // unchanged.
    pending(Outcome::success(json::array({"/tmp/a.pdf"})));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, json::array({"/tmp/a.pdf"}));

    dispatch_command("dialog_message", {{"message", "Hecho"}, {"kind", "warning"}}, host, keep);
    ASSERT_EQ(messages.size(), 1u);
    // A given kind replaces the default, while the title and buttons that were not sent arrive as
    // empty optionals, not as empty texts or lists.
    EXPECT_EQ(messages[0].kind, "warning");
    EXPECT_FALSE(messages[0].title);
    EXPECT_FALSE(messages[0].buttons);

    dispatch_command("dialog_message", {{"message", "¿Abrir?"}, {"buttons", {"Cancelar", "Abrir"}}}, host, keep);
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_TRUE(messages[1].buttons);
    // The order of the labels is kept as sent.
    EXPECT_EQ(*messages[1].buttons, (std::vector<std::string>{"Cancelar", "Abrir"}));
}

TEST_F(Bridge, OnlyWebAndMailLinksReachTheDesktop)
{
    EXPECT_TRUE(call("open_external_link", {{"url", "https://example.org/a?b=1"}}).ok);
    auto refused = call("open_external_link", {{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(refused.ok);
    // The argument is text, as required, so this isn't InvalidRequest: what is refused is the
    // value, for its "file" scheme.
    EXPECT_EQ(refused.code, ErrorCode::InvalidArgument);
    EXPECT_EQ(refused.message, "Solo se pueden abrir enlaces web (http, https) o de correo (mailto).");
    // Just the accepted link was recorded, so the refused one never reached the callback.
    EXPECT_EQ(links, std::vector<std::string>{"https://example.org/a?b=1"});
}

TEST_F(Bridge, AFaultInsideACommandAnswersOnce)
{
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which doesn't fit the callback's signature.
    host.run_engine = [](const std::string&, const json&) -> Outcome { throw std::runtime_error("sin memoria"); };
    auto outcome = call("run_pdf_engine", {{"action", "info"}, {"payload", nullptr}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::Internal);
    // The exception becomes an ordinary reply with its text after a fixed prefix, so the page
    // still gets an answer.
    EXPECT_EQ(outcome.message, "Error interno del programa: sin memoria");

    // A dialog that answers and then fails still answers only once.
    host.open_dialog = [](const protocol::DialogOpenArgs&, Reply done) {
        // The reply has been given when the exception comes. Whatever catches it must know that,
        // or call() would count two answers.
        done(Outcome::success(nullptr));
        throw std::runtime_error("después");
    };
    // The first answer stands: the later exception doesn't turn the success into a failure.
    EXPECT_TRUE(call("dialog_open", json::object()).ok);
}

TEST_F(Bridge, EngineGetsActionAndAnyPayload)
{
    for (const json& payload : {json(nullptr), json{{"path", "a"}}, json::array({1, 2}), json("texto")}) {
        auto outcome = call("run_pdf_engine", {{"action", "info"}, {"payload", payload}});
        ASSERT_TRUE(outcome.ok);
        // Null, object, array and text all reach the engine unaltered; their shape is not checked
        // on the way.
        EXPECT_EQ(outcome.value["echo"], payload);
    }
    ASSERT_EQ(engine_calls.size(), 4u);
    EXPECT_EQ(engine_calls[0].first, "info");
}

TEST_F(Bridge, AFailedEngineCallLeavesNoTemporaryFileBesideTheWorkingCopy)
{
    const fs::path work = tmp / "zavro-pdf-work" / "doc_x.pdf";
    // Follows the engine's naming: a dot, the name of the file being written, eight hexadecimal
    // digits and ".tmp", in the same folder.
    const fs::path leftover = tmp / "zavro-pdf-work" / ".doc_x.pdf.89abcdef.tmp";
    write_file(work, "%PDF");
    write_file(leftover, "half a save");

    // The fixture's engine reports success, so no cleaning may happen in this first call.
    EXPECT_TRUE(call("run_pdf_engine", {{"action", "rotate_pages"}, {"payload", {{"path", work.string()}}}}).ok);
    EXPECT_TRUE(fs::exists(leftover)) << "a success leaves the folder alone";

    // From here on the engine fails the way a timed-out one does. Any file it was writing is then
    // abandoned.
    host.run_engine = [](const std::string&, const json&) {
        return Outcome::failure(ErrorCode::Timeout, "La operación tardó demasiado y se canceló.");
    };
    // The same request as before, so only the engine's result differs. The `path` inside the
    // payload is the only thing in the call that tells where to look for leftovers.
    EXPECT_FALSE(call("run_pdf_engine", {{"action", "rotate_pages"}, {"payload", {{"path", work.string()}}}}).ok);
    EXPECT_FALSE(fs::exists(leftover));
    // The cleaning removes the temporary file and leaves the document it was made for as it was.
    EXPECT_EQ(read_file(work), "%PDF");
}
