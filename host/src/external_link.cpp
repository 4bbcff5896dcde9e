/*
 * Tests an address step by step and returns the message of the first test that fails. The plain
 * checks on length, bytes and scheme come first, so GLib's parser only sees valid UTF-8 of bounded
 * length with an accepted scheme.
 */
#include "external_link.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace zavro::host {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::optional<std::string> refuse_external_link(const std::string& url)
{
    if (url.empty()) return "El enlace está vacío.";
    if (url.size() > kMaxExternalLinkLength) return "El enlace es demasiado largo para abrirlo.";
    // Control characters and blanks could split the address when the desktop
    // hands it on to the browser or the mail program.
    for (unsigned char c : url) {
        // Covers the space (0x20) and DEL (0x7f); bytes from 0x80 up pass here and are judged by
        // the UTF-8 check.
        if (c <= 0x20 || c == 0x7f) return "El enlace contiene caracteres no válidos.";
    }
    if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr))
        return "El enlace contiene caracteres no válidos.";

    const std::string::size_type colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return "Solo se pueden abrir enlaces web (http, https) o de correo (mailto).";

    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return "El enlace no es una dirección válida.";
    }
    // Both strings belong to uri, so they are tested before it is released.
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    const bool web = scheme != "mailto";
    const bool complete = web ? (host && *host) : (path && *path);
    g_uri_unref(uri);
    if (!complete) return "El enlace no es una dirección válida.";
    return std::nullopt;
}

}  // namespace zavro::host
