#pragma once
// How the app's own URI scheme serves the embedded interface, and which
// navigations the window allows.

#include <functional>
#include <string>
#include <string_view>

namespace zavro::host {

inline constexpr const char* kAppScheme = "zavro";
inline constexpr const char* kAppStartUri = "zavro://app/index.html";
inline constexpr const char* kDevServerUri = "http://localhost:1420/";

// The asset serving a request path: the exact path, then with ".html", then
// followed by "/index.html"; else "/index.html". `path` may carry a query or
// fragment and percent escapes.
std::string resolve_asset(std::string_view request_path, const std::function<bool(const std::string&)>& exists);

// Content type by extension; scripts as text/javascript.
std::string content_type_for(std::string_view asset_path);

// Only the app's own pages (or the development server when it is used).
bool navigation_allowed(std::string_view uri, bool dev_server);

}  // namespace zavro::host
