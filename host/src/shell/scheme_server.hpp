#pragma once
// Serves the embedded interface from the app's own URI scheme.

#include <webkit2/webkit2.h>

namespace zavro::host {

void register_app_scheme(WebKitWebContext* context);

}  // namespace zavro::host
