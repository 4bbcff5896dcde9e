#pragma once
// Which addresses a link in a document may hand to the desktop: web pages and
// mail only. Anything else (file:, javascript:, a program's own scheme) could
// open or run something on the user's machine, so it is refused before any
// toolkit sees it.

#include <cstddef>
#include <optional>
#include <string>

namespace zavro::host {

// The longest address handed to the desktop; real links are far shorter.
constexpr std::size_t kMaxExternalLinkLength = 4096;

// The Spanish reason why `url` may not be opened, or none when it is an
// http, https or mailto address.
std::optional<std::string> refuse_external_link(const std::string& url);

}  // namespace zavro::host
