#include "single_instance.hpp"

#include "../identity.hpp"
#include "drag_drop.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zavro::host {
namespace {

struct Receiver {
    MainWindow* main;
    OpenedFiles* opened;
};

void bring_to_front(MainWindow* main)
{
    // A window the page has not shown yet is left alone: the page shows it
    // (maximized) once it is ready, with the files already in its launch list.
    if (!main || !main->window || !gtk_widget_get_visible(main->window)) return;
    gtk_window_present(GTK_WINDOW(main->window));
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data)
{
    auto* receiver = static_cast<Receiver*>(data);
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
        gchar* path = g_file_get_path(files[i]);  // nullptr for a non-local location
        if (path) paths.emplace_back(path);
        g_free(path);
    }
    // The sender filtered already; the files may have gone since, and a
    // message on the bus can come from anyone.
    send_dropped_files(receiver->main, receiver->opened->hand_over(filter_open_paths(paths)));
    bring_to_front(receiver->main);
}

void on_activate(GApplication*, gpointer data) { bring_to_front(static_cast<Receiver*>(data)->main); }

}  // namespace

bool wants_single_instance()
{
    if (!g_getenv("WEBKIT_INSPECTOR_SERVER")) return true;
    const char* opt_in = g_getenv("ZAVRO_SINGLE_INSTANCE");
    return opt_in && std::strcmp(opt_in, "1") == 0;
}

bool hand_over_to_running_instance(int argc, char** argv, GtkApplication** app)
{
    *app = gtk_application_new(identity::kIdentifier, G_APPLICATION_HANDLES_OPEN);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(*app), nullptr, &error)) {
        std::fprintf(stderr, "ZAVRO PDF: starting without single-instance support: %s\n",
                     error ? error->message : "unknown reason");
        g_clear_error(&error);
        g_clear_object(app);
        return false;
    }
    if (!g_application_get_is_remote(G_APPLICATION(*app))) return false;

    std::vector<std::string> paths = filter_launch_files(argc, argv);
    if (paths.empty()) {
        g_application_activate(G_APPLICATION(*app));
    } else {
        std::vector<GFile*> files;
        for (const auto& p : paths) files.push_back(g_file_new_for_path(p.c_str()));  // relative to our folder
        g_application_open(G_APPLICATION(*app), files.data(), static_cast<gint>(files.size()), "");
        for (GFile* f : files) g_object_unref(f);
    }
    // The call is queued on the bus connection: make sure it has left before
    // this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(*app))) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return true;
}

void receive_handed_over_files(GtkApplication* app, MainWindow* main, OpenedFiles* opened)
{
    auto* receiver = new Receiver{main, opened};  // lives as long as the process
    g_signal_connect(app, "open", G_CALLBACK(on_open), receiver);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), receiver);
}

}  // namespace zavro::host
