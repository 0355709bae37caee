/*
 * Maps external ids to the model's one-based indices by linear search through the id maps in vars,
 * and finds the junction that holds a boundary condition. Lookups return -1 when nothing matches.
 * The logged variants also write an error line with the id, while the quiet ones write nothing. A
 * search stops at the first match, so a duplicated id resolves to its lowest index.
 */
#include "lookups.h"

#include <algorithm>
#include <string_view>

#include "engine_log.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Indices start at 1; an empty map gives -1.
std::int32_t find_in_map(const Array1<std::int32_t>& map, std::int32_t id) {
    for (std::int32_t i = 1; i <= map.size(); ++i)
        if (map(i) == id) return i;
    return -1;
}

std::int32_t find_logged(const Array1<std::int32_t>& map, std::int32_t id, std::string_view what) {
    const std::int32_t idx = find_in_map(map, id);
    if (idx < 0) write_log_text_int(what, id);
    return idx;
}

// Whether the junction's boundary list (its first nof_bcs entries) holds bc_idx.
bool junction_holds_bc(const T_JUNCTION& j, std::int32_t bc_idx) {
    // The count is clipped to the array's size, so a nof_bcs larger than bc_idx never reads past
    // its end.
    const std::int32_t n = std::min(j.nof_bcs, j.bc_idx.size());
    for (std::int32_t k = 1; k <= n; ++k)
        if (j.bc_idx(k) == bc_idx) return true;
    return false;
}

}  // namespace

std::int32_t find_constituent_idx(std::int32_t id) {
    return find_logged(vars.wqc_id_map, id, "Error: constituent id not found ");
}
std::int32_t find_sd_idx(std::int32_t id) { return find_logged(vars.sd_id_map, id, "Error: subdomain id not found "); }
std::int32_t find_sdb_idx(std::int32_t id) {
    return find_logged(vars.sdb_id_map, id, "Error: subdomain boundary id not found ");
}
std::int32_t find_jnct_idx(std::int32_t id) {
    return find_logged(vars.jnct_id_map, id, "Error: subdomain junction id not found ");
}
std::int32_t find_wqreg_idx(std::int32_t id) {
    return find_logged(vars.wqreg_id_map, id, "Error: water quality region id not found ");
}
std::int32_t find_ms_idx(std::int32_t id) { return find_logged(vars.ms_id_map, id, "Error: met station id not found "); }
std::int32_t find_mi_idx(std::int32_t id) {
    return find_logged(vars.mi_id_map, id, "Error: mass injection id not found ");
}
std::int32_t find_jnct_idx_quiet(std::int32_t id) { return find_in_map(vars.jnct_id_map, id); }
std::int32_t find_sd_idx_quiet(std::int32_t id) { return find_in_map(vars.sd_id_map, id); }
std::int32_t find_constituent_idx_quiet(std::int32_t id) { return find_in_map(vars.wqc_id_map, id); }

std::int32_t find_int_idx(std::int32_t value, const Array1<std::int32_t>& list) { return find_in_map(list, value); }

std::int32_t find_int_idx_masked(std::int32_t value, const Array1<std::int32_t>& list, const Array1<flag_t>& mask,
                                 std::int32_t n) {
    // The limit is the smallest of n and both sizes, so neither array is read past its end. A
    // matching value whose mask is 0 is passed over.
    const std::int32_t last = std::min({n, list.size(), mask.size()});
    for (std::int32_t i = 1; i <= last; ++i)
        if (list(i) == value && mask(i) != 0) return i;
    return -1;
}

std::int32_t find_jnct_of_bc(std::int32_t bc_idx) {
    // Only the first nof_junctions junctions are searched, and the lowest index holding the
    // boundary wins.
    const std::int32_t n = std::min(vars.nof_junctions, vars.junction.size());
    for (std::int32_t j = 1; j <= n; ++j)
        if (junction_holds_bc(vars.junction(j), bc_idx)) return j;
    write_log_text_int("Error: junction not found for boundary condition index ", bc_idx);
    return -1;
}

std::int32_t find_upstream_jnct_of_bc(std::int32_t sd_idx, std::int32_t bc_idx) {
    // Unlike find_jnct_of_bc, this logs nothing. A bad subdomain index gives -1, and upstream
    // indices outside the junction array are skipped.
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return -1;
    for (const std::int32_t j : vars.wq_subdomain(sd_idx).upstream_jnct_idx) {
        if (j >= 1 && j <= vars.junction.size() && junction_holds_bc(vars.junction(j), bc_idx)) return j;
    }
    return -1;
}

void get_met_var_name(std::int32_t code, std::string& label) {
    static const char* const kLabels[] = {"Atmospheric pressure (atm)", "Air temperature (deg C)",
                                          "Water vapor pressure (mb)",  "Solar radiation (W/m2)",
                                          "Cloudiness (frac)",          "Wind speed (m/s)"};
    // Codes outside 1-6 leave the label as it was.
    if (code < 1 || code > 6) return;
    label = fixed_text(kLabels[code - 1], kNameLength);
}

}  // namespace limnova
