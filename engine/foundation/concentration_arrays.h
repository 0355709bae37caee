// The model's concentration storage, the boundaries' flow save slots and the
// masking of dry cells in per-cell results.
#pragma once

#include <cstdint>

#include "arrays.h"
#include "result.h"

namespace limnova {

// Creates, for nof_constituents, every subdomain's c_old, c_new, c_hold,
// c_pathway and c_derived, the release concentrations of every outlet and
// device in the four hydro levels and the seven held states, every boundary's
// conc records and c (zeros), total_influx and total_outflux, every junction's
// c and hold_c, and every subdomain's ic_profile records; resets the
// subdomains' sediment and oxygen-recovery parameters. Replaces what an earlier
// call created. Outlets or devices whose hydro arrays do not exist yet get no
// release table.
void allocate_wq_concentration_arrays(T_RESULT& result);

// Creates the boundary's seven flow save slots (zeros) and switches its
// entrainment off.
void allocate_boundary_flow_hold(std::int32_t bc_idx, T_RESULT& result);

// In place, over the first n entries (limited to both lists): a value whose
// volume is below 1e-6 becomes -9999. For a reservoir (type 2), from the first
// layer holding -9999 upward every layer takes the value of the layer below
// that first one (layer 1 keeps -9999).
void mask_dry_cells(std::int32_t n, Array1<double>& values, const Array1<double>& volumes, std::int32_t sd_type);

}  // namespace limnova
