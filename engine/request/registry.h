#pragma once
// The table of engine actions. Each action file registers its actions with ENGINE_ACTION:
//
//   ENGINE_ACTION(rotate_pages) { Document doc(ctx, payload.path(), payload.password()); …; return result; }
//
// A handler returns the result object (without "success"); failures are thrown as EngineError.
#include <nlohmann/json.hpp>

#include <string>

#include "pdf/mupdf.h"
#include "request/payload.h"

namespace engine {

using ActionHandler = json (*)(Context& ctx, const Payload& payload);

bool register_action(const char* name, ActionHandler handler);
ActionHandler find_action(const std::string& name);  // nullptr when unknown

// Runs one request object {action, payload} and returns the response object.
json run_request(Context& ctx, const json& request);

}  // namespace engine

#define ENGINE_ACTION(name)                                                                  \
    static ::engine::json engine_action_##name(::engine::Context&, const ::engine::Payload&); \
    [[maybe_unused]] static const bool engine_registered_##name =                             \
        ::engine::register_action(#name, engine_action_##name);                               \
    static ::engine::json engine_action_##name([[maybe_unused]] ::engine::Context& ctx,       \
                                               [[maybe_unused]] const ::engine::Payload& payload)
