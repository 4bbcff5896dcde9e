// Which command-line arguments count as launch files.
#include "launch_files.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using zavro::host::filter_launch_files;
using zavro::host::has_pdf_extension;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

// The rule works on the text alone; none of these files is created here. Something must stand
// before ".pdf" in the name: "..pdf" has a dot there and passes, ".pdf" has nothing and fails.
TEST(LaunchFiles, ExtensionRule)
{
    const std::pair<const char*, bool> cases[] = {
        {"a.pdf", true},      {"a.PDF", true}, {"a.Pdf", true},     {"dir.x/a.pdf", true}, {"a.tar.pdf", true},
        {"..pdf", true},      {".pdf", false}, {"dir/.pdf", false}, {"a.pdfx", false},     {"a.pd", false},
        {"a.pdf.txt", false}, {"apdf", false}, {"a.", false},       {"pdf", false},        {"a.pdf/", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(has_pdf_extension(path), expected) << path;
}

// Of the eleven arguments after the program name four are kept, each one spelled as it was given.
TEST(LaunchFiles, KeepsExistingPdfFilesAsGivenInOrder)
{
    TempDir tmp;
    write_file(tmp / "Uno.PDF", "x");
    write_file(tmp / "dos.pdf", "x");
    write_file(tmp / "notas.txt", "x");
    write_file(tmp / ".pdf", "x");
    write_file(tmp / "b.pdfx", "x");
    // The name passes the extension rule, so only the check for a regular file can drop it.
    fs::create_directories(tmp / "carpeta.pdf");
    fs::create_symlink(tmp / "dos.pdf", tmp / "enlace.pdf");
    // A symbolic link may be made without its target. This one leads nowhere and is dropped, while
    // enlace.pdf leads to a real file and is kept.
    fs::create_symlink(tmp / "missing.pdf", tmp / "roto.pdf");
    // The literal is split because a hex escape takes in every hex digit after it, and the "a" of
    // "ana" would be one.
    write_file(tmp /
                   "ma\xF1"
                   "ana.pdf",
               "x");  // a name that is not UTF-8

    // Relative arguments are looked up from the working directory, which the whole process shares,
    // so it is changed only around the call.
    fs::path old_cwd = fs::current_path();
    fs::current_path(tmp.path());
    // argv keeps a pointer into this string, so it must live until the call is over.
    const std::string abs_dos = (tmp / "dos.pdf").string();
    const char* argv[] = {"/usr/bin/zavro-pdf",
                          "Uno.PDF",
                          "notas.txt",
                          abs_dos.c_str(),
                          "carpeta.pdf",
                          "falta.pdf",
                          ".pdf",
                          "b.pdfx",
                          "./enlace.pdf",
                          "roto.pdf",
                          "ma\xF1"
                          "ana.pdf",
                          "Uno.PDF"};
    auto kept = filter_launch_files(static_cast<int>(std::size(argv)), argv);
    fs::current_path(old_cwd);

    // The link is not replaced by its target, and a file named twice stays twice.
    EXPECT_EQ(kept, (std::vector<std::string>{"Uno.PDF", abs_dos, "./enlace.pdf", "Uno.PDF"}));
}

TEST(LaunchFiles, NoArgumentsGiveAnEmptyList)
{
    const char* argv[] = {"zavro-pdf"};
    EXPECT_TRUE(filter_launch_files(1, argv).empty());
}

// Paths handed over by a later launch: only existing regular PDF files, with
// any characters a file name may hold.
TEST(LaunchFiles, HandedOverPathsKeepOnlyRealPdfFiles)
{
    TempDir tmp;
    const std::string spaces = (tmp / "mi informe final.pdf").string();
    const std::string accents = (tmp / "Año_Ñandú é.PDF").string();
    const std::string newline = (tmp / "línea\nnueva.pdf").string();
    const std::string folder = (tmp / "carpeta.pdf").string();
    const std::string missing = (tmp / "falta.pdf").string();
    const std::string text = (tmp / "notas.txt").string();
    for (const auto& p : {spaces, accents, newline, text}) write_file(p, "x");
    fs::create_directories(folder);
    std::string with_nul = spaces;
    // The NUL goes just before ".pdf". The string still ends in the extension, but a C call would
    // see only "mi informe final", which does not exist, so the path must be dropped.
    with_nul.insert(with_nul.size() - 4, std::string(1, '\0'));

    auto kept = zavro::host::filter_open_paths({missing, spaces, folder, accents, "", text, newline, with_nul});
    EXPECT_EQ(kept, (std::vector<std::string>{spaces, accents, newline}));
}

// What hand_over returns is for the caller to send now; an empty list means the paths were kept
// for take_for_page. The first take ends that waiting, so the order of calls here matters.
TEST(LaunchFiles, HandedOverFilesWaitForThePageThenGoStraightToIt)
{
    zavro::host::OpenedFiles opened({"/a/uno.pdf"});
    // Before the interface asks, files join its launch files…
    EXPECT_TRUE(opened.hand_over({"/b/dos.pdf"}).empty());
    EXPECT_TRUE(opened.hand_over({"/b/tres.pdf", "/b/cuatro.pdf"}).empty());
    EXPECT_EQ(opened.take_for_page(),
              (std::vector<std::string>{"/a/uno.pdf", "/b/dos.pdf", "/b/tres.pdf", "/b/cuatro.pdf"}));
    // …afterwards they are the caller's to send, and never added twice.
    EXPECT_EQ(opened.hand_over({"/c/cinco.pdf"}), (std::vector<std::string>{"/c/cinco.pdf"}));
    // A reloaded page gets its own command line again, not files already sent to it.
    EXPECT_EQ(opened.take_for_page(), (std::vector<std::string>{"/a/uno.pdf"}));
}
