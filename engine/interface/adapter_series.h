// Time series given by the host: length check, storage and log echo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Fails unless the series holds one value per time point of the run
// (nof_wq_steps + 1). The failure text is `prefix`, ", Timeseries data length: "
// and the length, ", ", `expected_label` and the expected length; it is logged.
bool series_length_matches(const std::vector<double>& values, const std::string& prefix,
                           std::string_view expected_label, T_RESULT& result);

// Stores the series in `data` (is_ts set, data type kept); fails without
// storing when a value is not a finite number or the array cannot be created.
bool store_series(T_DATA& data, const std::vector<double>& values, std::int32_t data_type, std::string_view array_name,
                  T_RESULT& result);

// The data-type line and the first ten values, one line each.
void log_series(const std::vector<double>& values, std::int32_t data_type);

}  // namespace limnova
