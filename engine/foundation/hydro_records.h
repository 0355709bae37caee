// Creation of a subdomain's hydro arrays in all eleven of its hydro records:
// the four working levels and the seven saved states.
#pragma once

#include <cstdint>

#include "result.h"

namespace limnova {

// Per-face and per-cell arrays of every record of subdomain `sd` (reservoirs
// also get their boundary-flow and layer-profile arrays, reaches their
// dispersion coefficients); points the four hydro pointers at their records.
void create_hydro_arrays(std::int32_t sd, T_RESULT& result);
// Flow arrays of parent outlet `outlet` of subdomain `sd`, in every record.
void create_outlet_hydro_arrays(std::int32_t sd, std::int32_t outlet, T_RESULT& result);
// Flow arrays of control device `device` of subdomain `sd`, in every record.
void create_tcd_hydro_arrays(std::int32_t sd, std::int32_t device, T_RESULT& result);

}  // namespace limnova

namespace limnova {

// Discards the parent-outlet (or device) flow lists of every hydro record of
// subdomain `sd`, so that the next creation sizes them to the new counts.
void release_outlet_hydro_arrays(std::int32_t sd);
void release_tcd_hydro_arrays(std::int32_t sd);

}  // namespace limnova
