#include "pdf/document.h"

#include <cerrno>
#include <utility>

#include "pdf/files.h"

namespace engine {

namespace {

OwnedPdfDocument open_pdf(fz_context* ctx, const std::string& path, const std::string& display_name)
{
    require_file(path, display_name);
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_try(ctx) { doc = pdf_open_document(ctx, path.c_str()); }
    fz_catch(ctx) { failed = true; }
    if (failed || !doc) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), caught_message(ctx).c_str());
        throw EngineError(ErrorCode::damaged,
                          "El archivo " + shown_name(display_name, path) + " no es un PDF válido o está dañado.");
    }
    return OwnedPdfDocument(ctx, doc);
}

// A structure MuPDF cannot read in a file it opened is damage in that file, not a fault here.
template <typename Block>
void read_structure(fz_context* ctx, const char* failure, Block&& block)
{
    try {
        guarded(ctx, failure, std::forward<Block>(block));
    } catch (const EngineError& error) {
        throw EngineError(ErrorCode::damaged, error.what());
    }
}

}  // namespace

Document::Document(fz_context* ctx, const std::string& path, const std::string& display_name, OwnedPdfDocument doc)
    : ctx_(ctx), path_(path), display_name_(display_name), doc_(std::move(doc))
{
}

Document::Document(fz_context* ctx, pdf_document* adopted) : ctx_(ctx), doc_(ctx, adopted) {}

Document Document::open_unauthenticated(fz_context* ctx, const std::string& path, const std::string& display_name)
{
    return Document(ctx, path, display_name, open_pdf(ctx, path, display_name));
}

Document::Document(fz_context* ctx, const std::string& path, const std::string& password,
                   const std::string& display_name)
    : Document(open_unauthenticated(ctx, path, display_name))
{
    if (!needs_password()) return;
    if (password.empty()) throw EngineError(ErrorCode::password_required, "El PDF está protegido con contraseña.");
    int ok = 0;
    guarded(ctx_, "No se pudo abrir el PDF protegido",
            [&] { ok = pdf_authenticate_password(ctx_, doc_.get(), password.c_str()); });
    if (!ok) throw EngineError(ErrorCode::wrong_password, "Contraseña incorrecta.");
}

std::string Document::name() const { return shown_name(display_name_, path_); }

bool Document::needs_password() const
{
    int needs = 0;
    read_structure(ctx_, "No se pudo leer el PDF", [&] { needs = pdf_needs_password(ctx_, doc_.get()); });
    return needs != 0;
}

bool Document::encrypted() const { return doc_.get()->crypt != nullptr; }

int Document::page_count() const
{
    int count = 0;
    read_structure(ctx_, "No se pudieron contar las páginas del PDF",
                   [&] { count = pdf_count_pages(ctx_, doc_.get()); });
    return count;
}

void Document::require_page(int page) const
{
    int count = page_count();
    // A damaged /Count can claim no pages or fewer than none: that is a broken file, not a page
    // number the user chose badly.
    if (count < 1)
        throw EngineError(ErrorCode::damaged, "El archivo " + name() + " no es un PDF válido o está dañado.");
    if (page < 1 || page > count) {
        throw EngineError(ErrorCode::page_out_of_range, "La página " + std::to_string(page) +
                                                            " no existe: el documento tiene " + std::to_string(count) +
                                                            (count == 1 ? " página." : " páginas."));
    }
}

OwnedPage Document::load_page(int page) const
{
    require_page(page);
    pdf_page* loaded = nullptr;
    read_structure(ctx_, "No se pudo leer la página", [&] { loaded = pdf_load_page(ctx_, doc_.get(), page - 1); });
    OwnedPage owned(ctx_, loaded);
    // A damaged page tree can hand back a page whose object is no dictionary; MuPDF's annotation
    // and editing calls assume one and may crash on it, so no action gets such a page.
    if (!pdf_is_dict(ctx_, loaded->obj)) {
        throw EngineError(ErrorCode::damaged, "No se pudo leer la página " + std::to_string(page) + " de " + name() +
                                                  ": la página está dañada.");
    }
    return owned;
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

std::int64_t Document::save_in_place() const { return save_in_place(save_options()); }

std::int64_t Document::save_in_place(const pdf_write_options& options) const
{
    save_as(path_, options, name());
    return file_size(path_);
}

void Document::save_as(const std::string& destination, const pdf_write_options& options, const std::string& shown) const
{
    std::string temporary = temporary_beside(destination);
    pdf_write_options opts = options;
    bool failed = false;
    fz_try(ctx_) { pdf_save_document(ctx_, doc_.get(), temporary.c_str(), &opts); }
    fz_catch(ctx_) { failed = true; }
    if (failed) {
        // MuPDF's write failure leaves the system's cause in errno.
        const int error = errno;
        const std::string name = shown_name(shown, destination);
        // MuPDF's detail names the file it was writing: the user knows only the document.
        std::string detail = caught_message(ctx_);
        for (auto at = detail.find(temporary); at != std::string::npos; at = detail.find(temporary, at + name.size())) {
            detail.replace(at, temporary.size(), name);
        }
        remove_quietly(temporary);
        throw EngineError(write_failure_code(error), "No se pudo guardar el PDF " + name + ": " + detail);
    }
    replace_with(temporary, destination, shown);
}

}  // namespace engine
