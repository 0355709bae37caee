// Meteorological stations: ids, names, subdomain stations, constants and series.
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "adapter_series.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/met_stations.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Codes 1 to 6 index both kConstantText and station.var, so any other code is refused before
// either is read.
bool require_met_code(std::int32_t code, T_RESULT& result) {
    if (code >= 1 && code <= 6) return true;
    set_result_error(result, "Met variable code " + format_int(code) + " not recognized; codes are 1 to 6");
    return false;
}

}  // namespace

// No context or success is set here; the result is left as init_met_stations or the allocation
// error set it.
void set_met_station_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    const auto n = static_cast<std::int32_t>(ids.size());
    // The count is stored first, so it is in place when init_met_stations runs.
    vars.nof_met_stations = n;
    write_log_text(" ");
    write_log_text_int("Number of met stations: ", n);
    init_met_stations(result);
    if (result.failed()) return;
    if (!allocate_array_int_1d(vars.ms_id_map, n, "ms_id_map")) {
        set_result_error(result, "Allocating met station id map");
        return;
    }
    assign_ids(vars.met_station, vars.ms_id_map, ids, "Met Station number, Met Station id");
    // Heading for the rows that set_wq_subdomain_met_station writes later, in the same order:
    // subdomain name, station name, station index.
    write_log_text("Subdomain name, Met Station Name, Met Station index");
}

void set_met_station_name(std::int32_t ms_id, const char* name, std::int32_t n_chars, T_RESULT& result) {
    set_result_context(result, "Setting met station name");
    const std::int32_t m = require_ms(ms_id, result);
    if (m < 1) return;
    // The host text of n_chars characters becomes a fixed text of kNameLength, the same conversion
    // subdomain names use.
    vars.met_station(m).name = fixed_text_from_host(name, n_chars, kNameLength);
    set_result_success(result);
}

// The subdomain keeps the station's index, not its id; set_subdomain_geo resets met_station_idx to
// 0, so this call has to come after the subdomain's geometry.
void set_wq_subdomain_met_station(std::int32_t sd_id, std::int32_t ms_id, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    const std::int32_t m = require_ms(ms_id, result);
    if (sd < 1 || m < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result, "Setting met station for subdomain: " + trimmed(s.name));
    s.met_station_idx = m;
    write_log_text_int(trimmed(s.name) + ", " + trimmed(vars.met_station(m).name) + ", ", m);
    set_result_success(result);
}

void set_met_data_constant(std::int32_t ms_id, std::int32_t code, double value, T_RESULT& result) {
    // Indexed by code - 1: code 1 labels pressure and code 6 labels wind speed.
    static const char* const kConstantText[] = {
        "  Constant atmospheric pressure (atm): ", "  Constant air temperature (deg C): ",
        "  Constant vapor pressure (mb): ",        "  Constant solar radiation (W/m2): ",
        "  Constant cloudiness (fraction): ",      "  Constant wind speed (m/s): "};
    const std::int32_t m = require_ms(ms_id, result);
    if (m < 1) return;
    T_MET_STATION& station = vars.met_station(m);
    set_result_context(result, "Setting constant data for met station: " + trimmed(station.name));
    // Code and finiteness are checked outside restore_on_failure, so these refusals never touch
    // the station.
    if (!require_met_code(code, result) || !require_finite(value, "Met value", result)) return;
    // A value out of range is refused: the station keeps what it had.
    restore_on_failure(
        result,
        [&] {
            // The value is written and logged before check_met_value judges it, so a refused value
            // still appears in the log.
            station.var(code).value = value;
            write_log_text(" ");
            write_log_text2("Met Station : ", station.name);
            write_log_text_real(kConstantText[code - 1], value);
            check_met_value(m, code, value, result);
        },
        station.var(code));
}

void set_met_data_time_series(std::int32_t ms_id, std::int32_t code, const std::vector<double>& values,
                              std::int32_t data_type, T_RESULT& result) {
    const std::int32_t m = require_ms(ms_id, result);
    if (m < 1) return;
    T_MET_STATION& station = vars.met_station(m);
    const std::string name = trimmed(station.name);
    set_result_context(result, "Setting timeseries data for met station: " + name);
    if (!require_met_code(code, result)) return;
    std::string label;
    // label holds the variable's name for code and is used in the length message and in the log
    // heading.
    get_met_var_name(code, label);
    // A series with a value out of range is refused: the station keeps what it had.
    restore_on_failure(
        result,
        [&] {
            // A wrong length or a failed store returns early from the lambda, and
            // restore_on_failure then puts station.var(code) back as it was.
            if (!series_length_matches(values,
                                       "Met data timeseries length != total wq simulation steps, Met station: " +
                                           name + ", Met variable: " + trimmed(label),
                                       "Total WQ simulation steps: ", result) ||
                !store_series(station.var(code), values, data_type, "met_station(ims) % var(var_idx) % ts_vals",
                              result))
                return;
            write_log_text(" ");
            write_log_text_int("Met Station idx: ", m);
            write_log_text2("Time step, ", trimmed(label));
            log_series(values, data_type);
            // The range check reads the stored ts_vals after logging, so a refused series still
            // appears in the log.
            check_met_series(m, code, station.var(code).ts_vals, result);
        },
        station.var(code));
}

}  // namespace limnova
