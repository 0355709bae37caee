/*
 * Turns a reservoir's total storage into layer volumes by filling the layers from the bottom up to
 * capacities read through layer_volume, and keeps those capacities per reservoir in a KeptWork
 * store between calls. capacities_of compares a copy of the layer elevations, the
 * elevation-storage and area tables and the method with the subdomain's current ones, and clears
 * the store on any difference, so each fill uses capacities from the present tables. A capacity is
 * read only when a fill first reaches its layer.
 */
#include "reservoir_layers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compute/kept_work.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Sends the same text to the engine log and to the result as its error.
void fail_with(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

std::string name_of(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

// The capacities of a reservoir's layers, each taken from the tables when a
// fill first reaches its layer and kept for later fills while the tables
// (the layer elevations, the elevation-storage table, the areas a conic
// method reads and the method) stay bit for bit those they were taken from.
struct LayerCapacities {
    std::vector<double> capacity;
    // One flag per layer: 0 until a fill since the last clear has read that layer's capacity.
    std::vector<unsigned char> taken;
    std::int32_t method = 0, points = 0;
    std::vector<double> elevation, table_elev, table_storage, table_area;
};

KeptWork<LayerCapacities>& kept_capacities() {
    static KeptWork<LayerCapacities> kept;
    return kept;
}

// memcmp compares bit patterns, so a change from 0.0 to -0.0 counts as a change. Two empty lists
// match on size alone, and memcmp is not called on them.
bool same_bits(const std::vector<double>& kept, const Array1<double>& now) {
    return kept.size() == static_cast<std::size_t>(now.size()) &&
           (kept.empty() || std::memcmp(kept.data(), now.data(), kept.size() * sizeof(double)) == 0);
}

// The capacities of reservoir sd_idx, cleared when its tables have changed
// since they were taken.
LayerCapacities& capacities_of(std::int32_t sd_idx, const T_WQ_SUBDOMAIN& sd) {
    LayerCapacities& kept = kept_capacities().of(sd_idx);
    const auto n = static_cast<std::size_t>(sd.nof_cells);
    // The layer count, the method, the point count and all four tables must match; any mismatch
    // falls through to a full reset.
    if (kept.capacity.size() == n && kept.method == sd.stor_interp_method &&
        kept.points == sd.elev_storage_data.n_points && same_bits(kept.elevation, sd.elevation) &&
        same_bits(kept.table_elev, sd.elev_storage_data.elev) &&
        same_bits(kept.table_storage, sd.elev_storage_data.param) && same_bits(kept.table_area, sd.elev_area_data.param))
        return kept;
    // Zeroing the taken flags makes the next fill read every layer it reaches from the new tables.
    kept.capacity.assign(n, 0.0);
    kept.taken.assign(n, 0);
    kept.method = sd.stor_interp_method;
    kept.points = sd.elev_storage_data.n_points;
    kept.elevation.assign(sd.elevation.begin(), sd.elevation.end());
    kept.table_elev.assign(sd.elev_storage_data.elev.begin(), sd.elev_storage_data.elev.end());
    kept.table_storage.assign(sd.elev_storage_data.param.begin(), sd.elev_storage_data.param.end());
    kept.table_area.assign(sd.elev_area_data.param.begin(), sd.elev_area_data.param.end());
    return kept;
}

}  // namespace

void release_layer_capacities() { kept_capacities().release(); }

void layers_from_storage(std::int32_t sd_idx, double storage, Array1<double>& vol, std::int32_t& nact,
                         std::int32_t& fail, T_RESULT& result) {
    // These are set before any check, so every early return leaves fail at 1 and the layers at
    // zero. nact stays 0 only for an unknown subdomain.
    fail = 1;
    nact = 0;
    for (double& v : vol) v = 0.0;
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) {
        fail_with(result, "Layer volumes requested for subdomain index " + format_int(sd_idx) +
                              ", which does not exist");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(sd_idx);
    const std::int32_t n = sd.nof_cells;
    nact = n;
    // Layer k lies between elevation(k) and elevation(k + 1), so n layers need n + 1 elevations.
    if (n < 1 || sd.elevation.size() < n + 1 || sd.layer_vol_min.size() < n) {
        fail_with(result,
                  "Subdomain " + name_of(sd) + " has no layer elevations (not a reservoir with its tables set)");
        return;
    }
    if (vol.size() < n) {
        fail_with(result, "Layer volume list of subdomain " + name_of(sd) + " holds " + format_int(vol.size()) +
                              " entries for " + format_int(n) + " layers");
        return;
    }
    if (!std::isfinite(storage)) {
        fail_with(result, "Storage of reservoir " + name_of(sd) + " is not a finite number");
        return;
    }
    set_result_context_named(result, "Placing the storage in the layers of reservoir ", trim_right(sd.name));

    LayerCapacities& kept = capacities_of(sd_idx, sd);
    double cumulative = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (!kept.taken[i]) {
            const double taken = layer_volume(sd_idx, k, result);
            // On a failed read, fail stays 1 and the layers already filled keep their volumes.
            if (result.failed()) return;
            kept.capacity[i] = taken;
            kept.taken[i] = 1;
        }
        const double capacity = kept.capacity[i];
        // With capacities 10, 20, 30 and a storage of 25, layer 1 takes 10 and layer 2 takes 15,
        // giving nact = 2. A storage above the sum of the capacities leaves every layer full and
        // nact = n.
        if (storage > cumulative + capacity) {
            vol(k) = capacity;
            cumulative += capacity;
        } else {
            vol(k) = storage - cumulative;
            nact = k;
            break;
        }
    }

    // A thin top layer joins the layer below; the merged layer is not tested again.
    const std::int32_t top = nact;
    // Continuing that example with a minimum of 20 for layer 2, layer 1 becomes 25, layer 2
    // becomes 0 and nact = 1.
    if (top > 1 && vol(top) < sd.layer_vol_min(top)) {
        vol(top - 1) += vol(top);
        vol(top) = 0.0;
        nact = top - 1;
    }

    // Only a lone remaining layer is tested against its minimum. A negative storage also ends
    // here, because it lands in layer 1.
    if (nact == 1 && vol(1) < sd.layer_vol_min(1)) {
        write_log_text2("Error: Reservoir volume below minimum in subdomain ", name_of(sd));
        write_log_text_real("Reservoir volume: ", vol(1));
        write_log_text_real("Reservoir minimum volume: ", sd.layer_vol_min(1));
        write_log_text("Stopping compute");
        set_result_error(result, "Reservoir volume below minimum in subdomain " + name_of(sd));
        return;
    }
    fail = 0;
    set_result_success(result);
}

}  // namespace limnova
