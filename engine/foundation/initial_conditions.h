// Initial concentrations of reaches and reservoirs, reach dispersion
// coefficients and the per-region light-field arrays.
//
// Every initial value of constituent id 118 is floored at 0.001. Each value set
// goes to c_old, c_new and all seven save slots of c_hold. A procedure that
// fails on its input leaves the concentrations as they were.
#pragma once

#include <cstdint>

#include "arrays.h"
#include "result.h"

namespace limnova {

// (Re)creates lambda0, lambdas, lambdam, lambda1 and lambda2 with
// nof_wq_regions zeros each. Returns false when any of them could not be
// created (the allocation has logged it); the caller fails its operation.
bool allocate_light_field_arrays();

// Sets the reach's reach_dispersion_coef(1..n-1) linearly from du at the
// upstream end to dd at the downstream end, by cumulative cell length.
void init_reach_dispersion_coefs(std::int32_t sd_idx, double du, double dd, T_RESULT& result);

// Initial values of constituent `cidx` along every reach, from the values of
// the listed boundaries (bc_idx(i) with values(i)). A boundary index outside
// 1..nof_boundaries (the -1 of an unknown id) is skipped. Both lists must have
// the same length.
void set_initial_concentration_reaches(std::int32_t cidx, const Array1<std::int32_t>& bc_idx,
                                       const Array1<double>& values, T_RESULT& result);

// Interpolates the profile (x ascending, one value per x) to the mid-layer
// elevations of reservoir `sd_idx`, clamped at both ends, for constituent
// `cidx`. Only ic_method_reservoir 1 (linear) is supported.
void set_initial_concentration_reservoir(std::int32_t sd_idx, std::int32_t cidx, const Array1<double>& x,
                                         const Array1<double>& values, T_RESULT& result);

// At the first step: every profile given by depth is applied again with its
// depths measured down from the water surface of hydro_new.
void update_initial_conditions_reservoirs(T_RESULT& result);

}  // namespace limnova
