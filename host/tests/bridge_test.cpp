// The bridge: names, argument reading and the outcome of each command.
#include "bridge.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zavro::Outcome;
using zavro::host::dispatch_command;
using zavro::host::HostServices;
using zavro::host::WorkingCopyStore;
using zavro::testing::read_file;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

namespace {

class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    host.store = &store;
    host.show_main_window = [this] { ++shown; };
    host.launch_files = [] { return std::vector<std::string>{"a.pdf", "b.PDF"}; };
    host.run_engine = [this](const std::string& action, const json& payload) {
      engine_calls.push_back({action, payload});
      return Outcome::success({{"success", true}, {"echo", payload}});
    };
  }
  Outcome call(const std::string& name, const json& args) { return dispatch_command(name, args, host); }

  TempDir tmp;
  WorkingCopyStore store{tmp / "zavro-pdf-work"};
  HostServices host;
  int shown = 0;
  std::vector<std::pair<std::string, json>> engine_calls;
};

}  // namespace

TEST_F(Bridge, UnknownOrMiscasedNamesRunNothing) {
  for (const char* name : {"Show_Main_Window", "read_pdf", "", "dialog_open"}) {
    auto outcome = call(name, json::object());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, std::string("Comando no encontrado: ") + name);
  }
  EXPECT_EQ(shown, 0);
}

TEST_F(Bridge, BadArgumentsNameTheArgumentAndTheCommand) {
  write_file(tmp / "w.pdf", "contenido");
  const std::string work = (tmp / "w.pdf").string();
  struct Case {
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"create_working_copy", json::object(), "Falta el argumento sourcePath del comando create_working_copy."},
      {"get_file_size", {{"path", 5}}, "El argumento path del comando get_file_size debe ser texto."},
      {"read_pdf_base64", {{"path", nullptr}}, "El argumento path del comando read_pdf_base64 debe ser texto."},
      {"restore_snapshot", {{"workPath", work}}, "Falta el argumento snapshotPath del comando restore_snapshot."},
      {"save_working_copy", {{"workPath", work}, {"destPath", json::array()}},
       "El argumento destPath del comando save_working_copy debe ser texto."},
      {"cleanup_temp_files", {{"paths", work}},
       "El argumento paths del comando cleanup_temp_files debe ser una lista de textos."},
      {"cleanup_temp_files", {{"paths", {work, 3}}},
       "El argumento paths del comando cleanup_temp_files debe ser una lista de textos."},
      {"write_text_file", {{"path", (tmp / "t.txt").string()}},
       "Falta el argumento content del comando write_text_file."},
      {"get_new_temp_pdf_path", {{"prefix", 7}}, "El argumento prefix del comando get_new_temp_pdf_path debe ser texto."},
      {"run_pdf_engine", {{"action", "info"}}, "Falta el argumento payload del comando run_pdf_engine."},
      {"run_pdf_engine", {{"payload", json::object()}}, "Falta el argumento action del comando run_pdf_engine."},
      {"create_working_copy", json::array({work}), "Los argumentos del comando create_working_copy deben ser un objeto."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto outcome = call(c.command, c.args);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, c.message);
  }
  // Nothing ran: the working copy is untouched, no folder, no engine call, no file.
  EXPECT_EQ(read_file(tmp / "w.pdf"), "contenido");
  EXPECT_FALSE(fs::exists(tmp / "zavro-pdf-work"));
  EXPECT_FALSE(fs::exists(tmp / "t.txt"));
  EXPECT_TRUE(engine_calls.empty());
}

TEST_F(Bridge, ArgumentsAreReadInTableOrder) {
  // Both missing: the first one in the table's order is named.
  EXPECT_EQ(call("save_working_copy", json::object()).message,
            "Falta el argumento workPath del comando save_working_copy.");
  EXPECT_EQ(call("restore_snapshot", {{"snapshotPath", 1}}).message,
            "El argumento snapshotPath del comando restore_snapshot debe ser texto.");
}

TEST_F(Bridge, CommandsAnswerTheirResults) {
  write_file(tmp / "Doc.pdf", "abc");
  auto info = call("create_working_copy", {{"sourcePath", (tmp / "Doc.pdf").string()}, {"extra", true}});
  ASSERT_TRUE(info.ok) << info.message;
  EXPECT_EQ(info.value.dump().rfind("{\"work_path\":", 0), 0u) << info.value.dump();
  const std::string work = info.value["work_path"];

  EXPECT_EQ(call("get_file_size", {{"path", work}, {"workPath", "ignored"}}).value, 3);
  EXPECT_EQ(call("read_pdf_base64", {{"path", work}}).value, "YWJj");
  EXPECT_EQ(call("get_launch_files", nullptr).value, json({"a.pdf", "b.PDF"}));
  EXPECT_TRUE(call("show_main_window", json::object()).value.is_null());
  EXPECT_TRUE(call("show_main_window", json::object()).ok);
  EXPECT_EQ(shown, 2);

  for (const json& args : {json::object(), json{{"prefix", nullptr}}}) {
    std::string fresh = call("get_new_temp_pdf_path", args).value;
    EXPECT_EQ(fs::path(fresh).filename().string().rfind("nuevo_", 0), 0u) << fresh;
  }
  std::string merged = call("get_new_temp_pdf_path", {{"prefix", "unido"}}).value;
  EXPECT_EQ(fs::path(merged).filename().string().rfind("unido_", 0), 0u);

  auto saved = call("save_working_copy", {{"workPath", "/nonexistent/zavro.pdf"}, {"destPath", "x.pdf"}});
  EXPECT_EQ(saved.message, "No existe el archivo de trabajo para guardar.");
}

TEST_F(Bridge, EngineGetsActionAndAnyPayload) {
  for (const json& payload : {json(nullptr), json{{"path", "a"}}, json::array({1, 2}), json("texto")}) {
    auto outcome = call("run_pdf_engine", {{"action", "info"}, {"payload", payload}});
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value["echo"], payload);
  }
  ASSERT_EQ(engine_calls.size(), 4u);
  EXPECT_EQ(engine_calls[0].first, "info");
}
