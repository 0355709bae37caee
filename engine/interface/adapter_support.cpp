#include "adapter_support.h"

#include <cmath>
#include <limits>

#include "foundation/text.h"

namespace limnova {

bool refuse_negative_ids(const std::vector<std::int32_t>& ids, const std::string& kind, T_RESULT& result) {
    for (const std::int32_t id : ids)
        if (id < 0) {
            set_result_error(result, kind + " id " + format_int(id) + " is negative; ids must be 0 or more");
            return false;
        }
    return true;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

bool require_reservoir_layers(const T_WQ_SUBDOMAIN& s, T_RESULT& result) {
    const std::string name(trim_right(s.name));
    if (s.sd_type == 1) {
        set_result_error(result, "Subdomain " + name + " is a reach; this setting applies to reservoirs only");
        return false;
    }
    if (!s.length.allocated() || s.length.size() != s.nof_cells) {
        set_result_error(result, "Geometry of subdomain " + name + " is not set");
        return false;
    }
    return true;
}

bool require_layer_elevations(const T_WQ_SUBDOMAIN& s, T_RESULT& result) {
    if (!require_reservoir_layers(s, result)) return false;
    if (s.elevation.size() == s.nof_cells + 1 && s.elevation_avg.size() == s.nof_cells) return true;
    set_result_error(result, "Layer elevations of reservoir " + std::string(trim_right(s.name)) +
                                 " are not set: set its elevation-storage-area tables first");
    return false;
}

bool require_finite(double value, const std::string& what, T_RESULT& result) {
    if (std::isfinite(value)) return true;
    set_result_error(result, what + " is not a finite number");
    return false;
}

}  // namespace limnova
