// One water-quality step of a reach: advection and longitudinal dispersion in
// a finite-volume scheme with substeps, the inflow quality from the upstream
// junction, mass injections, kinetics, and the outflow qualities the junction
// downstream mixes.
//
// Geometry: cells 1..nof_cells along the reach; internal face f lies between
// cells f and f + 1; face nof_internal_faces + k is the k-th boundary face,
// the first of them the inflow face from the upstream junction. An outflow
// boundary is a boundary of the reach's list whose upstream element is the
// reach.
//
// Threads: each step is one parallel region with the engine's thread count
// (small reaches run on the calling thread). Thread 0 runs the step; every
// pass over the cells (the set-up of dispersion, flows, volumes and Courant
// numbers, the face factors, each substep's transport, the final copy) is
// shared out in blocks of cells, each thread taking the same blocks in every
// pass first (the data its caches hold) and then whatever blocks are left. A
// block of the usual forward chain computes its own faces and updates its
// cells in one pass, any other layout computes all face masses and then the
// cell updates. Injections, kinetics and the boundary faces run on thread 0
// between the substeps. Every value is computed with the same arithmetic
// whatever block and thread it falls to, and maxima combine exactly, so
// results are bitwise identical for every thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/result.h"

namespace limnova {

// Advances reach `sd_idx` by one water-quality step. The record ends
// successful, or failed with "Computing reach: <name>" when no substep count
// can be formed or the model's indexes for the reach do not hold together.
void COMPUTE_STEP_REACH(std::int32_t sd_idx, T_RESULT& result);

// Frees what the reach steps keep with each reach between steps (working
// arrays, face lists), as at the end of a run; the next step sets it up again.
void release_reach_work();

// dispersion of hydro_old at every internal face: the face's coefficient x
// 0.1 x depth x speed (step values).
void reach_face_dispersion(std::int32_t sd_idx);
// Step value of the face's area.
double reach_face_area(std::int32_t sd_idx, std::int32_t face);
// c_old of the cell upwind of the face (by the step velocity); a boundary
// face whose upwind side has no cell gives its own cell's value.
double upwind_face_value(std::int32_t sd_idx, std::int32_t face, std::int32_t c);
// The junction's per-substep values of constituent `c` on n substeps.
void junction_substep_concentrations(std::int32_t junction_idx, std::int32_t c, std::int32_t n, double* out);
// The substep count that keeps every counted face's Courant number (advective
// plus dispersive) within 1 for cell volumes `volumes` (nof_cells values).
// error is 0, or 1 with a negative count when none can be formed. For a reach
// whose geometry has no problem (reach_geometry_problem), as the step checks.
void reach_substep_count(std::int32_t sd_idx, const double* volumes, std::int32_t& nsub, std::int32_t& error);
// A reach's length (its cells' lengths summed in cell order) and, when it is
// positive, each cell's length over it: the shares of a distributed load.
struct ReachLength {
    double total = 0.0;
    std::vector<double> shares;
};
void reach_length_shares(std::int32_t sd_idx, ReachLength& length);
// Adds the loads of the reach's mass injections over `dt` seconds to c_new,
// for cell volumes `volumes` (nof_cells values) and the reach's `length`.
void reach_mass_injections(std::int32_t sd_idx, const double* volumes, double dt, const ReachLength& length);
// The flux limiter of the second-order scheme: (|r| + r) / (1 + r), 0 for r <= 0.
double flux_limiter(double r);

}  // namespace limnova
