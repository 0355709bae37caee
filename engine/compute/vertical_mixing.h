// Vertical transport inside a reservoir: interface flows, diffusion
// coefficients, the substep count and convective mixing of unstable profiles.
// Interface k is the top of layer k and the bottom of layer k + 1.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Interface flows and velocities of hydro_old of reservoir s from the layer
// flows of the boundary faces (nof_cells x nof_boundary_faces) and of
// entrainment (nof_cells).
void compute_vertical_flows(std::int32_t s, const Array2<double>& bface_layer_flow,
                            const Array1<double>& entrain_layer_flow, T_RESULT& result);

// Stores the stability method's parameters Ecrit, A1 and A3 in the subdomain
// and A2, which follows from them (0 unless Ecrit and A1 are positive).
void set_stability_parameters(T_WQ_SUBDOMAIN& sd, double ecrit, double a1, double a3);

// Interface diffusion coefficients (hydro_old % dispersion) of reservoir s by
// its vert_diff_method (1 stability, 2 wind, 3 Munk and Anderson).
void compute_vertical_diffusion(std::int32_t s, T_RESULT& result);

// The number of substeps that keeps the explicit layer balance stable
// (0 allowed: the caller makes it 1).
void compute_substeps_reservoir(std::int32_t s, const Array2<double>& bface_layer_flow,
                                const Array1<double>& entrain_layer_flow, std::int32_t& nsub, T_RESULT& result);

// Step values of the reservoir's bottom (a) and top (b) withdrawal rates.
double step_res_value_a(std::int32_t s);
double step_res_value_b(std::int32_t s);

// unstable = some layer among 1..n_active is lighter than the one above it by
// more than 1e-6 (c_new temperatures; false without water temperature).
void check_profile_stability(std::int32_t s, std::int32_t n_active, bool& unstable);
// Mixes every run of layers with a density inversion (from the top down) into
// volume-weighted concentrations, then copies c_new to c_old; vol holds the
// layer volumes (at least n_active entries).
void mix_unstable_layers(std::int32_t s, std::int32_t n_active, const Array1<double>& vol);
// As check_profile_stability, listing the profile in the log.
void dump_profile_stability(std::int32_t s, std::int32_t n_active, bool& unstable);
// dump_profile_stability when log is set, check_profile_stability otherwise.
void check_profile_stability_logged(std::int32_t s, std::int32_t n_active, bool& unstable, bool log);

}  // namespace limnova
