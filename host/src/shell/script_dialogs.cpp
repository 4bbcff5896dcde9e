/*
 * Shows the page's alert() and confirm() as GTK message dialogs and leaves other kinds of script
 * dialog to the web view. on_script_dialog shows the dialog and returns at once; on_answer later
 * passes the choice back. The reference taken when "response" is connected keeps the WebKit dialog
 * alive in between, and on_answer drops it.
 */
#include "script_dialogs.hpp"

#include "../identity.hpp"

namespace zavro::host {
namespace {

void on_answer(GtkDialog* native, gint response, gpointer data)
{
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        // Escape or closing the window counts as "no", like Cancelar. The answer is set before the
        // close below, which lets the script go on.
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    gtk_widget_destroy(GTK_WIDGET(native));
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer)
{
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    if (!confirm && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;  // the web view's own

    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // The page's text goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* native =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), identity::kProductName);
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(native), "_Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(native), "_Aceptar", GTK_RESPONSE_OK);
    // Enter answers as the web view's confirm does: "Aceptar".
    gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_OK);
    // Answered later: the page's script waits until the dialog is closed.
    g_signal_connect(native, "response", G_CALLBACK(on_answer), webkit_script_dialog_ref(dialog));
    gtk_widget_show(native);
    return TRUE;
}

}  // namespace

void use_native_script_dialogs(WebKitWebView* view)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace zavro::host
