/*
 * Checks the launcher's text helpers by table cases: splitting at white space or at one character,
 * lower-casing, slash conversion and bounded copies. Also covered are decimal reading in the
 * manner of strtol and atoi with limits, and UTF-8 conversion to UTF-16 along with the check that
 * text is safe as the JVM's modified UTF-8.
 */
#include "lumbrix/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace lumbrix {
namespace {

using Words = std::vector<std::string>;

TEST(Text, SplitWordsAtAnyWhiteSpace) {
    EXPECT_EQ(splitWords("  false \t 30  x\n"), (Words{"false", "30", "x"}));
    EXPECT_EQ(splitWords(""), Words{});
    EXPECT_EQ(splitWords(" \t "), Words{});
}

// A leading separator gives an empty first piece and an inner pair gives an empty middle one, but
// a trailing separator adds no empty last piece; so "/" is one empty piece and "" is none.
TEST(Text, SplitAtYieldsPiecesAsLineReadingDoes) {
    struct Case {
        const char* text;
        Words pieces;
    };
    const Case cases[] = {
        {"C:/data/a", {"C:", "data", "a"}},
        {"/data/a", {"", "data", "a"}},
        {"a//b", {"a", "", "b"}},
        {"a/b/", {"a", "b"}},
        {"", {}},
        {"/", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitAt(c.text, '/'), c.pieces) << c.text;
}

TEST(Text, CaseAndSlashes) {
    EXPECT_EQ(toLowerCopy("TrUe-XMX"), "true-xmx");
    std::string path = "C:\\a\\b/c";
    toForwardSlashes(path);
    EXPECT_EQ(path, "C:/a/b/c");
    // The bound counts a terminator: with 4, at most 3 characters are kept.
    EXPECT_EQ(boundedText("abcdef", 4), "abc");
    EXPECT_EQ(boundedText("abc", 4), "abc");
}

// Leading spaces and a sign are accepted and reading stops at the first non-digit, so "0x10" reads
// 0. Text with no digits, and any value outside the 64-bit range, gives no result rather than a
// clamped one.
TEST(Text, DecimalNumbersAreReadLikeStrtol) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"30", 30},
        {"  +30abc", 30},
        {"-5", -5},
        {"0x10", 0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readDecimal(c.text), c.value) << c.text;
}

// Unlike readDecimal, out-of-range values clamp to INT_MAX or INT_MIN, and text with no leading
// digits reads 0.
TEST(Text, LeadingIntIsAtoiWithoutOverflow) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"202", 202}, {"150+", 150}, {"", 0}, {"x1", 0}, {"-7", -7},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483648", INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(leadingInt(c.text), c.value) << c.text;
}

// Each byte that cannot start or continue a valid sequence becomes one U+FFFD: the overlong pair
// gives two, the encoded surrogate three, the cut sequence two. Four-byte characters, any invalid
// input and a NUL byte are never modified-UTF-8 safe.
TEST(Text, Utf8ForTheJvm) {
    struct Case {
        std::string text;
        std::u16string utf16;
        bool modifiedSafe;
    };
    const Case cases[] = {
        {"", u"", true},
        {"Main", u"Main", true},
        {"\xC3\xBC", u"\u00FC", true},
        {"\xE2\x82\xAC", u"\u20AC", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", false},     // beyond U+FFFF: a surrogate pair
        {"a\xC0\xAF" "b", u"a\uFFFD\uFFFDb", false},        // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // a surrogate written out
        {"\xE2\x82", u"\uFFFD\uFFFD", false},            // cut short
        {"\xFF", u"\uFFFD", false},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16FromUtf8(c.text), c.utf16) << c.text;
        EXPECT_EQ(isModifiedUtf8Safe(c.text), c.modifiedSafe) << c.text;
    }
}

}  // namespace
}  // namespace lumbrix
