// The model's constituents and the set-up of the kinetics modules they need.
#pragma once

#include <cstdint>
#include <string_view>

#include "kinetics_records.h"
#include "result.h"

namespace limnova {

// In-use flags and special indexes from the constituent ids, the modules'
// description files, and every constituent's name and flags.
void init_wq_constituents(T_RESULT& result);
// Loads and initialises every module in use ("Temperature.DLL", "DAZO.DLL",
// "ZODI.dll"); stops at the first failure.
void init_kinetics_libraries(T_RESULT& result);
// Loads and initialises one module: state-variable counts, exchange-array
// columns, the map from state-variable instances to constituents.
void init_kinetics_library(T_WQ_DLL& dll, std::string_view file_name, bool output_pathways, T_RESULT& result);

bool is_temperature_constituent_id(std::int32_t id);
bool is_nsm1_constituent_id(std::int32_t id);
bool is_gc_constituent_id(std::int32_t id);

}  // namespace limnova
