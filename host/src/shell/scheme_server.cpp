#include "scheme_server.hpp"

#include "../app_scheme.hpp"
#include "app_context.hpp"

#include <libsoup/soup.h>

#include <string>

namespace zavro::host {
namespace {

std::string resource_path(const std::string& asset) { return std::string(kUiResourcePrefix) + asset; }

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string asset = resolve_asset(path ? path : "/", [](const std::string& candidate) {
        return g_resources_get_info(resource_path(candidate).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                    nullptr) != FALSE;
    });
    GError* error = nullptr;
    GBytes* bytes = g_resources_lookup_data(resource_path(asset).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!bytes) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string type = content_type_for(asset);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Also as a header, so the page's own fetches see the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve, nullptr, nullptr);
    // Secure and CORS-enabled so module scripts and workers load; never "local",
    // under which module workers fail.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace zavro::host
