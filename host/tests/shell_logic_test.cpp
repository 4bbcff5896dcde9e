// Logic behind the shell facilities: the command worker, dropped paths and
// dialog options.
#include "command_queue.hpp"
#include "dialog_options.hpp"
#include "drop_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace zavro::host;
using nlohmann::json;

TEST(CommandQueue, RunsJobsOneAtATimeInOrderOffTheCallingThread) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> off_thread{true};
  {
    CommandQueue queue;
    for (int i = 0; i < 50; ++i) {
      queue.post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (std::this_thread::get_id() == caller) off_thread = false;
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

TEST(CommandQueue, ABlockedJobDoesNotBlockPosting) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<int> second;
  CommandQueue queue;
  queue.post([released] { released.wait(); });
  queue.post([&second] { second.set_value(2); });  // posting returns at once
  release.set_value();
  EXPECT_EQ(second.get_future().get(), 2);
}

TEST(DropPaths, FileUrisBecomePaths) {
  auto paths = paths_from_uri_list(
      "# comment\r\nfile:///home/ana/Informe%20final.pdf\r\nhttps://example.com/x.pdf\r\n"
      "file:///tmp/a%C3%B1o.pdf\r\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/ana/Informe final.pdf", "/tmp/año.pdf"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(DialogOptions, ReadsAndChecks) {
  std::string error;
  auto open = read_open_options(
      {{"multiple", true}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}, {"title", "Abrir PDF"}}, error);
  ASSERT_TRUE(open) << error;
  EXPECT_TRUE(open->multiple);
  EXPECT_FALSE(open->directory);
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, std::vector<std::string>{"pdf"});

  auto none = read_save_options(nullptr, error);
  ASSERT_TRUE(none) << error;
  EXPECT_TRUE(none->default_path.empty());

  const std::pair<json, const char*> bad_open[] = {
      {{{"multiple", "yes"}}, "El argumento multiple del comando dialog_open debe ser verdadero o falso."},
      {{{"filters", {{{"name", "PDF"}}}}}, "El argumento filters del comando dialog_open debe ser una lista de filtros."},
      {{{"filters", {{{"name", "PDF"}, {"extensions", {1}}}}}},
       "El argumento filters del comando dialog_open debe ser una lista de filtros."},
      {json::array(), "Los argumentos del comando dialog_open deben ser un objeto."},
  };
  for (const auto& [args, message] : bad_open) {
    error.clear();
    EXPECT_FALSE(read_open_options(args, error));
    EXPECT_EQ(error, message);
  }
  error.clear();
  EXPECT_FALSE(read_message_options(json::object(), error));
  EXPECT_EQ(error, "Falta el argumento message del comando dialog_message.");
  error.clear();
  EXPECT_FALSE(read_message_options({{"message", "hola"}, {"kind", "fatal"}}, error));
  EXPECT_EQ(error, "El argumento kind del comando dialog_message debe ser info, warning o error.");
}

TEST(DialogOptions, ExtensionGlobIgnoresCase) {
  EXPECT_EQ(case_insensitive_glob("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(case_insensitive_glob("jp2"), "*.[jJ][pP]2");
}
