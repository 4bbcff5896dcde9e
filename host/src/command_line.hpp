#pragma once
// What the command line asks for before any window exists: the version, the
// usage, or a normal start (PDF paths are picked out by launch_files).

#include <string>

namespace zavro::host {

enum class CommandLineRequest { Run, Version, Help };

// The first "--version", "--help" or "-h" before a lone "--" decides; every
// other argument is left to the normal start, which ignores what is not a PDF.
CommandLineRequest command_line_request(int argc, const char* const* argv);

// "ZAVRO PDF 1.0.0\n": the product name and the version it was built as.
std::string version_text();

// A short usage in Spanish, ending with a newline.
std::string help_text();

}  // namespace zavro::host
