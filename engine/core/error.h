#pragma once
#include <stdexcept>
#include <string>

namespace engine {

// A failure the user sees: the message is already the Spanish text for the interface.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
