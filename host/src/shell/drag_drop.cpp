/*
 * Follows GTK's drag signals on the web view and reports them to the page as events. The handlers
 * share one DragState, which begin() resets when a different drag context appears. Paths and the
 * drop can arrive in either order, so the state remembers whichever came first and the page still
 * gets "enter" before "drop". Apart from the drag, a list of paths can also be sent directly as a
 * single drop.
 */
#include "drag_drop.hpp"

#include "../drop_paths.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zavro::host {
namespace {

// One drag over the view. The web view asks for the dragged data itself; the
// paths are taken from that answer, so "enter" waits until they are known.
struct DragState {
    MainWindow* main = nullptr;
    // Compared by address to tell one drag from the next; null means that the next signal starts
    // afresh.
    GdkDragContext* context = nullptr;  // the drag in progress (not owned)
    bool entered = false;               // "enter" sent
    bool have_paths = false;
    // Set by the drop so that the delayed leave handler knows the drag ended that way.
    bool dropping = false;
    bool drop_pending = false;  // dropped before the paths arrived
    std::vector<std::string> paths;
    int x = 0, y = 0;
};

void send_event(WebKitWebView* view, const char* type, const std::vector<std::string>& paths, int x, int y)
{
    nlohmann::json detail = {{"type", type}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
    // The JSON text is placed in the script as a JavaScript literal, so quotes in file names
    // arrive escaped. Bytes that are not valid UTF-8 are replaced, where the default handling
    // would throw.
    std::string script = "window.dispatchEvent(new CustomEvent('zavro-drag-drop',{detail:" +
                         detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void dispatch(DragState* s, const char* type, bool with_paths)
{
    send_event(s->main->view, type, with_paths ? s->paths : std::vector<std::string>(), s->x, s->y);
}

void begin(DragState* s, GdkDragContext* context)
{
    // Each handler that may see a drag first calls this, so repeated signals of one drag must not
    // clear what is already known.
    if (s->context == context) return;
    s->context = context;
    s->entered = s->have_paths = s->dropping = s->drop_pending = false;
    s->paths.clear();
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data)
{
    auto* s = static_cast<DragState*>(data);
    begin(s, context);
    s->x = x;
    s->y = y;
    // Nothing is sent until the paths are known; the position is stored anyway and goes out with
    // "enter".
    if (s->entered) dispatch(s, "over", false);
    return FALSE;  // the web view goes on with its own handling
}

void on_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint, guint,
             gpointer data)
{
    auto* s = static_cast<DragState*>(data);
    begin(s, context);
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
    const bool uri_list = target && std::string(target) == "text/uri-list";
    g_free(target);
    // The web view may request several formats, and the same one again at the drop; only the first
    // URI list of a drag is used.
    if (!uri_list || s->have_paths) return;
    const guchar* bytes = gtk_selection_data_get_data(selection);
    int length = gtk_selection_data_get_length(selection);
    s->paths = length > 0 ? paths_from_uri_list(std::string(reinterpret_cast<const char*>(bytes), length))
                          : std::vector<std::string>();
    s->have_paths = true;
    // A position of 0,0 is taken as not given: after a motion at 40,60, data arriving with 0,0
    // still reports "enter" at 40,60.
    if (x || y) {
        s->x = x;
        s->y = y;
    }
    if (!s->entered) {
        s->entered = true;
        dispatch(s, "enter", true);
    }
    // The drop came first and was held back; it follows the "enter" just sent.
    if (s->drop_pending) {
        s->drop_pending = false;
        dispatch(s, "drop", true);
    }
}

gboolean send_leave_later(gpointer data)
{
    auto* s = static_cast<DragState*>(data);
    // GTK reports "leave" just before "drop": a drop ends the drag instead.
    if (!s->dropping && s->entered) dispatch(s, "leave", false);
    // Forgetting the context makes a return to the view a new drag, with a new "enter", even if
    // GTK reuses the same context.
    if (!s->dropping) s->context = nullptr;
    return G_SOURCE_REMOVE;
}

// Waiting for the idle callback lets a "drop" signal that follows at once set its flag first.
void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) { g_idle_add(send_leave_later, data); }

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data)
{
    auto* s = static_cast<DragState*>(data);
    begin(s, context);
    s->dropping = true;
    s->x = x;
    s->y = y;
    // With the paths known the drop goes out now; otherwise on_data sends it when they arrive.
    if (s->have_paths) {
        if (!s->entered) dispatch(s, "enter", true);
        s->entered = true;
        dispatch(s, "drop", true);
    } else {
        s->drop_pending = true;
    }
    // FALSE leaves the drop to the web view's own handler, which requests the data that on_data
    // reads.
    return FALSE;
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) { static_cast<DragState*>(data)->context = nullptr; }

}  // namespace

void watch_file_drags(MainWindow* main)
{
    auto* state = new DragState();  // lives as long as the window
    state->main = main;
    GtkWidget* view = GTK_WIDGET(main->view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
    g_signal_connect(view, "drag-end", G_CALLBACK(on_drag_end), state);
}

void send_dropped_files(MainWindow* main, const std::vector<std::string>& paths)
{
    // An empty list sends nothing, so the page never sees a drop without files from here.
    if (!main || !main->view || paths.empty()) return;
    send_event(main->view, "drop", paths, 0, 0);
}

}  // namespace zavro::host
