#include "reservoir_layers.h"

#include <cmath>
#include <string>

#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

void fail_with(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

std::string name_of(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

}  // namespace

void layers_from_storage(std::int32_t sd_idx, double storage, Array1<double>& vol, std::int32_t& nact,
                         std::int32_t& fail, T_RESULT& result) {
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

    double cumulative = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const double capacity = layer_volume(sd_idx, k, result);
        if (result.failed()) return;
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
    if (top > 1 && vol(top) < sd.layer_vol_min(top)) {
        vol(top - 1) += vol(top);
        vol(top) = 0.0;
        nact = top - 1;
    }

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
