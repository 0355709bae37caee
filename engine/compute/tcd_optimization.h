// Splitting a control device's release over its inlet levels so that the
// mixed release meets a target value of one constituent.
#pragma once

#include <cstdint>
#include <vector>

#include "compute/lp_solver.h"
#include "foundation/arrays.h"
#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Test seam: the solver each programme of the split is handed to. The engine
// never passes one, so it always runs solve_simplex; a test passes its own to
// run the optimisation against an answer the device's programme never gets
// from real input (an unbounded objective).
using SimplexSolver = decltype(&solve_simplex);

// The optimisation: predicts each usable inlet level's quality by selective
// withdrawal, solves a linear programme for the split, and repeats (at most
// ten times) because the quality an inlet draws depends on its own flow.
// `flows` receives one value per inlet level (n of them). When a programme
// fails, the log receives its text, "Fail" and the min flows, max flows,
// predicted qualities and flows; the flows are those of the failed programme
// and the device's opt_release_wq keeps the release of the last completed
// iteration (-9999 when the first one fails).
void optimize_tcd_flows(std::int32_t sd, std::int32_t device, std::int32_t c, std::int32_t n,
                        const std::vector<double>& min_flows, const std::vector<double>& max_flows, double total_flow,
                        double target, std::vector<double>& flows, T_RESULT& result,
                        SimplexSolver solver = solve_simplex);

// Predicted quality drawn through each of the first `usable` inlet levels at
// the given flows; lowers `usable` at the first later level whose quality is
// not a finite number.
void compute_inlet_wq(std::int32_t sd, std::int32_t device, std::int32_t c, std::int32_t& usable,
                      std::int32_t active_layers, const std::vector<double>& flows, std::vector<double>& qualities,
                      T_RESULT& result);

// One linear programme of the split; `release` receives its predicted release
// quality. After a solver result other than the optimum the result fails and
// the flows are still read from the final tableau; they then carry no meaning.
void compute_tcd_lp_flows(std::int32_t sd, std::int32_t device, std::int32_t usable, const std::vector<double>& elevations,
                          const std::vector<double>& min_flows, const std::vector<double>& max_flows,
                          const std::vector<double>& qualities, double total_flow, double target,
                          std::vector<double>& flows, double& release, T_RESULT& result,
                          SimplexSolver solver = solve_simplex);

// The failure text of a solver result other than the optimum.
const char* simplex_failure(std::int32_t code);

// Checks the gate groups of a four-gate device against its inlet levels.
void check_four_gate_indexes(std::int32_t sd, std::int32_t device, const T_TCD& tcd, T_RESULT& result);

// Root-mean-square difference of the first n entries; -1 when n < 1 or either holds fewer.
double rms_difference(const std::vector<double>& a, const std::vector<double>& b, std::int32_t n);

}  // namespace limnova
