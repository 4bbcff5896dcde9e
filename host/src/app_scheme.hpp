#pragma once
// How the app's own URI scheme serves the embedded interface and the working
// copies of open documents, and which navigations the window allows.

#include <cstdint>
#include <functional>
#include <optional>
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

// --- Working copies ------------------------------------------------------------
// "zavro://app/__document/<escaped absolute path>?rev=N" serves a working copy
// to PDF.js piece by piece; the query only keeps one revision's URL apart from
// the next and is not read.
inline constexpr std::string_view kDocumentPrefix = "/__document/";

// True when the request path asks for a working copy (and never for an asset).
bool is_document_request(std::string_view request_path);

// Where a document request may lead: a file name directly inside the
// working-copy folder, never a path. None (refused) unless the unescaped path
// is the folder's own text followed by one name ending in ".pdf" that is not
// hidden; "." and ".." anywhere, invalid or NUL escapes, a relative path or a
// file in a subfolder are refused. The file itself (a link, not a regular
// file) is checked when it is opened.
std::optional<std::string> working_copy_name(std::string_view request_path, std::string_view folder);

// The answer to a "Range" header for a file of `size` bytes.
//  - no header, another unit, a malformed header or several ranges: the whole
//    file (200). Ignoring a Range header is what HTTP allows; several ranges
//    would need a multipart answer that PDF.js never asks for.
//  - "bytes=a-b", "bytes=a-", "bytes=-n": that part (206), its end clamped to
//    the file; a start at or past the end, or "-0", cannot be met (416).
struct RangeAnswer {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;   // first byte served
    std::uint64_t length = 0;  // bytes served (the size for Whole, 0 for Unsatisfiable)
};
RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size);

// The Content-Range header of a 206 ("bytes a-b/size") or 416 ("bytes */size") answer.
std::string content_range_of(const RangeAnswer& answer, std::uint64_t size);

}  // namespace zavro::host
