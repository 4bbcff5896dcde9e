#pragma once
// An open PDF document: opening with a password, page access with range checks, and atomic
// saving that keeps a protected document protected.
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "pdf/geometry.h"
#include "pdf/mupdf.h"
#include "pdf/signature_keeping.h"

namespace engine {

// MuPDF repairs a damaged file the first time it meets a broken object, and the repair rebuilds
// the cross-reference table from the file, dropping every change made in memory before it. When
// that happens during an action, its save throws this instead of writing a document that lost
// the change; the request is then run again with documents settled before any change.
struct RepairedWhileEditing : std::exception {
    const char* what() const noexcept override { return "document repaired while editing"; }
};

// From now on every document opened with a password check is read whole right after opening, so
// a repair it needs happens before the first change.
void settle_documents_before_editing();

class Document {
public:
    // Opens `path`; when it is protected, authenticates with `password` (ignored for an
    // unprotected file). Throws EngineError with the user's message on any failure; messages
    // name the document `display_name` (the file name of `path` when empty), since `path` may
    // be a working copy the user never sees.
    Document(fz_context* ctx, const std::string& path, const std::string& password = "",
             const std::string& display_name = "");
    // Wraps a document made in memory (no file behind it yet).
    Document(fz_context* ctx, pdf_document* adopted);

    // Opens without authenticating: for `info`, which must answer on protected files.
    static Document open_unauthenticated(fz_context* ctx, const std::string& path,
                                         const std::string& display_name = "");

    Document(Document&&) = default;

    fz_context* ctx() const { return ctx_; }
    pdf_document* pdf() const { return doc_.get(); }
    const std::string& path() const { return path_; }
    // The document's name in messages.
    std::string name() const;
    bool needs_password() const;
    bool encrypted() const;

    int page_count() const;
    // Throws "La página N no existe…" unless 1 <= page <= page_count().
    void require_page(int page) const;
    // Loads the 1-based page.
    OwnedPage load_page(int page) const;

    // The pages loaded through load_page: the pages an action touched, checked after writing.
    const std::set<int>& loaded_pages() const { return loaded_pages_; }

    // Write options for a full save: garbage collected, streams compressed, encryption kept.
    pdf_write_options save_options() const;
    // Replaces the file at path() with the document, atomically: written to a temporary file
    // beside it, then renamed over it. On failure the file is unchanged. Returns the size of the
    // saved file, which every changing action reports. A signed document is saved as an
    // incremental update, which leaves the bytes of every signed revision as they were, and the
    // save proves that each signature that held when it was opened still holds; any other
    // document is written whole and compact.
    std::int64_t save_in_place() const;
    // Saves as an incremental update whether or not the document is signed (signing needs one),
    // proving as save_in_place() does that the signatures that held still hold and, when
    // `new_signature` names a field, that it now holds a signature that verifies.
    std::int64_t save_incrementally(const std::string& new_signature = "") const;
    // Saves with `options`, which rewrite the file whole: refused (signatures_would_break) when
    // that invalidates signatures the request did not allow to break.
    std::int64_t save_in_place(const pdf_write_options& options) const;

    // The signatures that held when the document was opened.
    const std::vector<KeptSignature>& intact_signatures() const { return intact_signatures_; }
    // Whether a rewrite may invalidate them: the user agreed to it.
    void allow_breaking_signatures(bool allowed) { may_break_signatures_ = allowed; }
    // Throws signatures_would_break when writing the document whole would invalidate a signature
    // that holds and the request did not allow it. Actions that rewrite the file call it before
    // their work, so the refusal comes at once.
    void require_rewrite_allowed() const;
    // Writes the document to `destination` atomically. A failure names the destination `shown`
    // (its file name when empty): a candidate file written before a check names the document.
    void save_as(const std::string& destination, const pdf_write_options& options, const std::string& shown = "") const;
    // Writes the document to `file` (no temporary, no rename: `file` is itself a candidate) and
    // proves that it opens as the user will open it and holds what this document holds (see
    // pdf/save_check.h); on failure `file` is removed.
    void write_checked(const std::string& file, const pdf_write_options& options, const std::string& shown) const;

private:
    Document(fz_context* ctx, const std::string& path, const std::string& display_name, OwnedPdfDocument doc);
    void authenticate(const std::string& password);
    // The password that opens the written file as it opened this one.
    std::string password_for(const pdf_write_options& options) const;
    bool repaired() const;

    fz_context* ctx_;
    std::string path_;
    std::string display_name_;
    OwnedPdfDocument doc_;
    std::string password_;
    bool repaired_at_open_ = false;
    mutable std::set<int> loaded_pages_;
    bool holds_signatures_ = false;
    std::vector<KeptSignature> intact_signatures_;
    bool may_break_signatures_ = false;
    mutable std::string new_signature_;
};

// Opens the document an action's request names, with its password, the name the user knows it
// by, and whether the user let a rewrite invalidate its signatures.
template <typename Request>
Document open_document(fz_context* ctx, const Request& request)
{
    Document doc(ctx, request.path, request.password, request.display_name);
    doc.allow_breaking_signatures(request.break_signatures);
    return doc;
}

}  // namespace engine
