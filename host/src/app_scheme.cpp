#include "app_scheme.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace zavro::host {
namespace {

std::string decoded_path(std::string_view request_path)
{
    std::string path(request_path.substr(0, request_path.find_first_of("?#")));
    gchar* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
    if (unescaped) {
        path = unescaped;
        g_free(unescaped);
    }
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

bool ends_with_ci(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace

std::string resolve_asset(std::string_view request_path, const std::function<bool(const std::string&)>& exists)
{
    const std::string path = decoded_path(request_path);
    if (path != "/") {
        if (exists(path)) return path;
        if (exists(path + ".html")) return path + ".html";
    }
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    if (exists(trimmed + "/index.html")) return trimmed + "/index.html";
    return "/index.html";
}

std::string content_type_for(std::string_view asset_path)
{
    static const std::array<std::pair<const char*, const char*>, 18> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".bcmap", "application/octet-stream"},
    }};
    for (const auto& [ext, type] : kTypes) {
        if (ends_with_ci(asset_path, ext)) return type;
    }
    return "application/octet-stream";
}

bool navigation_allowed(std::string_view uri, bool dev_server)
{
    const std::string_view app = "zavro://app/";
    if (uri.substr(0, app.size()) == app) return true;
    if (dev_server) {
        const std::string_view dev = kDevServerUri;
        if (uri.substr(0, dev.size()) == dev) return true;
    }
    return false;
}

}  // namespace zavro::host
