/*
 * Keeps the temporary PDF files that are edited in place of the user's originals. A source is
 * copied in under a fresh name, snapshots copy that file aside for undo and put it back, and
 * saving writes it to its destination. The methods note down none of these files, so callers must
 * hold on to the paths they are given. Deleting by path goes through deletable_path, which admits
 * only entries inside the folder, while the sweep for old leftovers goes by name pattern and age.
 */
#include "working_copy_store.hpp"

#include "engine_link/os_error.hpp"
#include "file_ops.hpp"

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>

namespace fs = std::filesystem;

namespace zavro::host {
namespace {

constexpr const char* kFolderName = "zavro-pdf-work";

// Works on the text alone: "." and ".." are folded away but links are not followed. If the current
// folder cannot be read, a relative path stays relative.
fs::path absolute_lexical(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = p.is_absolute() ? p : fs::current_path(ec) / p;
    return abs.lexically_normal();
}

// True when `inner`'s components start with all of `outer`'s.
bool starts_with_components(const fs::path& inner, const fs::path& outer)
{
    // Whole components are compared, not characters, so /tmp/work2 does not count as inside
    // /tmp/work.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// canonical needs the path to exist, so an empty result means missing or unresolvable, and callers
// must take it as a refusal.
fs::path real_path_or_empty(const fs::path& p)
{
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    return ec ? fs::path() : real;
}

// Standard Base64 with padding and no line breaks, encoded by GLib straight
// into the result (files can be tens of megabytes).
std::string base64_of(const std::string& bytes)
{
    // The room GLib asks for when encoding without line breaks, cut to the real length at the end.
    // Four bytes reserve (4 / 3 + 1) * 4 + 4 = 12 characters and use 8.
    std::string text((bytes.size() / 3 + 1) * 4 + 4, '\0');
    gint state = 0;
    gint save = 0;
    gsize used = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, text.data(),
                                      &state, &save);
    // The step holds back an incomplete group of three bytes; closing writes it with its padding.
    used += g_base64_encode_close(FALSE, text.data() + used, &state, &save);
    text.resize(used);
    return text;
}

// ".<name>.<8 hex digits>.tmp": the engine's temporary file for <name>.
bool is_engine_temporary(const std::string& name)
{
    constexpr std::size_t kTail = 1 + 8 + 4;  // ".xxxxxxxx.tmp"
    // The shortest match has 15 characters, as in ".a.0123abcd.tmp": the dot, one character of
    // name and the 13 of the tail.
    if (name.size() < 2 + kTail || name[0] != '.') return false;
    const std::string tail = name.substr(name.size() - kTail);
    if (tail[0] != '.' || tail.compare(9, 4, ".tmp") != 0) return false;
    return std::all_of(tail.begin() + 1, tail.begin() + 9,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// ".<name>.zavro-XXXXXX": the host's own temporary file for <name>.
bool is_host_temporary(const std::string& name)
{
    // ".zavro-" and six more characters make the 13. In ".a.pdf.zavro-Ab12Cd" the mark is found at
    // 6 and the length is 19. The six characters themselves are not checked.
    auto at = name.rfind(".zavro-");
    return name.size() > 1 && name[0] == '.' && at != std::string::npos && at > 0 && name.size() == at + 13;
}

// lstat looks at the entry itself, so a link or a folder with a matching name is left in place.
void remove_regular_file(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace

WorkingCopyStore::WorkingCopyStore(fs::path folder) : folder_(std::move(folder)) {}

// The scheme server looks for working copies here, so the files of a store built on another folder
// are not served to the page.
fs::path WorkingCopyStore::default_folder() { return fs::path(g_get_tmp_dir()) / kFolderName; }

// Answers 0 or a system error number, the form os_failure expects.
int WorkingCopyStore::ensure_folder() const
{
    struct stat st {};
    if (::stat(folder_.c_str(), &st) == 0) return 0;  // anything there counts
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return ec.value();
    // Working copies are the user's documents: keep them private.
    ::chmod(folder_.c_str(), 0700);
    return 0;
}

// Only builds a path such as doc_<uuid>.pdf; no file is created or looked for. The random UUID is
// what keeps names apart.
fs::path WorkingCopyStore::fresh_name(const std::string& prefix) const
{
    gchar* uuid = g_uuid_string_random();
    fs::path p = folder_ / (prefix + "_" + uuid + ".pdf");
    g_free(uuid);
    return p;
}

std::string display_name_of(const std::string& path)
{
    // The last component, ignoring trailing separators and "." components.
    std::string name;
    // An absolute path yields "/" first and a trailing separator yields an empty part, so
    // "/home/a.pdf/." still gives "a.pdf".
    for (const auto& part : fs::path(path)) {
        if (part.empty() || part == "." || part == "/") continue;
        name = part.string();
    }
    // A path ending in ".." names no file, and a name that is not UTF-8 cannot be put into JSON
    // text; both get the stock name.
    if (name.empty() || name == ".." || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        return "documento.pdf";
    }
    return name;
}

Outcome WorkingCopyStore::create_working_copy(const std::string& source_path) const
{
    if (!names_regular_file(source_path)) {
        return Outcome::failure(ErrorCode::NotFound, "El archivo no existe: " + source_path);
    }
    if (int e = ensure_folder()) return os_failure("No se pudo crear carpeta temporal: ", e);
    const fs::path work = fresh_name("doc");
    if (int e = copy_file_bytes(source_path, work)) {
        ::unlink(work.c_str());  // no half copy is left behind
        return os_failure("No se pudo abrir copia de trabajo: ", e);
    }
    unsigned long long size = 0;
    if (int e = file_size_of(work, size)) {
        return os_failure("No se pudo leer metadatos del archivo: ", e);
    }
    nlohmann::ordered_json info;
    info["work_path"] = path_text(work);
    info["original_path"] = source_path;
    info["name"] = display_name_of(source_path);
    info["size_bytes"] = size;
    return Outcome::success(std::move(info));
}

// The file does not exist yet when its path is answered; writing it is up to the caller.
Outcome WorkingCopyStore::get_new_temp_pdf_path(const std::optional<std::string>& prefix) const
{
    if (int e = ensure_folder()) return os_failure("No se pudo crear carpeta temporal: ", e);
    return Outcome::success(path_text(fresh_name(prefix.value_or("nuevo"))));
}

// The file and its Base64 text, a third larger, are in memory together: 30 MB of PDF needs about
// 70 MB here.
Outcome WorkingCopyStore::read_pdf_base64(const std::string& path) const
{
    std::string bytes;
    if (int e = read_whole_file(path, bytes)) return os_failure("No se pudo leer el PDF: ", e);
    return Outcome::success(base64_of(bytes));
}

Outcome WorkingCopyStore::get_file_size(const std::string& path) const
{
    unsigned long long size = 0;
    if (int e = file_size_of(path, size)) return os_failure("No se pudo leer tamaño: ", e);
    return Outcome::success(size);
}

Outcome WorkingCopyStore::save_working_copy(const std::string& work_path, const std::string& dest_path) const
{
    if (!names_regular_file(work_path)) {
        return Outcome::failure(ErrorCode::NotFound, "No existe el archivo de trabajo para guardar.");
    }
    const fs::path dest(dest_path);
    // A bare file name has no parent, so there is no folder to create.
    if (dest.has_parent_path()) {
        struct stat st {};
        if (::stat(dest.parent_path().c_str(), &st) != 0) {
            std::error_code ec;
            fs::create_directories(dest.parent_path(), ec);
            if (ec) return os_failure("No se pudo crear carpeta destino: ", ec.value());
        }
    }
    // Synced because this is the user's own file; restore_snapshot only replaces a working copy
    // and asks for Fast.
    if (int e = replace_with_file(dest, work_path, Durability::Synced)) {
        return os_failure("Error al guardar archivo: ", e);
    }
    unsigned long long size = 0;
    // The destination has already been replaced by now, so a failure here does not mean that the
    // old file is still there.
    if (int e = file_size_of(dest, size)) return os_failure("Error leyendo archivo guardado: ", e);
    return Outcome::success(size);
}

Outcome WorkingCopyStore::snapshot_working_copy(const std::string& work_path) const
{
    if (int e = ensure_folder()) return os_failure("No se pudo crear carpeta temporal: ", e);
    const fs::path snapshot = fresh_name("snap");
    if (int e = copy_file_bytes(work_path, snapshot)) {
        ::unlink(snapshot.c_str());
        return os_failure("Error creando respaldo undo: ", e);
    }
    return Outcome::success(path_text(snapshot));
}

Outcome WorkingCopyStore::restore_snapshot(const std::string& snapshot_path, const std::string& work_path) const
{
    // replace_with_file takes the destination first, so the two paths change places here.
    if (int e = replace_with_file(work_path, snapshot_path, Durability::Fast)) {
        return os_failure("Error restaurando versión anterior: ", e);
    }
    unsigned long long size = 0;
    if (int e = file_size_of(work_path, size)) return os_failure("Error leyendo tamaño: ", e);
    return Outcome::success(size);
}

std::optional<fs::path> WorkingCopyStore::deletable_path(const fs::path& path) const
{
    const fs::path candidate = absolute_lexical(path);
    const fs::path folder = absolute_lexical(folder_);
    // With the folder /tmp/w, the path /tmp/w/../x.pdf has become /tmp/x.pdf and is refused. The
    // folder itself is refused too.
    if (candidate == folder || !starts_with_components(candidate, folder)) return std::nullopt;
    // The text is inside; the folder that really holds the entry must be too,
    // or a linked folder inside the working folder could reach anywhere.
    const fs::path real_folder = real_path_or_empty(folder);
    // Only the parent is resolved, not the entry, so a link lying in the folder can still be
    // removed as a link.
    const fs::path real_parent = real_path_or_empty(candidate.parent_path());
    if (real_folder.empty() || real_parent.empty() || !starts_with_components(real_parent, real_folder)) {
        return std::nullopt;
    }
    return candidate;
}

// Paths that are refused or already gone are skipped quietly, so success does not mean that each
// one was deleted.
Outcome WorkingCopyStore::cleanup_temp_files(const std::vector<std::string>& paths) const
{
    if (int e = ensure_folder()) return os_failure("No se pudo crear carpeta temporal: ", e);
    for (const auto& path : paths) {
        // The normalised path is the one deleted: the kernel would resolve ".."
        // after following links, which could lead out of the folder.
        auto target = deletable_path(path);
        if (!target) continue;
        struct stat st {};
        if (::lstat(target->c_str(), &st) != 0) continue;
        // A link is removed as a link; its target is never touched.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(target->c_str());
    }
    return Outcome::success(nullptr);
}

void WorkingCopyStore::remove_engine_leftovers(const std::string& path) const
{
    auto target = deletable_path(path);
    if (!target) return;
    const std::string prefix = "." + target->filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target->parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // For doc_1.pdf the prefix has 11 characters and ".doc_1.pdf.0a1b2c3d.tmp" has 23. The
        // exact length keeps out the temporaries of longer names that begin alike, such as
        // doc_1.pdf.bak.
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 12 && is_engine_temporary(name))
            remove_regular_file(entry.path());
    }
}

void WorkingCopyStore::remove_stale_leftovers(std::chrono::seconds age) const
{
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty loop.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (!is_engine_temporary(name) && !is_host_temporary(name)) continue;
        std::error_code time_error;
        const auto changed = fs::last_write_time(entry.path(), time_error);
        // Age is all that tells a leftover from a temporary file still being written, so too small
        // an age could take a file from a running write. A file whose time cannot be read is kept.
        if (!time_error && now - changed > age) remove_regular_file(entry.path());
    }
}

Outcome WorkingCopyStore::write_text_file(const std::string& path, const std::string& content) const
{
    if (int e = replace_with_bytes(path, content, Durability::Synced)) {
        return os_failure("No se pudo guardar el archivo de texto: ", e);
    }
    return Outcome::success(nullptr);
}

}  // namespace zavro::host
