/*
 * Puts GTK dialogs behind the bridge's dialog services without blocking the main loop: a service
 * builds its dialog, stores the caller's Reply in a DialogCall on the heap, shows the dialog and
 * returns. The main loop later delivers "response", and the handler takes the DialogCall back,
 * reads the answer, releases the dialog and replies. A cancelled dialog is a success carrying
 * null; opening a link is the one service here that reports a failure, and it replies before it
 * returns.
 */
#include "native_dialogs.hpp"

#include "../dialog_options.hpp"
#include "../file_ops.hpp"

namespace zavro::host {
namespace {

using protocol::FileFilter;

// An empty title counts as none: the dialog keeps its own.
const char* title_or(const std::optional<std::string>& title, const char* fallback)
{
    return title && !title->empty() ? title->c_str() : fallback;
}

// Outlives the function that showed the dialog. It travels as the signal's raw data pointer and
// the response handler deletes it, so a dialog may be answered once only.
struct DialogCall {
    Reply done;
    // Decides the shape of the reply: a list rather than a single path for a file chooser.
    bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // "*" matches every name, even one without a dot, so it is used as the whole pattern
            // instead of being turned into one for an extension.
            if (ext == "*")
                gtk_file_filter_add_pattern(filter, "*");
            else
                gtk_file_filter_add_pattern(filter, case_insensitive_glob(ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// The list and its strings belong to the caller here: each name is stored in the vector before its
// memory is freed.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser)
{
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
        paths.push_back(path_text(static_cast<const char*>(f->data)));
        g_free(f->data);
    }
    g_slist_free(files);
    return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    nlohmann::ordered_json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
        // Picking one file gives ["/d/a.pdf"] when several were allowed, and plain "/d/a.pdf"
        // otherwise.
        if (call->multiple)
            result = paths;
        else if (!paths.empty())
            result = paths.front();
    }
    // Drops the reference held since the chooser was created; the paths have to be read before
    // this.
    g_object_unref(dialog);
    call->done(Outcome::success(std::move(result)));
}

void show_chooser(GtkFileChooserNative* dialog, DialogCall* call)
{
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_dialog(MainWindow* main, const protocol::DialogOpenArgs& o, Reply done)
{
    const bool folder = o.directory;
    const char* title = title_or(o.title, folder ? "Seleccionar carpeta" : "Abrir");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title, GTK_WINDOW(main->window), folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        folder ? "_Seleccionar" : "_Abrir", "_Cancelar");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), o.multiple);
    // Filters apply to files, so a folder choice ignores them.
    if (!folder && o.filters) add_filters(GTK_FILE_CHOOSER(dialog), *o.filters);
    show_chooser(dialog, new DialogCall{std::move(done), o.multiple});
}

void save_dialog(MainWindow* main, const protocol::DialogSaveArgs& o, Reply done)
{
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title_or(o.title, "Guardar como"), GTK_WINDOW(main->window),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Guardar", "_Cancelar");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string default_path = o.defaultPath.value_or("");
    if (!default_path.empty()) {
        gchar* base = g_path_get_basename(default_path.c_str());
        // "/d/a.pdf" opens in /d with "a.pdf" as the name. A bare "a.pdf" has no folder to offer:
        // its dirname would be ".", the process's working directory.
        if (default_path.find('/') != std::string::npos) {
            gchar* dir = g_path_get_dirname(default_path.c_str());
            // When the folder does not exist the chooser keeps its own, and the name is still
            // suggested.
            if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
            g_free(dir);
        }
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
    }
    if (o.filters) add_filters(chooser, *o.filters);
    show_chooser(dialog, new DialogCall{std::move(done), false});
}

// A question answers the index of the button chosen, or null when the
// dialog was closed without one (Escape, the window's ×); a plain message
// always answers null.
void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    nlohmann::ordered_json result = nullptr;
    // Buttons are numbered from 0, while GTK's own responses are negative: the second button
    // replies 1, Escape (GTK_RESPONSE_DELETE_EVENT, -4) leaves null.
    if (call->multiple && response >= 0) result = response;
    call->done(Outcome::success(std::move(result)));
}

void message_dialog(MainWindow* main, const protocol::DialogMessageArgs& o, Reply done)
{
    // Any kind other than "error" and "warning" is shown as information.
    GtkMessageType type = o.kind == "error"     ? GTK_MESSAGE_ERROR
                          : o.kind == "warning" ? GTK_MESSAGE_WARNING
                                                : GTK_MESSAGE_INFO;
    // The text goes through "%s" because this argument is a printf format: a percent sign in a
    // message must stay literal.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(main->window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               o.message.c_str());
    const bool question = o.buttons.has_value();
    if (question) {
        // The first button is the safe answer and has the focus: Enter on a
        // question never does the risky thing by surprise.
        for (std::size_t i = 0; i < o.buttons->size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(dialog), (*o.buttons)[i].c_str(), static_cast<gint>(i));
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Aceptar", GTK_RESPONSE_OK);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), title_or(o.title, "ZAVRO PDF"));
    // `multiple` stands for "answers an index" here.
    auto* call = new DialogCall{std::move(done), question};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
    gtk_widget_show(dialog);
}

void open_external_link(MainWindow* main, const std::string& url, Reply done)
{
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(main->window), url.c_str(), GDK_CURRENT_TIME, &error)) {
        // The reason is copied out before the error that owns it is freed.
        std::string reason = error ? error->message : "";
        g_clear_error(&error);
        std::string message = "No se pudo abrir el enlace con el programa del escritorio.";
        if (!reason.empty()) message += " (" + reason + ")";
        return done(Outcome::failure(ErrorCode::IoError, message));
    }
    done(Outcome::success(nullptr));
}

}  // namespace

// The services keep the bare window pointer, so the window object must exist for as long as they
// can be called.
void provide_native_dialogs(MainWindow* main, HostServices& services)
{
    services.open_dialog = [main](const protocol::DialogOpenArgs& o, Reply done) {
        open_dialog(main, o, std::move(done));
    };
    services.save_dialog = [main](const protocol::DialogSaveArgs& o, Reply done) {
        save_dialog(main, o, std::move(done));
    };
    services.message_dialog = [main](const protocol::DialogMessageArgs& o, Reply done) {
        message_dialog(main, o, std::move(done));
    };
    services.open_external_link = [main](const std::string& url, Reply done) {
        open_external_link(main, url, std::move(done));
    };
}

}  // namespace zavro::host
