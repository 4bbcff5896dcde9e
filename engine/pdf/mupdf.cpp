/*
 * Starts MuPDF and translates its failures into error codes and short Spanish causes for the user,
 * while its original messages go to stderr. Context creates the fz_context and installs the
 * printing callbacks; the guarded template in the header uses caught_code and caught_message to
 * build the exception it throws. WarningCounter temporarily puts itself in front of the current
 * warning callback, counting messages and passing them on.
 */
#include "pdf/mupdf.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

void print_to_stderr(void*, const char* message) { std::fprintf(stderr, "%s\n", message); }

// MuPDF's causes in the user's words: the first entry whose fragment the (lower-cased) MuPDF
// text contains gives the Spanish cause. More precise fragments come before broader ones.
struct Cause {
    const char* fragment;
    const char* spanish;
};

// Fragments must be lower case, since they are compared with lower-cased text. The first match
// wins, so "object out of range" has to precede "out of range", and "jpeg" has to precede "image"
// for "bad jpeg image" to name the JPEG.
constexpr Cause kCauses[] = {
    {"cycle in page tree", "el árbol de páginas tiene un ciclo"},
    {"page tree", "el árbol de páginas está dañado"},
    {"cannot find page", "el árbol de páginas está dañado"},
    {"image width is zero", "una imagen tiene tamaño cero"},
    {"image height is zero", "una imagen tiene tamaño cero"},
    {"image is too large", "una imagen es demasiado grande"},
    {"image too large", "una imagen es demasiado grande"},
    {"pixmap", "una imagen no se puede formar"},
    {"jpeg", "una imagen JPEG está dañada"},
    {"jpx", "una imagen JPEG 2000 está dañada"},
    {"openjpeg", "una imagen JPEG 2000 está dañada"},
    {"jbig2", "una imagen JBIG2 está dañada"},
    {"png", "una imagen PNG está dañada"},
    {"tiff", "una imagen TIFF está dañada"},
    {"image", "una imagen está dañada"},
    {"font", "una fuente está dañada"},
    {"freetype", "una fuente está dañada"},
    {"colorspace", "un espacio de color no es válido"},
    {"color space", "un espacio de color no es válido"},
    {"password", "el cifrado del archivo no es válido"},
    {"crypt", "el cifrado del archivo no es válido"},
    {"xref", "la tabla de objetos del archivo está dañada"},
    {"object out of range", "la tabla de objetos del archivo está dañada"},
    {"cannot find object", "la tabla de objetos del archivo está dañada"},
    {"trailer", "la tabla de objetos del archivo está dañada"},
    {"not a dict", "un objeto del archivo no tiene la forma esperada"},
    {"not an array", "un objeto del archivo no tiene la forma esperada"},
    {"not a stream", "un objeto del archivo no tiene la forma esperada"},
    {"not a name", "un objeto del archivo no tiene la forma esperada"},
    {"expected", "un objeto del archivo no tiene la forma esperada"},
    {"syntax error", "el contenido tiene errores de sintaxis"},
    {"unknown keyword", "el contenido tiene errores de sintaxis"},
    {"lex", "el contenido tiene errores de sintaxis"},
    {"nest", "el contenido está anidado demasiado hondo"},
    {"recursion", "el contenido está anidado demasiado hondo"},
    {"zlib", "un flujo comprimido está dañado"},
    {"flate", "un flujo comprimido está dañado"},
    {"lzw", "un flujo comprimido está dañado"},
    {"truncated", "el archivo está incompleto"},
    {"premature end", "el archivo está incompleto"},
    {"unexpected end", "el archivo está incompleto"},
    {"end of file", "el archivo está incompleto"},
    {"eof", "el archivo está incompleto"},
    {"out of memory", "memoria insuficiente"},
    {"malloc", "memoria insuficiente"},
    {"overflow", "un valor del archivo está fuera de rango"},
    {"out of range", "un valor del archivo está fuera de rango"},
    {"no space", "no queda espacio libre en el disco"},
    {"permission denied", "no hay permiso para acceder al archivo"},
    {"no such file", "no se encontró el archivo"},
    {"cannot open", "no se pudo abrir el archivo"},
    {"cannot read", "no se pudo leer el archivo"},
    {"cannot write", "no se pudo escribir el archivo"},
};

}  // namespace

std::string spanish_cause(const char* mupdf_message)
{
    // A null message becomes empty text, which matches no fragment and gets the general cause at
    // the end.
    std::string lower = mupdf_message ? mupdf_message : "";
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Cause& cause : kCauses) {
        if (lower.find(cause.fragment) != std::string::npos) return cause.spanish;
    }
    return "el archivo está dañado";
}

Context::Context() : ctx_(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT))
{
    if (!ctx_) throw EngineError(ErrorCode::out_of_memory, "No se pudo iniciar el motor PDF: memoria insuficiente.");
    fz_set_warning_callback(ctx_, print_to_stderr, nullptr);
    fz_set_error_callback(ctx_, print_to_stderr, nullptr);
    // The flag carries the failure out of the fz_try/fz_catch pair, so the C++ exception is thrown
    // only after MuPDF's error handling has finished.
    bool failed = false;
    fz_try(ctx_) { fz_register_document_handlers(ctx_); }
    fz_catch(ctx_) { failed = true; }
    if (failed) {
        // The destructor does not run when a constructor throws, so the context is released by
        // hand.
        fz_drop_context(ctx_);
        throw EngineError(ErrorCode::internal, "No se pudo iniciar el motor PDF.");
    }
}

Context::~Context() { fz_drop_context(ctx_); }

// The texts suit a failed write to a folder. A number not listed stays visible: 24 gives "error
// del sistema 24" on Linux.
std::string system_cause(int error)
{
    switch (error) {
    case ENOSPC: return "no queda espacio libre en el disco";
    case EDQUOT: return "se ha superado la cuota de disco";
    case EACCES:
    case EPERM: return "no hay permiso para escribir en la carpeta";
    case EROFS: return "la carpeta está en un disco de solo lectura";
    case ENOENT:
    case ENOTDIR: return "la carpeta ya no existe";
    case EIO: return "error de entrada/salida del disco";
    default: return "error del sistema " + std::to_string(error);
    }
}

WarningCounter::WarningCounter(fz_context* ctx) : ctx_(ctx)
{
    // A repeat of the last warning would only be counted inside MuPDF: start afresh.
    fz_flush_warnings(ctx_);
    // The callback and its user pointer are saved as a pair before being replaced, because
    // `counted` forwards with both and the destructor restores both. Counters on the same context
    // must therefore be destroyed in reverse order of creation.
    previous_ = fz_warning_callback(ctx_, &previous_user_);
    fz_set_warning_callback(ctx_, counted, this);
}

WarningCounter::~WarningCounter()
{
    // Flushing first delivers pending repeats while this object is still the registered target;
    // afterwards MuPDF no longer holds a pointer to it.
    fz_flush_warnings(ctx_);
    fz_set_warning_callback(ctx_, previous_, previous_user_);
}

// MuPDF holds back repeats of its last warning, so they are flushed before reading. The result
// counts messages received, not how often each problem occurred.
int WarningCounter::count()
{
    fz_flush_warnings(ctx_);
    return count_;
}

// Static because MuPDF takes a plain C function; the object arrives through `user`. A message
// containing one of the words below, in upper or lower case, is left out of the count but is still
// forwarded.
void WarningCounter::counted(void* user, const char* message)
{
    auto* self = static_cast<WarningCounter*>(user);
    // Metadata MuPDF sets aside (a colour profile, a resolution) leaves the pixels whole.
    static const char* const harmless[] = {"profile", "icc", "color space", "colorspace", "resolution", "exif"};
    bool counts = true;
    for (const char* word : harmless) counts = counts && !strcasestr(message, word);
    if (counts) ++self->count_;
    if (self->previous_) self->previous_(self->previous_user_, message);
}

std::string caught_message(fz_context* ctx)
{
    // The error code is tested first because it identifies a memory failure whatever the message
    // says. Call this before another fz_try on the same context, which could replace the caught
    // error.
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) return "memoria insuficiente";
    // MuPDF's own English text already went to stderr through the error callback.
    return spanish_cause(fz_caught_message(ctx));
}

// Keeps a shortage of memory from being blamed on the document: a step that passes `damaged` still
// reports out_of_memory when an allocation failed.
ErrorCode caught_code(fz_context* ctx, ErrorCode code)
{
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? ErrorCode::out_of_memory : code;
}

}  // namespace engine
