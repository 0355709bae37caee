// Water-quality results: per cell, per junction, reach, reach end, boundary and outlet.
#include <algorithm>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/concentration_arrays.h"
#include "foundation/lookups.h"
#include "foundation/model.h"

namespace limnova {

namespace {

constexpr double kWetVolume = 0.1;

// Subdomain index of a host id that lies inside the model, or 0.
std::int32_t known_subdomain(std::int32_t sd_id) {
    const std::int32_t sd = find_sd_idx(sd_id);
    return sd >= 1 && sd <= vars.nof_subdomains && sd <= vars.wq_subdomain.size() ? sd : 0;
}

std::int32_t known_constituent(std::int32_t constituent_id) {
    const std::int32_t c = find_constituent_idx(constituent_id);
    return c >= 1 && c <= vars.nof_constituents ? c : 0;
}

// Copies column `column` of a cells x columns array for n == nof_cells and masks dry cells.
bool cell_column(const T_WQ_SUBDOMAIN& s, const Array2<double>& table, std::int32_t column, std::vector<double>& out) {
    const std::int32_t n = static_cast<std::int32_t>(out.size());
    if (n != s.nof_cells || table.extent1() != n || column < 1 || column > table.extent2() || s.hydro_new == nullptr ||
        s.hydro_new->volume.size() != n)
        return false;
    Array1<double> values;
    values.create(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) values(k) = table(k, column);
    mask_dry_cells(n, values, s.hydro_new->volume, s.sd_type);
    std::copy(values.begin(), values.end(), out.begin());
    return true;
}

// The reach's cell volumes in the second host level, or null when it has none.
const Array1<double>* second_level_volumes(const T_WQ_SUBDOMAIN& s) {
    if (s.sd_type != 1 || s.hydro_host_2 == nullptr || s.hydro_host_2->volume.size() != s.nof_cells ||
        s.c_new.extent1() != s.nof_cells)
        return nullptr;
    return &s.hydro_host_2->volume;
}

}  // namespace

void get_wq_constituent_val(std::int32_t sd_id, std::int32_t constituent_id, std::int32_t type,
                            std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0) return;
    const std::int32_t c = known_constituent(constituent_id);
    if (c == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (cell_column(s, type == 1 ? s.c_old : s.c_new, c, out)) set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_pathway_val(std::int32_t sd_id, std::int32_t pathway, std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0 || pathway < 0 || pathway >= vars.nof_pathways) return;
    if (cell_column(vars.wq_subdomain(sd), vars.wq_subdomain(sd).c_pathway, pathway + 1, out)) set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_derived_var_val(std::int32_t sd_id, std::int32_t derived, std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0 || derived < 0 || derived >= vars.nof_derived_vars) return;
    if (cell_column(vars.wq_subdomain(sd), vars.wq_subdomain(sd).c_derived, derived + 1, out)) set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_constituent_val_at_jnct(std::int32_t jn_id, std::int32_t constituent_id, double& value, T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t j = find_jnct_idx(jn_id);
    if (j < 1 || j > vars.nof_junctions || j > vars.junction.size()) return;
    const std::int32_t c = known_constituent(constituent_id);
    if (c == 0 || c > vars.junction(j).hold_c.size()) return;
    value = vars.junction(j).hold_c(c);
    set_result_success(result);
}

void get_wq_constituent_val_at_boundary(std::int32_t bc_id, std::int32_t constituent_id, double& value,
                                        T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t b = find_sdb_idx(bc_id);
    if (b < 1 || b > vars.nof_boundaries || b > vars.boundary_condition.size()) return;
    const std::int32_t c = known_constituent(constituent_id);
    if (c == 0 || c > vars.boundary_condition(b).c.size()) return;
    value = vars.boundary_condition(b).c(c);
    set_result_success(result);
}

void get_wq_constituent_val_at_reach(std::int32_t sd_id, std::int32_t constituent_id, double& value, T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const Array1<double>* volumes = second_level_volumes(s);
    const std::int32_t c = volumes != nullptr ? known_constituent(constituent_id) : 0;
    if (c == 0 || c > s.c_new.extent2()) return;
    double total = 0.0, mass = 0.0;
    for (std::int32_t k = 1; k <= s.nof_cells; ++k) {
        total += (*volumes)(k);
        mass += s.c_new(k, c) * (*volumes)(k);
    }
    if (total > kWetVolume) value = mass / total;
    set_result_success(result);
}

void get_wq_constituent_val_at_reach_end(std::int32_t sd_id, std::int32_t constituent_id, double& value,
                                         T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const Array1<double>* volumes = second_level_volumes(s);
    const std::int32_t c = volumes != nullptr ? known_constituent(constituent_id) : 0;
    if (c == 0 || c > s.c_new.extent2()) return;
    const std::int32_t last = s.nof_cells;
    if (last >= 1 && (*volumes)(last) > kWetVolume) value = s.c_new(last, c);
    set_result_success(result);
}

void get_wq_constituent_val_outlets(std::int32_t sd_id, std::int32_t constituent_id, std::vector<double>& out,
                                    T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id);
    if (sd == 0 || vars.wq_subdomain(sd).sd_type != 2) return;
    const std::int32_t c = known_constituent(constituent_id);
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(out.size());
    if (c == 0 || n != s.nof_outlet_elements || s.hydro_new == nullptr) return;
    Array1<double> values, flows;
    values.create(out.size());
    flows.create(out.size());
    std::int32_t next = 0;
    const auto& outlets = s.hydro_new->outlet_flows;
    for (std::int32_t o = 1; o <= outlets.size(); ++o) {
        const T_OUTLET_HYDRO& oh = outlets(o);
        for (std::int32_t e = 1; e <= oh.flow.size(); ++e) {
            if (next >= n || e > oh.c.extent1() || c > oh.c.extent2()) return;
            ++next;
            values(next) = oh.c(e, c);
            flows(next) = oh.flow(e);
        }
    }
    if (next != n) return;
    mask_dry_cells(n, values, flows, 1);
    std::copy(values.begin(), values.end(), out.begin());
    set_result_success(result);
}

}  // namespace limnova
