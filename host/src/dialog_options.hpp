#pragma once
// The options of the native dialogs beyond their declared types, checked
// without any toolkit so they can be tested on their own. The page's options
// themselves are the generated DialogOpenArgs, DialogSaveArgs and
// DialogMessageArgs.

#include "protocol/commands.gen.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace zavro::host {

// A question offers at most this many answers.
constexpr std::size_t kMaxMessageButtons = 3;

// The bridge's message when dialog_message cannot be shown as asked (a kind
// other than info, warning or error, an empty or too long list of buttons, a
// button without text); none when it can.
std::optional<std::string> refuse_message_options(const protocol::DialogMessageArgs& options);

// A shell glob matching the extension in any letter case: "pdf" → "*.[pP][dD][fF]".
std::string case_insensitive_glob(const std::string& extension);

}  // namespace zavro::host
