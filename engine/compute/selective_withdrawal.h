// Selective withdrawal: the layers from which one outlet flow of a stratified
// reservoir draws its water.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/result.h"

namespace limnova {

// Status values of the withdrawal-zone searches.
inline constexpr std::int32_t kWithdrawalConverged = 0;
inline constexpr std::int32_t kWithdrawalFailed = 1;
inline constexpr std::int32_t kWithdrawalUnbounded = 999;

// Frees the layer arrays kept with each reservoir for its outflows.
void release_withdrawal_work();

// Takes the outlet flow q (positive when water leaves) at elevation z out of
// layers 1..n of reservoir s: out(k) is reduced by the flow drawn from layer
// k; entries outside the drawn layers keep their values. out holds one entry
// per layer (nof_cells, or 1 for a one-layer reservoir). spillway and
// spill_length describe a spillway crest (false and 0.0 for every caller but
// an outlet child element). The record ends successful or failed; on failure
// out is as it was before the call.
void distribute_outflow(std::int32_t s, std::int32_t n, double q, double z, bool spillway, double spill_length,
                        Array1<double>& out, T_RESULT& result);

// The withdrawal-zone searches. Each bisects for the half-height h of the
// zone on side dir (+1 above the outlet, -1 below) and sets status to 0
// (converged), 1 (no convergence in 99 evaluations; three log lines written,
// h unchanged but for the theoretical search's preset distance to the end
// layer's centre) or, for the theoretical search only, 999 (unbounded: h is the
// distance from z to the centre of the end layer on that side). rho0 is the
// density at the outlet, rho the layer densities (1..n), c the coefficient
// (the engine's pi from every caller).
//
// The zone reaches neither the surface nor the bottom on side dir.
void free_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z, double c,
                           std::int32_t n, std::int32_t dir, double& h, std::int32_t& status);
// The zone reaches the surface (dir -1: the lower limit is sought) or the
// bottom (dir +1: the upper limit is sought).
void interference_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                                   double c, std::int32_t n, std::int32_t dir, double& h, std::int32_t& status);
// From the mean density gradient between the outlet and the end layer.
void theoretical_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                                  double c, std::int32_t n, std::int32_t dir, double& h, std::int32_t& status);
// The depth of the zone below a spillway crest of length spill_length.
void weir_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                           std::int32_t n, double spill_length, double& h, std::int32_t& status);

// The residuals and terms of the searches as functions of their arguments
// (the searches compute the same expressions inline).
// Free zone of half-height m: q - c m^3 sqrt(|rho0 - rhom| (g / rho0) / m) / pi.
double free_limit_residual(double q, double c, double m, double rho0, double rhom, double g);
// Interference zone of height m above (below) the boundary layer at distance d0.
double interference_limit_residual(double q, double c, double m, double d0, double rho_b, double rhom, double rho0,
                                   double g);
// Spillway zone of depth m under head t over a crest of length spill_length.
double weir_limit_residual(double q, double m, double t, double spill_length, double rho0, double rhom, double g);
// sqrt(g drho / (rho d)).
double buoyancy_term(double g, double drho, double rho, double d);
// The lower part of a zone of total height hu + hl after the sin-squared
// shaping: (hu + hl) sin(pi/2 hl / (hu + hl))^2.
double zone_lower_share(double hl, double hu);

}  // namespace limnova
