#pragma once
// The page's alert() and confirm() as native dialogs with Spanish buttons and
// the product's title, instead of the web view's own frame ("JavaScript - …",
// "Cancel"/"OK" in the system's language).

#include <webkit2/webkit2.h>

namespace zavro::host {

// Connects to the view's "script-dialog" signal. Not used under WebDriver:
// automation answers the web view's own dialogs.
void use_native_script_dialogs(WebKitWebView* view);

}  // namespace zavro::host
