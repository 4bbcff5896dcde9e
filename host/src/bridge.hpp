#pragma once
// The command bridge: the twelve commands by exact name, their arguments read
// in order with the bridge's own errors, and each command's outcome.

#include "engine_link/outcome.hpp"
#include "working_copy_store.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zavro::host {

struct HostServices {
  std::function<void()> show_main_window;
  std::function<std::vector<std::string>()> launch_files;
  std::function<Outcome(const std::string& action, const nlohmann::json& payload)> run_engine;
  const WorkingCopyStore* store = nullptr;
};

bool is_bridge_command(const std::string& name);

// Runs one command. `args` is the JSON object the page sent (null counts as
// an empty object).
Outcome dispatch_command(const std::string& name, const nlohmann::json& args, const HostServices& host);

}  // namespace zavro::host
