// Failure codes: the list against protocol/protocol.json, and the code of an
// operating-system failure.
#include "engine_link/outcome.hpp"
#include "engine_link/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using zavro::ErrorCode;

// Position and name must both agree: the n-th declared key has to be the name of the enumerator
// with value n, and looking that name up has to give it back. The file is parsed as ordered_json
// because the plain type would sort the keys and lose the declared order.
TEST(ErrorCodes, AreTheProtocolDeclarationInOrder)
{
    std::ifstream file(PROTOCOL_JSON_PATH);
    ASSERT_TRUE(file) << PROTOCOL_JSON_PATH;
    const auto declared = nlohmann::ordered_json::parse(file).at("errors");
    int index = 0;
    for (auto it = declared.begin(); it != declared.end(); ++it, ++index) {
        const auto code = static_cast<ErrorCode>(index);
        EXPECT_EQ(zavro::error_code_name(code), it.key());
        EXPECT_EQ(zavro::error_code_named(it.key()), code) << it.key();
    }
    // Internal has to be the last enumerator. This catches an enumerator missing from the file,
    // which the loop alone would not notice.
    EXPECT_EQ(index, static_cast<int>(ErrorCode::Internal) + 1);
    // Lookup is case-sensitive, and a name that is not known, the empty one included, gives
    // Internal.
    EXPECT_EQ(zavro::error_code_named("Not_Found"), ErrorCode::Internal);
    EXPECT_EQ(zavro::error_code_named(""), ErrorCode::Internal);
}

TEST(ErrorCodes, OfOperatingSystemFailures)
{
    const std::pair<int, ErrorCode> cases[] = {
        {ENOSPC, ErrorCode::NoSpace},     {EDQUOT, ErrorCode::NoSpace}, {ENOENT, ErrorCode::NotFound},
        {ENOMEM, ErrorCode::OutOfMemory}, {EACCES, ErrorCode::IoError}, {EISDIR, ErrorCode::IoError},
        {ENOTDIR, ErrorCode::IoError},    {EFBIG, ErrorCode::IoError},  {EIO, ErrorCode::IoError},
    };
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(zavro::error_code_of_os_error(error), code) << error;
    }
    // The message is the caller's prefix, the system's text and the error number, which is 28 for
    // ENOSPC on Linux.
    auto full = zavro::os_failure("Error al guardar archivo: ", ENOSPC);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.code, ErrorCode::NoSpace);
    EXPECT_EQ(full.message, "Error al guardar archivo: No space left on device (os error 28)");
}
