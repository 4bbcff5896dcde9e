// Runs one engine request as the host does and prints the outcome as JSON:
//   engine_link_probe <action> <payload-json>
//   engine_link_probe <action> blob:<n>     payload {"blob": n times "x"}
#include "engine_link/engine_runner.hpp"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    std::string payload_arg = argv[2];
    nlohmann::json payload;
    if (payload_arg.rfind("blob:", 0) == 0) {
        payload = {{"blob", std::string(std::stoul(payload_arg.substr(5)), 'x')}};
    } else {
        payload = nlohmann::json::parse(payload_arg);
    }
    auto outcome = zavro::engine::run_pdf_engine(argv[1], payload);
    nlohmann::ordered_json report = {{"ok", outcome.ok},
                                     {"value", outcome.value},
                                     {"code", zavro::error_code_name(outcome.code)},
                                     {"message", outcome.message}};
    std::cout << report.dump() << std::endl;
    return 0;
}
