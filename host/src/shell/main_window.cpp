#include "main_window.hpp"

#include "../app_scheme.hpp"
#include "../identity.hpp"
#include "close_guard.hpp"
#include "scheme_server.hpp"
#include "script_dialogs.hpp"

#include <cstdio>

namespace zavro::host {
namespace {

constexpr int kMinWidth = kMinWindowWidth;
constexpr int kMinHeight = kMinWindowHeight;
constexpr guint kSaveDelayMs = 500;  // a resize is over once it has been still this long
constexpr const char* kBackground = "#1e1f22";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on the window, or a link, must never replace the page.
    if (!navigation_allowed(uri ? uri : "", main->dev_server)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    // The interface copies and pastes; nothing else (camera, location…) is given.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    // The window stays until the close guard lets it go.
    request_window_close(static_cast<MainWindow*>(data));
    return TRUE;
}

void on_view_close(WebKitWebView*, gpointer) { gtk_main_quit(); }

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    main->web_process_gone = true;
    // After a crash, bring the interface back rather than leave a dead, empty
    // window (the working copies are still in the working-copy folder).
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(data)->web_process_gone = false;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<MainWindow*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity::kPackageName);
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

gboolean save_later(gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    main->save_timer = 0;
    save_main_window_state(main);
    return G_SOURCE_REMOVE;
}

void schedule_save(MainWindow* main)
{
    if (!main->shown_once) return;  // the start-up placement is not the user's choice
    if (main->save_timer) g_source_remove(main->save_timer);
    main->save_timer = g_timeout_add(kSaveDelayMs, save_later, main);
}

gboolean on_configure(GtkWidget* window, GdkEventConfigure*, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    // A maximized window's size is the screen's: the size to come back to is
    // the one it had before.
    if (!main->state.maximized) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(window), &width, &height);
        if (width >= kMinWidth && height >= kMinHeight) {
            main->state.width = width;
            main->state.height = height;
        }
    }
    schedule_save(main);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* main = static_cast<MainWindow*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        main->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        schedule_save(main);
    }
    return FALSE;
}

void paint_window_background(GtkWidget* window)
{
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = std::string("window { background-color: ") + kBackground + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

WebKitWebContext* create_web_context(const AppContext& context, MainWindow* main)
{
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", context.data_dir.c_str(), "base-cache-directory", context.cache_dir.c_str(), nullptr);
    // Scrolling a long document leaves freed pages, fonts and script objects
    // behind that WebKit gives back only under memory pressure: with a limit
    // of 500 MB the web process releases its caches and collects garbage past
    // a third of it (harder past half), checked every few seconds (measured on
    // the 429-page corpus file after 120 pages: the web process 427 MB RSS
    // without, 349 MB with). Never killed.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 500);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    auto* web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    register_app_scheme(web_context);
    // One document view with no history to keep: the smallest memory caches.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (context.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), main);
    }
    return web_context;
}

WebKitWebView* create_view(const AppContext& context, MainWindow* main)
{
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", context.dev_server ? TRUE : FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-javascript-markup", TRUE,
        // Pages are canvases drawn by the page itself: painting them without
        // compositing layers keeps less memory (measured: the empty window
        // 175 → 130 MB PSS, the open 429-page file adds 98 MB instead of 213 MB).
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main->web_context, "user-content-manager", main->content,
                     "settings", settings, "is-controlled-by-automation", context.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    GdkRGBA background;
    gdk_rgba_parse(&background, kBackground);
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), main);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), main);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), main);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), main);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), main);
    if (!context.automation) use_native_script_dialogs(view);
    return view;
}

}  // namespace

MainWindow* create_main_window(const AppContext& context)
{
    auto* main = new MainWindow();
    main->dev_server = context.dev_server;
    main->web_context = create_web_context(context, main);
    main->content = webkit_user_content_manager_new();
    main->view = create_view(context, main);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    main->window = window;
    gtk_widget_set_name(window, identity::kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window), identity::kProductName);
    main->state_path = window_state_path();
    main->state = load_window_state(main->state_path);
    gtk_window_set_default_size(GTK_WINDOW(window), main->state.width, main->state.height);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon_list(GTK_WINDOW(window), context.icons);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), TRUE);
    paint_window_background(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main->view));
    gtk_widget_show(GTK_WIDGET(main->view));
    if (main->state.maximized) gtk_window_maximize(GTK_WINDOW(window));  // applies when first shown
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), main);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), main);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), main);

    webkit_web_view_load_uri(main->view, context.dev_server ? kDevServerUri : kAppStartUri);
    return main;
}

void announce_launch_documents(MainWindow* main)
{
    WebKitUserScript* script =
        webkit_user_script_new("window.zavroLaunchDocuments = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(main->content, script);
    webkit_user_script_unref(script);
}

void show_main_window(MainWindow* main)
{
    if (!main || !main->window) return;
    GtkWindow* window = GTK_WINDOW(main->window);
    if (!main->shown_once && main->state.maximized) gtk_window_maximize(window);
    gtk_widget_show(main->window);
    main->shown_once = true;
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(main->view));
}

void save_main_window_state(MainWindow* main)
{
    if (!main || !main->shown_once || main->state_path.empty()) return;
    if (!save_window_state(main->state_path, main->state)) {
        std::fprintf(stderr, "ZAVRO PDF: could not save the window size in %s\n", main->state_path.c_str());
    }
}

}  // namespace zavro::host
