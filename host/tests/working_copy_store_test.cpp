// The working-copy commands on real files in a private folder.
#include "working_copy_store.hpp"
#include "temp_dir.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <regex>

using zavro::host::WorkingCopyStore;
using zavro::testing::read_file;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh fixture, so files from one test are not seen by the next. The store works
// on a folder inside the temporary directory, while the tests put "user" files beside it, which
// lets them check both what the store makes and what it must leave alone.
class Store : public ::testing::Test {
protected:
    TempDir tmp;
    // Only the path is set here. Some tests rely on the folder not existing yet, to see which
    // commands create it. It has to follow tmp and come before store, because members are
    // initialised in declaration order.
    fs::path folder = tmp / "zavro-pdf-work";
    WorkingCopyStore store{folder};

    std::string str(const fs::path& p) { return p.string(); }
};

// A lower-case prefix, an underscore and a version 4 UUID: the third group starts with 4 and the
// fourth with 8, 9, a or b. The only capture is the prefix.
const std::regex kUuidName(R"(([a-z]+)_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.pdf)");

// Gives an empty string when the file name does not match in full, so comparing the result with
// "doc" checks the UUID and the extension as well as the prefix.
std::string prefix_of(const std::string& path)
{
    std::smatch m;
    std::string name = fs::path(path).filename().string();
    return std::regex_match(name, m, kUuidName) ? m[1].str() : "";
}

}  // namespace

TEST_F(Store, CreateWorkingCopyCopiesAndDescribes)
{
    write_file(tmp / "docs/Informe.PDF", "%PDF-1.7 contenido");
    auto first = store.create_working_copy(str(tmp / "docs/Informe.PDF"));
    // The same source is copied twice to show that each call gets a name of its own.
    auto second = store.create_working_copy(str(tmp / "docs/Informe.PDF"));
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_TRUE(second.ok) << second.message;

    std::vector<std::string> keys;
    for (auto& [k, v] : first.value.items()) keys.push_back(k);
    // Comparing whole lists fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"work_path", "original_path", "name", "size_bytes"}));
    const std::string work = first.value["work_path"];
    EXPECT_EQ(fs::path(work).parent_path(), folder);
    // The source ends in ".PDF", but the pattern accepts only ".pdf", so the extension is not
    // taken over from the source. The original spelling survives in "name".
    EXPECT_EQ(prefix_of(work), "doc");
    EXPECT_EQ(first.value["original_path"], str(tmp / "docs/Informe.PDF"));
    EXPECT_EQ(first.value["name"], "Informe.PDF");
    // "%PDF-1.7" is 8 bytes, the space 1 and "contenido" 9, which makes 18.
    EXPECT_EQ(first.value["size_bytes"], 18);
    EXPECT_EQ(read_file(work), "%PDF-1.7 contenido");
    EXPECT_NE(second.value["work_path"], first.value["work_path"]);
}

TEST_F(Store, CreateWorkingCopyRefusesWhatIsNotAFile)
{
    fs::create_directories(tmp / "carpeta.pdf");
    // A folder with a .pdf name, a missing file and an empty path get the same answer. The message
    // ends with the path as it was given, so for the empty one nothing follows the colon.
    for (const std::string& source : {str(tmp / "carpeta.pdf"), str(tmp / "falta.pdf"), std::string("")}) {
        auto outcome = store.create_working_copy(source);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.code, zavro::ErrorCode::NotFound);
        EXPECT_EQ(outcome.message, "El archivo no existe: " + source);
    }
    EXPECT_FALSE(fs::exists(folder)) << "nothing is created for a refused source";
}

TEST_F(Store, FolderOccupiedByAFileMakesCopiesFailWithTheSystemMessage)
{
    // A regular file sits where the store wants its folder, so the source is fine and the failure
    // comes from the destination side.
    write_file(folder, "not a folder");
    write_file(tmp / "a.pdf", "x");
    auto outcome = store.create_working_copy(str(tmp / "a.pdf"));
    EXPECT_EQ(outcome.message, "No se pudo abrir copia de trabajo: Not a directory (os error 20)");
    EXPECT_EQ(outcome.code, zavro::ErrorCode::IoError);
    EXPECT_EQ(store.snapshot_working_copy(str(tmp / "a.pdf")).message,
              "Error creando respaldo undo: Not a directory (os error 20)");
}

TEST_F(Store, FreshPathsAreNamedButNotCreated)
{
    // Without a prefix the name falls back to "nuevo".
    auto a = store.get_new_temp_pdf_path(std::nullopt);
    auto b = store.get_new_temp_pdf_path(std::string("unido"));
    auto c = store.get_new_temp_pdf_path(std::string("unido"));
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(prefix_of(a.value), "nuevo");
    EXPECT_EQ(prefix_of(b.value), "unido");
    EXPECT_NE(b.value, c.value);
    // Asking for a path does create the folder, so the caller can write there at once; only the
    // file itself is left to the caller.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(b.value.get<std::string>()));
    EXPECT_EQ(fs::path(b.value.get<std::string>()).parent_path(), folder);
}

TEST_F(Store, SnapshotAndRestoreRoundTrip)
{
    write_file(tmp / "w.pdf", "version 1");
    auto snapshot = store.snapshot_working_copy(str(tmp / "w.pdf"));
    ASSERT_TRUE(snapshot.ok) << snapshot.message;
    EXPECT_EQ(prefix_of(snapshot.value), "snap");
    // The new text is longer than the snapshot, so a restore that overwrote without shortening the
    // file would leave a tail behind.
    write_file(tmp / "w.pdf", "version 2, longer");

    auto restored = store.restore_snapshot(snapshot.value, str(tmp / "w.pdf"));
    ASSERT_TRUE(restored.ok) << restored.message;
    // The value is the number of bytes restored: "version 1" has 9.
    EXPECT_EQ(restored.value, 9);
    EXPECT_EQ(read_file(tmp / "w.pdf"), "version 1");
    EXPECT_EQ(read_file(snapshot.value.get<std::string>()), "version 1") << "the snapshot stays";
}

TEST_F(Store, SnapshotRecreatesADeletedFolder)
{
    write_file(tmp / "w.pdf", "x");
    ASSERT_TRUE(store.snapshot_working_copy(str(tmp / "w.pdf")).ok);
    // The folder goes away between two calls on the same store, so making it once, at construction
    // or first use, would not be enough.
    fs::remove_all(folder);
    auto again = store.snapshot_working_copy(str(tmp / "w.pdf"));
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_TRUE(fs::exists(again.value.get<std::string>()));
}

TEST_F(Store, FailedRestoreLeavesTheWorkingCopyWhole)
{
    write_file(tmp / "w.pdf", "intacto");
    // At this point w.pdf is the only entry in the directory, and the count at the end must still
    // be 1. That rules out a temporary file and also a work folder created for nothing.
    auto outcome = store.restore_snapshot(str(tmp / "missing.pdf"), str(tmp / "w.pdf"));
    EXPECT_EQ(outcome.message, "Error restaurando versión anterior: No such file or directory (os error 2)");
    EXPECT_EQ(read_file(tmp / "w.pdf"), "intacto");
    // No temporary file is left behind beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST_F(Store, SaveCreatesFoldersAndReplacesAtomically)
{
    write_file(tmp / "w.pdf", "guardado");
    const fs::path dest = tmp / "nuevas/carpetas/final.pdf";
    auto saved = store.save_working_copy(str(tmp / "w.pdf"), str(dest));
    ASSERT_TRUE(saved.ok) << saved.message;
    // The value is the byte count, 8 for "guardado".
    EXPECT_EQ(saved.value, 8);
    EXPECT_EQ(read_file(dest), "guardado");
    EXPECT_EQ(read_file(tmp / "w.pdf"), "guardado") << "the working copy stays";

    // Replacing an existing file keeps its permissions.
    write_file(tmp / "user.pdf", "viejo contenido", 0640);
    // A file put in place by renaming comes with its own mode, so the 0640 of the old one has to
    // be carried over explicitly.
    ASSERT_TRUE(store.save_working_copy(str(tmp / "w.pdf"), str(tmp / "user.pdf")).ok);
    EXPECT_EQ(read_file(tmp / "user.pdf"), "guardado");
    EXPECT_EQ(fs::status(tmp / "user.pdf").permissions(), fs::perms(0640));
}

TEST_F(Store, SaveFollowsASymbolicDestination)
{
    write_file(tmp / "w.pdf", "nuevo");
    write_file(tmp / "real/doc.pdf", "viejo");
    fs::create_symlink(tmp / "real/doc.pdf", tmp / "link.pdf");
    ASSERT_TRUE(store.save_working_copy(str(tmp / "w.pdf"), str(tmp / "link.pdf")).ok);
    // Renaming onto the link's own path would replace the link with a regular file and leave
    // real/doc.pdf old. The destination therefore has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(tmp / "link.pdf"));
    EXPECT_EQ(read_file(tmp / "real/doc.pdf"), "nuevo");
}

// Writing stops half-way (file size limit) for save, restore and text files:
// the file being replaced keeps its old bytes and no temporary file remains.
TEST_F(Store, InterruptedWritesLeaveTheOldFileWhole)
{
    // All files are written before the limit drops, since it applies to the whole process and
    // 200000 bytes would not fit under it.
    write_file(tmp / "big.pdf", std::string(200000, 'n'));
    write_file(tmp / "user/doc.pdf", "original del usuario");
    write_file(tmp / "user/work.pdf", "copia de trabajo");
    write_file(tmp / "user/notas.txt", "texto previo");

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. At
    // 50000 of 200000 bytes a write fails part of the way through. With SIGXFSZ ignored it returns
    // error 27, where the signal's default action would end the test program.
    limited.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The three outcomes are stored and checked only after the old limit is back, so the checks
    // and their output do not run under it.
    auto save = store.save_working_copy(str(tmp / "big.pdf"), str(tmp / "user/doc.pdf"));
    auto restore = store.restore_snapshot(str(tmp / "big.pdf"), str(tmp / "user/work.pdf"));
    auto text = store.write_text_file(str(tmp / "user/notas.txt"), std::string(200000, 't'));
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(save.message, "Error al guardar archivo: File too large (os error 27)");
    EXPECT_EQ(restore.message, "Error restaurando versión anterior: File too large (os error 27)");
    EXPECT_EQ(text.message, "No se pudo guardar el archivo de texto: File too large (os error 27)");
    EXPECT_EQ(read_file(tmp / "user/doc.pdf"), "original del usuario");
    EXPECT_EQ(read_file(tmp / "user/work.pdf"), "copia de trabajo");
    EXPECT_EQ(read_file(tmp / "user/notas.txt"), "texto previo");
    // doc.pdf, work.pdf and notas.txt make 3; any temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "user"), fs::directory_iterator()), 3);
}

TEST_F(Store, SaveFailures)
{
    write_file(tmp / "w.pdf", "x");
    write_file(tmp / "blocker", "a file where a folder should be");
    // The two blocker rows fail at different steps. For blocker/sub/out.pdf the parent folder has
    // to be made and cannot be. For blocker/out.pdf the parent exists, though as a file, so the
    // error comes from the saving step and carries its message. The last row names a directory as
    // the destination.
    struct Case {
        std::string work, dest, message;
    } cases[] = {
        {str(tmp / "gone.pdf"), str(tmp / "out.pdf"), "No existe el archivo de trabajo para guardar."},
        {str(tmp / "w.pdf"), str(tmp / "blocker/sub/out.pdf"),
         "No se pudo crear carpeta destino: Not a directory (os error 20)"},
        {str(tmp / "w.pdf"), str(tmp / "blocker/out.pdf"), "Error al guardar archivo: Not a directory (os error 20)"},
        {str(tmp / "w.pdf"), str(tmp.path()), "Error al guardar archivo: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        EXPECT_EQ(store.save_working_copy(c.work, c.dest).message, c.message);
    }
    EXPECT_FALSE(fs::exists(tmp / "out.pdf"));
    EXPECT_EQ(read_file(tmp / "blocker"), "a file where a folder should be");
}

TEST_F(Store, ReadBase64AndSize)
{
    struct Case {
        // The last sample is built with an explicit length because its second byte is zero and
        // would otherwise end the string. Its 24 bits split into 63, 48, 3 and 62, which are "/",
        // "w", "D" and "+", so it also covers both non-alphanumeric characters.
        std::string bytes, base64;
    } cases[] = {{"", ""}, {"abc", "YWJj"}, {"ab", "YWI="}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
    for (const auto& c : cases) {
        write_file(tmp / "f.bin", c.bytes);
        auto encoded = store.read_pdf_base64(str(tmp / "f.bin"));
        ASSERT_TRUE(encoded.ok);
        EXPECT_EQ(encoded.value, c.base64);
        EXPECT_EQ(store.get_file_size(str(tmp / "f.bin")).value, c.bytes.size());
    }
    // 100 kB of every byte value: no line breaks, and it decodes back exactly.
    std::string bytes(100001, '\0');
    // 7919 is odd, so it shares no factor with 256 and any 256 consecutive positions hit each byte
    // value once.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 256);
    write_file(tmp / "big.bin", bytes);
    std::string big = store.read_pdf_base64(str(tmp / "big.bin")).value;
    // 100001 bytes are 33333 groups of three plus 2 bytes, so 33334 groups of four characters:
    // 133336.
    EXPECT_EQ(big.size(), 133336u);
    EXPECT_EQ(big.find('\n'), std::string::npos);
    gsize decoded_size = 0;
    guchar* decoded = g_base64_decode(big.c_str(), &decoded_size);
    // The decoded data contains zero bytes, so the string is built from the returned size. The
    // buffer belongs to the caller and is released with g_free.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), decoded_size), bytes);
    g_free(decoded);

    auto missing = store.read_pdf_base64(str(tmp / "none.pdf"));
    EXPECT_EQ(missing.message, "No se pudo leer el PDF: No such file or directory (os error 2)");
    EXPECT_EQ(missing.code, zavro::ErrorCode::NotFound);
    // A directory is an IoError while a missing file is NotFound, so callers can tell the two
    // apart by code.
    auto folder_read = store.read_pdf_base64(str(tmp.path()));
    EXPECT_EQ(folder_read.message, "No se pudo leer el PDF: Is a directory (os error 21)");
    EXPECT_EQ(folder_read.code, zavro::ErrorCode::IoError);
    EXPECT_EQ(store.get_file_size(str(tmp / "none.pdf")).message,
              "No se pudo leer tamaño: No such file or directory (os error 2)");
}

TEST_F(Store, WriteTextFile)
{
    ASSERT_TRUE(store.write_text_file(str(tmp / "t.txt"), "ñ").ok);
    // The text lands as its plain UTF-8 bytes, with no byte order mark in front.
    EXPECT_EQ(read_file(tmp / "t.txt"), "\xC3\xB1");
    ASSERT_TRUE(store.write_text_file(str(tmp / "t.txt"), "a\r\nb\n").ok);
    // Line endings are written as given; the CRLF is not turned into LF.
    EXPECT_EQ(read_file(tmp / "t.txt"), "a\r\nb\n");
    // Unlike save_working_copy, writing text does not create missing parent folders.
    EXPECT_EQ(store.write_text_file(str(tmp / "no/such/t.txt"), "x").message,
              "No se pudo guardar el archivo de texto: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(tmp / "no"));
}

TEST_F(Store, CleanupDeletesOnlyFilesInsideTheFolder)
{
    write_file(tmp / "w.pdf", "x");
    std::string work = store.create_working_copy(str(tmp / "w.pdf")).value["work_path"];
    std::string snap1 = store.snapshot_working_copy(work).value;
    std::string snap2 = store.snapshot_working_copy(work).value;
    write_file(tmp / "other/keep.pdf", "x");
    // This folder's name starts with the whole name of the work folder, so a bare text prefix test
    // on paths would wrongly count it as inside.
    write_file(tmp / "zavro-pdf-work-sibling/keep.pdf", "x");
    write_file(tmp / "escape.pdf", "x");
    fs::create_directories(folder / "sub");
    // A link inside the folder pointing at a user file, and a linked folder.
    write_file(tmp / "precious/doc.pdf", "del usuario");
    fs::create_symlink(tmp / "precious/doc.pdf", folder / "link.pdf");
    // Through this link, linkdir/doc.pdf looks inside by its text but really leads to
    // precious/doc.pdf, so the parent's real location has to count too.
    fs::create_symlink(tmp / "precious", folder / "linkdir");

    // Paths to delete and paths to keep go in one call: those that are refused, missing or folders
    // are passed over, and the outcome is still ok.
    auto outcome = store.cleanup_temp_files({
        work,
        snap1,
        snap2,
        str(tmp / "other/keep.pdf"),
        str(tmp / "zavro-pdf-work-sibling/keep.pdf"),
        str(folder) + "/../escape.pdf",
        str(folder) + "/sub/../../escape.pdf",
        str(folder / "sub"),
        str(folder / "linkdir/doc.pdf"),
        str(folder) + "/linkdir/../link.pdf",
        str(folder / "missing.pdf"),
    });
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.value.is_null());
    for (const auto& gone : {work, snap1, snap2}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const auto& kept : {tmp / "other/keep.pdf", tmp / "zavro-pdf-work-sibling/keep.pdf", tmp / "escape.pdf",
                             tmp / "precious/doc.pdf"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    // "linkdir/../link.pdf" is link.pdf by its text: the link itself goes, its
    // target stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link.pdf")));
    EXPECT_EQ(read_file(tmp / "precious/doc.pdf"), "del usuario");
}

TEST_F(Store, CleanupWithRelativePathsAndWhenFolderCannotBeMade)
{
    write_file(tmp / "w.pdf", "x");
    std::string snap = store.snapshot_working_copy(str(tmp / "w.pdf")).value;
    fs::path old_cwd = fs::current_path();
    // Relative paths depend on the current directory, so the bare snapshot name now points inside
    // the folder and ../w.pdf just outside it. The setting is process-wide and is put back before
    // the checks.
    fs::current_path(folder);
    auto outcome = store.cleanup_temp_files({fs::path(snap).filename().string(), "../w.pdf"});
    fs::current_path(old_cwd);
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(fs::exists(snap));
    EXPECT_TRUE(fs::exists(tmp / "w.pdf"));

    write_file(tmp / "blocker", "x");
    WorkingCopyStore blocked(tmp / "blocker/zavro-pdf-work");
    // The folder is prepared before the paths are looked at, so the call fails even though w.pdf
    // lies outside and would not be deleted anyway.
    EXPECT_EQ(blocked.cleanup_temp_files({str(tmp / "w.pdf")}).message,
              "No se pudo crear carpeta temporal: Not a directory (os error 20)");
}

TEST_F(Store, EngineLeftoversGoOnlyBesideTheirOwnWorkingCopy)
{
    write_file(folder / "doc_a.pdf", "a");
    // The one name that must go: a dot, the working copy's full name, a dot, eight hex digits and
    // ".tmp". The names below each miss by one detail; "notahexx", for one, has eight characters
    // but they are not all hex digits.
    write_file(folder / ".doc_a.pdf.0badf00d.tmp", "half written");
    write_file(folder / ".doc_a.pdf.comprimido.12345678.tmp", "older naming, other document's prefix");
    write_file(folder / ".doc_b.pdf.0badf00d.tmp", "another tab's engine");
    write_file(folder / ".doc_a.pdf.notahexx.tmp", "not ours");
    write_file(tmp / ".outside.pdf.0badf00d.tmp", "outside the folder");

    store.remove_engine_leftovers(str(folder / "doc_a.pdf"));
    // The leftover beside outside.pdf has a matching name, but its working copy is not in the
    // store's folder, so nothing may be deleted.
    store.remove_engine_leftovers(str(tmp / "outside.pdf"));

    EXPECT_FALSE(fs::exists(folder / ".doc_a.pdf.0badf00d.tmp"));
    EXPECT_TRUE(fs::exists(folder / "doc_a.pdf"));
    EXPECT_TRUE(fs::exists(folder / ".doc_a.pdf.comprimido.12345678.tmp"));
    EXPECT_TRUE(fs::exists(folder / ".doc_b.pdf.0badf00d.tmp"));
    EXPECT_TRUE(fs::exists(folder / ".doc_a.pdf.notahexx.tmp"));
    EXPECT_TRUE(fs::exists(tmp / ".outside.pdf.0badf00d.tmp"));
}

TEST_F(Store, StaleLeftoversAreRemovedAtStartUpButFreshOnesStay)
{
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // All four files are equally old, so age alone cannot decide: the first two have leftover
    // names and go, the other two do not and stay.
    for (const char* name : {".doc_a.pdf.0badf00d.tmp", ".Informe.pdf.zavro-Ab12Cd", "doc_c.pdf", "notes.tmp"}) {
        write_file(folder / name, "x");
        // Set after writing, because writing the file would renew its time.
        fs::last_write_time(folder / name, hour_ago);
    }
    write_file(folder / ".doc_b.pdf.12345678.tmp", "an engine writing right now");

    // The aged files are 60 minutes old and over the limit of 15. The .doc_b.pdf file has a
    // leftover name but was written just now, so it stays.
    store.remove_stale_leftovers(std::chrono::minutes(15));

    EXPECT_FALSE(fs::exists(folder / ".doc_a.pdf.0badf00d.tmp"));
    EXPECT_FALSE(fs::exists(folder / ".Informe.pdf.zavro-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / ".doc_b.pdf.12345678.tmp"));
    EXPECT_TRUE(fs::exists(folder / "doc_c.pdf"));
    EXPECT_TRUE(fs::exists(folder / "notes.tmp"));
}

TEST(DisplayName, LastComponentOrFallback)
{
    using zavro::host::display_name_of;
    // "/" and the empty path have no last component, and "a/.." ends in one that names no file, so
    // these three get the fallback.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ana/Informe.PDF", "Informe.PDF"},
        {"rel/a b.pdf", "a b.pdf"},
        {"solo.pdf", "solo.pdf"},
        {"/", "documento.pdf"},
        {"", "documento.pdf"},
        {"a/..", "documento.pdf"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(display_name_of(path), name) << path;
}
