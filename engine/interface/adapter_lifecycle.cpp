// Lifecycle, run settings, run window and teardown.
#include <omp.h>

#include <cmath>
#include <limits>

#include "adapter.h"
#include "adapter_support.h"
#include "compute/junction_mixing.h"
#include "compute/reach_step.h"
#include "compute/reservoir_step.h"
#include "foundation/date_time.h"
#include "foundation/engine_log.h"
#include "foundation/kinetics_loader.h"
#include "foundation/model.h"
#include "foundation/network_finalisation.h"
#include "foundation/run_settings.h"
#include "foundation/text.h"

namespace limnova {

void set_log_filename(const std::string& file_name, T_RESULT& result) {
    init_result(result);
    if (file_name.size() > static_cast<std::size_t>(kLongTextLength)) {
        set_call_error(result, "Log file path of " + format_int(static_cast<std::int64_t>(file_name.size())) +
                                   " bytes is longer than " + format_int(kLongTextLength) + " bytes");
        return;
    }
    vars.log_file_name = fixed_text(file_name, kLongTextLength);
    set_result_success(result);
}

void init(std::int32_t units_system, T_RESULT& result) {
    init_result(result);
    // The new log replaces an open one only when this call succeeds: a failed
    // second jniInit leaves the run and its log as they were.
    open_log_file_tentatively(vars.log_file_name, result);
    if (result.failed()) return;
    take_log_write_error();
    write_log_text("Water Quality Fortran Engine Compute Log");
    write_log_text2("Software Version: ", trim_right(vars.engine_version));
    write_log_text(" ");
    write_log_text(units_system == 1 ? "Using units system: English" : "Using units system: Metric");
    if (const int status = take_log_write_error(); status != 0) {
        restore_previous_log();
        set_call_error(result, "Writing log file " + std::string(trim_right(vars.log_file_name)) +
                                   ", Iostat: " + format_int(status));
        return;
    }
    keep_new_log();
    vars.engine_started = true;
    vars.units_system = units_system;
    set_gravity();
    vars.res_thermal_mixing = true;
    reset_engine_counters();
    vars.initial_volumes_set = false;
}

void set_flow_compute_type(std::int32_t type, T_RESULT& result) {
    init_result(result);
    vars.flow_compute_type = type;
    write_log_text(type == 1 ? "Flow computation type: Period averaged" : "Flow computation type: Instantaneous");
    set_result_success(result);
}

// The most threads a count may ask for: the run time's count before the
// engine first set its own. Asked again after a call had set a smaller count,
// the run time would answer with that count, and no later call could raise it.
namespace {
int most_threads() {
    static const int most = omp_get_max_threads();
    return most;
}
}  // namespace

void set_num_threads(std::int32_t n_threads, T_RESULT& result) {
    init_result(result);
    const int max_threads = most_threads();
    const int used = n_threads > 0 && n_threads <= max_threads ? n_threads : max_threads;
    omp_set_num_threads(used);
    omp_set_dynamic(0);
    // Kept in the model too: every parallel region of the engine asks for this
    // count, whichever host thread starts it.
    vars.num_threads = used;
    write_log_text_int("Number of threads used in compute: ", used);
    set_result_success(result);
}

void set_solution_order(std::int32_t order, T_RESULT& result) {
    init_result(result);
    if (order == 1) {
        write_log_text("Using first order (upwind) numerical method");
    } else if (order == 2) {
        write_log_text("Using second order (flux limiters) numerical method");
    } else {
        write_log_text("Solution scheme order not recognized");
        set_result_error(result, "Solution scheme order not recognized");
        return;
    }
    vars.solution_order = order;
    set_result_success(result);
}

void set_conservation_type(std::int32_t type, T_RESULT& result) {
    init_result(result);
    if (type == 1) {
        write_log_text("When there are conservation of volume errors: Conserve Mass");
    } else if (type == 2) {
        write_log_text("When there are conservation of volume errors: Conserve Cell Concentration");
    } else {
        write_log_text("Mass or concentration conservation type not recognized");
        set_result_error(result, "Mass or concentration conservation type not recognized");
        return;
    }
    vars.conservation_type = type;
    write_log_text(" ");
    set_result_success(result);
}

void set_res_thermal_mixing(bool on, T_RESULT& result) {
    vars.res_thermal_mixing = on;
    set_result_success(result);
}

void get_version_num(std::string& version, T_RESULT& result) {
    set_result_context(result, "Setting string version number");
    version = fixed_text(vars.engine_version, 32);
    set_result_success(result);
}

namespace {

// The first 17 bytes of a host date-time text (fewer when it ends sooner).
std::string date_time_field(const char* text) {
    std::string field;
    for (int i = 0; text != nullptr && i < kDateTimeLength && text[i] != '\0'; ++i) field += text[i];
    return field;
}

// Whether a quotient of the run window still counts steps in 32 bits.
bool fits_step_count(double quotient) {
    return std::isfinite(quotient) && std::fabs(quotient) < static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

// Checks the host's window before anything is stored; the failure text or empty.
std::string check_run_window(const std::string& start_text, const std::string& end_text, double hydro_dt,
                             double wq_dt, double& start, double& end) {
    const auto parsed_start = parse_date_time(start_text);
    if (!parsed_start) return "Start time \"" + start_text + "\" is not a date-time text (YYYY-MM-DD, hh:mm)";
    const auto parsed_end = parse_date_time(end_text);
    if (!parsed_end) return "End time \"" + end_text + "\" is not a date-time text (YYYY-MM-DD, hh:mm)";
    if (*parsed_end < *parsed_start) return "End time is before start time";
    if (!(std::isfinite(hydro_dt) && hydro_dt > 0.0)) return "Hydro time step must be a positive number of seconds";
    if (!(std::isfinite(wq_dt) && wq_dt > 0.0)) return "Water quality time step must be a positive number of seconds";
    const double seconds = (*parsed_end - *parsed_start) * 86400.0;
    if (!fits_step_count(seconds / hydro_dt) || !fits_step_count(seconds / wq_dt) ||
        !fits_step_count(hydro_dt / wq_dt))
        return "Too many time steps in the simulation time window";
    start = *parsed_start;
    end = *parsed_end;
    return std::string();
}

}  // namespace

void set_run_time_info(const char* start_text, const char* end_text, double hydro_dt, double wq_dt,
                       T_RESULT& result) {
    set_result_context(result, "Setting simulation time window information");
    write_log_text(" ");
    write_log_text("Simulation time window information:");
    const std::string start_field = date_time_field(start_text);
    const std::string end_field = date_time_field(end_text);
    double start = 0.0, end = 0.0;
    const std::string problem = check_run_window(start_field, end_field, hydro_dt, wq_dt, start, end);
    if (!problem.empty()) {
        write_log_text(problem);
        set_result_error(result, problem);
        return;
    }
    write_log_text2("  Start time: ", trim_right(start_field));
    write_log_text2("  End time: ", trim_right(end_field));
    write_log_text_real_text("  Hydro time step: ", hydro_dt, " sec");
    write_log_text_real_text("  Water quality time step: ", wq_dt, " sec");
    // Refused before anything is stored: a failed call keeps the window, steps and counts in force.
    if (wq_dt > hydro_dt + 1e-6) {
        write_log_text("Water quality time step > hydro time step");
        set_result_error(result, "Water quality time step > hydro time step");
        return;
    }
    vars.start_time = start;
    vars.end_time = end;
    vars.hydro_dt = hydro_dt;
    vars.wq_dt = wq_dt;
    compute_step_counts();
    set_result_success(result);
}

void finalize_compute(T_RESULT& result) {
    set_result_context(result, "Finalizing compute");
    write_log_text(" ");
    write_log_text("Finalizing compute");
    release_kinetics_modules(result);
    release_model();
    release_reach_work();
    release_reservoir_work();
    release_junction_work();
    close_log_file(result);
}

}  // namespace limnova

namespace limnova {

void finalize_initialization(T_RESULT& result) {
    write_log_text(" ");
    write_log_text("Finalizing initialization");
    finalize_junctions(result);
    if (!result.failed()) finalize_entrainment(result);
}

}  // namespace limnova
