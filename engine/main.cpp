// pdf_engine: reads one JSON request from stdin to its end, writes one JSON response to stdout.
// Everything else (MuPDF warnings, diagnostics) goes to stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "request/registry.h"
#include "request/time_limit.h"

int main()
{
    engine::start_time_limit();
    std::ios::sync_with_stdio(false);
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    engine::json response;
    engine::json request = engine::json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) {
        response = {
            {"success", false}, {"code", "invalid_request"}, {"message", "Solicitud no válida para el motor PDF."}};
    } else {
        try {
            engine::Context ctx;
            response = engine::run_request(ctx, request);
        } catch (const engine::EngineError& error) {
            response = {{"success", false}, {"code", engine::error_code_name(error.code())}, {"message", error.what()}};
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            response = {{"success", false}, {"code", "internal"}, {"message", "Error interno del motor PDF."}};
        }
    }
    // Text taken from PDFs may hold invalid UTF-8: replace it rather than fail to answer.
    std::string out = response.dump(-1, ' ', false, engine::json::error_handler_t::replace);
    alarm(0);  // the answer is ready: nothing may interrupt writing it
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
