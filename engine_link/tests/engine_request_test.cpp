// The request text written to the engine.
#include "engine_link/engine_runner.hpp"

#include <gtest/gtest.h>

using zavro::engine::encode_request;

// Keys are sorted at each level and non-ASCII text is written unescaped. The number
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that integers are not
// passed through floating point.
TEST(EngineRequest, CompactSortedUtf8)
{
    auto payload = nlohmann::json::parse(
        R"({"z":1,"a":{"y":2.5,"b":[{"k2":null,"k1":true}]},"texto":"año ñ €","n":-7,"big":9007199254740993})");
    EXPECT_EQ(encode_request("add_text", payload),
              R"({"action":"add_text","payload":{"a":{"b":[{"k1":true,"k2":null}],"y":2.5},)"
              R"("big":9007199254740993,"n":-7,"texto":"año ñ €","z":1}})");
}

TEST(EngineRequest, PayloadMayBeAnyValue)
{
    EXPECT_EQ(encode_request("info", nullptr), R"({"action":"info","payload":null})");
    // Array elements keep their order; sorting applies to object keys.
    EXPECT_EQ(encode_request("x", nlohmann::json::array({3, "a"})), R"({"action":"x","payload":[3,"a"]})");
    // Keys compare by bytes: upper case sorts before lower case.
    EXPECT_EQ(encode_request("x", nlohmann::json::parse(R"({"b":1,"B":2,"á":3})")),
              R"({"action":"x","payload":{"B":2,"b":1,"á":3}})");
}
