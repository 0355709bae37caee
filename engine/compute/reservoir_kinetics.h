// The kinetics call-outs of a reservoir substep: every module in use is
// called once for all layers that hold water, the top layer as the first row
// of its exchange array; only the top layer receives the weather. The
// temperature module sees the light field's equivalent solids. For the first
// subdomain of the model the surface heat fluxes among the modules' pathways
// are written to the compute log.
//
// Everything handed to a module is metric (English lengths x 0.3048, areas x
// 0.09290304, volumes x 0.02831685); elapsed times in seconds, step lengths in
// days. Modules run in the order "Temperature.DLL", "ZODI.dll", "DAZO.DLL".
#pragma once

#include <cstdint>
#include <string>

#include "compute/kinetics_exchange.h"  // clamp_concentration

namespace limnova {

// Calls every module in use for layers top_layer..1 of reservoir s and adds
// the rates over dt_seconds to c_new; stores pathways and derived values.
// `volumes` holds the layer volumes at the end of the substep (nof_cells
// values, model units); `substep` counts from 1. Returns false, after an
// error line in the log, when the water surface cannot be found for the
// volumes (the step then fails); a reservoir whose kinetics the model cannot
// serve is refused beforehand (reservoir_kinetics_problem).
bool compute_kinetics_reservoir(std::int32_t s, std::int32_t top_layer, const double* volumes, double dt_seconds,
                                std::int32_t substep);

// The suspended solids that give layer k of reservoir s the light extinction
// of its region: (lambda - lambda0) / lambdas from the region's coefficients
// and the layer's constituents 122 and 117, or suspended_sediment when lambdas
// is not above 1e-6.
double light_field_solids(std::int32_t s, std::int32_t k);

// The first problem with what the kinetics of reservoir s read (exchange
// arrays with a row per layer, output columns, the region, a station for
// modules that ask for weather, the light-field coefficients), or an empty
// text. Nothing is asked of a model without kinetics modules in use.
std::string reservoir_kinetics_problem(std::int32_t s);

}  // namespace limnova
