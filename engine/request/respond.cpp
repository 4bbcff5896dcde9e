/*
 * Turns one request text into one line of JSON: text that does not parse is answered directly, the
 * rest goes to run_request with a fresh Context, and its exceptions become failure answers.
 */
#include "request/respond.h"

#include <cstdio>
#include <exception>

#include "request/registry.h"

namespace engine {

std::string respond(const std::string& input)
{
    json response;
    // With exceptions off, a syntax error yields a discarded value, which the next test catches.
    json request = json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) {
        response = {
            {"success", false}, {"code", "invalid_request"}, {"message", "Solicitud no válida para el motor PDF."}};
    } else {
        try {
            Context ctx;
            response = run_request(ctx, request);
        } catch (const EngineError& error) {
            response = {{"success", false}, {"code", error_code_name(error.code())}, {"message", error.what()}};
        } catch (const std::exception& error) {
            // The detail goes to stderr; the answer carries a general message.
            std::fprintf(stderr, "%s\n", error.what());
            response = {{"success", false}, {"code", "internal"}, {"message", "Error interno del motor PDF."}};
        }
    }
    // Text taken from PDFs may hold invalid UTF-8: replace it rather than fail to answer.
    return response.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace engine
