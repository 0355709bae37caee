// The adapter procedures behind the engine's JNI exports.
//
// Each export converts its Java arguments and calls exactly one adapter, which
// builds or queries the model and reports through the result record. Adapters
// never see JNI types: arrays arrive as copies with their real lengths, texts
// as the runtime's NUL-terminated bytes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

namespace limnova {

// Lifecycle and run settings.
void set_log_filename(const char* file_name, std::int32_t n_chars, T_RESULT& result);
void init(std::int32_t units_system, T_RESULT& result);
void set_flow_compute_type(std::int32_t type, T_RESULT& result);
void set_num_threads(std::int32_t n_threads, T_RESULT& result);
void set_solution_order(std::int32_t order, T_RESULT& result);
void set_conservation_type(std::int32_t type, T_RESULT& result);
void set_res_thermal_mixing(bool on, T_RESULT& result);
// The engine's 32-character version text, trailing blanks included.
void get_version_num(std::string& version, T_RESULT& result);

// Run window.
void set_run_time_info(const char* start, const char* end, double hydro_dt, double wq_dt, T_RESULT& result);

// Teardown.
void finalize_compute(T_RESULT& result);

}  // namespace limnova
