// Serving the embedded interface, and the navigation lock.
#include "app_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

using namespace zavro::host;

// Checks, mostly through tables of inputs and expected results, the decisions made for a request:
// which embedded asset answers it, with what content type, whether a navigation may go ahead,
// which working copy a document address names and which bytes a Range header selects. Each test
// calls the functions directly with literal values, so no web view, network or real file takes
// part and no state passes between tests. The table loops put the row's input in the failure
// message, because rows have no names of their own.
TEST(AppScheme, LookupOrder)
{
    const std::set<std::string> assets = {"/index.html",      "/assets/app.js", "/about.html",
                                          "/docs/index.html", "/docs",          "/cmaps/UniGB-UCS2-H.bcmap",
                                          "/a b.css"};
    // The lookup is an exact match on the set, so resolve_asset has to arrive at the stored
    // spelling itself: "/a%20b.css" is found only once "%20" has become a space, and
    // "/assets/app.js?v=2#x" only without its query and fragment.
    auto exists = [&](const std::string& p) { return assets.count(p) > 0; };
    // Together the rows fix an order: the exact path, then the path with ".html", then the
    // index.html of a path ending in "/", and last the main page. "/abc" matches nothing and gets
    // "/index.html", and so does a missing script: an unknown path is never reported as an error
    // here.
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
    // The extension decides, whatever its case: "/logo.PNG" is an image. The ".mjs" row matters
    // because browsers refuse to run a module script that lacks a JavaScript type. Fonts and
    // ".bcmap" files get the generic binary type.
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

TEST(AppScheme, DocumentRequestsNameOnlyAWorkingCopyInTheFolder)
{
    const std::string folder = "/tmp/zavro-pdf-work";
    // A null second column means the request must be refused. The address is to be unescaped once:
    // "%252e%252e" becomes the literal text "%2e%2e", not "..", and is refused all the same. Paths
    // with "." or an empty component are refused too, even where they would resolve to a file in
    // the folder.
    const std::pair<const char*, const char*> cases[] = {
        // As the interface builds it: the whole path escaped, "/" included.
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2Fdoc_1.pdf?rev=3", "doc_1.pdf"},
        {"/__document//tmp/zavro-pdf-work/doc_1.pdf", "doc_1.pdf"},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2FInforme%20final.PDF#x", "Informe final.PDF"},
        // Outside the folder, or a folder whose name only starts like it.
        {"/__document/%2Fetc%2Fpasswd", nullptr},
        {"/__document/%2Fhome%2Fana%2Fdoc.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work-other%2Fdoc.pdf", nullptr},
        {"/__document/tmp%2Fzavro-pdf-work%2Fdoc.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F", nullptr},
        // Climbing out, plainly or escaped once or twice.
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F..%2F..%2Fetc%2Fx.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F%2e%2e%2Fx.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F%252e%252e%2Fx.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F.%2Fdoc.pdf", nullptr},
        {"/__document/%2Ftmp%2F.%2Fzavro-pdf-work%2Fdoc.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F%2Fdoc.pdf", nullptr},
        // Not a working copy: a subfolder, a hidden temporary file, another kind.
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2Fsub%2Fdoc.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F.doc_1.pdf.zavro-AbCdEf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F.doc_1.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2Fnotes.txt", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2F.pdf", nullptr},
        // An escape that cuts the path short or is no escape at all.
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2Fdoc.pdf%00.pdf", nullptr},
        {"/__document/%2Ftmp%2Fzavro-pdf-work%2Fdoc%zz.pdf", nullptr},
        {"/__document/", nullptr},
        {"/index.html", nullptr},
    };
    for (const auto& [request, name] : cases) {
        // The result is the bare file name, not a path, so whoever serves it has to join it to the
        // folder again.
        const auto got = working_copy_name(request, folder);
        if (name) {
            // The substitute text turns an unexpected refusal into a readable mismatch instead of
            // reading an empty optional.
            EXPECT_EQ(got.value_or("(refused)"), name) << request;
        } else {
            EXPECT_FALSE(got) << request << " -> " << got.value_or("");
        }
    }
    // The folder's trailing separator changes nothing; a folder text with ".." serves nothing.
    EXPECT_EQ(working_copy_name("/__document/%2Ftmp%2Fzavro-pdf-work%2Fdoc.pdf", "/tmp/zavro-pdf-work/"), "doc.pdf");
    EXPECT_FALSE(working_copy_name("/__document/%2Fa%2F..%2Fw%2Fdoc.pdf", "/a/../w"));
    // A root or empty folder gives no name, even though "doc.pdf" would sit directly in it by text
    // alone.
    EXPECT_FALSE(working_copy_name("/__document/%2Fdoc.pdf", "/"));
    EXPECT_FALSE(working_copy_name("/__document/doc.pdf", ""));
}

TEST(AppScheme, RangeAnswers)
{
    using Kind = RangeAnswer::Kind;
    // One header against one file size. An unsatisfiable row expects zero for both `first` and
    // `length`, but still has a Content-Range text, which then gives the size alone.
    struct Case {
        const char* header;  // nullptr: no header
        std::uint64_t size;
        Kind kind;
        std::uint64_t first, length;
        const char* content_range;  // nullptr for a whole answer
    };
    // Both ends of a range are inclusive: "0-99" is 100 bytes. "-500" of 1000 starts at 1000 - 500
    // = 500, and "900-5000" ends at 999, so its length is 999 - 900 + 1 = 100. A number too large
    // for 64 bits must not wrap round: as an end it is clamped, as a start it lies past the file.
    const Case cases[] = {
        {nullptr, 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=0-99", 1000, Kind::Part, 0, 100, "bytes 0-99/1000"},
        {"bytes=100-", 1000, Kind::Part, 100, 900, "bytes 100-999/1000"},
        {"bytes=-500", 1000, Kind::Part, 500, 500, "bytes 500-999/1000"},
        {"bytes=999-999", 1000, Kind::Part, 999, 1, "bytes 999-999/1000"},
        {"BYTES=0-0", 1000, Kind::Part, 0, 1, "bytes 0-0/1000"},
        {" bytes= 10-19 ", 1000, Kind::Part, 10, 10, "bytes 10-19/1000"},
        // The end is clamped to the file; a suffix longer than the file is all of it.
        {"bytes=900-5000", 1000, Kind::Part, 900, 100, "bytes 900-999/1000"},
        {"bytes=0-99999999999999999999999", 1000, Kind::Part, 0, 1000, "bytes 0-999/1000"},
        {"bytes=-5000", 1000, Kind::Part, 0, 1000, "bytes 0-999/1000"},
        // Past the end, an empty suffix, anything of an empty file.
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=1000-2000", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=99999999999999999999999-", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0, "bytes */0"},
        {"bytes=-10", 0, Kind::Unsatisfiable, 0, 0, "bytes */0"},
        // Malformed, another unit, several ranges: the header is ignored.
        {"bytes=99-0", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=a-b", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=-", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=5", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=+1-2", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=1 -2", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=--5", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=", 1000, Kind::Whole, 0, 1000, nullptr},
        {"", 1000, Kind::Whole, 0, 1000, nullptr},
        {"items=0-9", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes 0-9", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=0-9,20-29", 1000, Kind::Whole, 0, 1000, nullptr},
        {"bytes=0-9, 2000-", 1000, Kind::Whole, 0, 1000, nullptr},
    };
    for (const auto& c : cases) {
        // A null pointer must not reach string_view or std::string, which would read through it.
        // An absent header (nullopt) and an empty one stay distinct inputs, though both expect the
        // whole file.
        const auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
        const RangeAnswer answer = answer_range(header, c.size);
        const std::string label = c.header ? c.header : "(none)";
        EXPECT_EQ(answer.kind, c.kind) << label;
        EXPECT_EQ(answer.first, c.first) << label;
        EXPECT_EQ(answer.length, c.length) << label;
        // A whole answer carries no Content-Range, so those rows skip this comparison.
        if (c.content_range) EXPECT_EQ(content_range_of(answer, c.size), c.content_range) << label;
    }
}
