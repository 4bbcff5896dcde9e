// Which start the command line asks for, and the texts it prints.
#include "command_line.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

using zavro::host::command_line_request;
using zavro::host::CommandLineRequest;

// Each row runs as a whole command line and must give one request. Matching is exact and
// case-sensitive, so "--Version", "-help", "--help=x" and "-H" all still mean Run, and after "--"
// everything is taken as a file name.
TEST(CommandLine, RequestTable)
{
    using R = CommandLineRequest;
    struct Case {
        std::vector<const char*> args;  // after the program name
        R expected;
    };
    const Case cases[] = {
        {{}, R::Run},
        {{"a.pdf", "b.pdf"}, R::Run},
        {{"--version"}, R::Version},
        {{"--help"}, R::Help},
        {{"-h"}, R::Help},
        {{"a.pdf", "--version"}, R::Version},
        {{"--help", "--version"}, R::Help},  // the first one decides
        {{"--version", "--help"}, R::Version},
        {{"--", "--version"}, R::Run},  // a file that happens to be called so
        {{"a.pdf", "--", "-h"}, R::Run},
        {{"--versión"}, R::Run},  // unknown options are ignored as before
        {{"--Version", "-help", "--help=x", "-H"}, R::Run},
        {{"-V"}, R::Run},
    };
    for (const auto& c : cases) {
        // The function takes main's argc and argv, so the program name goes in front: the row
        // {"-h"} becomes argc 2.
        std::vector<const char*> argv{"zavro-pdf"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args) shown += std::string(" ") + a;
        EXPECT_EQ(command_line_request(static_cast<int>(argv.size()), argv.data()), c.expected) << shown;
    }
}

TEST(CommandLine, VersionIsTheNameAndThreeNumbers)
{
    const std::string text = zavro::host::version_text();
    // regex_match must cover the whole text, so a fourth number or a missing final newline fails.
    EXPECT_TRUE(std::regex_match(text, std::regex("ZAVRO PDF [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << text;
}

TEST(CommandLine, HelpIsSpanishUtf8NamingBothOptions)
{
    const std::string text = zavro::host::help_text();
    EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
    // rfind from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("Uso: zavro-pdf ", 0), 0u) << text;
    EXPECT_NE(text.find("--version"), std::string::npos);
    EXPECT_NE(text.find("--help"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}
