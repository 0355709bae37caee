/*
 * Checks the text helpers with literal inputs against exact strings. The inputs cover fixed-point
 * rendering of reals, including rounding, NaN and infinities, and right-aligned table fields that
 * turn into asterisks when the value is too wide. They also cover number output under a foreign C
 * locale, blank-padded fixed texts and copies from host bytes, and repair of byte strings into
 * modified UTF-8.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace limnova {
namespace {

TEST(Text, RealsWithFixedDecimals) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.5, 3, "2.500"},
        {1234.56789, 3, "1234.568"},
        {12.123456, 5, "12.12346"},
        {0.5, 3, "0.500"},
        {-0.25, 3, "-0.250"},
        {0.0, 3, "0.000"},
        {-0.0001, 3, "-0.000"},
        {1e20, 1, "100000000000000000000.0"},
        {0.0005, 3, "0.001"},  // the binary value lies just above the tie
        {std::nan(""), 3, "NaN"},
        {inf, 3, "Infinity"},
        {-inf, 3, "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value, c.decimals), c.expected) << c.value;
    // The largest double has 309 integer digits, and the point plus three decimals brings the
    // string to 313 characters.
    EXPECT_EQ(format_real(std::numeric_limits<double>::max(), 3).size(), 309u + 4u);
}

TEST(Text, TableFields) {
    EXPECT_EQ(format_int_field(7, 4), "   7");
    EXPECT_EQ(format_int_field(-123, 4), "-123");
    // 12345 needs five positions in a four-wide field, so every position becomes an asterisk.
    EXPECT_EQ(format_int_field(12345, 4), "****");
    EXPECT_EQ(format_real_field(12345.67, 15, 1), "        12345.7");
    // "123456789.0" is eleven characters, which is more than the eight positions the field has.
    EXPECT_EQ(format_real_field(123456789.0, 8, 1), "********");
}

TEST(Text, NumbersIgnoreTheCLocale) {
    // A JVM sets the user's locale; a decimal comma must not reach the log.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns can be overwritten by the next setlocale call, so it is copied
    // before the switch.
    const std::string saved = old ? old : "C";
    // When the locale cannot be set, the locale is left unchanged and the test is skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    EXPECT_EQ(format_real(1234.5, 3), "1234.500");
    EXPECT_EQ(format_int(-1234567), "-1234567");
    // Puts back the saved locale so that later tests in the process run under the locale they
    // started with.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, FixedTexts) {
    EXPECT_EQ(fixed_text("abc", 5), "abc  ");
    EXPECT_EQ(fixed_text("abcdef", 4), "abcd");
    EXPECT_EQ(trim_right("  a b  "), "  a b");
    EXPECT_EQ(trim_right("   "), "");
    EXPECT_EQ(fixed_text_from_host("hello", 3, 6), "hel   ");
    EXPECT_EQ(fixed_text_from_host("hi", 10, 6), "hi    ");  // stops at the NUL
    // A negative byte count copies nothing, so the result is three blanks.
    EXPECT_EQ(fixed_text_from_host("hello", -4, 3), "   ");
    EXPECT_EQ(fixed_text_from_host(nullptr, 4, 2), "  ");
}

TEST(Text, ModifiedUtf8) {
    EXPECT_EQ(to_modified_utf8("plain"), "plain");
    EXPECT_EQ(to_modified_utf8("M\xC3\xBC"), "M\xC3\xBC");                      // kept whole
    EXPECT_EQ(to_modified_utf8("ab\xC3"), "ab");                                  // cut two-byte sequence
    EXPECT_EQ(to_modified_utf8("ab\xE2\x82"), "ab");                              // cut three-byte sequence
    // 0x80 is a continuation byte with no lead byte, so it becomes '?'.
    EXPECT_EQ(to_modified_utf8("a\x80z"), "a?z");                                 // stray continuation byte
    // The lead byte 0xF0 and each of its three continuation bytes become one '?' apiece.
    EXPECT_EQ(to_modified_utf8("a\xF0\x9F\x98\x80z"), "a????z");                  // four-byte form is not modified UTF-8
    // Surrogate halves written as three-byte sequences pass, because only the lead-byte range and
    // the continuation bits are checked.
    EXPECT_EQ(to_modified_utf8("a\xED\xA0\xBD\xED\xB8\x80"), "a\xED\xA0\xBD\xED\xB8\x80");  // surrogate pair kept
    // 0xC3 followed by 'z' is not a cut at the end, so only the lead byte becomes '?' and 'z' is
    // kept.
    EXPECT_EQ(to_modified_utf8("a\xC3z"), "a?z");                                  // broken in the middle
}

}  // namespace
}  // namespace limnova
