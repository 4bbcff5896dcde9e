// The kept print settings: what comes back, what a broken file gives, and how
// the file is written.
#include "print_settings_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

using zavro::host::load_print_setup;
using zavro::host::parse_print_setup;
using zavro::host::save_print_setup;
using zavro::testing::TempDir;
using zavro::testing::write_file;

namespace {

// Null settings and a missing key both read as "(none)", so a table can spell absence as text and
// a failed parse shows as a mismatch instead of a crash. The value is copied into a std::string,
// which makes the checks compare content and not pointers.
std::string value_of(GtkPrintSettings* settings, const char* key)
{
    const char* value = settings ? gtk_print_settings_get(settings, key) : nullptr;
    return value ? value : "(none)";
}

}  // namespace

TEST(PrintSettingsFile, BrokenFilesGiveNoSettings)
{
    // The last entry has the right group and a good printer line, yet the one line without '='
    // voids the whole file. A line that parses but holds a bad value costs only its own key, as
    // the next test shows.
    const char* broken[] = {
        "",
        "\x01\x02 basura sin grupo",
        "[Print Settings\nprinter=Oficina\n",            // unterminated group
        "[Ajustes]\nprinter=Oficina\n",                  // another group only
        "[Print Settings]\nprinter=Oficina\nprinter\n",  // a line without '='
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        auto setup = parse_print_setup(text);
        EXPECT_EQ(setup.settings, nullptr);
        EXPECT_EQ(setup.page_setup, nullptr);
    }
}

TEST(PrintSettingsFile, ValuesNoDialogCouldShowAreDroppedOneByOne)
{
    // Each row adds one line to a good file. "(none)" as the expected text means the key must be
    // gone after parsing.
    struct Case {
        const char* line;
        const char* key;
        const char* expected;
    };
    // Kept and dropped values stand side by side, so a rule that is too strict fails as surely as
    // one that is too loose. Among the page ranges, "3-1" runs backwards, "1-2-3" has two dashes
    // and "," holds no range at all, while "1-2,4" comes back exactly as spelled.
    const Case cases[] = {
        {"n-copies=3", GTK_PRINT_SETTINGS_N_COPIES, "3"},
        {"n-copies=0", GTK_PRINT_SETTINGS_N_COPIES, "(none)"},
        {"n-copies=muchas", GTK_PRINT_SETTINGS_N_COPIES, "(none)"},
        {"n-copies=100000", GTK_PRINT_SETTINGS_N_COPIES, "(none)"},
        {"scale=90", GTK_PRINT_SETTINGS_SCALE, "90"},
        {"scale=-5", GTK_PRINT_SETTINGS_SCALE, "(none)"},
        {"number-up=4", GTK_PRINT_SETTINGS_NUMBER_UP, "4"},
        {"number-up=5", GTK_PRINT_SETTINGS_NUMBER_UP, "(none)"},
        {"print-pages=current", GTK_PRINT_SETTINGS_PRINT_PAGES, "current"},
        {"print-pages=algunas", GTK_PRINT_SETTINGS_PRINT_PAGES, "(none)"},
        {"page-ranges=1-2,4", GTK_PRINT_SETTINGS_PAGE_RANGES, "1-2,4"},
        {"page-ranges=3-1", GTK_PRINT_SETTINGS_PAGE_RANGES, "(none)"},
        {"page-ranges=1-2-3", GTK_PRINT_SETTINGS_PAGE_RANGES, "(none)"},
        {"page-ranges=,", GTK_PRINT_SETTINGS_PAGE_RANGES, "(none)"},
        {"page-set=odd", GTK_PRINT_SETTINGS_PAGE_SET, "odd"},
        {"page-set=primos", GTK_PRINT_SETTINGS_PAGE_SET, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto setup = parse_print_setup(std::string("[Print Settings]\nprinter=Oficina\n") + c.line + "\n");
        // value_of turns a null object into "(none)", which would let the dropped rows pass for
        // the wrong reason, so a null stops the test here.
        ASSERT_NE(setup.settings, nullptr);
        EXPECT_EQ(value_of(setup.settings, c.key), c.expected);
        // A bad value never takes the good ones with it.
        EXPECT_EQ(value_of(setup.settings, GTK_PRINT_SETTINGS_PRINTER), "Oficina");
    }
    // "Ranges" without ranges would open the dialog on an empty choice.
    auto setup = parse_print_setup("[Print Settings]\nprint-pages=ranges\npage-ranges=9-2\n");
    // The group itself is well formed, so there is a settings object even though its values are
    // refused.
    ASSERT_NE(setup.settings, nullptr);
    // "9-2" runs backwards and is dropped, and print-pages=ranges has to go with it although that
    // value is valid by itself.
    EXPECT_EQ(value_of(setup.settings, GTK_PRINT_SETTINGS_PRINT_PAGES), "(none)");
}

TEST(PrintSettingsFile, SavedSetupComesBackAndAPaperOfNothingIsRefused)
{
    TempDir tmp;
    // The test makes neither of these folders, so the save below has to create them.
    const std::string path = (tmp / "config/com.zavro.pdf/print.ini").string();
    EXPECT_EQ(load_print_setup(path).settings, nullptr);  // no file yet

    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Imprimir a archivo");
    // The %20 has to come back as written, neither decoded to a space nor escaped a second time.
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, "file:///tmp/salida%201.pdf");
    gtk_print_settings_set_n_copies(settings, 2);
    GtkPageSetup* page_setup = gtk_page_setup_new();
    GtkPaperSize* letter = gtk_paper_size_new(GTK_PAPER_NAME_LETTER);
    gtk_page_setup_set_paper_size(page_setup, letter);
    // The page setup holds its own copy of the size, so this one can be freed straight away.
    gtk_paper_size_free(letter);
    gtk_page_setup_set_orientation(page_setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
    ASSERT_TRUE(save_print_setup(path, settings, page_setup));
    // Both objects are released before loading, and the checks below read only what came back from
    // the file.
    g_object_unref(settings);
    g_object_unref(page_setup);

    auto back = load_print_setup(path);
    ASSERT_NE(back.settings, nullptr);
    ASSERT_NE(back.page_setup, nullptr);
    EXPECT_EQ(value_of(back.settings, GTK_PRINT_SETTINGS_PRINTER), "Imprimir a archivo");
    EXPECT_EQ(value_of(back.settings, GTK_PRINT_SETTINGS_OUTPUT_URI), "file:///tmp/salida%201.pdf");
    EXPECT_EQ(gtk_print_settings_get_n_copies(back.settings), 2);
    // Letter is 8.5 inches wide and 8.5 x 72 = 612 points; the tolerance absorbs rounding on the
    // way through the file. Orientation is kept apart from the paper size, so landscape does not
    // swap width and height here.
    EXPECT_NEAR(gtk_paper_size_get_width(gtk_page_setup_get_paper_size(back.page_setup), GTK_UNIT_POINTS), 612, 0.5);
    EXPECT_EQ(gtk_page_setup_get_orientation(back.page_setup), GTK_PAGE_ORIENTATION_LANDSCAPE);

    // A paper of 0 x 0 mm is dropped; the printer kept beside it still counts.
    write_file(path,
               "[Print Settings]\nprinter=Imprimir a archivo\n\n[Page Setup]\nName=custom_nada\n"
               "DisplayName=Nada\nWidth=0\nHeight=0\nMarginTop=0\nMarginBottom=0\nMarginLeft=0\n"
               "MarginRight=0\nOrientation=portrait\n");
    auto shrunk = load_print_setup(path);
    EXPECT_EQ(shrunk.page_setup, nullptr);
    EXPECT_EQ(value_of(shrunk.settings, GTK_PRINT_SETTINGS_PRINTER), "Imprimir a archivo");

    // An unwritable place is a failure, not a crash.
    write_file(tmp / "blocked", "a file where the folder should be");
    // The path runs through a regular file, so no folder can be made below it.
    EXPECT_FALSE(save_print_setup((tmp / "blocked/com.zavro.pdf/print.ini").string(), nullptr, nullptr));
}
