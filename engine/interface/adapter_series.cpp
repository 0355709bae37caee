/*
 * Validates, stores and logs host time series. A series must hold exactly one value per
 * water-quality time point, and it is copied into the record only after every value proves finite.
 * Its first values are then echoed to the log.
 */
#include "adapter_series.h"

#include <algorithm>
#include <cmath>

#include "adapter_support.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/text.h"

namespace limnova {

bool series_length_matches(const std::vector<double>& values, const std::string& prefix,
                           std::string_view expected_label, T_RESULT& result) {
    // Widened to 64 bits before adding one, so the sum cannot overflow. For example, 24
    // water-quality steps expect 25 values.
    const std::int64_t expected = static_cast<std::int64_t>(vars.nof_wq_steps) + 1;
    const auto n = static_cast<std::int64_t>(values.size());
    if (n == expected) return true;
    // The assembled text is cut to kLongTextLength characters before it is logged and stored in
    // the result.
    const std::string text = (prefix + ", Timeseries data length: " + format_int(n) + ", " + std::string(expected_label) +
                              format_int(expected))
                                 .substr(0, kLongTextLength);
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

bool store_series(T_DATA& data, const std::vector<double>& values, std::int32_t data_type, std::string_view array_name,
                  T_RESULT& result) {
    // Every value is checked before the array is allocated, so a bad value leaves data as it was.
    // The failure text numbers the values from 1.
    for (std::size_t k = 0; k < values.size(); ++k)
        if (!require_finite(values[k], "Time series value " + format_int(static_cast<std::int64_t>(k + 1)), result))
            return false;
    if (!allocate_array_real_1d(data.ts_vals, static_cast<std::int32_t>(values.size()), array_name)) return false;
    data.is_ts = true;
    std::copy(values.begin(), values.end(), data.ts_vals.begin());
    data.data_type = data_type;
    return true;
}

void log_series(const std::vector<double>& values, std::int32_t data_type) {
    // Only data type 1 is reported as period average; every other type is logged as instantaneous.
    write_log_text(data_type == 1 ? "(Period average data)" : "(Instantaneous data)");
    const std::size_t shown = std::min<std::size_t>(values.size(), 10);
    for (std::size_t k = 0; k < shown; ++k) write_log_int_real(static_cast<std::int32_t>(k + 1), values[k]);
}

}  // namespace limnova
