/*
 * Supplies the path, error and disk steps that a save is built from, and reads whole files into
 * memory. A save asks temporary_beside for a path, writes that file itself, then hands it to
 * replace_with, which renames it over the destination or removes it and throws. Both resolve
 * symbolic links in the same way, so the temporary and its target share a folder; rename cannot
 * move a file across file systems. A failed rename gets its error code and Spanish cause from
 * write_failure.
 */
#include "pdf/files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "pdf/mupdf.h"
#include "request/error.h"
#include "request/time_limit.h"

namespace engine {

bool file_exists(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a device
    // does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::int64_t file_size(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::string file_name_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a.pdf" the slash is at 0 and substr(0, 0) would give an empty folder, so the root is
    // named outright.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string shown_name(const std::string& display_name, const std::string& path)
{
    return display_name.empty() ? file_name_of(path) : display_name;
}

// A full disk (or a spent quota) is a failure of its own: the user can free space and retry.
ErrorCode write_failure_code(int error)
{
    return error == ENOSPC || error == EDQUOT ? ErrorCode::no_space : ErrorCode::io_error;
}

WriteFailure write_failure(int error, const std::string& folder)
{
    // A failed write may leave errno from whatever ran after the system call; a folder with no
    // free space left is full whatever errno says.
    struct statvfs space {};
    // f_bavail counts the blocks open to unprivileged users. When statvfs itself fails, the value
    // of `error` alone decides.
    if (error == ENOSPC || (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0))
        return {ErrorCode::no_space, "no queda espacio libre en el disco"};
    return {write_failure_code(error), system_cause(error)};
}

namespace {

std::string resolved_destination(const std::string& destination)
{
    char target[PATH_MAX];
    // Saving over a symbolic link replaces the file it points to, not the link.
    if (char* real = ::realpath(destination.c_str(), target)) return real;
    // realpath fails when the destination does not exist yet, as on a first save; the path is then
    // used as given.
    return destination;
}

}  // namespace

std::string temporary_beside(const std::string& destination)
{
    std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    std::string folder = folder_of(resolved_destination(destination));
    // If "/a/link.pdf" points to "/b/real.pdf" and the random number is 42, this gives
    // "/b/.link.pdf.0000002a.tmp".
    std::string temporary = folder + "/." + file_name_of(destination) + suffix;
    remove_quietly(temporary);
    return temporary;
}

void replace_with(const std::string& temporary, const std::string& destination, const std::string& shown)
{
    std::string target = resolved_destination(destination);
    CommitWindow window;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is copied first because the unlink in remove_quietly can overwrite it.
        int error = errno;
        remove_quietly(temporary);
        const WriteFailure failure = write_failure(error, folder_of(target));
        throw EngineError(failure.code, "No se pudo guardar el archivo " + shown_name(shown, destination) + ": " +
                                            failure.cause + ".");
    }
    // Reached only once the rename has succeeded; the throw above leaves the window without this
    // call.
    window.committed();
}

void remove_quietly(const std::string& path) { ::unlink(path.c_str()); }

void require_file(const std::string& path, const std::string& shown)
{
    if (!file_exists(path)) {
        throw EngineError(ErrorCode::not_found, "No se encontró el archivo: " + (shown.empty() ? path : shown));
    }
}

}  // namespace engine

namespace engine {

std::string read_file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw EngineError(ErrorCode::not_found, "No se encontró el archivo: " + file_name_of(path));
    // An empty file gives an empty string, not an error.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EngineError(ErrorCode::io_error, "No se pudo leer el archivo " + file_name_of(path) + ".");
    return bytes;
}

}  // namespace engine
