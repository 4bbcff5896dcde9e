#include "pdf/document.h"

#include <cerrno>
#include <utility>

#include "pdf/files.h"
#include "pdf/pdf_file.h"
#include "pdf/save_check.h"

namespace engine {

namespace {

OwnedPdfDocument open_pdf(fz_context* ctx, const std::string& path, const std::string& display_name)
{
    require_file(path, display_name);
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_try(ctx) { doc = open_pdf_file(ctx, path.c_str()); }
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

bool settle_before_editing = false;

// Loads every object once, so that a repair the file needs happens now, before any change.
void settle(fz_context* ctx, pdf_document* doc)
{
    int count = 0;
    if (!attempt(ctx, [&] { count = pdf_xref_len(ctx, doc); })) return;
    for (int num = 1; num < count && !doc->repair_attempted; ++num) {
        // A missing or broken object fails here; the repair, if the file needs one, has run.
        attempt(ctx, [&] { pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num)); });
    }
}

// Whether streams and strings are protected by different crypt filters (PDF 1.5 crypt filters,
// /V 4 and up), e.g. AES-128 streams with clear strings. MuPDF 1.21 writes the streams of such a
// document with the strings' method when it keeps the protection: it reads them back itself,
// and no other reader can.
bool mixed_crypt_filters(fz_context* ctx, pdf_document* doc)
{
    bool mixed = false;
    attempt(ctx, [&] {
        pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
        if (pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) < 4) return;
        pdf_obj* streams = pdf_dict_get(ctx, encrypt, PDF_NAME(StmF));
        pdf_obj* strings = pdf_dict_get(ctx, encrypt, PDF_NAME(StrF));
        auto filter = [&](pdf_obj* name) { return pdf_is_name(ctx, name) ? pdf_to_name(ctx, name) : "Identity"; };
        mixed = std::string(filter(streams)) != filter(strings);
    });
    return mixed;
}

// Checks a written file against a document at most on this many of the pages an action touched.
constexpr std::size_t kCheckedPages = 24;

}  // namespace

void settle_documents_before_editing() { settle_before_editing = true; }

Document::Document(fz_context* ctx, const std::string& path, const std::string& display_name, OwnedPdfDocument doc)
    : ctx_(ctx), path_(path), display_name_(display_name), doc_(std::move(doc))
{
    repaired_at_open_ = doc_.get()->repair_attempted != 0;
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
    if (needs_password()) authenticate(password);
    if (settle_before_editing) settle(ctx_, doc_.get());
    repaired_at_open_ = doc_.get()->repair_attempted != 0;
    const std::vector<KeptSignature> listed = listed_signatures(ctx_, doc_.get());
    holds_signatures_ = !listed.empty();
    if (holds_signatures_) intact_signatures_ = engine::intact_signatures(listed, read_file_bytes(path_));
}

void Document::authenticate(const std::string& password)
{
    if (password.empty()) throw EngineError(ErrorCode::password_required, "El PDF está protegido con contraseña.");
    int ok = 0;
    guarded(ctx_, "No se pudo abrir el PDF protegido",
            [&] { ok = pdf_authenticate_password(ctx_, doc_.get(), password.c_str()); });
    if (!ok) throw EngineError(ErrorCode::wrong_password, "Contraseña incorrecta.");
    password_ = password;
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
    loaded_pages_.insert(page);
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

std::int64_t Document::save_in_place() const
{
    // MuPDF cannot append to a file it had to repair: such a document is rewritten whole, which
    // the signatures it still holds must allow.
    if (!holds_signatures_) return save_in_place(save_options());
    return save_incrementally();
}

std::int64_t Document::save_incrementally(const std::string& new_signature) const
{
    if (doc_.get()->repair_attempted) {
        new_signature_ = new_signature;
        return save_in_place(save_options());
    }
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 1;
    options.do_compress = 1;
    options.do_compress_images = 1;
    options.do_compress_fonts = 1;
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    new_signature_ = new_signature;
    save_as(path_, options, name());
    return file_size(path_);
}

std::int64_t Document::save_in_place(const pdf_write_options& options) const
{
    if (!options.do_incremental) require_rewrite_allowed();
    save_as(path_, options, name());
    return file_size(path_);
}

void Document::require_rewrite_allowed() const
{
    if (intact_signatures_.empty() || may_break_signatures_) return;
    throw EngineError(ErrorCode::signatures_would_break, "Este cambio reescribe todo el documento " + name() + ": " +
                                                             signatures_lost_text(intact_signatures_.size()) + ".");
}

void Document::save_as(const std::string& destination, const pdf_write_options& options, const std::string& shown) const
{
    std::string temporary = temporary_beside(destination);
    write_checked(temporary, options, shown_name(shown, destination));
    replace_with(temporary, destination, shown);
}

bool Document::repaired() const { return doc_.get()->repair_attempted && !repaired_at_open_; }

std::string Document::password_for(const pdf_write_options& options) const
{
    if (options.do_encrypt == PDF_ENCRYPT_KEEP) return password_;
    if (options.do_encrypt == PDF_ENCRYPT_NONE) return "";
    return options.upwd_utf8;
}

namespace {

Protection protection_written(fz_context* ctx, pdf_document* doc, const pdf_write_options& options)
{
    Protection expected;
    switch (options.do_encrypt) {
    case PDF_ENCRYPT_KEEP: return protection_of(ctx, doc);
    case PDF_ENCRYPT_NONE: return expected;
    case PDF_ENCRYPT_RC4_40: expected.method = "RC4", expected.key_bits = 40; break;
    case PDF_ENCRYPT_RC4_128: expected.method = "RC4", expected.key_bits = 128; break;
    case PDF_ENCRYPT_AES_128: expected.method = "AES", expected.key_bits = 128; break;
    default: expected.method = "AES", expected.key_bits = 256; break;
    }
    expected.encrypted = true;
    // The bits the format reserves are written set, its two lowest clear.
    expected.permissions = static_cast<int>((static_cast<unsigned>(options.permissions) | 0xFFFFF0C0u) & ~3u);
    return expected;
}

}  // namespace

void Document::write_checked(const std::string& file, const pdf_write_options& options, const std::string& shown) const
{
    if (options.do_encrypt == PDF_ENCRYPT_KEEP && encrypted() && mixed_crypt_filters(ctx_, doc_.get())) {
        throw EngineError(ErrorCode::unsupported, "No se puede guardar " + shown +
                                                      " conservando su cifrado (protege el contenido pero no los "
                                                      "textos). Quite la protección del documento para modificarlo.");
    }
    bool failed = false;
    int system_error = 0;
    fz_try(ctx_) { save_pdf_file(ctx_, doc_.get(), file.c_str(), &options, &system_error); }
    fz_catch(ctx_) { failed = true; }
    if (failed) {
        // A failed system call ("cannot open file…", "cannot write…") leaves its cause in errno.
        // MuPDF also fails on objects it cannot read, and errno then holds whatever an earlier
        // call left there: that is the document's damage, told by MuPDF's cause in Spanish (the
        // English stays on stderr).
        const int error = system_error != 0 ? system_error : errno;
        const std::string raw = fz_caught_message(ctx_);
        const std::string cause = caught_message(ctx_);
        const ErrorCode code = caught_code(ctx_, ErrorCode::damaged);
        std::fprintf(stderr, "save %s failed (errno %d)\n", file.c_str(), error);
        remove_quietly(file);
        const WriteFailure failure = write_failure(error, folder_of(file));
        if (failure.code == ErrorCode::no_space || raw.rfind("cannot ", 0) == 0)
            throw EngineError(failure.code, "No se pudo guardar el PDF " + shown + ": " + failure.cause + ".");
        throw EngineError(code, "No se pudo guardar el PDF " + shown + ": " + cause + ".");
    }
    try {
        if (repaired()) throw RepairedWhileEditing();
        WrittenExpectation expect;
        expect.protection = protection_written(ctx_, doc_.get(), options);
        expect.password = password_for(options);
        expect.pages = sample_pages(loaded_pages_, kCheckedPages);
        check_written(ctx_, doc_.get(), file, expect, shown);
        if (options.do_incremental) check_signatures_kept(ctx_, file, expect.password, intact_signatures_, shown);
        if (!new_signature_.empty()) check_new_signature(ctx_, file, expect.password, new_signature_, shown);
        if (repaired()) throw RepairedWhileEditing();
    } catch (...) {
        remove_quietly(file);
        throw;
    }
}

}  // namespace engine
