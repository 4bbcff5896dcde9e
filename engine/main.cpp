// pdf_engine: reads one JSON request from stdin to its end, writes one JSON response to stdout.
// Everything else (MuPDF warnings, diagnostics) goes to stderr.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "core/registry.h"

int main()
{
    std::ios::sync_with_stdio(false);
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    engine::json response;
    engine::json request = engine::json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) {
        response = {{"success", false}, {"message", "Solicitud no válida para el motor PDF."}};
    } else {
        try {
            engine::Context ctx;
            response = engine::run_request(ctx, request);
        } catch (const std::exception& error) {
            response = {{"success", false}, {"message", error.what()}};
        }
    }
    // Text taken from PDFs may hold invalid UTF-8: replace it rather than fail to answer.
    std::string out = response.dump(-1, ' ', false, engine::json::error_handler_t::replace);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
