#pragma once
// File helpers for atomic writes: a result is written to a fresh temporary file in the
// destination's folder and renamed over the destination only once it is complete.
#include <cstdint>
#include <string>

#include "request/error.h"

namespace engine {

bool file_exists(const std::string& path);
std::int64_t file_size(const std::string& path);  // -1 when it cannot be read
std::string file_name_of(const std::string& path);
std::string folder_of(const std::string& path);
// How messages name a document: the name the user knows it by (`display_name`, sent by the
// interface, which works on a copy) or, without one, the file name of `path`.
std::string shown_name(const std::string& display_name, const std::string& path);
// The code of a failed write: a full disk is told apart, any other cause is an I/O failure.
ErrorCode write_failure_code(int error);
struct WriteFailure {
    ErrorCode code;
    std::string cause;
};
// The code and the Spanish cause of a failed write into `folder`, from `error` (errno) and the
// folder's free space.
WriteFailure write_failure(int error, const std::string& folder);

// A temporary path in the same folder as `destination`; any stale file of that name is removed
// first (an existing file would make MuPDF's save slow and is never wanted).
std::string temporary_beside(const std::string& destination);

// Renames `temporary` over `destination` (following a symbolic destination to its target);
// on failure removes `temporary` and throws EngineError with a Spanish message naming the
// destination as `shown` (its file name when empty).
void replace_with(const std::string& temporary, const std::string& destination, const std::string& shown = "");

// The whole file's bytes; throws EngineError (not_found, io_error) when it cannot be read.
std::string read_file_bytes(const std::string& path);

// Removes a file if it exists; never throws.
void remove_quietly(const std::string& path);

// Throws EngineError("No se encontró el archivo: …") unless `path` is an existing regular file;
// the message names it as `shown`, or by its path when that is empty.
void require_file(const std::string& path, const std::string& shown = "");

}  // namespace engine
