// Meteorological stations and the range checks of their values.
//
// Limits by variable code (a value strictly outside is refused, a NaN passes):
//   1 pressure 0.85..1.07 atm, 2 air temperature -30..60 deg C, 3 vapour
//   pressure 0..55 mb, 4 solar radiation 0..1361 W/m2, 5 cloudiness 0..1,
//   6 wind speed 0..150 m/s. Other codes are not tested.
#pragma once

#include <cstdint>
#include <string>

#include "arrays.h"
#include "result.h"

namespace limnova {

// (Re)creates met_station with nof_met_stations stations (none for a count of
// 0 or less), each with blank name, id 0 and six default variables.
void init_met_stations(T_RESULT& result);

// Checks one constant value of variable `code` of station `ms_idx`. Out of
// range: the 400-character message is logged and the record failed with it.
void check_met_value(std::int32_t ms_idx, std::int32_t code, double value, T_RESULT& result);

// Checks a series. Codes 1-3 report the first value out of range, codes 4-6
// the last one; the message ends with " Time step: " and its position.
void check_met_series(std::int32_t ms_idx, std::int32_t code, const Array1<double>& series, T_RESULT& result);

// The range message, blank-padded to 400 characters: label, " value ", value,
// " exceeds minimum allowed " (below_min) or " exceeds maximum allowed ",
// limit, " Met station: ", station name; the _ts form adds " Time step: " and
// the position. The station index must be valid.
void met_range_message(std::string& message, std::int32_t code, double value, bool below_min, double limit,
                       std::int32_t ms_idx);
void met_range_message_ts(std::string& message, std::int32_t code, double value, bool below_min, double limit,
                          std::int32_t ms_idx, std::int32_t time_step);

}  // namespace limnova
