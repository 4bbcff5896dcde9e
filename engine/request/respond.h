#pragma once
// The engine's whole answer to one request text: pdf_engine writes it to stdout, and the fuzzing
// harness calls it in-process so it exercises exactly what the program does.
#include <string>

namespace engine {

// Parses `input` as {action, payload}, runs it and returns the JSON answer (one line, no newline).
// Never throws: every failure is an answer with a declared code.
std::string respond(const std::string& input);

}  // namespace engine
