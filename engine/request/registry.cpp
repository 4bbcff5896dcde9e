/*
 * Takes a request through validation, action lookup and execution, and turns the failures it
 * catches into a response object. Shape errors and unknown actions are answered before anything
 * runs. An action interrupted by RepairedWhileEditing gets one second attempt, after the documents
 * have been settled.
 */
#include "request/registry.h"

#include <cstdio>
#include <new>

#include "pdf/document.h"

namespace engine {

namespace {

json failure(ErrorCode code, const std::string& message)
{
    return json{{"success", false}, {"code", error_code_name(code)}, {"message", message}};
}

// Linear search by exact name; null means the action is unknown.
const ActionEntry* find_action(const std::string& name)
{
    for (int i = 0; i < kActionCount; ++i) {
        if (name == kActions[i].name) return &kActions[i];
    }
    return nullptr;
}

}  // namespace

json run_request(Context& ctx, const json& request)
{
    if (!request.is_object() || !request.contains("action") || !request["action"].is_string()) {
        return failure(ErrorCode::invalid_request, "Solicitud no válida para el motor PDF.");
    }
    const std::string action = request["action"].get<std::string>();
    const ActionEntry* entry = find_action(action);
    if (!entry) return failure(ErrorCode::invalid_request, "Acción desconocida del motor PDF: " + action);
    static const json empty = json::object();
    // A missing payload reads as an empty object, but an explicit null is kept and refused by the
    // Payload constructor. Payload stores a reference, so this must name an object that lives
    // through the run.
    const json& payload = request.contains("payload") ? request["payload"] : empty;
    try {
        json result;
        try {
            result = entry->run(ctx, Payload(payload));
        } catch (const RepairedWhileEditing&) {
            // Nothing was replaced: run the action once more on documents repaired up front.
            settle_documents_before_editing();
            // A second RepairedWhileEditing leaves this handler for the outer catch, which answers
            // `damaged`, so there is no third attempt.
            result = entry->run(ctx, Payload(payload));
        }
        // Assigning a string key to an array or scalar would throw, so any result that is not an
        // object is replaced first.
        if (!result.is_object()) result = json::object();
        result["success"] = true;
        return result;
    } catch (const EngineError& error) {
        return failure(error.code(), error.what());
    } catch (const RepairedWhileEditing&) {
        return failure(
            ErrorCode::damaged,
            "El archivo está dañado y no se pudo modificar sin perder datos; el documento no se ha modificado.");
    } catch (const std::bad_alloc&) {
        // EngineError and bad_alloc both derive from std::exception, so their handlers must stay
        // ahead of the general one to keep their own codes.
        return failure(ErrorCode::out_of_memory, "Memoria insuficiente para completar la operación.");
    } catch (const std::exception& error) {
        // The library's English text is for the log; the user gets the Spanish sentence.
        std::fprintf(stderr, "%s: %s\n", action.c_str(), error.what());
        return failure(ErrorCode::internal, "Error interno del motor PDF.");
    }
}

}  // namespace engine
