/*
 * Prepares what the window needs before it exists: it registers the resources linked into the
 * executable, then loads the icons from them and works out the per-user folder paths. Registration
 * has to come first, because the index.html check and the icon loading both look resources up by
 * path. The first failure stops the work and leaves its reason in the error string.
 */
#include "app_context.hpp"

#include "../identity.hpp"

#include <gio/gio.h>

extern "C" {
// The compiled resource bundle, linked into the executable (embedded_ui.S).
extern const unsigned char zavro_ui_gresource[];
extern const unsigned char zavro_ui_gresource_end[];
}

namespace zavro::host {
namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

bool register_bundle(std::string& error)
{
    // The bytes are used in place, not copied, which suits an array that lives as long as the
    // process. Its length is the distance between the two linked symbols.
    GBytes* bytes =
        g_bytes_new_static(zavro_ui_gresource, static_cast<gsize>(zavro_ui_gresource_end - zavro_ui_gresource));
    GError* gerror = nullptr;
    GResource* resource = g_resource_new_from_data(bytes, &gerror);
    // The resource holds its own reference to the bytes, so this one can go whether or not loading
    // succeeded.
    g_bytes_unref(bytes);
    if (!resource) {
        error = std::string("embedded interface bundle: ") + gerror->message;
        g_error_free(gerror);
        return false;
    }
    g_resources_register(resource);  // stays registered for the process's life
    return true;
}

bool resource_exists(const std::string& path)
{
    return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

}  // namespace

bool create_app_context(AppContext& context, int argc, char** argv, std::string& error)
{
    context.args.assign(argv, argv + argc);
#ifdef ZAVRO_DEV_SERVER
    context.dev_server = true;
#endif
    // Only the variable's presence counts; an empty value also turns automation on.
    context.automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    if (!register_bundle(error)) return false;
    // With the development server the page does not come from the bundle, so a missing index.html
    // is accepted; the icons below are still required.
    if (!context.dev_server && !resource_exists(std::string(kUiResourcePrefix) + "/index.html")) {
        error = "the embedded interface has no index.html";
        return false;
    }
    for (int size : kIconSizes) {
        // Size 16 gives "/com/zavro/pdf/icons/zavro-pdf-16.png".
        std::string path = std::string(kIconResourcePrefix) + "/zavro-pdf-" + std::to_string(size) + ".png";
        GError* gerror = nullptr;
        GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), &gerror);
        if (!icon) {
            error = "icon " + path + ": " + gerror->message;
            g_error_free(gerror);
            return false;
        }
        // The list takes over the pixbuf's reference. Appending to an empty list creates its head,
        // so the result must be stored back.
        context.icons = g_list_append(context.icons, icon);
    }
    // Only the path is built here; no folder is created.
    gchar* data = g_build_filename(g_get_user_data_dir(), identity::kIdentifier, nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), identity::kIdentifier, nullptr);
    context.data_dir = data;
    context.cache_dir = cache;
    g_free(data);
    g_free(cache);
    return true;
}

}  // namespace zavro::host
