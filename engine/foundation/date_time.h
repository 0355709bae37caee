// The engine's date module: day numbers and 17-character date-time texts.
//
// A day number counts whole days from 31 December 1899 (day 0) plus the time
// of day as a fraction. Texts read "YYYY-MM-DD, hh:mm" (a year below 1000 is
// blank-padded on the left). Calendar arithmetic is done on 32-bit integers
// with truncating division, on the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace limnova {

constexpr int kDateTimeLength = 17;
constexpr std::int32_t kJdnOfDayZero = 2415020;

// The day number of a date-time text. The characters at positions 5, 8, 11, 12
// and 15 are skipped whatever they are; each number field may hold digits and
// blanks only (blanks are ignored, a blank field reads 0). Returns nothing for a
// text shorter than 17 characters, a field holding anything else, or a date or
// time that does not exist (month 1..12, a day of that month, hour 0..23,
// minute 0..59, year 1..9999).
std::optional<double> parse_date_time(std::string_view text);

// The 17-character text of a day number.
std::string format_date_time(double day_number);
// The same into `text`, whose memory it reuses.
void format_date_time(double day_number, std::string& text);

std::int32_t date_to_jdn(std::int32_t year, std::int32_t month, std::int32_t day);
void jdn_to_date(std::int32_t jdn, std::int32_t& year, std::int32_t& month, std::int32_t& day);
void day_number_to_date(double day_number, std::int32_t& year, std::int32_t& month, std::int32_t& day);
void day_fraction_to_hms(double fraction, std::int32_t& hour, std::int32_t& minute, std::int32_t& second);
double hms_to_hours(std::int32_t hour, std::int32_t minute, std::int32_t second);
// "0" and the digit below 10, otherwise n in two positions.
std::string two_digit_text(std::int32_t n);

}  // namespace limnova
