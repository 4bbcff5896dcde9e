/*
 * Answers the requests the web view makes on the app's own URI scheme. A path that names a working
 * copy goes to serve_document, which checks method, name, version and byte range in that order and
 * then streams the file; other paths are looked up among the resources built into the program.
 * Successful and refused answers alike go through finish, which takes over both the stream and the
 * headers, while a failed resource lookup ends the request as an error instead.
 * register_app_scheme has to run on a web context before pages of the scheme are loaded in it.
 */
#include "scheme_server.hpp"

#include "../app_scheme.hpp"
#include "../document_file.hpp"
#include "../working_copy_store.hpp"
#include "app_context.hpp"

#include <libsoup/soup.h>

#include <cstring>
#include <optional>
#include <string>

namespace zavro::host {
namespace {

// The two parts are joined with nothing between them, so the slash has to come from the prefix or
// from the asset name.
std::string resource_path(const std::string& asset) { return std::string(kUiResourcePrefix) + asset; }

// Set ZAVRO_DOCUMENT_LOG to see on standard error what each working-copy
// request asked for and how many bytes it really read.
bool document_log_on()
{
    // The static is set at the first call, so changing the variable later in the run has no
    // effect.
    static const bool on = g_getenv("ZAVRO_DOCUMENT_LOG") != nullptr;
    return on;
}

// A status without a case here, such as another one file.status() may bring to refuse, is sent
// with the plain text "Error".
const char* reason_of(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 412: return "Precondition Failed";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
    }
}

// Finishes `request` with `stream` (taken) of `length` bytes; `headers` is taken too.
void finish(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 length,
            SoupMessageHeaders* headers, const char* type)
{
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, type);
    // Also as a header, so the page's own fetches see the type.
    soup_message_headers_replace(headers, "Content-Type", type);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_of(status));
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds its own reference to the stream, and the request its own to the response,
    // so the two references owned here are dropped without cutting the answer short. Callers must
    // not touch the stream or the headers after finish.
    g_object_unref(response);
    g_object_unref(stream);
}

SoupMessageHeaders* document_headers()
{
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // A working copy changes with every edit under the same name.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Keeps the web view from guessing another type than the one finish declares.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    return headers;
}

// Answers with an empty body and the given status. serve_document returns on each refusal, so a
// request is finished once.
void refuse(WebKitURISchemeRequest* request, int status)
{
    if (document_log_on()) g_printerr("zavro-document: %d %s\n", status, webkit_uri_scheme_request_get_uri(request));
    finish(request, status, g_memory_input_stream_new(), 0, document_headers(), "text/plain; charset=utf-8");
}

// A working copy of an open document, whole or one byte range of it.
void serve_document(WebKitURISchemeRequest* request, const char* path)
{
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A missing method counts as GET; HEAD is refused like the rest, with 405.
    if (method && std::strcmp(method, "GET") != 0) return refuse(request, 405);
    const std::filesystem::path folder = WorkingCopyStore::default_folder();
    // No file is opened until the request path has been reduced to a name within the working
    // folder.
    const std::optional<std::string> name = working_copy_name(path, folder.string());
    if (!name) return refuse(request, 403);
    DocumentFile file = DocumentFile::open_in(folder, *name);
    if (!file.opened()) return refuse(request, file.status());

    SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
    // A reader that already holds part of the file names its version: the rest
    // of another version would make a corrupt whole.
    const char* version = asked ? soup_message_headers_get_one(asked, "If-Match") : nullptr;
    // Without If-Match, or with "*", whatever version is on disk is served. Otherwise the header
    // is compared as one whole string with the file's tag.
    if (version && std::strcmp(version, "*") != 0 && file.tag() != version) return refuse(request, 412);

    // No Range header is passed on as nullopt, not as an empty string. By the HTTP rules
    // "bytes=100-199" of a 1000-byte file is a part with first 100 and length 100, answered with
    // 206 and a Content-Range of "bytes 100-199/1000".
    const RangeAnswer answer = answer_range(range ? std::optional<std::string_view>(range) : std::nullopt, file.size());
    SoupMessageHeaders* headers = document_headers();
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    soup_message_headers_append(headers, "ETag", file.tag().c_str());
    // In HTTP a 416 tells the reader the full size through Content-Range, so the size goes in even
    // though the body is empty.
    if (answer.kind == RangeAnswer::Kind::Unsatisfiable) {
        soup_message_headers_append(headers, "Content-Range", content_range_of(answer, file.size()).c_str());
        if (document_log_on())
            g_printerr("zavro-document: 416 %s range=%s\n", webkit_uri_scheme_request_get_uri(request), range);
        finish(request, 416, g_memory_input_stream_new(), 0, headers, "text/plain; charset=utf-8");
        return;
    }
    const bool part = answer.kind == RangeAnswer::Kind::Part;
    if (part) soup_message_headers_append(headers, "Content-Range", content_range_of(answer, file.size()).c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
    std::function<void(std::uint64_t)> done;
    if (document_log_on()) {
        // The callback holds copies, because the stream is read after this function has returned
        // and the URI's text belongs to the request. With the log off, done stays an empty
        // function, which is passed on all the same.
        done = [status = part ? 206 : 200, uri = std::string(webkit_uri_scheme_request_get_uri(request)), answer,
                size = file.size()](std::uint64_t served) {
            g_printerr("zavro-document: %d %s first=%llu length=%llu size=%llu served=%llu\n", status, uri.c_str(),
                       static_cast<unsigned long long>(answer.first), static_cast<unsigned long long>(answer.length),
                       static_cast<unsigned long long>(size), static_cast<unsigned long long>(served));
        };
    }
    // release() hands the file over to the stream, so the size and the tag are read from it before
    // this point.
    GInputStream* stream = file_range_stream_new(file.release(), answer.first, answer.length, std::move(done));
    finish(request, part ? 206 : 200, stream, static_cast<gint64>(answer.length), headers, "application/pdf");
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && is_document_request(path)) return serve_document(request, path);
    // The callback lets resolve_asset test candidate names against the built-in resources without
    // loading their data. A missing path is treated as the root.
    const std::string asset = resolve_asset(path ? path : "/", [](const std::string& candidate) {
        return g_resources_get_info(resource_path(candidate).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                                    nullptr) != FALSE;
    });
    GError* error = nullptr;
    GBytes* bytes = g_resources_lookup_data(resource_path(asset).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!bytes) {
        // The name chosen may still have no resource behind it. The error is only borrowed by this
        // call, so it is freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    // These headers start empty, so the no-store of working copies does not apply to built-in
    // files. The memory stream keeps its own reference to the bytes, which allows the release
    // below.
    finish(request, 200, g_memory_input_stream_new_from_bytes(bytes), size,
           soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE), content_type_for(asset).c_str());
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
