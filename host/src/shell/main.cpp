// ZAVRO PDF: the host process. Answers --version and --help, hands its files
// to an instance already running, or opens the window "main" with the
// interface, from an application context built on a thread with an 8 MiB
// stack meanwhile, and runs the event loop until the window is closed.

#include "../command_line.hpp"
#include "../launch_files.hpp"
#include "../launch_openings.hpp"
#include "../window_state.hpp"
#include "app_context.hpp"
#include "bridge_transport.hpp"
#include "drag_drop.hpp"
#include "engine_link/engine_runner.hpp"
#include "engine_progress.hpp"
#include "main_window.hpp"
#include "native_dialogs.hpp"
#include "printing.hpp"
#include "single_instance.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <chrono>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace zavro::host;

constexpr int kStartupFailure = 101;
constexpr size_t kContextStack = 8u << 20;

struct ContextJob {
    int argc;
    char** argv;
    AppContext context;
    std::string error;
    bool ok = false;
};

void* build_context(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    job->ok = create_app_context(job->context, job->argc, job->argv, job->error);
    return nullptr;
}

int fail_startup(const std::string& report)
{
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    return kStartupFailure;
}

#ifdef GDK_WINDOWING_X11
// Losing the display while running is a failure of the shell: report it with
// the start-up failure status rather than the toolkit's own exit.
int on_display_lost(Display*)
{
    std::fprintf(stderr, "error while running ZAVRO PDF: lost the connection to the display\n");
    std::fflush(stderr);
    _exit(kStartupFailure);
}
#endif

// The web view draws with the CPU unless the user asks otherwise. Its GPU
// path compiles shaders and rasterizes through Mesa's software renderer
// wherever no graphics driver is present (virtual machines, remote sessions,
// Xvfb), which made a 10-page file take 2.7 s from start to first page
// instead of 1.5 s and kept memory rising while scrolling a long document;
// PDF.js's drawing is CPU-bound either way. Set before the
// web process starts, which inherits it; WEBKIT_SKIA_ENABLE_CPU_RENDERING=0
// in the environment brings the GPU path back.
//
// The pages are painted without compositing (main_window.cpp), so the
// buffers WebKit would otherwise share with its web process through DMA-BUF
// are never used; finding out whether they can be costs an EGL and GBM set-up
// at start (measured: start to first page 2.72 → 2.23 s on the 429-page
// corpus file under Xvfb). WEBKIT_DISABLE_DMABUF_RENDERER=0 brings it back.
void prefer_cpu_drawing()
{
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

// Nothing in the window draws with OpenGL, but GDK looks for the best GL
// visual when it opens the display, which loads Mesa and its LLVM (60–80 ms
// of the host's start, before the web process is even started). GDK reads
// GDK_GL once, as it starts: the variable is gone again before any program
// the host starts (a link's browser) could inherit it. GDK_GL in the
// environment wins.
bool gtk_init_without_gl()
{
    const bool ours = g_getenv("GDK_GL") == nullptr;
    if (ours) g_setenv("GDK_GL", "disable", TRUE);
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (ours) g_unsetenv("GDK_GL");
    return opened;
}

void on_accessibility_bus_address(GObject* bus, GAsyncResult* result, gpointer)
{
    // Only the launch mattered: the answer, or an error, is dropped.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr)) {
        g_variant_unref(reply);
    }
}

// Before it starts its web process, WebKit asks the session bus for the
// address of the accessibility bus and waits for the answer. Where none runs
// yet (the first program of a session that uses it, or any fresh session) the
// session bus first starts at-spi-bus-launcher, and that wait was 18–21 ms of
// the way to the web process. Asked here, without waiting, the launcher starts
// while GTK and the window are still being set up (another 40–45 ms) and
// answers WebKit at once. The shared connection is the one the single-instance
// check and WebKit use anyway. An address in the environment is WebKit's
// answer without asking.
void start_accessibility_bus()
{
    if (g_getenv("AT_SPI_BUS_ADDRESS")) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_accessibility_bus_address,
                           nullptr);
    g_object_unref(bus);  // the call holds the connection until it is answered
}

// What the page will be shown in: the primary monitor's work area when the
// window opens maximized, else the width it was left at.
ViewFacts window_view()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const WindowState state = load_window_state(window_state_path());
    return {state.maximized ? area.width : state.width, static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

void prepare_launch_openings(BridgeHost& bridge, LaunchOpenings& openings, std::vector<std::string> paths,
                             ViewFacts view)
{
    LaunchOpeningSteps steps{
        [store = bridge.store.get()](const std::string& path) { return store->create_working_copy(path); },
        [](const std::string& action, const nlohmann::json& payload) {
            return zavro::engine::run_pdf_engine(action, payload);
        },
    };
    bridge.queue->post([&openings, steps = std::move(steps), paths = std::move(paths), view] {
        openings.prepare(paths, steps, view);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // These need no display: a terminal without one may ask too.
    switch (command_line_request(argc, argv)) {
    case CommandLineRequest::Version: std::fputs(version_text().c_str(), stdout); return 0;
    case CommandLineRequest::Help: std::fputs(help_text().c_str(), stdout); return 0;
    case CommandLineRequest::Run: break;
    }
    prefer_cpu_drawing();
    // The arguments belong to get_launch_openings only: the toolkit gets none.
    if (!gtk_init_without_gl()) {
        const char* display = g_getenv("DISPLAY");
        return fail_startup(std::string("error while running ZAVRO PDF: cannot open display ") +
                            (display ? display : "(none)"));
    }

#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
#endif
    start_accessibility_bus();

    // The context (the interface bundle, the icons) is built while the
    // single-instance check runs, which spends 25–35 ms registering on the bus
    // and loading the toolkit's theme; built after it, it kept the web process
    // waiting 3–6 ms more. Started only now: nothing changes the environment
    // any more while it reads it. A launch that hands its files over ends
    // without waiting for it.
    ContextJob job{argc, argv, {}, {}, false};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);

    // A later launch gives its files to the window already open and ends here,
    // before any window or working copy of its own exists.
    GtkApplication* application = nullptr;
    if (wants_single_instance() && hand_over_to_running_instance(argc, argv, &application)) {
        std::fflush(nullptr);
        _exit(0);
    }

    if (created != 0) {
        return fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    }
    pthread_join(thread, nullptr);
    if (!job.ok) return fail_startup("failed to create the generated application context: " + job.error);

    static AppContext context = std::move(job.context);

    auto* bridge = new BridgeHost();  // lives until the process ends
    bridge->store = std::make_unique<WorkingCopyStore>(WorkingCopyStore::default_folder());
    bridge->services.store = bridge->store.get();
    // Older than the engine's time limit: no engine still running can be writing them.
    bridge->store->remove_stale_leftovers(std::chrono::minutes(15));
    std::vector<const char*> args;
    for (const auto& a : context.args) args.push_back(a.c_str());
    auto* opened = new OpenedFiles(filter_launch_files(static_cast<int>(args.size()), args.data()));
    // Prepared before the window exists, while it and the web view start; the
    // first job of the command worker, so every command comes after it.
    auto* openings = new LaunchOpenings();
    bridge->queue = std::make_unique<CommandQueue>();
    if (opened->has_launch_files()) prepare_launch_openings(*bridge, *openings, opened->launch_files(), window_view());

    MainWindow* main_window = create_main_window(context);
    bridge->main = main_window;
    bridge->services.show_main_window = [main_window] { show_main_window(main_window); };
    // With documents to show, shown at once rather than when the page first
    // asks: the toolkit maps it while the web view starts, and the page's
    // script finds the web view at the size it lays the document out at (an
    // unshown window's web view has no size yet), so the first page's picture
    // is asked for at its final size at once. An empty window waits for the
    // page, which has nothing to foresee.
    if (opened->has_launch_files()) show_main_window(main_window);
    provide_native_dialogs(main_window, bridge->services);
    if (opened->has_launch_files()) announce_launch_documents(main_window);
    bridge->services.launch_openings = [opened, openings] { return openings->answer(opened->take_for_page()); };
    provide_engine(main_window, bridge->services);
    provide_printing(main_window, bridge->services);
    install_bridge(bridge);
    watch_file_drags(main_window);
    if (application) receive_handed_over_files(application, main_window, opened);

    gtk_main();
    stop_printing();
    save_main_window_state(main_window);
    // The window is closed: end at once, even while a command is still running
    // on the worker. Nothing is cleaned up.
    std::fflush(nullptr);
    _exit(0);
}
