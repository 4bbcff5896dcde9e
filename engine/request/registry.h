#pragma once
// Runs one request: the action is looked up in the table generated from protocol/protocol.json
// (request/actions.gen.h), which reads the payload into the action's request struct and writes
// its result. Failures are thrown as EngineError and answered as {success: false, code, message}.
#include <nlohmann/json.hpp>

#include "pdf/mupdf.h"
#include "request/actions.gen.h"
#include "request/payload.h"

namespace engine {

// Runs one request object {action, payload} and returns the response object.
json run_request(Context& ctx, const json& request);

}  // namespace engine
