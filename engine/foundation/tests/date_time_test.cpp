/*
 * Checks conversion between date-time text and day numbers, where day 0 is 1899-12-31 at midnight
 * and the fraction of a day is the time of day. Fixed cases cover the start of the count, rounding
 * to the minute, small helper conversions and texts that must be rejected. The last test reads a
 * reference table and checks that each row parses to its number and that the number formats back
 * to the row's text.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>

namespace limnova {
namespace {

TEST(DateTime, KnownDays) {
    struct Case {
        const char* text;
        double day;
    };
    // Day 60 is 1900-03-01, so 1900 has no February 29 here. Day 45350 is 2024-02-29, and 23:59
    // adds 1439/1440 of a day.
    const Case cases[] = {
        {"1899-12-31, 00:00", 0.0},      {"1900-01-01, 00:00", 1.0},      {"1900-03-01, 00:00", 60.0},
        {"2000-01-01, 00:00", 36525.0},  {"2000-01-01, 12:00", 36525.5},  {"2000/01/01  06:00", 36525.25},
        {"2024-02-29, 23:59", 45350.0 + (23 + 59 / 60.0) / 24.0},
    };
    for (const auto& c : cases) {
        const auto day = parse_date_time(c.text);
        ASSERT_TRUE(day) << c.text;
        EXPECT_DOUBLE_EQ(*day, c.day) << c.text;
    }
}

TEST(DateTime, Formatting) {
    // Formatting rounds to the nearest minute: a third of a day minus 1e-12 still gives 08:00, and
    // 36525.99999999 carries over into the next day.
    EXPECT_EQ(format_date_time(36525.0 + 1.0 / 3.0 - 1e-12), "2000-01-01, 08:00");
    EXPECT_EQ(format_date_time(36525.99999999), "2000-01-02, 00:00");
    EXPECT_EQ(format_date_time(0.5), "1899-12-31, 12:00");
    EXPECT_EQ(format_date_time(-693000.0).substr(0, 4), "   2");  // a year below 1000 is blank-padded
    // NaN fills all 17 characters of the text with asterisks.
    EXPECT_EQ(format_date_time(std::nan("")), "*****************");
}

TEST(DateTime, TextsThatDoNotParse) {
    for (const char* text : {"", "2000-01-01", "2000-01-01, 00:0", "20x0-01-01, 00:00", "2000-13-01, 00:00",
                             "2000-00-01, 00:00", "2001-02-29, 00:00", "2000-01-01, 24:00", "2000-01-01, 00:60",
                             "2000--1-01, 00:00"})
        EXPECT_FALSE(parse_date_time(text)) << '"' << text << '"';
    EXPECT_TRUE(parse_date_time("2000-02-29, 00:00"));
    // Blanks inside a field read as nothing; with the slash case above, this shows the separators
    // need not be '-' or ','.
    EXPECT_TRUE(parse_date_time("2000-1 -1 ,  0: 0"));  // blanks read as nothing
}

TEST(DateTime, SmallConversions) {
    EXPECT_EQ(date_to_jdn(2000, 1, 1), 2451545);
    std::int32_t y = 0, m = 0, d = 0;
    jdn_to_date(2451545, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
    // The fraction .75 is dropped, so day 60 is 1900-03-01 whatever its time.
    day_number_to_date(60.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19000301);
    std::int32_t h = 0, mi = 0, s = 0;
    // Noon plus one minute plus 30 seconds gives 12:01:30.
    day_fraction_to_hms(0.5 + 1.0 / 1440 + 30.0 / 86400, h, mi, s);
    EXPECT_EQ(h * 10000 + mi * 100 + s, 120130);
    // 1 h + 30/60 h + 36/3600 h = 1.51 h.
    EXPECT_DOUBLE_EQ(hms_to_hours(1, 30, 36), 1.51);
    EXPECT_EQ(two_digit_text(7), "07");
    EXPECT_EQ(two_digit_text(42), "42");
}

// Checks both directions against a table made with Python's datetime.
TEST(DateTime, AgreesWithAnIndependentCalendar) {
    std::ifstream in(DATE_REFERENCE_FILE);
    ASSERT_TRUE(in) << DATE_REFERENCE_FILE;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // Each row holds 17 characters of date-time text, one separator character and then the day
        // number.
        const std::string text = line.substr(0, 17);
        double expected = 0;
        std::from_chars(line.data() + 18, line.data() + line.size(), expected);
        const auto parsed = parse_date_time(text);
        ASSERT_TRUE(parsed) << text;
        ASSERT_NEAR(*parsed, expected, 1e-9) << text;
        // Formatting the parsed number must give the row back, so both directions are checked on
        // every row.
        ASSERT_EQ(format_date_time(*parsed), text);
        ++rows;
    }
    EXPECT_GT(rows, 20000);
}

}  // namespace
}  // namespace limnova
