// pdf_engine: reads one JSON request from stdin to its end, writes one JSON response to stdout.
// Everything else (MuPDF warnings, diagnostics) goes to stderr.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "request/registry.h"

namespace {

// A damaged file can send MuPDF into work that never ends, and the host waits for the engine's
// answer with the busy overlay up. Past this limit the engine answers with a failure and exits;
// in-place saves go through a temporary file, so the working copy is never left half written.
constexpr unsigned kTimeLimitSeconds = 600;

const char kTimeoutResponse[] =
    "{\"code\": \"timeout\", \"success\": false, \"message\": \"La operación tardó demasiado y se canceló: "
    "el PDF puede estar dañado.\"}\n";

void answer_timeout(int)
{
    ssize_t ignored = ::write(STDOUT_FILENO, kTimeoutResponse, sizeof kTimeoutResponse - 1);
    (void)ignored;
    std::_Exit(0);
}

unsigned time_limit()
{
    // Tests shorten the limit to check the behaviour without waiting minutes.
    if (const char* value = std::getenv("ZAVRO_ENGINE_TIME_LIMIT")) {
        unsigned seconds = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        if (seconds > 0) return seconds;
    }
    return kTimeLimitSeconds;
}

}  // namespace

int main()
{
    std::signal(SIGALRM, answer_timeout);
    alarm(time_limit());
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
