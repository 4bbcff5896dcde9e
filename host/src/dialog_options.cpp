#include "dialog_options.hpp"

#include <cctype>

namespace zavro::host {
namespace {

using nlohmann::json;

class OptionReader {
 public:
  OptionReader(const char* command, const json& args, std::string& error)
      : command_(command), args_(args), error_(error) {
    if (!args.is_null() && !args.is_object()) {
      error_ = std::string("Los argumentos del comando ") + command + " deben ser un objeto.";
    }
  }
  bool ok() const { return error_.empty(); }

  void flag(const char* key, bool& into) {
    if (const json* v = present(key)) {
      if (v->is_boolean()) into = v->get<bool>();
      else fail(key, "debe ser verdadero o falso");
    }
  }
  void text(const char* key, std::string& into, bool required = false) {
    const json* v = present(key);
    if (!v) {
      if (required && ok()) error_ = std::string("Falta el argumento ") + key + " del comando " + command_ + ".";
      return;
    }
    if (v->is_string()) into = v->get<std::string>();
    else fail(key, "debe ser texto");
  }
  void filters(std::vector<FileFilter>& into) {
    const json* v = present("filters");
    if (!v) return;
    if (!v->is_array()) return fail("filters", "debe ser una lista de filtros");
    for (const auto& f : *v) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array()) {
        return fail("filters", "debe ser una lista de filtros");
      }
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return fail("filters", "debe ser una lista de filtros");
        filter.extensions.push_back(e.get<std::string>());
      }
      into.push_back(std::move(filter));
    }
  }

 private:
  // Missing and null both mean "not given".
  const json* present(const char* key) {
    if (!ok() || !args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return nullptr;
    return &args_.at(key);
  }
  void fail(const char* key, const char* requirement) {
    if (ok()) error_ = std::string("El argumento ") + key + " del comando " + command_ + " " + requirement + ".";
  }

  const char* command_;
  const json& args_;
  std::string& error_;
};

}  // namespace

std::optional<OpenDialogOptions> read_open_options(const json& args, std::string& error) {
  OptionReader in("dialog_open", args, error);
  OpenDialogOptions o;
  in.flag("multiple", o.multiple);
  in.flag("directory", o.directory);
  in.filters(o.filters);
  in.text("title", o.title);
  if (!in.ok()) return std::nullopt;
  return o;
}

std::optional<SaveDialogOptions> read_save_options(const json& args, std::string& error) {
  OptionReader in("dialog_save", args, error);
  SaveDialogOptions o;
  in.text("defaultPath", o.default_path);
  in.filters(o.filters);
  in.text("title", o.title);
  if (!in.ok()) return std::nullopt;
  return o;
}

std::optional<MessageDialogOptions> read_message_options(const json& args, std::string& error) {
  OptionReader in("dialog_message", args, error);
  MessageDialogOptions o;
  in.text("message", o.message, true);
  in.text("title", o.title);
  in.text("kind", o.kind);
  if (in.ok() && o.kind != "info" && o.kind != "warning" && o.kind != "error") {
    error = "El argumento kind del comando dialog_message debe ser info, warning o error.";
  }
  if (!in.ok()) return std::nullopt;
  return o;
}

std::string case_insensitive_glob(const std::string& extension) {
  std::string glob = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(c));
      glob += static_cast<char>(std::toupper(c));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += static_cast<char>(c);
      glob += ']';
    } else {
      glob += static_cast<char>(c);
    }
  }
  return glob;
}

bool is_dialog_command(const std::string& name) {
  return name == "dialog_open" || name == "dialog_save" || name == "dialog_message";
}

}  // namespace zavro::host
