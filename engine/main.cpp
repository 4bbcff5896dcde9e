// pdf_engine: reads one JSON request from stdin to its end, writes one JSON response to stdout.
// Everything else (MuPDF warnings, diagnostics) goes to stderr.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "request/respond.h"
#include "request/time_limit.h"

int main()
{
    engine::start_time_limit();
    std::ios::sync_with_stdio(false);
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out = engine::respond(input);
    alarm(0);  // the answer is ready: nothing may interrupt writing it
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
