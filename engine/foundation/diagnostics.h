// Diagnostic dumps of the model: a mass balance, region value lines and a
// full listing of volumes, flows and concentrations. No engine operation calls
// them; they serve whoever debugs a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "arrays.h"
#include "result.h"

namespace limnova {

// Writes the system's volume and mass totals and the boundary fluxes to the
// log, then zeroes the flux accumulators. Fails at the first constituent whose
// total is NaN.
void write_system_accounting(T_RESULT& result);

// One line: the name, then ", " and each region's value. The line goes to the
// separate diagnostic output, which the engine keeps closed; the function
// returns it as well.
std::string write_region_values_int(std::string_view name, const Array1<std::int32_t>& values);
std::string write_region_values_real(std::string_view name, const Array1<double>& values);

// Lists cell volumes, face flows, cell concentrations and junction
// concentrations to the log.
void write_debug_output();

}  // namespace limnova
