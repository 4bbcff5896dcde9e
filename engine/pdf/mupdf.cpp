#include "pdf/mupdf.h"

#include <cstdio>

namespace engine {

namespace {

void print_to_stderr(void*, const char* message) { std::fprintf(stderr, "%s\n", message); }

}  // namespace

Context::Context() : ctx_(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT))
{
    if (!ctx_) throw EngineError(ErrorCode::out_of_memory, "No se pudo iniciar el motor PDF: memoria insuficiente.");
    fz_set_warning_callback(ctx_, print_to_stderr, nullptr);
    fz_set_error_callback(ctx_, print_to_stderr, nullptr);
    bool failed = false;
    fz_try(ctx_) { fz_register_document_handlers(ctx_); }
    fz_catch(ctx_) { failed = true; }
    if (failed) {
        fz_drop_context(ctx_);
        throw EngineError(ErrorCode::internal, "No se pudo iniciar el motor PDF.");
    }
}

Context::~Context() { fz_drop_context(ctx_); }

std::string caught_message(fz_context* ctx)
{
    const char* message = fz_caught_message(ctx);
    return message && *message ? message : "error desconocido";
}

ErrorCode caught_code(fz_context* ctx, ErrorCode code)
{
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? ErrorCode::out_of_memory : code;
}

}  // namespace engine
