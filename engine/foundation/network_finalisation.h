// Connectivity the compute steps walk, derived from the host's boundaries and
// junctions: each junction's upstream, downstream and local elements, the
// junctions upstream of each subdomain, diversion targets, ambient boundary
// quality and shared entrainment settings.
#pragma once

#include <cstdint>

#include "model.h"
#include "result.h"

namespace limnova {

// Boundary types with a meaning here.
constexpr std::int32_t kBoundaryLocal = 9;
constexpr std::int32_t kBoundaryDiversion = 10;

void init_junction_geometry(std::int32_t junction_idx, T_RESULT& result);
void init_diversions(T_RESULT& result);
void finalize_junctions(T_RESULT& result);
void finalize_entrainment(T_RESULT& result);
// Switches entrainment on with these settings: the stream slope held within
// 0.0001..0.1, the half angle given in degrees, and the slope factor of both.
void set_entrainment_parameters(T_ENTRAINMENT& e, double mixing_ratio, double coefficient, double slope,
                                double half_angle_deg);
void copy_entrainment(std::int32_t source_bc, std::int32_t target_bc, T_RESULT& result);

}  // namespace limnova
