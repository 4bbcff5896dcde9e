#pragma once
// Thin RAII layer over the MuPDF C library.
//
// MuPDF reports errors with setjmp/longjmp. `guarded` runs a block inside fz_try and turns a
// MuPDF error into an EngineError. The block passed to it must only call MuPDF (C) functions and
// touch plain variables: a longjmp skips C++ destructors, so no object with a destructor may be
// created inside it. The same holds for callbacks MuPDF calls (content processors, devices): they
// run inside MuPDF's own fz_try, so their state lives in MuPDF-allocated memory they free in
// their drop function.
extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <string>
#include <utility>

#include "request/error.h"

namespace engine {

// Owns the process's fz_context. Warnings and errors MuPDF prints go to stderr, never stdout.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    fz_context* get() const { return ctx_; }
    operator fz_context*() const { return ctx_; }

private:
    fz_context* ctx_;
};

// The cause of the error caught by the innermost fz_catch, in Spanish for the user (MuPDF's
// English text goes to stderr only).
std::string caught_message(fz_context* ctx);
// MuPDF's error text turned into a short Spanish cause; "el archivo está dañado" when it names
// nothing more precise.
std::string spanish_cause(const char* mupdf_message);
// A system error number (errno) as a short Spanish cause.
std::string system_cause(int error);
// The code for the error caught by the innermost fz_catch: out_of_memory when MuPDF ran out of
// memory, whatever the step was; otherwise `code`, what failing at that step means.
ErrorCode caught_code(fz_context* ctx, ErrorCode code);

// Counts the warnings MuPDF gives while it lives (decoding a truncated image is only a warning
// to MuPDF), except those about metadata it sets aside (colour profiles, resolution); they all
// still go to stderr. Not for use inside a guarded block.
class WarningCounter {
public:
    explicit WarningCounter(fz_context* ctx);
    ~WarningCounter();
    WarningCounter(const WarningCounter&) = delete;
    WarningCounter& operator=(const WarningCounter&) = delete;
    // Warnings so far, delayed ones included.
    int count();

private:
    static void counted(void* user, const char* message);
    fz_context* ctx_;
    fz_warning_cb* previous_;
    void* previous_user_;
    int count_ = 0;
};

// Runs `block` inside fz_try; a MuPDF error becomes EngineError(code, failure + ": " + detail)
// (out_of_memory when MuPDF ran out of memory).
template <typename Block>
void guarded(fz_context* ctx, ErrorCode code, const char* failure, Block&& block)
{
    bool failed = false;
    fz_try(ctx) { block(); }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        throw EngineError(caught_code(ctx, code), std::string(failure) + ": " + caught_message(ctx));
    }
}

// The same where reading the document is what can fail: a MuPDF error there means the file is
// damaged.
template <typename Block>
void guarded(fz_context* ctx, const char* failure, Block&& block)
{
    guarded(ctx, ErrorCode::damaged, failure, std::forward<Block>(block));
}

// Runs `block` inside fz_try; false when MuPDF threw (the error stays readable through
// caught_message until the next fz_try). For checks where a failure is an answer, not an error.
template <typename Block>
bool attempt(fz_context* ctx, Block&& block)
{
    bool failed = false;
    fz_try(ctx) { block(); }
    fz_catch(ctx) { failed = true; }
    return !failed;
}

// Owning pointer to a MuPDF object released with its fz_drop_*/pdf_drop_* function.
template <typename T, void (*Drop)(fz_context*, T*)>
class Owned {
public:
    Owned() = default;
    Owned(fz_context* ctx, T* ptr) : ctx_(ctx), ptr_(ptr) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : ctx_(other.ctx_), ptr_(std::exchange(other.ptr_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        if (this != &other) {
            reset();
            ctx_ = other.ctx_;
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T* release() { return std::exchange(ptr_, nullptr); }
    void reset()
    {
        if (ptr_) Drop(ctx_, std::exchange(ptr_, nullptr));
    }

private:
    fz_context* ctx_ = nullptr;
    T* ptr_ = nullptr;
};

inline void drop_pdf_page(fz_context* ctx, pdf_page* page) { fz_drop_page(ctx, &page->super); }

using OwnedObj = Owned<pdf_obj, pdf_drop_obj>;
using OwnedPage = Owned<pdf_page, drop_pdf_page>;
using OwnedPixmap = Owned<fz_pixmap, fz_drop_pixmap>;
using OwnedImage = Owned<fz_image, fz_drop_image>;
using OwnedBuffer = Owned<fz_buffer, fz_drop_buffer>;
using OwnedFont = Owned<fz_font, fz_drop_font>;
using OwnedStext = Owned<fz_stext_page, fz_drop_stext_page>;
using OwnedDevice = Owned<fz_device, fz_drop_device>;
using OwnedOutput = Owned<fz_output, fz_drop_output>;
using OwnedColorspace = Owned<fz_colorspace, fz_drop_colorspace>;
using OwnedDocumentWriter = Owned<fz_document_writer, fz_drop_document_writer>;
using OwnedPdfDocument = Owned<pdf_document, pdf_drop_document>;
using OwnedGraftMap = Owned<pdf_graft_map, pdf_drop_graft_map>;

}  // namespace engine
