// The kinetics call-outs of a reach substep, and the two exchange-array
// writers that the reservoir kinetics shares.
//
// Everything handed to a module is metric: English lengths x 0.3048, areas x
// 0.09290304, volumes x 0.02831685; the elapsed time in seconds, the step
// length in days. The modules run in the order "Temperature.DLL", "ZODI.dll",
// "DAZO.DLL", each seeing the concentrations the earlier ones updated.
#pragma once

#include <cstdint>

#include "foundation/kinetics_records.h"

namespace limnova {

// Calls every module in use for every cell of reach `sd_idx` that is at least
// 0.01 m deep and adds the rates over `dt_seconds` to c_new; stores the
// modules' pathways and derived values. `volumes` holds the cell volumes at the
// end of the substep (nof_cells values, model units); `substep` counts from 1.
void compute_kinetics_reach(std::int32_t sd_idx, const double* volumes, double dt_seconds, std::int32_t substep);

// Writes the dependent-variable columns of row `row` of the module's exchange
// array by their names; with `with_weather` also the weather columns from
// station `station` (none are written when it names no station).
void fill_dependent_variables(T_WQ_DLL& dll, std::int32_t station, std::int32_t row, double up_surface_area,
                              double depth, double volume, double velocity, double water_temperature, double salinity,
                              double solids, bool with_weather);

// Copies the concentrations of the module's state variables of one cell (or
// layer) into row `row` of its exchange array.
void load_state_values(T_WQ_DLL& dll, std::int32_t sd_idx, std::int32_t cell, std::int32_t row);

}  // namespace limnova
