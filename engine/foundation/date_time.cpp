/*
 * Converts between calendar dates, Julian day numbers and the engine's day numbers, and reads and
 * writes the fixed "YYYY-MM-DD, hh:mm" text. parse_date_time reads the fields through read_field,
 * checks them against days_in_month, and offsets the Julian day number by kJdnOfDayZero.
 * format_date_time goes the other way through jdn_to_date and padded. All calendar steps use
 * integer division that truncates toward zero, so the order of multiplications and divisions in
 * the formulas matters.
 */
#include "date_time.h"

#include <cmath>

#include "text.h"

namespace limnova {

namespace {

// A number field of digits and blanks; blanks are ignored.
std::optional<std::int32_t> read_field(std::string_view field) {
    // Fields here are at most four characters, so the value cannot overflow; an all-blank field
    // yields 0, which parse_date_time then rejects for year, month and day.
    std::int32_t value = 0;
    for (const char c : field) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_leap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int32_t days_in_month(std::int32_t y, std::int32_t m) {
    static const std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The index m - 1 has no bounds check; parse_date_time tests the month range before it gets
    // here.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

std::string padded(std::int32_t value, int width, char fill) {
    std::string s = format_int(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), fill);
    return s;
}

}  // namespace

std::int32_t date_to_jdn(std::int32_t y, std::int32_t m, std::int32_t d) {
    // t is -1 for January and February and 0 otherwise, which counts those two months with the
    // previous year; 2000-01-01 gives t = -1 and the day 2451545.
    const std::int32_t t = (m - 14) / 12;
    return d - 32075 + 1461 * (y + 4800 + t) / 4 + 367 * (m - 2 - 12 * t) / 12 - 3 * ((y + 4900 + t) / 100) / 4;
}

void jdn_to_date(std::int32_t jdn, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
    std::int32_t l = jdn + 68569;
    const std::int32_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const std::int32_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const std::int32_t j = 80 * l / 2447;
    day = l - 2447 * j / 80;
    l = j / 11;
    month = j + 2 - 12 * l;
    year = 100 * (n - 49) + i + l;
}

void day_number_to_date(double day_number, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
    // The cast truncates toward zero, so a negative day number such as -0.5 maps to day 0, not day
    // -1.
    jdn_to_date(static_cast<std::int32_t>(day_number) + kJdnOfDayZero, year, month, day);
}

void day_fraction_to_hms(double fraction, std::int32_t& hour, std::int32_t& minute, std::int32_t& second) {
    // The small offset lifts a fraction held just below a whole minute, such as 0.4999999999, to
    // 12:00:00 instead of 11:59:59.
    double a = (fraction + 0.000001) * 24.0;
    hour = static_cast<std::int32_t>(a);
    a = (a - hour) * 60.0;
    minute = static_cast<std::int32_t>(a);
    second = static_cast<std::int32_t>((a - minute) * 60.0);
}

double hms_to_hours(std::int32_t hour, std::int32_t minute, std::int32_t second) {
    return hour + minute / 60.0 + second / 3600.0;
}

std::string two_digit_text(std::int32_t n) { return n < 10 ? "0" + format_int(n) : padded(n, 2, ' '); }

std::optional<double> parse_date_time(std::string_view text) {
    if (text.size() < static_cast<std::size_t>(kDateTimeLength)) return std::nullopt;
    const auto y = read_field(text.substr(0, 4));
    const auto m = read_field(text.substr(5, 2));
    const auto d = read_field(text.substr(8, 2));
    const auto h = read_field(text.substr(12, 2));
    const auto mi = read_field(text.substr(15, 2));
    if (!y || !m || !d || !h || !mi) return std::nullopt;
    if (*y < 1 || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m) || *h > 23 || *mi > 59)
        return std::nullopt;
    // Example: "2000-01-01, 12:00" gives 2451545 - 2415020 + 0.5 = 36525.5.
    const double fraction = (*h + *mi / 60.0) / 24.0;
    return static_cast<double>(date_to_jdn(*y, *m, *d) - kJdnOfDayZero) + fraction;
}

std::string format_date_time(double day_number) {
    std::string text;
    format_date_time(day_number, text);
    return text;
}

void format_date_time(double day_number, std::string& text) {
    const double y = day_number + 0.000001;
    // Outside the four-digit years the text cannot hold the date.
    if (!std::isfinite(y) || y < -693500.0 || y > 2958000.0) {
        text.assign(kDateTimeLength, '*');
        return;
    }
    std::int32_t year = 0, month = 0, day = 0;
    // Example: 36525.5 becomes 36525.500001, the Julian day 2451545 gives 2000-01-01, and the
    // fraction 0.500001 gives hour 12, minute 0.
    jdn_to_date(static_cast<std::int32_t>(kJdnOfDayZero + y), year, month, day);
    const double f = y - std::trunc(y);
    const auto hour = static_cast<std::int32_t>(24.0 * f);
    const auto minute = static_cast<std::int32_t>((24.0 * f - hour) * 60.0);
    // The year is blank-padded to four positions, while month, day, hour and minute are
    // zero-padded.
    text.assign(padded(year, 4, ' '));
    text += '-';
    text += padded(month, 2, '0');
    text += '-';
    text += padded(day, 2, '0');
    text += ", ";
    text += padded(hour, 2, '0');
    text += ':';
    text += padded(minute, 2, '0');
}

}  // namespace limnova
