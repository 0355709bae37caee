// Junction mixing, and the boundary and flow procedures that the junction,
// reach and reservoir steps share.
//
// A junction is a completely mixed point of the network. Its step balances
// the inflows against the outflows and mixes the inflows' qualities by flow.
// The shared procedures read one boundary or face for one step: its flow as a
// junction sees it, its concentration by its type code, the per-substep values
// it holds.
//
// Indexes are one-based. The shared procedures are safe on any index: an
// index that names nothing gives 0 (the steps check their indexes first and
// fail cleanly instead).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/arrays.h"
#include "foundation/result.h"

namespace limnova {

// The dry marker of junction and reach concentrations.
constexpr double kDryMarker = -9999.0;

// Frees the substep columns kept between junction steps.
void release_junction_work();

// Advances junction `junction_idx` by one water-quality step. The record ends
// successful, or failed with the flow-balance text (or, for a model whose
// indexes do not hold together, with "Computing junction <name>").
void compute_step_junction(std::int32_t junction_idx, T_RESULT& result);

// Step value of the face flow of a subdomain (its hydro_old / hydro_new flows).
double reach_face_flow(std::int32_t sd_idx, std::int32_t face);
// Step value of the boundary-face flows of subdomain `sd_idx` whose boundary is
// listed by the junction (an entry listed twice counts twice).
double reservoir_junction_flow(std::int32_t sd_idx, std::int32_t junction_idx);
// A boundary's own step flow.
double boundary_flow(std::int32_t bc_idx);
// The flow of a boundary as junction `junction_idx` sees it, by type code.
double junction_boundary_flow(std::int32_t bc_idx, std::int32_t junction_idx);
// The concentration of constituent `c` of a boundary seen from junction
// `junction_idx`, by type code. An ambient boundary of types 1, 2, 9, 12, 13
// with a flow of 0 or more lowers `flow_sum` by its flow.
void boundary_concentration(std::int32_t bc_idx, std::int32_t junction_idx, std::int32_t c, double& flow_sum,
                            double& concentration);
// The boundary's values of constituent `c` on n equal substeps (out: n values).
void boundary_substep_concentrations(std::int32_t bc_idx, std::int32_t c, std::int32_t n, double* out);
// The summed step loads of the junction's injections of constituent `c`.
void junction_injection_load(std::int32_t junction_idx, std::int32_t c, double& load);

// The values of column `c` of a per-substep table (one row per substep, m rows)
// on n equal substeps: copied when m equals n, otherwise each of the m values
// taken as constant over its part of the step and averaged over each of the n
// parts. A table with no rows (or no such column) gives zeros.
void remap_substep_values(const Array2<double>& c_sub, std::int32_t c, std::int32_t n, double* out);

// The first index problem of the junction's lists and the elements they name,
// or an empty text when everything the junction step reads exists.
std::string junction_index_problem(std::int32_t junction_idx);

}  // namespace limnova
