// How the engine's standard output and error become the command's outcome.
#include "engine_link/engine_runner.hpp"

#include <gtest/gtest.h>

using zavro::ErrorCode;
using zavro::engine::interpret_engine_output;

// A failing row that leaves out code expects Internal; for a succeeding row the code is not
// compared at all.
struct OutputCase {
    const char* label;
    std::string out;
    std::string err;
    bool ok;
    std::string expected;                  // message when failing, value dumped when succeeding
    ErrorCode code = ErrorCode::Internal;  // when failing
};

// The function receives just the two texts, so an exit status has no way to influence the outcome.
// The rows fall into three groups: a value that passes through, a failure the engine reported
// itself, and an engine that wrote no answer.
TEST(EngineOutput, FollowsTheProtocol)
{
    const OutputCase cases[] = {
        {"non-zero exit status does not matter, object passes through in order", R"({"success":true,"z":1,"a":[1,2]})",
         "warning", true, R"({"success":true,"z":1,"a":[1,2]})"},
        {"blank lines and spaces around the value are trimmed", "\n\n  {\"pages\":3}  \n", "", true, R"({"pages":3})"},
        {"success given as a string counts as success", R"({"success":"false"})", "", true, R"({"success":"false"})"},
        {"an array is returned as it is", "[1,\"dos\"]", "", true, R"([1,"dos"])"},
        {"a bare number is returned as it is", "42", "", true, "42"},
        {"failure carries the engine's code and message",
         R"({"success":false,"code":"wrong_password","message":"Contraseña incorrecta"})", "", false,
         "Contraseña incorrecta", ErrorCode::WrongPassword},
        {"failure without a code is internal", R"({"success":false,"message":"Contraseña incorrecta"})", "", false,
         "Contraseña incorrecta", ErrorCode::Internal},
        {"failure with an unknown code is internal", R"({"success":false,"code":"disk_on_fire","message":"x"})", "",
         false, "x", ErrorCode::Internal},
        {"failure with a code that is not text is internal", R"({"success":false,"code":7,"message":"x"})", "", false,
         "x", ErrorCode::Internal},
        {"failure with a non-text message keeps its code", R"({"success":false,"code":"no_space","message":3})", "",
         false, "Operación PDF fallida.", ErrorCode::NoSpace},
        {"failure without a message", R"({"success":false})", "", false, "Operación PDF fallida."},
        {"nothing on stdout, a traceback on stderr", "  \n", "\nTraceback (most recent call last):\n  boom\n", false,
         "Error del motor PDF: Traceback (most recent call last):\n  boom", ErrorCode::EngineUnavailable},
        {"nothing at all", "", " \n", false, "El motor PDF no devolvió respuesta.", ErrorCode::EngineUnavailable},
    };
    // All rows share the same assertions, so the trace label is what tells which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto outcome = interpret_engine_output(c.out, c.err);
        // Stops at the first row with the wrong verdict, because the checks below depend on which
        // kind of outcome it is.
        ASSERT_EQ(outcome.ok, c.ok) << outcome.message;
        if (c.ok) {
            // Comparing dumped text also checks member order: the first row has "z" before "a",
            // which a JSON type that sorts its keys would swap.
            EXPECT_EQ(outcome.value.dump(), c.expected);
        } else {
            EXPECT_EQ(outcome.message, c.expected);
            EXPECT_EQ(outcome.code, c.code);
        }
    }
}

// Text before or after the one JSON value makes the whole output invalid, even when a valid object
// is part of it.
TEST(EngineOutput, InvalidOutputQuotesWholeOutputWithLineAndColumn)
{
    auto outcome = interpret_engine_output("Procesando página 1\n{\"success\":true}\n", " aviso \n");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, ErrorCode::EngineUnavailable);
    const std::string& m = outcome.message;
    EXPECT_EQ(m.rfind("Respuesta inválida del motor PDF (", 0), 0u) << m;
    EXPECT_NE(m.find("line 1, column 1"), std::string::npos) << m;
    EXPECT_NE(m.find("): Procesando página 1\n{\"success\":true} | stderr: aviso"), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - std::string(" | stderr: aviso").size()), " | stderr: aviso");

    auto trailing = interpret_engine_output("{\"a\":1}\n{\"b\":2}", "");
    ASSERT_FALSE(trailing.ok);
    EXPECT_NE(trailing.message.find("line 2, column 1"), std::string::npos) << trailing.message;
    // The stderr label stays in the message even when stderr is empty.
    EXPECT_TRUE(trailing.message.ends_with("{\"b\":2} | stderr: ")) << trailing.message;
}

TEST(EngineOutput, InvalidUtf8IsReplacedNotFatal)
{
    // The byte FF never occurs in UTF-8. The literal is split before "b" because a hex escape
    // would otherwise take that letter as another digit.
    auto outcome = interpret_engine_output(
        "{\"t\":\"a\xff"
        "b\"}",
        "");
    ASSERT_TRUE(outcome.ok) << outcome.message;
    // EF BF BD is U+FFFD, the replacement character, and the text around it is kept.
    EXPECT_EQ(outcome.value["t"].get<std::string>(),
              "a\xEF\xBF\xBD"
              "b");

    // C3 opens a two-byte sequence that never ends, so a cut-off character at the end of stderr is
    // replaced as well.
    auto err_only = interpret_engine_output("", "fallo \xC3");
    EXPECT_EQ(err_only.message, "Error del motor PDF: fallo \xEF\xBF\xBD");
}
