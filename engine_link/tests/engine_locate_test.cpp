// Where the engine is looked for, and in which order.
#include "engine_link/engine_runner.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using zavro::engine::EngineLocation;
using zavro::engine::locate_engine;
using zavro::testing::TempDir;
using zavro::testing::write_file;
namespace fs = std::filesystem;

// One file layout and the engine it must lead to. `label` names the case in a failure message.
struct LocateCase {
    const char* label;
    std::vector<std::string> files;  // relative to the root; exe folder is a/b/c/d/bin, cwd is w/x
    const char* expected;            // relative path found, or "" for none
    // The default serves the case where nothing is found, which ends before the kind is compared.
    EngineLocation::Kind kind = EngineLocation::Kind::Program;
};

TEST(EngineLocate, SearchOrder)
{
    using K = EngineLocation::Kind;
    // Most cases create two candidates and expect the one earlier in the search order. From
    // a/b/c/d/bin the script search visits bin, d, c and b, so a/b/engine is the last hit and
    // a/engine is out of reach; from w/x it visits x and w only, so engine/ directly under the
    // root is not found either.
    const LocateCase cases[] = {
        {"beside the executable wins over engine/",
         {"a/b/c/d/bin/pdf_engine", "a/b/c/d/bin/engine/pdf_engine"},
         "a/b/c/d/bin/pdf_engine",
         K::Program},
        {"engine/ before resources/",
         {"a/b/c/d/bin/resources/pdf_engine", "a/b/c/d/bin/engine/pdf_engine"},
         "a/b/c/d/bin/engine/pdf_engine",
         K::Program},
        {"resources/", {"a/b/c/d/bin/resources/pdf_engine"}, "a/b/c/d/bin/resources/pdf_engine", K::Program},
        {"installed layout: bin/ beside lib/zavro-pdf/",
         {"a/b/c/d/lib/zavro-pdf/pdf_engine"},
         "a/b/c/d/bin/../lib/zavro-pdf/pdf_engine",
         K::Program},
        {"resources/ before the installed layout",
         {"a/b/c/d/lib/zavro-pdf/pdf_engine", "a/b/c/d/bin/resources/pdf_engine"},
         "a/b/c/d/bin/resources/pdf_engine",
         K::Program},
        {"the installed program beats a script beside the executable",
         {"a/b/c/d/bin/engine/pdf_engine.py", "a/b/c/d/lib/zavro-pdf/pdf_engine"},
         "a/b/c/d/bin/../lib/zavro-pdf/pdf_engine",
         K::Program},
        {"a folder in the installed place is not a program",
         {"a/b/c/d/lib/zavro-pdf/pdf_engine/keep", "a/b/c/engine/pdf_engine.py"},
         "a/b/c/engine/pdf_engine.py",
         K::Script},
        {"a program anywhere beats a script beside the executable",
         {"a/b/c/d/bin/engine/pdf_engine.py", "a/b/c/d/bin/resources/pdf_engine"},
         "a/b/c/d/bin/resources/pdf_engine",
         K::Program},
        {"a folder named like the program is not a program",
         {"a/b/c/d/bin/pdf_engine/keep", "a/b/c/d/bin/engine/pdf_engine.py"},
         "a/b/c/d/bin/engine/pdf_engine.py",
         K::Script},
        {"script in the grandparent's engine folder",
         {"a/b/c/engine/pdf_engine.py", "w/x/engine/pdf_engine.py"},
         "a/b/c/engine/pdf_engine.py",
         K::Script},
        {"script three folders up is the last one tried from the executable",
         {"a/b/engine/pdf_engine.py", "w/engine/pdf_engine.py"},
         "a/b/engine/pdf_engine.py",
         K::Script},
        {"four folders up is too far: the current folder's parent is used",
         {"a/engine/pdf_engine.py", "w/engine/pdf_engine.py"},
         "w/engine/pdf_engine.py",
         K::Script},
        {"current folder before its parent",
         {"w/x/engine/pdf_engine.py", "w/engine/pdf_engine.py"},
         "w/x/engine/pdf_engine.py",
         K::Script},
        {"nothing found", {"a/engine/pdf_engine.py", "engine/pdf_engine.py"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder per case, so files of one layout cannot satisfy the next.
        TempDir root;
        for (const auto& f : c.files) write_file(root / f, "x");
        // Needed even when the case puts no file there: the system resolves "bin/../lib" by way of
        // bin, so the installed place can only be reached if bin exists.
        fs::create_directories(root / "a/b/c/d/bin");
        fs::create_directories(root / "w/x");
        auto found = locate_engine(root / "a/b/c/d/bin", root / "w/x");
        if (std::string(c.expected).empty()) {
            // The streamed path is evaluated only when the check fails, that is, when there is a
            // value to dereference.
            EXPECT_FALSE(found.has_value()) << found->path;
            continue;
        }
        ASSERT_TRUE(found.has_value());
        // Paths are compared by their elements, not by the file they reach, and locate_engine
        // leaves ".." in place; that is why the expected text for the installed layout contains
        // "bin/..".
        EXPECT_EQ(found->path, root / c.expected);
        EXPECT_EQ(found->kind, c.kind);
    }
}

TEST(EngineLocate, UnknownFoldersAreSkipped)
{
    TempDir root;
    write_file(root / "w/engine/pdf_engine.py", "x");
    // Without an executable folder, all program places and the climb through ancestors drop out,
    // leaving the scripts under w and its parent.
    auto found = locate_engine(std::nullopt, root / "w");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, root / "w/engine/pdf_engine.py");
    // With neither folder known there is no candidate at all, and the result is empty rather than
    // an error.
    EXPECT_FALSE(locate_engine(std::nullopt, std::nullopt).has_value());
}
