/*
 * Turns request paths into asset names or working-copy file names, and works out content types,
 * allowed navigations and byte ranges. It opens no file: asset lookups go through the caller's
 * exists function, and a range is computed from a size passed in. A document request is recognised
 * by its prefix, reduced to a bare file name by working_copy_name, and its Range header goes
 * through answer_range, whose result content_range_of turns into the response header. The
 * functions change no shared state, so they can be called in any order.
 */
#include "app_scheme.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace zavro::host {
namespace {

// The query is cut off before unescaping, so an escaped "%3F" stays part of the name. When the
// escapes are invalid the raw text is used, which then normally matches no asset;
// working_copy_name refuses such a path instead.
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

// ASCII case is ignored, so "A.PDF" ends with ".pdf". The size check comes first because the
// pointer arithmetic would otherwise start before the text.
bool ends_with_ci(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::string_view trimmed_spaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Decimal digits only; a number past 64 bits saturates (it is past any file's end).
std::optional<std::uint64_t> decimal(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The comparison asks whether value * 10 + digit would overflow before computing it. Once
        // saturated, the value stays at the maximum, and the loop goes on so that a later
        // non-digit still rejects the text.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

}  // namespace

// With "/docs/" the candidates are "/docs/", "/docs/.html" and "/docs/index.html", in that order.
std::string resolve_asset(std::string_view request_path, const std::function<bool(const std::string&)>& exists)
{
    const std::string path = decoded_path(request_path);
    if (path != "/") {
        if (exists(path)) return path;
        if (exists(path + ".html")) return path + ".html";
    }
    // Dropping the trailing slashes avoids a double slash before "index.html"; "/" becomes empty
    // and gives "/index.html".
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    if (exists(trimmed + "/index.html")) return trimmed + "/index.html";
    // Returned without asking exists, so an unknown path gets the start page and the caller must
    // cope if even that is absent.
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
        // The dot belongs to the suffix, so "x.mjs" does not match ".js" and the order of the
        // entries does not matter.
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

bool is_document_request(std::string_view request_path)
{
    return request_path.substr(0, kDocumentPrefix.size()) == kDocumentPrefix;
}

std::optional<std::string> working_copy_name(std::string_view request_path, std::string_view folder)
{
    if (!is_document_request(request_path)) return std::nullopt;
    // For "/__document/%2Ftmp%2Fw%2Fa.pdf?rev=2" this leaves "%2Ftmp%2Fw%2Fa.pdf" once the query
    // is cut, and "/tmp/w/a.pdf" after unescaping.
    std::string_view escaped = request_path.substr(kDocumentPrefix.size());
    escaped = escaped.substr(0, escaped.find_first_of("?#"));
    if (escaped.empty()) return std::nullopt;
    // NULL for an invalid escape or an escaped NUL, which would cut the path short.
    gchar* unescaped = g_uri_unescape_string(std::string(escaped).c_str(), nullptr);
    if (!unescaped) return std::nullopt;
    const std::string path(unescaped);
    g_free(unescaped);

    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // The folder must be absolute and not the root itself, or the prefix test below would confine
    // nothing.
    if (folder.size() < 2 || folder.front() != '/') return std::nullopt;
    // The character after the folder's text must be a slash: with the folder "/tmp/work", the path
    // "/tmp/work2/a.pdf" has "2" there and is refused.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/') {
        return std::nullopt;
    }
    // Every component counts, the folder's own text included: the kernel would
    // resolve ".." after following links, so a path holding one is never used.
    std::size_t start = 1;
    // The bound includes path.size() so that a trailing slash yields one last empty component,
    // which is refused like a double slash.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    // The length check above guarantees at least one character here, which the call to front()
    // below relies on.
    const std::string name = path.substr(folder.size() + 1);
    // Working copies are "<prefix>_<uuid>.pdf"; hidden files are temporary
    // files of the host and the engine, never documents.
    if (name.find('/') != std::string::npos || name.front() == '.' || name.size() <= 4 || !ends_with_ci(name, ".pdf")) {
        return std::nullopt;
    }
    return name;
}

RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size)
{
    const RangeAnswer whole{RangeAnswer::Kind::Whole, 0, size};
    const RangeAnswer unsatisfiable{RangeAnswer::Kind::Unsatisfiable, 0, 0};
    if (!range_header) return whole;
    std::string_view spec = trimmed_spaces(*range_header);
    constexpr std::string_view kUnit = "bytes=";
    // The unit is matched without regard to case, and another unit means the header is ignored,
    // not refused.
    if (spec.size() < kUnit.size() || g_ascii_strncasecmp(spec.data(), kUnit.data(), kUnit.size()) != 0) return whole;
    spec = trimmed_spaces(spec.substr(kUnit.size()));
    if (spec.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view first_text = spec.substr(0, dash);
    const std::string_view last_text = spec.substr(dash + 1);

    if (first_text.empty()) {  // "-n": the last n bytes
        const auto suffix = decimal(last_text);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        // A suffix longer than the file means the whole file, still as a part: "bytes=-500" of 200
        // bytes gives first 0, length 200.
        const std::uint64_t length = std::min(*suffix, size);
        return {RangeAnswer::Kind::Part, size - length, length};
    }
    const auto first = decimal(first_text);
    if (!first) return whole;
    // An open end such as "bytes=100-" starts as the largest number and is clamped to the file
    // below.
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!last_text.empty()) {
        const auto given = decimal(last_text);
        if (!given || *given < *first) return whole;  // not a range at all
        last = *given;
    }
    // Must come before the clamp: for an empty file any start is refused here, so size - 1 cannot
    // wrap around.
    if (*first >= size) return unsatisfiable;
    last = std::min(last, size - 1);
    // Both ends are inclusive, hence the + 1: "bytes=100-999" of 500 bytes has its end clamped to
    // 499 and a length of 400.
    return {RangeAnswer::Kind::Part, *first, last - *first + 1};
}

std::string content_range_of(const RangeAnswer& answer, std::uint64_t size)
{
    if (answer.kind == RangeAnswer::Kind::Unsatisfiable) return "bytes */" + std::to_string(size);
    // The zero check keeps the subtraction from wrapping below the first byte. First 100 and
    // length 400 of 500 bytes give "bytes 100-499/500".
    const std::uint64_t last = answer.length == 0 ? answer.first : answer.first + answer.length - 1;
    return "bytes " + std::to_string(answer.first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

}  // namespace zavro::host
