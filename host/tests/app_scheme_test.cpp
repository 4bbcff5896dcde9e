// Serving the embedded interface, and the navigation lock.
#include "app_scheme.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zavro::host;

TEST(AppScheme, LookupOrder)
{
    const std::set<std::string> assets = {"/index.html",      "/assets/app.js", "/about.html",
                                          "/docs/index.html", "/docs",          "/cmaps/UniGB-UCS2-H.bcmap",
                                          "/a b.css"};
    auto exists = [&](const std::string& p) { return assets.count(p) > 0; };
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js?v=2#x", "/assets/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs"},  // the exact path wins over /docs/index.html
        {"/docs/", "/docs/index.html"},
        {"/abc", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/cmaps/UniGB-UCS2-H.bcmap", "/cmaps/UniGB-UCS2-H.bcmap"},
        {"/a%20b.css", "/a b.css"},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(resolve_asset(request, exists), expected) << request;
}

TEST(AppScheme, ContentTypes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-B7UBy70g.js", "text/javascript; charset=utf-8"},
        {"/assets/pdf.worker.min-yatZIOMy.mjs", "text/javascript; charset=utf-8"},
        {"/assets/index.css", "text/css; charset=utf-8"},
        {"/x.wasm", "application/wasm"},
        {"/x.json", "application/json"},
        {"/logo.PNG", "image/png"},
        {"/i.svg", "image/svg+xml"},
        {"/cmaps/78-H.bcmap", "application/octet-stream"},
        {"/standard_fonts/FoxitSans.pfb", "application/octet-stream"},
        {"/standard_fonts/LiberationSans-Regular.ttf", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AppScheme, NavigationLock)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        {"zavro://app/index.html", false, true},
        {"zavro://app/", false, true},
        {"file:///home/ana/doc.pdf", false, false},
        {"https://example.com/", false, false},
        {"about:blank", false, false},
        {"zavro://other/index.html", false, false},
        {"zavro-app://app/", false, false},
        {"http://localhost:1420/", false, false},
        {"http://localhost:1420/", true, true},
        {"http://localhost:14200/", true, false},
    };
    for (const auto& [uri, dev, allowed] : cases) EXPECT_EQ(navigation_allowed(uri, dev), allowed) << uri;
}
