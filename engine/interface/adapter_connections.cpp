// Boundaries, junctions and water-quality regions.
#include <algorithm>
#include <limits>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/allocation.h"
#include "foundation/concentration_arrays.h"
#include "foundation/engine_log.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/network_finalisation.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// idx -1 means no element. is_jnct tells whether idx indexes the junction array or the subdomain
// array.
struct ElementRef {
    std::int32_t idx = -1;
    bool is_jnct = false;
};

// A host element id: none when negative, else a subdomain id first, then a
// junction id (logged when it is neither).
ElementRef resolve_element(std::int32_t id) {
    // A negative id resolves to the default reference: index -1, not a junction.
    if (id < 0) return {};
    // Subdomains are searched first, quietly, so an id that both a subdomain and a junction use
    // resolves to the subdomain.
    const std::int32_t sd = find_sd_idx_quiet(id);
    if (sd > 0) return {sd, false};
    const std::int32_t jn = find_jnct_idx(id);
    // An id matching neither gives index -1.
    return jn > 0 ? ElementRef{jn, true} : ElementRef{};
}

}  // namespace

void set_wq_subdomain_boundary_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Allocating boundary id arrays");
    const auto n = static_cast<std::int32_t>(ids.size());
    write_log_text(" ");
    write_log_text_int("Total number of cells in WQ simulation: ", vars.total_nof_cells);
    write_log_text_int("Maximum vertical layers in simulation: ", vars.max_nof_layers);
    // The boundary count is stored before allocation, so it holds n even when the allocation then
    // fails.
    vars.nof_boundaries = n;
    write_log_text(" ");
    write_log_text_int("Number of subdomain boundaries: ", n);
    if (!allocate_records(vars.boundary_condition, n, "boundary_condition") ||
        !allocate_array_int_1d(vars.sdb_id_map, n, "sdb_id_map"))
        return;
    // Fills each boundary's id and the id map from the list in order, with index i taking ids[i -
    // 1].
    assign_ids(vars.boundary_condition, vars.sdb_id_map, ids, "Subdomain boundary index, Subdomain boundary id");
    // Once the boundaries are known, each subdomain's face boundary ids are turned into boundary
    // indexes.
    for (std::int32_t m = 1; m <= vars.wq_subdomain.size(); ++m) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(m);
        write_log_text_int("Subdomain index ", m);
        write_log_text("  Flow face num, BC idx");
        // The face loop is capped by the face count and by both arrays' sizes, so it never indexes
        // past either array.
        const std::int32_t faces = std::min({s.nof_boundary_faces, s.bc_id.size(), s.bc_idx.size()});
        for (std::int32_t t = 1; t <= faces; ++t) {
            s.bc_idx(t) = find_sdb_idx(s.bc_id(t));
            write_log_int2(t, s.bc_idx(t));
        }
    }
    set_result_success(result);
}

void set_subdomain_boundary_name(std::int32_t bc_id, const char* name, std::int32_t n_chars, T_RESULT& result) {
    init_result(result);
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1) return;
    // The host text is stored as fixed-length text of kLongTextLength characters.
    vars.boundary_condition(b).name = fixed_text_from_host(name, n_chars, kLongTextLength);
    set_result_success(result);
}

void set_subdomain_boundary(std::int32_t bc_id, std::int32_t type, std::int32_t us_id, std::int32_t ds_id,
                            T_RESULT& result) {
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    const std::string name = trimmed(bc.name);
    write_log_text(" ");
    write_log_text2("Setting subdomain boundary: ", name);
    set_result_context(result, "Setting arrays for subdomain boundary " + name);
    bc.bc_type = type;
    write_log_text_int("  Boundary Type: ", type);
    write_log_text_int("  Boundary Index: ", b);
    write_log_text_int("  Boundary Id: ", bc.id);
    // The upstream end resolves to a subdomain or a junction index, or to -1 when the id is
    // negative or unknown.
    const ElementRef up = resolve_element(us_id);
    bc.us_elem_idx = up.idx;
    bc.us_is_jnct = up.is_jnct;
    if (type == kBoundaryDiversion) {
        // The target junction's id is resolved once the regions are set.
        bc.diversion_target_id = ds_id < 0 ? -1 : ds_id;
        // For a diversion, ds_elem_idx holds the raw downstream id rather than an index until the
        // target is resolved.
        bc.ds_elem_idx = ds_id < 0 ? -1 : ds_id;
        bc.ds_is_jnct = false;
    } else {
        const ElementRef down = resolve_element(ds_id);
        bc.diversion_target_id = -1;
        bc.ds_elem_idx = down.idx;
        bc.ds_is_jnct = down.is_jnct;
    }
    write_log_text4("  Subdomain connection array: US ", bc.us_is_jnct ? "jnct" : "SD", " idx, DS ",
                    std::string(bc.ds_is_jnct ? "jnct" : "SD") + " idx");
    write_log_text_int_text_int("  ", bc.us_elem_idx, ", ", bc.ds_elem_idx);
    // These per-boundary values are reset each time the boundary is set, so calling this again
    // clears an earlier distance to the dam, inflow depth, heat source and entrainment.
    bc.dist_to_dam = 0.0;
    bc.inflow_depth = 0.0;
    bc.heat_source = 0.0;
    bc.entrainment.has_entrainment = false;
    bc.entrainment.flag_2 = false;
    // The hold array's allocation decides the result of the call.
    allocate_boundary_flow_hold(b, result);
}

void set_dist_to_res_dam(std::int32_t bc_id, double distance, T_RESULT& result) {
    init_result(result);
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1 || !require_finite(distance, "Distance to reservoir dam", result)) return;
    vars.boundary_condition(b).dist_to_dam = distance;
    // Any finite distance is stored, but only distances above 1e-6 are logged.
    if (distance > 1e-6) write_log_text_real("  Distance to reservoir dam: ", distance);
    set_result_success(result);
}

void set_wq_subdomain_junction_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Allocating junction id arrays");
    // Negative ids are refused before anything is allocated or counted.
    if (!refuse_negative_ids(ids, "Junction", result)) return;
    const auto n = static_cast<std::int32_t>(ids.size());
    vars.nof_junctions = n;
    write_log_text(" ");
    write_log_text_int("Number of junctions: ", n);
    if (!allocate_records(vars.junction, n, "junction") || !allocate_array_int_1d(vars.jnct_id_map, n, "jnct_id_map"))
        return;
    assign_ids(vars.junction, vars.jnct_id_map, ids, "Junction index, Junction id");
    write_log_text(" ");
    // Computing elements are the subdomains plus the junctions, for example 5 + 3 = 8;
    // saturating_add clamps the sum instead of letting it wrap.
    vars.nof_computing_elements = saturating_add(vars.nof_subdomains, vars.nof_junctions);
    write_log_text_int("Total number of computing elements: ", vars.nof_computing_elements);
    // The largest element id is recomputed now that the junction ids are known.
    update_max_element_id();
    set_result_success(result);
}

void set_junction_name(std::int32_t jn_id, const char* name, std::int32_t n_chars, T_RESULT& result) {
    init_result(result);
    const std::int32_t j = require_jnct(jn_id, result);
    if (j < 1) return;
    vars.junction(j).name = fixed_text_from_host(name, n_chars, kNameLength);
    set_result_success(result);
}

void set_subdomain_junction(std::int32_t jn_id, const std::vector<std::int32_t>& bc_ids, T_RESULT& result) {
    const std::int32_t j = require_jnct(jn_id, result);
    if (j < 1) return;
    T_JUNCTION& jn = vars.junction(j);
    const std::string name = trimmed(jn.name);
    set_result_context(result, "Setting geometry arrays for junction " + name);
    // Every boundary must be known before anything of the junction changes.
    std::vector<std::int32_t> indexes;
    for (const std::int32_t id : bc_ids) {
        indexes.push_back(require_bc(id, result));
        // The first unknown id stops the call with require_bc's error, and the junction is left
        // unchanged.
        if (indexes.back() < 1) return;
    }
    const auto n = static_cast<std::int32_t>(bc_ids.size());
    write_log_text(" ");
    write_log_text2("Setting junction: ", name);
    write_log_text_int("  Junction Index: ", j);
    write_log_text_int("  Junction Id: ", jn.id);
    write_log_text_int("  Number of boundaries: ", n);
    // The boundary count is set before the arrays are allocated.
    jn.nof_bcs = n;
    if (!allocate_array_int_1d(jn.bc_id, n, "junction(ijnct) % bc_id") ||
        !allocate_array_int_1d(jn.bc_idx, n, "junction(ijnct) % bc_idx"))
        return;
    write_log_text("  Boundary list: Boundary id, Boundary idx");
    for (std::int32_t i = 1; i <= n; ++i) {
        // The input vectors are zero-based and the junction arrays one-based.
        jn.bc_id(i) = bc_ids[static_cast<std::size_t>(i - 1)];
        jn.bc_idx(i) = indexes[static_cast<std::size_t>(i - 1)];
        write_log_text_int_text_int("   ", jn.bc_id(i), ", ", jn.bc_idx(i));
    }
    // The junction's geometry is set up from the boundaries just stored, and this decides the
    // result.
    init_junction_geometry(j, result);
}

void set_wq_region_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Initializing WQ diversion data for junctions");
    // Diversion data is initialised first, and its failure stops the call before any region data
    // changes.
    init_diversions(result);
    if (result.failed()) return;
    set_result_context(result, "Setting WQ Region ids");
    const auto n = static_cast<std::int32_t>(ids.size());
    if (!allocate_array_int_1d(vars.wqreg_id_map, n, "wqreg_id_map")) return;
    write_log_text(" ");
    write_log_text_int("Number of water quality regions: ", n);
    write_log_text("Region number, Region id");
    vars.nof_wq_regions = n;
    if (!allocate_array_int_1d(vars.wqreg_ids, n, "wqreg_ids")) return;
    for (std::int32_t i = 1; i <= n; ++i) {
        vars.wqreg_ids(i) = ids[static_cast<std::size_t>(i - 1)];
        // The id map receives the same ids as the region list.
        vars.wqreg_id_map(i) = vars.wqreg_ids(i);
        write_log_int2(i, vars.wqreg_ids(i));
    }
    set_result_context(result, "Setting light field arrays");
    // The call succeeds only when the light-field arrays can be allocated.
    if (allocate_light_field_arrays()) set_result_success(result);
}

void set_wq_subdomain_region(std::int32_t sd_id, std::int32_t region_id, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    write_log_text("Subdomain name, Region index");
    // The search is linear and capped by both the region count and the id array, so with duplicate
    // ids the first match wins.
    const std::int32_t regions = std::min(vars.nof_wq_regions, vars.wqreg_ids.size());
    for (std::int32_t i = 1; i <= regions; ++i) {
        if (vars.wqreg_ids(i) != region_id) continue;
        s.region_idx = i;
        write_log_text_int(trimmed(s.name) + ", ", i);
        set_result_success(result);
        return;
    }
    // When no region matches, region_idx keeps its earlier value.
    const std::string text =
        "Region id " + format_int(region_id) + " not found in region array. Subdomain: " + trimmed(s.name);
    write_log_text(text);
    set_result_error(result, text);
}

}  // namespace limnova
