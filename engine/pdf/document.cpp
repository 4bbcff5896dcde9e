#include "pdf/document.h"

#include "pdf/files.h"

namespace engine {

namespace {

OwnedPdfDocument open_pdf(fz_context* ctx, const std::string& path)
{
    require_file(path);
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_try(ctx) { doc = pdf_open_document(ctx, path.c_str()); }
    fz_catch(ctx) { failed = true; }
    if (failed || !doc) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), caught_message(ctx).c_str());
        throw EngineError("El archivo " + file_name_of(path) + " no es un PDF válido o está dañado.");
    }
    return OwnedPdfDocument(ctx, doc);
}

}  // namespace

Document::Document(fz_context* ctx, const std::string& path, OwnedPdfDocument doc)
    : ctx_(ctx), path_(path), doc_(std::move(doc))
{
}

Document::Document(fz_context* ctx, pdf_document* adopted) : ctx_(ctx), doc_(ctx, adopted) {}

Document Document::open_unauthenticated(fz_context* ctx, const std::string& path)
{
    return Document(ctx, path, open_pdf(ctx, path));
}

Document::Document(fz_context* ctx, const std::string& path, const std::string& password)
    : Document(open_unauthenticated(ctx, path))
{
    if (!needs_password()) return;
    if (password.empty()) throw EngineError("El PDF está protegido con contraseña.");
    int ok = 0;
    guarded(ctx_, "No se pudo abrir el PDF protegido", [&] {
        ok = pdf_authenticate_password(ctx_, doc_.get(), password.c_str());
    });
    if (!ok) throw EngineError("Contraseña incorrecta.");
}

bool Document::needs_password() const
{
    int needs = 0;
    guarded(ctx_, "No se pudo leer el PDF", [&] { needs = pdf_needs_password(ctx_, doc_.get()); });
    return needs != 0;
}

bool Document::encrypted() const { return doc_.get()->crypt != nullptr; }

int Document::page_count() const
{
    int count = 0;
    guarded(ctx_, "No se pudieron contar las páginas del PDF",
            [&] { count = pdf_count_pages(ctx_, doc_.get()); });
    return count;
}

void Document::require_page(int page) const
{
    int count = page_count();
    if (page < 1 || page > count) {
        throw EngineError("La página " + std::to_string(page) + " no existe: el documento tiene " +
                          std::to_string(count) + (count == 1 ? " página." : " páginas."));
    }
}

OwnedPage Document::load_page(int page) const
{
    require_page(page);
    pdf_page* loaded = nullptr;
    guarded(ctx_, "No se pudo leer la página", [&] { loaded = pdf_load_page(ctx_, doc_.get(), page - 1); });
    return OwnedPage(ctx_, loaded);
}

pdf_write_options Document::save_options() const
{
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 1;
    options.do_compress = 1;
    options.do_compress_images = 1;
    options.do_compress_fonts = 1;
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    return options;
}

void Document::save_in_place() const { save_in_place(save_options()); }

void Document::save_in_place(const pdf_write_options& options) const { save_as(path_, options); }

void Document::save_as(const std::string& destination, const pdf_write_options& options) const
{
    std::string temporary = temporary_beside(destination);
    pdf_write_options opts = options;
    bool failed = false;
    fz_try(ctx_) { pdf_save_document(ctx_, doc_.get(), temporary.c_str(), &opts); }
    fz_catch(ctx_) { failed = true; }
    if (failed) {
        std::string detail = caught_message(ctx_);
        remove_quietly(temporary);
        throw EngineError("No se pudo guardar el PDF " + file_name_of(destination) + ": " + detail);
    }
    replace_with(temporary, destination);
}

}  // namespace engine
