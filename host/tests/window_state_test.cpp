// The remembered window: what is read back, what is refused, how it is written.
#include "window_state.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

using zavro::host::parse_window_state;
using zavro::host::WindowState;
using zavro::testing::TempDir;
using zavro::testing::write_file;

// Width and height stand or fall together, while maximized is judged separately: a size that is
// refused does not take a good maximized value with it, and the reverse holds too.
TEST(WindowState, ParseTable)
{
    struct Case {
        const char* label;
        std::string text;
        int width, height;
        bool maximized;
    };
    // Expected values for refused input are taken from a default-constructed state, so the table
    // still holds if the defaults change.
    const WindowState d;
    // The limits are tested from both sides: 900 x 620 is kept, but 899 or 619 is refused.
    // 99999999999 does not fit a 32-bit int, so it must be refused and not wrapped, and "1e3" must
    // not be read as 1000 or as 1.
    const Case cases[] = {
        {"empty file", "", d.width, d.height, d.maximized},
        {"all kept", "[window]\nwidth=1000\nheight=700\nmaximized=false\n", 1000, 700, false},
        {"smallest size", "[window]\nwidth=900\nheight=620\n", 900, 620, d.maximized},
        {"too narrow: the pair is dropped", "[window]\nwidth=899\nheight=700\nmaximized=false\n", d.width, d.height,
         false},
        {"too low", "[window]\nwidth=1000\nheight=619\n", d.width, d.height, d.maximized},
        {"absurdly large", "[window]\nwidth=99999999999\nheight=700\n", d.width, d.height, d.maximized},
        {"negative", "[window]\nwidth=-1200\nheight=-800\n", d.width, d.height, d.maximized},
        {"not numbers", "[window]\nwidth=ancho\nheight=1e3\nmaximized=quizá\n", d.width, d.height, d.maximized},
        {"only one side", "[window]\nwidth=1000\n", d.width, d.height, d.maximized},
        {"wrong group", "[ventana]\nwidth=1000\nheight=700\nmaximized=false\n", d.width, d.height, d.maximized},
        {"not a key file", "\x01\x02 basura sin grupo", d.width, d.height, d.maximized},
        {"maximized alone", "[window]\nmaximized=true\n", d.width, d.height, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WindowState s = parse_window_state(c.text);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.maximized, c.maximized);
    }
}

TEST(WindowState, SavedStateComesBackAndReplacesTheOldFile)
{
    TempDir tmp;
    const std::string path = (tmp / "config/com.zavro.pdf/window.ini").string();
    EXPECT_EQ(zavro::host::load_window_state(path).maximized, true);  // no file yet: defaults

    // maximized=false is the opposite of the default checked above, so a load that quietly fell
    // back to defaults would fail the comparison.
    ASSERT_TRUE(zavro::host::save_window_state(path, {1111, 777, false}));
    WindowState back = zavro::host::load_window_state(path);
    EXPECT_EQ((std::tuple{back.width, back.height, back.maximized}), (std::tuple{1111, 777, false}));

    // The second save finds a file already there, and every field differs from the first one.
    ASSERT_TRUE(zavro::host::save_window_state(path, {1200, 800, true}));
    back = zavro::host::load_window_state(path);
    EXPECT_EQ((std::tuple{back.width, back.height, back.maximized}), (std::tuple{1200, 800, true}));
    // Nothing left behind beside it (the temporary file was renamed into place).
    int entries = 0;
    // The path of a directory entry is never empty, so this adds one per entry. With window.ini
    // alone the count is 1; a leftover temporary file would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(tmp / "config/com.zavro.pdf"))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 1);
}

TEST(WindowState, UnwritableFolderIsAFailureNotACrash)
{
    TempDir tmp;
    // A regular file takes the name of the first folder in the path, so creating the folders must
    // fail.
    write_file(tmp / "config", "a file where the folder should be");
    EXPECT_FALSE(zavro::host::save_window_state((tmp / "config/com.zavro.pdf/window.ini").string(), {}));
}
