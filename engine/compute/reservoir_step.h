// One water-quality step of a reservoir: a stack of horizontal layers counted
// from the bottom (layer 1), interface k between layers k and k + 1.
//
// The step takes the layer volumes and the boundary and entrainment flows of
// each layer for the step, divides it into substeps and in each moves mass
// between layers (upwind advection with the interface flows and diffusion),
// brings mass in and out through the boundary faces and the entrained water,
// adds the injected loads and lets the kinetics modules act. All of the
// volume change goes to the top layer: a top layer that drains below its
// minimum merges into the layer below, one that fills past its maximum opens
// a new top layer. After the substeps unstable layers are mixed, the mass
// released through each outlet becomes release concentrations with the
// outlet oxygen recovery, and the first subdomain of the model writes a heat
// budget to the compute log.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

namespace limnova {

// Advances reservoir `sd_idx` by one water-quality step. The record ends
// successful or failed with the message of the first failure; a model whose
// indexes do not hold together fails with "Computing reservoir: <name>" and
// the problem in the log, before anything is changed.
void compute_step_reservoir(std::int32_t sd_idx, T_RESULT& result);
// Frees the working arrays the reservoir steps keep with each reservoir.
void release_reservoir_work();

// Adds the loads of the reservoir's mass injections over dt_sub seconds to
// c_new for layer volumes v_new (nof_cells values). A load for a layer that
// holds no water goes to the highest layer below it that does. Returns false,
// after an error line in the log, when the water surface of a by-depth
// injection cannot be found.
bool add_mass_injections_reservoir(std::int32_t s, const double* v_new, double dt_sub);

// Whether the reservoir may go on with top-layer volume v and active layer
// count L: false (after four log lines) for a single layer below its minimum.
bool check_reservoir_min_volume(double v, std::int32_t L, std::int32_t s);

// The concentration of constituent j that the flow through interface k
// carries: the layer below for an upward (or zero) flow, the layer above for a
// downward flow. The layers are those face_cells names for the interface, or
// layers k and k + 1 when it names no layers of the reservoir.
double upwind_interface_conc(std::int32_t s, std::int32_t k, std::int32_t j);

// flow / area when area > 0.001, else 0.
double velocity_from_flow(double flow, double area);

// Raises the release oxygen (constituent 101) of every outflow boundary and
// outlet child toward saturation at the release's temperature and salinity
// and the station's pressure, by the reservoir's do_recovery_fraction. Nothing
// happens without water temperature or dissolved oxygen, with a fraction of 0
// or without a station (the step refuses that model beforehand);
// control-device inlet levels are not touched.
void recover_outlet_do(std::int32_t s);

// The first problem with what the reservoir step reads (everything the
// boundary flows and the kinetics read, the concentration arrays, release
// tables, injections and the station of the oxygen recovery), or an empty text.
std::string reservoir_step_problem(std::int32_t s);

}  // namespace limnova
