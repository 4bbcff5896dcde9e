#pragma once
// The options of the native dialogs beyond their declared types, checked
// without any toolkit so they can be tested on their own. The page's options
// themselves are the generated DialogOpenArgs, DialogSaveArgs and
// DialogMessageArgs.

#include "protocol/commands.gen.hpp"

#include <optional>
#include <string>

namespace zavro::host {

// The bridge's message when dialog_message cannot be shown as asked (a kind
// other than info, warning or error); none when it can.
std::optional<std::string> refuse_message_options(const protocol::DialogMessageArgs& options);

// A shell glob matching the extension in any letter case: "pdf" → "*.[pP][dD][fF]".
std::string case_insensitive_glob(const std::string& extension);

}  // namespace zavro::host
