#include "compute_driver.h"

#include <algorithm>
#include <vector>

#include "compute/junction_mixing.h"
#include "compute/reach_step.h"
#include "compute/reservoir_step.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// The ids from 0 to max_element_id that some junction or subdomain has, ascending.
std::vector<std::int32_t> element_ids() {
    std::vector<std::int32_t> ids;
    for (const Array1<std::int32_t>* map : {&vars.jnct_id_map, &vars.sd_id_map})
        for (const std::int32_t id : *map)
            if (id >= 0 && id <= vars.max_element_id) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool fail_element(const std::string& time_text, const char* kind, const std::string& name, T_RESULT& result) {
    set_result_error(result, "Compute step: " + time_text + kind + std::string(trim_right(name)));
    return false;
}

void compute_subdomain(std::int32_t sd, T_RESULT& result) {
    if (vars.wq_subdomain(sd).sd_type == 1) COMPUTE_STEP_REACH(sd, result);
    else compute_step_reservoir(sd, result);
}

}  // namespace

bool compute_elements(const std::string& time_text, T_RESULT& result) {
    for (const std::int32_t id : element_ids()) {
        const std::int32_t j = find_jnct_idx_quiet(id);
        if (j > 0) {
            compute_step_junction(j, result);
            if (result.failed()) return fail_element(time_text, " Junction: ", vars.junction(j).name, result);
        }
        const std::int32_t sd = find_sd_idx_quiet(id);
        if (sd > 0) {
            compute_subdomain(sd, result);
            if (result.failed()) return fail_element(time_text, " Subdomain: ", vars.wq_subdomain(sd).name, result);
        }
    }
    return true;
}

}  // namespace limnova
