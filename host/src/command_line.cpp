/*
 * Picks out the first argument that asks for plain text and builds both texts as strings, without
 * printing anything.
 */
#include "command_line.hpp"

#include "identity.hpp"

#include <string_view>

namespace zavro::host {

CommandLineRequest command_line_request(int argc, const char* const* argv)
{
    // Starts at 1 because argv[0] is the program itself. The first match returns, so "--help
    // --version" gives Help, while "-- --help" gives Run.
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as empty text, since a string_view cannot be built from a null
        // pointer.
        std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--") break;  // what follows are file names, whatever they look like
        if (arg == "--version") return CommandLineRequest::Version;
        if (arg == "--help" || arg == "-h") return CommandLineRequest::Help;
    }
    return CommandLineRequest::Run;
}

std::string version_text() { return std::string(identity::kProductName) + " " + identity::kVersion + "\n"; }

std::string help_text()
{
    return std::string("Uso: ") + identity::kPackageName +
           " [OPCIÓN] [ARCHIVO.pdf…]\n"
           "Lector y editor de documentos PDF, sin conexión.\n"
           "\n"
           "Cada ARCHIVO.pdf se abre en una pestaña. Si la aplicación ya está abierta,\n"
           "los archivos se abren en su ventana.\n"
           "\n"
           "Opciones:\n"
           "  -h, --help     muestra esta ayuda y termina\n"
           "      --version  muestra el nombre y la versión y termina\n";
}

}  // namespace zavro::host
