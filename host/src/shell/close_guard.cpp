#include "close_guard.hpp"

#include "../identity.hpp"

#include <string>

namespace zavro::host {
namespace {

// The page's answer: its question, or "" when nothing would be lost. A page
// without the function (still loading, or showing an error) has nothing to lose.
constexpr const char* kAskPage =
    "(() => { const ask = window.zavroCloseQuestion;"
    " return typeof ask === 'function' ? String(ask() ?? '') : ''; })()";

// Asked when the page gives no answer in this time (it is hung or very busy).
constexpr guint kPageAnswerSeconds = 8;
constexpr const char* kNoAnswerQuestion =
    "La ventana no responde y puede haber cambios sin guardar. ¿Cerrar de todas formas?";

void stop_waiting_for_page(MainWindow* main)
{
    if (main->close.timeout != 0) {
        g_source_remove(main->close.timeout);
        main->close.timeout = 0;
    }
}

void finish(MainWindow* main)
{
    main->close.pending = false;
    stop_waiting_for_page(main);
}

void on_user_answer(GtkDialog* dialog, gint response, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    finish(main);
    if (response == GTK_RESPONSE_ACCEPT) gtk_main_quit();
}

void ask_user(MainWindow* main, const std::string& question)
{
    main->close.asking = true;
    stop_waiting_for_page(main);
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(main->window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), identity::kProductName);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cerrar _sin guardar", GTK_RESPONSE_ACCEPT);
    // Enter or Escape keep the window: losing work takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog, "response", G_CALLBACK(on_user_answer), main);
    gtk_widget_show(dialog);
}

void on_page_answer(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // The page answered after the user was already asked: that question stands.
    if (main->close.asking || !main->close.pending) {
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        return;
    }
    std::string question;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        question = text ? text : "";
        g_free(text);
    }
    if (value) g_object_unref(value);
    if (error) {
        // The script could not run: the page is gone or being replaced. Its
        // working copies stay in the working-copy folder either way.
        g_error_free(error);
    }
    if (question.empty()) {
        finish(main);
        gtk_main_quit();
        return;
    }
    ask_user(main, question);
}

gboolean on_page_silent(gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    main->close.timeout = 0;
    if (main->close.pending && !main->close.asking) ask_user(main, kNoAnswerQuestion);
    return G_SOURCE_REMOVE;
}

}  // namespace

void request_window_close(MainWindow* main)
{
    if (main->web_process_gone) {
        gtk_main_quit();
        return;
    }
    if (main->close.pending) return;
    main->close = CloseRequest{};
    main->close.pending = true;
    main->close.timeout = g_timeout_add_seconds(kPageAnswerSeconds, on_page_silent, main);
    webkit_web_view_evaluate_javascript(main->view, kAskPage, -1, nullptr, nullptr, nullptr, on_page_answer, main);
}

}  // namespace zavro::host
