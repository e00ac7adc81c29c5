#include "arguments.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr OptionSpec specs[] = {
    {"--help", "-h", {}, true},
    {"--csv", {}, {}, false},
    {"--export", {}, "needs a file", false},
};

// The uses ("name" or "name=value"), "|", then the operands, joined by spaces.
std::string described(const ParsedArguments& parsed) {
    std::vector<std::string> words;
    for (const OptionUse& use : parsed.options)
        words.push_back(std::string(use.spec->name) +
                        (use.spec->takesValue() ? "=" + use.value : ""));
    words.push_back("|");
    words.insert(words.end(), parsed.operands.begin(), parsed.operands.end());
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(Arguments, ReadsOptionsValuesAndOperands) {
    const struct {
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {{}, "|"},
        {{"a.kss", "--csv", "b.kss"}, "--csv | a.kss b.kss"},
        {{"--export", "x.lp", "a"}, "--export=x.lp | a"},
        {{"--export=x.lp", "a"}, "--export=x.lp | a"},
        {{"--export=", "a"}, "--export= | a"},
        {{"--export=a=b"}, "--export=a=b |"},
        {{"--export", "--csv"}, "--export=--csv |"},
        {{"--export", "-"}, "--export=- |"},
        {{"--export=1", "--export", "2"}, "--export=1 --export=2 |"},
        {{"-", ""}, "| - "},
        {{"--", "--csv", "-h"}, "| --csv -h"},
        {{"a", "--", "--"}, "| a --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string error;
        const auto parsed = parseArguments(specs, c.arguments, error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(described(*parsed), c.expected);
        EXPECT_EQ(parsed->endedBy, nullptr);
    }
}

bool isUrl(std::string_view next) {
    return next.starts_with("https://");
}

TEST(Arguments, AnOptionalValueIsTakenOnlyWhereItFits) {
    constexpr OptionSpec withOptional[] = {{"--share", {}, {}, false, isUrl}, {"--csv", {}, {}}};
    const struct {
        std::vector<std::string> arguments;
        bool given;
        const char* value;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--share", "a.kss"}, false, "", {"a.kss"}},
        {{"--share"}, false, "", {}},
        {{"--share", "https://x/", "a.kss"}, true, "https://x/", {"a.kss"}},
        {{"--share=https://x/"}, true, "https://x/", {}},
        {{"--share=", "a"}, true, "", {"a"}},
        {{"--share", "--csv"}, false, "", {}},
        {{"--share", "--", "https://x/"}, false, "", {"https://x/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string error;
        const auto parsed = parseArguments(withOptional, c.arguments, error);
        ASSERT_TRUE(parsed) << error;
        ASSERT_FALSE(parsed->options.empty());
        EXPECT_EQ(parsed->options.front().valueGiven, c.given);
        EXPECT_EQ(parsed->options.front().value, c.value);
        EXPECT_EQ(parsed->operands, c.operands);
    }
}

TEST(Arguments, HelpEndsReadingInEitherSpelling) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        std::string error;
        const std::vector<std::string> arguments{"--csv", help, "--bogus", "--export"};
        const auto parsed = parseArguments(specs, arguments, error);
        ASSERT_TRUE(parsed) << error;
        ASSERT_NE(parsed->endedBy, nullptr);
        EXPECT_EQ(parsed->endedBy->name, "--help");
        EXPECT_TRUE(parsed->has("--csv"));
        EXPECT_FALSE(parsed->has("--export"));
    }
}

TEST(Arguments, SaysWhatIsWrong) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--bogus", "a"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus=1'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-h=1"}, "unknown option '-h=1'"},
        {{"--ex", "a"}, "unknown option '--ex'"},
        {{"a", "--export"}, "--export needs a file"},
        {{"--csv=yes", "a"}, "--csv takes no value"},
        {{"--help=me"}, "--help takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string error;
        EXPECT_FALSE(parseArguments(specs, c.arguments, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace vesk
