#include "bridge.hpp"

#include <array>
#include <optional>

namespace zavro::host {
namespace {

// Reads arguments one by one; the first bad one stops the call with the
// bridge's own message naming the argument and the command.
class ArgReader {
 public:
  ArgReader(const std::string& command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::optional<std::string> text(const char* key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return fail(key, "debe ser texto");
    return value->get<std::string>();
  }

  // A missing or null optional text is none; another type is an error.
  std::optional<std::optional<std::string>> optional_text(const char* key) {
    if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) {
      return std::optional<std::string>();
    }
    if (!args_.at(key).is_string()) {
      fail(key, "debe ser texto");
      return std::nullopt;
    }
    return std::optional<std::string>(args_.at(key).get<std::string>());
  }

  std::optional<std::vector<std::string>> text_list(const char* key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_array()) return fail(key, "debe ser una lista de textos");
    std::vector<std::string> items;
    for (const auto& item : *value) {
      if (!item.is_string()) return fail(key, "debe ser una lista de textos");
      items.push_back(item.get<std::string>());
    }
    return items;
  }

  // Any JSON value, null included, but present.
  std::optional<nlohmann::json> any(const char* key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    return *value;
  }

  Outcome error() const { return Outcome::failure(error_); }

 private:
  const nlohmann::json* find(const char* key) {
    if (!args_.is_object() || !args_.contains(key)) {
      error_ = std::string("Falta el argumento ") + key + " del comando " + command_ + ".";
      return nullptr;
    }
    return &args_.at(key);
  }

  std::nullopt_t fail(const char* key, const char* requirement) {
    error_ = std::string("El argumento ") + key + " del comando " + command_ + " " + requirement + ".";
    return std::nullopt;
  }

  const std::string& command_;
  const nlohmann::json& args_;
  std::string error_;
};

constexpr std::array<const char*, 12> kCommands = {
    "show_main_window",      "get_launch_files", "create_working_copy", "get_new_temp_pdf_path",
    "read_pdf_base64",       "get_file_size",    "save_working_copy",   "snapshot_working_copy",
    "restore_snapshot",      "cleanup_temp_files", "write_text_file",   "run_pdf_engine"};

}  // namespace

bool is_bridge_command(const std::string& name) {
  for (const char* c : kCommands) {
    if (name == c) return true;
  }
  return false;
}

Outcome dispatch_command(const std::string& name, const nlohmann::json& raw_args, const HostServices& host) {
  if (!is_bridge_command(name)) return Outcome::failure("Comando no encontrado: " + name);
  if (!raw_args.is_null() && !raw_args.is_object()) {
    return Outcome::failure("Los argumentos del comando " + name + " deben ser un objeto.");
  }
  const nlohmann::json args = raw_args.is_null() ? nlohmann::json::object() : raw_args;
  ArgReader in(name, args);
  const WorkingCopyStore& store = *host.store;

  if (name == "show_main_window") {
    host.show_main_window();
    return Outcome::success(nullptr);
  }
  if (name == "get_launch_files") return Outcome::success(host.launch_files());
  if (name == "create_working_copy") {
    auto source = in.text("sourcePath");
    return source ? store.create_working_copy(*source) : in.error();
  }
  if (name == "get_new_temp_pdf_path") {
    auto prefix = in.optional_text("prefix");
    return prefix ? store.get_new_temp_pdf_path(*prefix) : in.error();
  }
  if (name == "read_pdf_base64") {
    auto path = in.text("path");
    return path ? store.read_pdf_base64(*path) : in.error();
  }
  if (name == "get_file_size") {
    auto path = in.text("path");
    return path ? store.get_file_size(*path) : in.error();
  }
  if (name == "save_working_copy") {
    auto work = in.text("workPath");
    if (!work) return in.error();
    auto dest = in.text("destPath");
    return dest ? store.save_working_copy(*work, *dest) : in.error();
  }
  if (name == "snapshot_working_copy") {
    auto work = in.text("workPath");
    return work ? store.snapshot_working_copy(*work) : in.error();
  }
  if (name == "restore_snapshot") {
    auto snapshot = in.text("snapshotPath");
    if (!snapshot) return in.error();
    auto work = in.text("workPath");
    return work ? store.restore_snapshot(*snapshot, *work) : in.error();
  }
  if (name == "cleanup_temp_files") {
    auto paths = in.text_list("paths");
    return paths ? store.cleanup_temp_files(*paths) : in.error();
  }
  if (name == "write_text_file") {
    auto path = in.text("path");
    if (!path) return in.error();
    auto content = in.text("content");
    return content ? store.write_text_file(*path, *content) : in.error();
  }
  // run_pdf_engine
  auto action = in.text("action");
  if (!action) return in.error();
  auto payload = in.any("payload");
  return payload ? host.run_engine(*action, *payload) : in.error();
}

}  // namespace zavro::host
