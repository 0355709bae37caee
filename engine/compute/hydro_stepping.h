// The hydraulics of one water-quality step: the host's two levels per
// hydrologic step, the working levels of each water-quality step interpolated
// between them, and the step values that every computation reads.
#pragma once

#include <cstdint>

#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Copies one host update into the host level `target` (1 hydro_1, 2 hydro_2)
// of a reach: face flows, areas and widths (nof_faces each) and what follows;
// nothing when the reach's geometry or the record has a problem.
void set_hydro_reach(std::int32_t sd, const double* flows, const double* areas, const double* widths,
                     std::int32_t target, T_RESULT& result);
// The same for a reservoir: storage (host units), the bottom and top flows,
// boundary-face flows, outlet-element flows and control-device inlet flows.
void set_hydro_reservoir(std::int32_t sd, double storage, double value_a, double value_b,
                         const double* boundary_flows, const double* outlet_flows, const double* inlet_flows,
                         std::int32_t target, T_RESULT& result);
// Stores one host update in the record `level` of reach sd, whose geometry and
// record the caller has found without a problem: face flows, areas and widths
// (nof_faces each) and the velocity, depth and surface area they give.
void store_reach_level(std::int32_t sd, T_HYDRO& level, const double* flows, const double* areas,
                       const double* widths);

// Prepares hydro_old, hydro_new and every boundary's flow_old and flow_new for
// the current water-quality step (wq_step, hydro_step).
void advance_hydro_step();
// Initial volumes of every subdomain in all its hydro records.
void init_cell_volumes(T_RESULT& result);

// Step value of a series or constant (j = wq_step + time_offset).
double data_step_value(const T_DATA& data);
double boundary_conc_value(std::int32_t bc, std::int32_t c);
double injection_load_value(std::int32_t mi, std::int32_t position);
double met_var_value(std::int32_t station, std::int32_t code);

// Step value of a hydro quantity: the end-of-step value for period-averaged
// flows, else the mean of the start and end values.
double hydro_step_value(double old_value, double new_value);
// A boundary's flow over the step.
double boundary_step_flow(const T_BOUNDARY_CONDITION& bc);
// The mean of a face array's values at the cell's first two faces.
double cell_value_from_faces(std::int32_t sd, std::int32_t cell, const Array1<double>& face_values);

}  // namespace limnova
