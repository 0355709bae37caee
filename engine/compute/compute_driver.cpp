#include "compute_driver.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "compute/junction_mixing.h"
#include "compute/reach_step.h"
#include "compute/reservoir_step.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/step_probe.h"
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

// The junction and the subdomain (indexes, 0 for none) of each element id,
// in ascending id order. The order depends on the id maps alone: it is kept,
// and formed again only when a map or the largest id differs from the copy
// it was formed from.
struct ElementOrder {
    std::vector<std::int32_t> junction_ids, subdomain_ids;
    std::int32_t max_element_id = -1;
    bool formed = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> elements;

    static bool same(const std::vector<std::int32_t>& copy, const Array1<std::int32_t>& map) {
        return copy.size() == static_cast<std::size_t>(map.size()) && std::equal(copy.begin(), copy.end(), map.begin());
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& current() {
        if (formed && max_element_id == vars.max_element_id && same(junction_ids, vars.jnct_id_map) &&
            same(subdomain_ids, vars.sd_id_map))
            return elements;
        formed = false;
        elements.clear();
        for (const std::int32_t id : element_ids())
            elements.emplace_back(find_jnct_idx_quiet(id), find_sd_idx_quiet(id));
        junction_ids.assign(vars.jnct_id_map.begin(), vars.jnct_id_map.end());
        subdomain_ids.assign(vars.sd_id_map.begin(), vars.sd_id_map.end());
        max_element_id = vars.max_element_id;
        formed = true;
        return elements;
    }
};

bool fail_element(const std::string& time_text, const char* kind, const std::string& name, T_RESULT& result) {
    set_result_error(result, "Compute step: " + time_text + kind + std::string(trim_right(name)));
    return false;
}

// A junction or lake step, its time booked to the network share less the
// kinetics and the log written inside it, which have shares of their own.
template <class Step>
void network_step(Step&& step) {
    if (!step_probe.on) {
        step();
        return;
    }
    const double kinetics = step_probe.kinetics_ns, log = step_probe.log_ns;
    double ns = 0.0;
    {
        const ProbeScope probe(ns);
        step();
    }
    step_probe.network_ns += ns - (step_probe.kinetics_ns - kinetics) - (step_probe.log_ns - log);
}

void compute_subdomain(std::int32_t sd, T_RESULT& result) {
    if (vars.wq_subdomain(sd).sd_type == 1) COMPUTE_STEP_REACH(sd, result);
    else network_step([&] { compute_step_reservoir(sd, result); });
}

}  // namespace

bool compute_elements(const std::string& time_text, T_RESULT& result) {
    static ElementOrder order;
    for (const auto& [j, sd] : order.current()) {
        if (j > 0) {
            network_step([&] { compute_step_junction(j, result); });
            if (result.failed()) return fail_element(time_text, " Junction: ", vars.junction(j).name, result);
        }
        if (sd > 0) {
            compute_subdomain(sd, result);
            if (result.failed()) return fail_element(time_text, " Subdomain: ", vars.wq_subdomain(sd).name, result);
        }
    }
    return true;
}

}  // namespace limnova
