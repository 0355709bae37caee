// A reservoir's layer volumes from its storage.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/result.h"

namespace limnova {

// Fills the layers of reservoir sd_idx from the bottom up to their capacities
// (the storage between each layer's elevations) with `storage`, and sets nact
// to the number of layers holding water. A top layer below its minimum volume
// is merged into the layer below (once). Every entry of vol is set; vol must
// hold at least nof_cells entries.
//
// fail is 0 on success, 1 on failure. A reservoir left with one layer below
// its minimum volume writes four lines to the engine log ("Error: Reservoir
// volume below minimum in subdomain " ...) and fails; so do an unknown
// subdomain, a subdomain without layers, a short vol list, a storage that is
// not a finite number and a table that cannot bracket a layer elevation. The
// record carries the failure's text; the callers may replace it with their own.
//
// The layer capacities are kept with the reservoir between calls while its
// tables stay the same; release_layer_capacities frees them.
void layers_from_storage(std::int32_t sd_idx, double storage, Array1<double>& vol, std::int32_t& nact,
                         std::int32_t& fail, T_RESULT& result);
void release_layer_capacities();

}  // namespace limnova
