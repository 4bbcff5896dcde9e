#pragma once
// An open PDF document: opening with a password, page access with range checks, and atomic
// saving that keeps a protected document protected.
#include <cstdint>
#include <string>

#include "pdf/geometry.h"
#include "pdf/mupdf.h"

namespace engine {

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

    // Write options for a full save: garbage collected, streams compressed, encryption kept.
    pdf_write_options save_options() const;
    // Replaces the file at path() with the document, atomically: written to a temporary file
    // beside it, then renamed over it. On failure the file is unchanged. Returns the size of the
    // saved file, which every changing action reports.
    std::int64_t save_in_place() const;
    std::int64_t save_in_place(const pdf_write_options& options) const;
    // Writes the document to `destination` atomically. A failure names the destination `shown`
    // (its file name when empty): a candidate file written before a check names the document.
    void save_as(const std::string& destination, const pdf_write_options& options, const std::string& shown = "") const;

private:
    Document(fz_context* ctx, const std::string& path, const std::string& display_name, OwnedPdfDocument doc);
    fz_context* ctx_;
    std::string path_;
    std::string display_name_;
    OwnedPdfDocument doc_;
};

}  // namespace engine
