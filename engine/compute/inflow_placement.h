// Inflow placement: the layers into which an inflow of a stratified reservoir
// enters, and the water a plunging inflow entrains on its way down.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"

namespace limnova {

// Frees the layer arrays kept with each reservoir for its inflow placements.
void release_placement_work();

// The layer densities of reservoir s from c_old's water temperatures (all
// nof_cells layers) into rho, which is (re)created with nof_cells entries:
// water_density_array's values, except that a layer among the active layers
// 1..n_active whose temperature is not above 0 takes water_density's value
// (the 0 of water_density_array marks only layers without water). False when
// the subdomain, its concentrations or the temperature index do not exist.
bool reservoir_layer_densities(std::int32_t s, std::int32_t n_active, Array1<double>& rho);

// Places the inflow q (> 0) of boundary b into layers 1..n of reservoir s at
// its density level, with plunging and entrainment when the boundary has
// them. cin holds the inflow's concentrations (nof_constituents entries).
// out (one entry per layer) is overwritten in every entry; entr (one entry per
// layer) receives the entrained flows (negative: water taken from a layer).
// fail is 0 on success, 1 after a failure that has been logged.
void place_inflow(std::int32_t s, std::int32_t n, std::int32_t b, double q, const Array1<double>& cin,
                  Array1<double>& out, Array1<double>& entr, std::int32_t& fail);

// Without water temperature: out(k) = q x Vm(k) / sum Vm(1..n) for k = 1..n,
// Vm the mean of the two hydro levels' layer volumes. Only layers 1..n are
// written. fail is 0 (1 for an unknown subdomain or a short list).
void place_inflow_by_volume(std::int32_t s, std::int32_t n, double q, Array1<double>& out, std::int32_t& fail);

// The layer (1..n) whose density is nearest to r: n when r is lighter than
// rho(n), 1 when denser than rho(1), the lowest of equally near layers;
// -2 when none can be found (n < 1, r not a number).
std::int32_t find_insertion_layer(double r, const Array1<double>& rho, std::int32_t n);

// How far (h) an inflow q inserted at layer k of reservoir s spreads upward
// (dir +1) or downward (dir -1); len is the inflow's travel length. fail is 0
// on success, 1 after 99 evaluations without convergence (logged).
void inflow_half_thickness(std::int32_t s, std::int32_t k, const Array1<double>& rho, double q, double len,
                           std::int32_t n, std::int32_t dir, double& h, std::int32_t& fail);
// The bisection residual of inflow_half_thickness for the trial half-thickness
// c: p / ax - c sqrt(c) sqrt(g |rho_k - rz| / rho_k), p = pi/2 q len.
double inflow_half_thickness_residual(double p, double ax, double c, double g, double rho_k, double rz);

// The weights w(1..n) of a spread centred at elevation z0 with half-heights
// hl below and hu above over layers 1..n of reservoir s; shape_low and
// shape_up select the weight shape on each side (true: 1 - x^2, false:
// (1 - x)^2, both density-scaled). Every entry of w is set (0 outside the
// spread); weights may be negative, which callers skip. fail is 0 (1 for an
// unknown subdomain or lists shorter than n).
void layer_spread_weights(std::int32_t s, double z0, const Array1<double>& rho, double hl, double hu, std::int32_t n,
                          bool shape_low, bool shape_up, Array1<double>& w, std::int32_t& fail);

}  // namespace limnova
