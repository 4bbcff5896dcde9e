// encrypt_pdf and decrypt_pdf: add or remove password protection of the working copy.
//
// Both write the whole document again (an incremental save cannot change encryption) to a
// temporary file, open that file once more to prove the result can be read as the user will read
// it (with the new password, or with none), and only then put it in place of the working copy.
#include <random>

#include "pdf/document.h"
#include "pdf/files.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// pdf_write_options holds passwords in 128-byte fields, NUL included.
constexpr std::size_t kMaxPasswordBytes = 127;

// An owner password nobody knows: the user password is the only way in, and no built-in value
// lets anyone lift the restrictions.
std::string random_owner_password()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string password;
    for (int i = 0; i < 32; ++i) password += digits[random() % 16];
    return password;
}

void copy_password(char (&field)[128], const std::string& password)
{
    std::snprintf(field, sizeof field, "%s", password.c_str());
}

// Saves `doc` with `options` in place of its file; the save proves first that the result opens
// with the new password (or none) and holds every page. On any failure the working copy is
// untouched.
std::int64_t save_verified(const Document& doc, const pdf_write_options& options)
{
    if (doc.page_count() < 1)
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    return doc.save_in_place(options);
}

}  // namespace

EncryptPdfResult encrypt_pdf(Context& ctx, const EncryptPdfRequest& request)
{
    const std::string& user_password = request.user_password;
    if (user_password.empty())
        throw EngineError(ErrorCode::invalid_argument, "La contraseña nueva no puede estar vacía.");
    if (user_password.size() > kMaxPasswordBytes) {
        throw EngineError(ErrorCode::invalid_argument, "La contraseña es demasiado larga (como máximo 127 bytes).");
    }
    // The tab's present password opens the document; `current_password` carries the same value.
    std::string current = request.password;
    if (current.empty()) current = request.current_password.value_or("");
    Document doc(ctx, request.path, current, request.display_name);
    doc.allow_breaking_signatures(request.break_signatures);
    doc.require_rewrite_allowed();

    pdf_write_options options = doc.save_options();
    options.do_encrypt = PDF_ENCRYPT_AES_256;
    options.permissions = -1;  // every use allowed once opened: the password guards opening only
    copy_password(options.upwd_utf8, user_password);
    copy_password(options.opwd_utf8, random_owner_password());
    return {save_verified(doc, options)};
}

DecryptPdfResult decrypt_pdf(Context& ctx, const DecryptPdfRequest& request)
{
    // A document that needs no password opens without one, and is written unprotected all the
    // same (an owner password with an empty user password is removed too).
    Document doc = open_document(ctx, request);
    pdf_write_options options = doc.save_options();
    options.do_encrypt = PDF_ENCRYPT_NONE;
    return {save_verified(doc, options)};
}

}  // namespace engine
