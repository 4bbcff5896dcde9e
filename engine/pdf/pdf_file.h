#pragma once
// Reading and writing PDF files on disk with few system calls. Every in-place edit opens the
// working copy, writes the result beside it and opens that again to check it (pdf/save_check.h),
// and MuPDF's own file streams make a system call for nearly every object on each of the three.
#include <cstdint>

#include "pdf/mupdf.h"

namespace engine {

// Files up to this size are read into memory whole before MuPDF parses them. MuPDF's file stream
// reads a few kilobytes at a time and seeks before every object it loads, which on a long
// document means thousands of system calls per open, and an in-place edit opens twice (the
// working copy, then the written file). Larger files keep the file stream, so that a big
// document is not held in memory twice, as bytes and as objects.
constexpr std::int64_t kWholeFileLimit = std::int64_t{64} << 20;

// pdf_open_document on `path`, from a copy of the file in memory when it is a regular file of at
// most `whole_file_limit` bytes, else from the file itself. Either way the document reads the
// same bytes and fails, repairs and asks for a password as pdf_open_document does. A MuPDF call:
// it throws with fz_throw, so it is called inside fz_try (attempt, guarded).
pdf_document* open_pdf_file(fz_context* ctx, const char* path, std::int64_t whole_file_limit = kWholeFileLimit);

// pdf_save_document to a new file at `path`, through an output that counts what it wrote instead
// of asking the system for its position, which the writer does for every object. Incremental,
// linearised or signed saves and those that make appearances go to pdf_save_document itself. A
// failed system call throws a MuPDF error that begins with "cannot " and leaves its errno in
// `*system_error` (0 when no system call failed). A MuPDF call: it throws with fz_throw.
void save_pdf_file(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* options,
                   int* system_error);

}  // namespace engine
