#pragma once
// The options of the native dialogs as the page sends them, read and checked
// without any toolkit so they can be tested on their own.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zavro::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::string title;
};

struct SaveDialogOptions {
  std::string default_path;
  std::vector<FileFilter> filters;
  std::string title;
};

struct MessageDialogOptions {
  std::string message;
  std::string title;
  std::string kind = "info";  // "info", "warning" or "error"
};

// Each answers the options, or sets `error` to the bridge's message.
std::optional<OpenDialogOptions> read_open_options(const nlohmann::json& args, std::string& error);
std::optional<SaveDialogOptions> read_save_options(const nlohmann::json& args, std::string& error);
std::optional<MessageDialogOptions> read_message_options(const nlohmann::json& args, std::string& error);

// A shell glob matching the extension in any letter case: "pdf" → "*.[pP][dD][fF]".
std::string case_insensitive_glob(const std::string& extension);

bool is_dialog_command(const std::string& name);

}  // namespace zavro::host
