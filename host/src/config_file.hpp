#pragma once
// Small text files of the user's settings in $XDG_CONFIG_HOME/com.zavro.pdf (the window's
// state, the last print settings): where they live, reading one, and writing one whole.
#include <string>

namespace zavro::host {

// $XDG_CONFIG_HOME/com.zavro.pdf/<name>.
std::string config_file_path(const char* name);

// The file's text; empty when it cannot be read (a missing file counts as empty settings).
std::string read_config_file(const std::string& path);

// Creates the folder when needed and replaces the file by a rename (a crash mid-write leaves
// the previous file whole). False when either fails.
bool write_config_file(const std::string& path, const std::string& text);

}  // namespace zavro::host
