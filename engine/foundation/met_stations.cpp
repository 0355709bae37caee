/*
 * Checks meteorological values against fixed limits per variable code and creates the station
 * array. check_met_value and check_met_series first confirm the station index through
 * station_or_fail, which logs and fails the result on a bad index. Each then starts from a blank
 * message of kLongTextLength spaces, which out_of_range overwrites through met_range_message or
 * met_range_message_ts. finish_check then treats a message that is still blank as success, and
 * otherwise logs the message and fails the result with it.
 */
#include "met_stations.h"

#include "allocation.h"
#include "engine_log.h"
#include "lookups.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Number of variable codes; it sizes the limit table and each station's var array.
constexpr std::int32_t kMetVariables = 6;

struct MetLimits {
    double minimum;
    double maximum;
};

// Limits by variable code 1..6.
constexpr MetLimits kMetLimits[kMetVariables] = {{0.85, 1.07}, {-30.0, 60.0}, {0.0, 55.0},
                                                 {0.0, 1361.0}, {0.0, 1.0},   {0.0, 150.0}};

// Guards the kMetLimits[code - 1] lookup; a code outside 1..6 is never tested against limits.
bool valid_code(std::int32_t code) { return code >= 1 && code <= kMetVariables; }

// On an index outside 1..size it logs, fails the result and returns false, and the caller then
// stops at once.
bool station_or_fail(std::int32_t ms_idx, T_RESULT& result) {
    if (ms_idx >= 1 && ms_idx <= vars.met_station.size()) return true;
    const std::string text = "Met station index " + format_int(ms_idx) + " does not exist";
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

// Builds the message for a value out of range; false when it is within.
bool out_of_range(std::string& message, std::int32_t code, double value, std::int32_t ms_idx,
                  std::int32_t time_step) {
    // Turns the one-based code into a zero-based table row, so the caller must have validated the
    // code.
    const MetLimits& lim = kMetLimits[code - 1];
    bool below = false;
    double limit = 0.0;
    if (value < lim.minimum) {
        below = true;
        limit = lim.minimum;
    } else if (value > lim.maximum) {
        limit = lim.maximum;
    } else {
        return false;
    }
    // A time step of 0 selects the form without a step; series positions start at 1, so they
    // always get the _ts form.
    if (time_step > 0)
        met_range_message_ts(message, code, value, below, limit, ms_idx, time_step);
    else
        met_range_message(message, code, value, below, limit, ms_idx);
    return true;
}

// A message of only spaces means no value was found out of range.
void finish_check(const std::string& message, T_RESULT& result) {
    if (trim_right(message).empty()) {
        set_result_success(result);
        return;
    }
    write_log_text(message);
    set_result_error(result, message);
}

std::string range_text(std::int32_t code, double value, bool below_min, double limit, std::int32_t ms_idx) {
    std::string label;
    get_met_var_name(code, label);
    std::string text(trim_right(label));
    text += " value ";
    text += format_real(value, 3);
    text += below_min ? " exceeds minimum allowed " : " exceeds maximum allowed ";
    text += format_real(limit, 3);
    text += " Met station: ";
    // The station name is appended only for a valid index; otherwise the text ends at " Met
    // station: ".
    if (ms_idx >= 1 && ms_idx <= vars.met_station.size()) text += trim_right(vars.met_station(ms_idx).name);
    return text;
}

}  // namespace

void init_met_stations(T_RESULT& result) {
    set_result_context(result, "Initializing met station id arrays");
    // Releasing first makes a repeated call replace the previous stations instead of adding to
    // them.
    vars.met_station.release();
    // On a failed allocation it returns without marking the result successful.
    if (!allocate_records(vars.met_station, vars.nof_met_stations, "met_station")) return;
    for (T_MET_STATION& station : vars.met_station) {
        if (!allocate_records(station.var, kMetVariables, "met_station(ims) % var")) return;
    }
    set_result_success(result);
}

void met_range_message(std::string& message, std::int32_t code, double value, bool below_min, double limit,
                       std::int32_t ms_idx) {
    message = fixed_text(range_text(code, value, below_min, limit, ms_idx), kLongTextLength);
}

void met_range_message_ts(std::string& message, std::int32_t code, double value, bool below_min, double limit,
                          std::int32_t ms_idx, std::int32_t time_step) {
    message = fixed_text(range_text(code, value, below_min, limit, ms_idx) + " Time step: " + format_int(time_step),
                         kLongTextLength);
}

void check_met_value(std::int32_t ms_idx, std::int32_t code, double value, T_RESULT& result) {
    if (!station_or_fail(ms_idx, result)) return;
    std::string message(kLongTextLength, ' ');
    // For an unknown code the message stays blank, so the check succeeds.
    if (valid_code(code)) out_of_range(message, code, value, ms_idx, 0);
    finish_check(message, result);
}

void check_met_series(std::int32_t ms_idx, std::int32_t code, const Array1<double>& series, T_RESULT& result) {
    if (!station_or_fail(ms_idx, result)) return;
    std::string message(kLongTextLength, ' ');
    if (valid_code(code)) {
        // Pressure, air temperature and vapour pressure stop at the first value
        // out of range; the other three report the last one.
        const bool stop_at_first = code <= 3;
        // Every value out of range overwrites the message, so without the break the last one
        // remains. Example: values out of range at positions 3 and 7 report step 3 for code 2 and
        // step 7 for code 5.
        for (std::int32_t i = 1; i <= series.size(); ++i) {
            if (out_of_range(message, code, series(i), ms_idx, i) && stop_at_first) break;
        }
    }
    finish_check(message, result);
}

}  // namespace limnova
