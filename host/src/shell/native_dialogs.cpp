#include "native_dialogs.hpp"

#include "../dialog_options.hpp"
#include "../file_ops.hpp"

namespace zavro::host {
namespace {

using Done = std::function<void(const Outcome&)>;

struct DialogCall {
  Done done;
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
      else gtk_file_filter_add_pattern(filter, case_insensitive_glob(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    paths.push_back(path_text(static_cast<const char*>(f->data)));
    g_free(f->data);
  }
  g_slist_free(files);
  return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  nlohmann::ordered_json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    if (call->multiple) result = paths;
    else if (!paths.empty()) result = paths.front();
  }
  g_object_unref(dialog);
  call->done(Outcome::success(std::move(result)));
}

void show_chooser(GtkFileChooserNative* dialog, DialogCall* call) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_dialog(MainWindow* main, const OpenDialogOptions& o, Done done) {
  const bool folder = o.directory;
  const char* title = !o.title.empty() ? o.title.c_str() : folder ? "Seleccionar carpeta" : "Abrir";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, GTK_WINDOW(main->window),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      folder ? "_Seleccionar" : "_Abrir", "_Cancelar");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), o.multiple);
  if (!folder) add_filters(GTK_FILE_CHOOSER(dialog), o.filters);
  show_chooser(dialog, new DialogCall{std::move(done), o.multiple});
}

void save_dialog(MainWindow* main, const SaveDialogOptions& o, Done done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(!o.title.empty() ? o.title.c_str() : "Guardar como", GTK_WINDOW(main->window),
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!o.default_path.empty()) {
    gchar* base = g_path_get_basename(o.default_path.c_str());
    if (o.default_path.find('/') != std::string::npos) {
      gchar* dir = g_path_get_dirname(o.default_path.c_str());
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
      g_free(dir);
    }
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(base);
  }
  add_filters(chooser, o.filters);
  show_chooser(dialog, new DialogCall{std::move(done), false});
}

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  call->done(Outcome::success(nullptr));
}

void message_dialog(MainWindow* main, const MessageDialogOptions& o, Done done) {
  GtkMessageType type = o.kind == "error"     ? GTK_MESSAGE_ERROR
                        : o.kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(main->window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", o.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Aceptar", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), !o.title.empty() ? o.title.c_str() : "ZAVRO PDF");
  auto* call = new DialogCall{std::move(done), false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
  gtk_widget_show(dialog);
}

}  // namespace

void run_native_dialog(MainWindow* main, const std::string& command, const nlohmann::json& args, Done done) {
  std::string error;
  if (command == "dialog_open") {
    if (auto o = read_open_options(args, error)) return open_dialog(main, *o, std::move(done));
  } else if (command == "dialog_save") {
    if (auto o = read_save_options(args, error)) return save_dialog(main, *o, std::move(done));
  } else if (command == "dialog_message") {
    if (auto o = read_message_options(args, error)) return message_dialog(main, *o, std::move(done));
  } else {
    error = "Comando no encontrado: " + command;
  }
  done(Outcome::failure(error));
}

}  // namespace zavro::host
