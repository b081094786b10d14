// Reading JSON from outside: the same values as the library's own reader, and every failure
// one format error that names a position at most.
#include "core/json_read.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnel;

namespace {

// Compares readJson with Json::parse on the same text, both by value and by dump, so member order,
// repeated names, escapes and extreme numbers must all come out the same.
TEST(ReadJson, GivesTheValueTheLibraryReads)
{
    const char *texts[] = {
        R"({"b":1,"a":{"y":[1,2,{"z":null}],"x":true},"c":"ё\u00e9\ud83d\ude00"})",
        R"({"k":1,"m":2,"k":3})", // a repeated name keeps its place and takes the later value
        R"([[],{},[[]],{"":""}])",
        R"( [-0, 1e3, 1.5e-3, 18446744073709551615, -9223372036854775808, 0.1] )",
        R"("text")",
        "42",
        "null",
        R"({"remarks":"🇩🇪 Франкфурт","outbounds":[{"settings":{"vnext":[{"port":443}]}}]})",
    };
    for (const char *text : texts) {
        const Json read = readJson(text);
        const Json expected = Json::parse(text);
        EXPECT_EQ(read, expected) << text;
        EXPECT_EQ(read.dump(), expected.dump()) << text; // member order included
    }
}

TEST(ReadJson, EveryFailureIsOneFormatErrorWithAPositionOnly)
{
    // One bracket more than the limit on each side.
    const std::string deep =
        std::string(kJsonDepthLimit + 1, '[') + std::string(kJsonDepthLimit + 1, ']');
    struct Case {
        const char *name;
        std::string text;
        std::string what;
        // Only the depth failure has no byte position, and tooDeep is checked against that.
        std::optional<std::size_t> byte;
    } cases[] = {
        {"empty", "", "syntax error at byte 1", 1},
        {"cut short", R"({"secret-uuid": )", "syntax error at byte 17", 17},
        {"trailing text", R"([1] secret)", "syntax error at byte 5", 5},
        {"a bare word", R"({"a": secret})", "syntax error at byte 7", 7},
        {"number out of range", R"({"secret": 2e999})", "number out of range at byte 16", 16},
        {"negative number out of range", R"([-1e999])", "number out of range at byte 7", 7},
        {"ill-formed UTF-8 in a string", "[\"secret\xff\"]", "syntax error at byte 9", 9},
        {"nested past the limit", deep, "nested deeper than 64 levels", std::nullopt},
    };
    for (const Case &c : cases) {
        try {
            readJson(c.text);
            // Any case that is read without throwing fails the test.
            ADD_FAILURE() << c.name << ": read";
        } catch (const JsonFormatError &e) {
            EXPECT_EQ(std::string(e.what()), c.what) << c.name;
            EXPECT_EQ(e.byte(), c.byte) << c.name;
            // tooDeep must be true exactly when no byte is expected.
            EXPECT_EQ(e.tooDeep(), !c.byte) << c.name;
        }
    }
}

TEST(ReadJson, TheLimitCountsContainersFromTheOutermost)
{
    // Alternates objects and arrays from the outside: depth 3 gives {"k":[{"k":1}]}.
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += i % 2 ? "[" : "{\"k\":";
        text += "1";
        for (int i = depth - 1; i >= 0; --i)
            text += i % 2 ? "]" : "}";
        return text;
    };
    EXPECT_NO_THROW(readJson(nested(kJsonDepthLimit)));
    EXPECT_THROW(readJson(nested(kJsonDepthLimit + 1)), JsonFormatError);
    // The second argument lowers the limit: three levels pass and four throw.
    EXPECT_NO_THROW(readJson(nested(3), 3));
    EXPECT_THROW(readJson(nested(4), 3), JsonFormatError);
}

} // namespace
