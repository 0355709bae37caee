/*
 * Finishes the network after loading by linking junctions, boundaries and subdomains and by
 * setting up entrainment. init_junction_geometry sorts one junction's boundaries into distinct
 * upstream and downstream element lists and a local-boundary list. It also records the junction as
 * upstream of each subdomain it feeds. init_diversions turns diversion target ids into junction
 * indexes. finalize_junctions switches ambient option 1 to option 2 where the junction allows it,
 * then recomputes ambient_to_receiving. finalize_entrainment marks reservoirs, resets entrained
 * concentrations and copies a source boundary's parameters to its junction siblings.
 */
#include "network_finalisation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "allocation.h"
#include "engine_constants.h"
#include "engine_log.h"
#include "lookups.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Valid one-based indexes into the boundary and subdomain arrays.
bool is_boundary(std::int32_t b) { return b >= 1 && b <= vars.boundary_condition.size(); }
bool is_subdomain(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }

std::string name_of(const T_BOUNDARY_CONDITION& bc) { return std::string(trim_right(bc.name)); }

// The junction's boundary indexes (its first nof_bcs entries).
std::int32_t listed_bcs(const T_JUNCTION& j) { return std::min(j.nof_bcs, j.bc_idx.size()); }

// Appends (idx, is_jnct) to the element list unless an entry of the same kind
// with the same index is listed already.
void list_element_once(Array1<std::int32_t>& list, Array1<flag_t>& is_jnct, Array1<flag_t>& mask, std::int32_t& count,
                       std::int32_t idx, bool jnct) {
    // The mask limits the search to entries of the same kind. Example: with subdomain 3 listed,
    // junction 3 is added, but subdomain 3 is not added again.
    for (std::int32_t k = 1; k <= count; ++k) mask(k) = (is_jnct(k) != 0) == jnct ? 1 : 0;
    // count never exceeds the list's size, because each boundary adds at most one entry to each
    // list.
    if (find_int_idx_masked(idx, list, mask, count) > 0) return;
    ++count;
    list(count) = idx;
    is_jnct(count) = jnct ? 1 : 0;
}

void log_index_list(std::string_view title, const Array1<std::int32_t>& list, std::int32_t count) {
    write_log_text(title);
    for (std::int32_t k = 1; k <= count; ++k) write_log_text_int("   ", list(k));
}

// Records junction j as upstream of the subdomain d: a reach keeps the first
// junction linked to it, a reservoir lists one entry per linking boundary.
bool link_upstream_junction(std::int32_t d, std::int32_t j) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(d);
    Array1<std::int32_t>& list = sd.upstream_jnct_idx;
    // The first link creates a list of one entry.
    if (!list.allocated()) {
        if (!allocate_array_int_1d(list, 1, "wq_subdomain(isd) % upstream_jnct_idx")) return false;
        list(1) = j;
        return true;
    }
    // A reach ignores later links but still reports success.
    if (sd.sd_type == 1) return true;
    // A reservoir grows by one entry per call, with no duplicate check, so two boundaries from the
    // same junction give two entries.
    Array1<std::int32_t> grown;
    if (!allocate_array_int_1d(grown, list.size() + 1, "wq_subdomain(isd) % upstream_jnct_idx")) return false;
    std::copy(list.begin(), list.end(), grown.begin());
    grown(grown.size()) = j;
    list = std::move(grown);
    return true;
}

bool reset_entrained_concentrations(T_BOUNDARY_CONDITION& bc) {
    // An array that is already allocated keeps its size even if nof_constituents has changed
    // since.
    if (!bc.entrainment.c.allocated() &&
        !allocate_array_real_1d(bc.entrainment.c, vars.nof_constituents, "boundary_condition(ibc) % entrainment % c"))
        return false;
    for (double& c : bc.entrainment.c) c = -1.0;
    return true;
}

// The first junction whose boundary list holds boundary b, or -1.
std::int32_t first_junction_holding(std::int32_t b) {
    // Scans junctions in index order, so the lowest-indexed holder wins.
    for (std::int32_t j = 1; j <= vars.junction.size(); ++j) {
        const T_JUNCTION& jn = vars.junction(j);
        for (std::int32_t k = 1; k <= listed_bcs(jn); ++k)
            if (jn.bc_idx(k) == b) return j;
    }
    return -1;
}

bool ambient_with_option(const T_BOUNDARY_CONDITION& bc, std::int32_t c, std::int32_t option) {
    // A constituent beyond the boundary's conc list counts as not ambient.
    return c <= bc.conc.size() && bc.conc(c).is_ambient && bc.conc(c).ambient_option == option;
}

}  // namespace

void init_junction_geometry(std::int32_t j, T_RESULT& result) {
    T_JUNCTION& jn = vars.junction(j);
    set_result_context(result, "Initializing geometry arrays for junction: " + std::string(trim_right(jn.name)));
    // Every per-junction list is sized to the listed boundaries, which is the most any list can
    // receive.
    const std::int32_t n = listed_bcs(jn);
    Array1<flag_t> mask;
    if (!allocate_array_int_1d(jn.us_sd_idx, n, "junction(ijnct) % us_sd_idx") ||
        !allocate_array_logical_1d(jn.us_is_jnct, n, "junction(ijnct) % us_is_jnct") ||
        !allocate_array_int_1d(jn.ds_sd_idx, n, "junction(ijnct) % ds_sd_idx") ||
        !allocate_array_logical_1d(jn.ds_is_jnct, n, "junction(ijnct) % ds_is_jnct") ||
        !allocate_array_int_1d(jn.local_bc_idx, n, "junction(ijnct) % local_bc_idx") ||
        !allocate_array_logical_1d(mask, n, "mask"))
        return;
    // jnct_aux ends as the largest dist_to_dam of the junction's boundaries, never below 0.
    jn.jnct_aux = 0.0;
    std::int32_t nus = 0, nds = 0, nlocal = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t b = jn.bc_idx(i);
        // An invalid boundary index stops here without success, leaving nof_us, nof_ds and
        // nof_local at their earlier values.
        if (!is_boundary(b)) return;
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        if (bc.bc_type == kBoundaryLocal || bc.bc_type == kBoundaryDiversion) {
            jn.local_bc_idx(++nlocal) = b;
        } else {
            list_element_once(jn.us_sd_idx, jn.us_is_jnct, mask, nus, bc.us_elem_idx, bc.us_is_jnct);
            list_element_once(jn.ds_sd_idx, jn.ds_is_jnct, mask, nds, bc.ds_elem_idx, bc.ds_is_jnct);
            // Types 12 and 13 enter the element lists and the local list alike.
            if (bc.bc_type == 12 || bc.bc_type == 13) jn.local_bc_idx(++nlocal) = b;
        }
        jn.jnct_aux = std::max(jn.jnct_aux, bc.dist_to_dam);
    }
    jn.nof_us = nus;
    jn.nof_ds = nds;
    jn.nof_local = nlocal;
    log_index_list("  Upstream subdomain indexes:", jn.us_sd_idx, nus);
    log_index_list("  Downstream subdomain indexes:", jn.ds_sd_idx, nds);
    log_index_list("  Local boundary indexes:", jn.local_bc_idx, nlocal);
    // This second pass links the junction upstream of every subdomain that a non-local,
    // non-diversion boundary flows into.
    for (std::int32_t i = 1; i <= n; ++i) {
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(jn.bc_idx(i));
        const std::int32_t d = bc.ds_elem_idx;
        if (d > 0 && !bc.ds_is_jnct && bc.bc_type != kBoundaryLocal && bc.bc_type != kBoundaryDiversion &&
            is_subdomain(d) && !link_upstream_junction(d, j))
            return;
    }
    set_result_success(result);
}

void init_diversions(T_RESULT& result) {
    set_result_context(result, "Initializing diversions");
    // find_jnct_idx logs an unknown id and stores -1; a negative target id leaves ds_elem_idx
    // untouched.
    for (auto& bc : vars.boundary_condition) {
        // The target's host id is kept, so that resolving again gives the same index.
        if (bc.bc_type == kBoundaryDiversion && bc.diversion_target_id >= 0)
            bc.ds_elem_idx = find_jnct_idx(bc.diversion_target_id);
    }
    set_result_success(result);
}

void finalize_junctions(T_RESULT& result) {
    set_result_context(result, "Finalizing initialization of junctions");
    for (std::int32_t j = 1; j <= vars.junction.size(); ++j) {
        T_JUNCTION& jn = vars.junction(j);
        for (std::int32_t c = 1; c <= vars.nof_constituents; ++c) {
            // ambient_at_junction is set when any boundary uses option 1 for c. blocked is set by
            // any boundary of types 5..8, or of type 9, 12 or 13 that carries its own
            // concentration for c.
            bool ambient_at_junction = false, blocked = false;
            for (std::int32_t i = 1; i <= listed_bcs(jn); ++i) {
                if (!is_boundary(jn.bc_idx(i))) continue;
                const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(jn.bc_idx(i));
                ambient_at_junction = ambient_at_junction || ambient_with_option(bc, c, 1);
                const bool own_concentration = !(c <= bc.conc.size() && bc.conc(c).is_ambient);
                blocked = blocked || (bc.bc_type >= 5 && bc.bc_type <= 8) ||
                          ((bc.bc_type == 9 || bc.bc_type == 12 || bc.bc_type == 13) && own_concentration);
            }
            // Example: a junction has boundary A (option 1) and boundary B of type 9. A switches
            // to option 2 if B is ambient for c, and stays at option 1 if B is not.
            if (!ambient_at_junction || blocked) continue;
            write_log_text(" ");
            write_log_text("Updating ambient boundary conditions to use receiving water quality instead of junction quality");
            write_log_text_int("  Water quality constitient index ", c);
            write_log_text_int("  Junction index ", j);
            for (std::int32_t i = 1; i <= listed_bcs(jn); ++i) {
                const std::int32_t b = jn.bc_idx(i);
                if (!is_boundary(b) || !ambient_with_option(vars.boundary_condition(b), c, 1)) continue;
                vars.boundary_condition(b).conc(c).ambient_option = 2;
                write_log_text_int("  Boundary condition index ", b);
            }
        }
    }
    // Recomputed from scratch, so it counts options set by the host as well as those switched
    // above.
    for (auto& jn : vars.junction) {
        jn.ambient_to_receiving = false;
        for (std::int32_t i = 1; i <= listed_bcs(jn); ++i) {
            if (!is_boundary(jn.bc_idx(i))) continue;
            const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(jn.bc_idx(i));
            for (std::int32_t c = 1; c <= bc.conc.size(); ++c)
                jn.ambient_to_receiving = jn.ambient_to_receiving || ambient_with_option(bc, c, 2);
        }
    }
    set_result_success(result);
}

// Copies the numeric parameters from boundary i to v, but not flag_2 or the concentrations;
// success depends only on resetting v's concentrations.
void copy_entrainment(std::int32_t i, std::int32_t v, T_RESULT& result) {
    const T_ENTRAINMENT& from = vars.boundary_condition(i).entrainment;
    T_BOUNDARY_CONDITION& target = vars.boundary_condition(v);
    set_result_context(result, "Copying initialization of entrainment for inflow " + name_of(target));
    T_ENTRAINMENT& to = target.entrainment;
    to.has_entrainment = from.has_entrainment;
    to.stream_slope = from.stream_slope;
    to.entrainment_coef = from.entrainment_coef;
    to.half_angle = from.half_angle;
    to.init_mixing_ratio = from.init_mixing_ratio;
    to.slope_factor = from.slope_factor;
    if (reset_entrained_concentrations(target)) set_result_success(result);
}

void set_entrainment_parameters(T_ENTRAINMENT& e, double mixing_ratio, double coefficient, double slope,
                                double half_angle_deg) {
    e.has_entrainment = true;
    e.init_mixing_ratio = mixing_ratio;
    e.entrainment_coef = coefficient;
    // The slope is clamped and the angle turned into radians. Example: slope 0.5 becomes 0.1 and
    // 30 degrees becomes 0.5236; the factor is tan(0.1)*0.5/0.04*(1-0.085), about 1.148.
    e.stream_slope = std::clamp(slope, 0.0001, 0.1);
    e.half_angle = half_angle_deg / 180.0 * kEnginePi;
    // finalize_entrainment handles only boundaries with both flags set; copied boundaries never
    // get flag_2, so they are not treated as sources.
    e.flag_2 = true;
    e.slope_factor = std::tan(e.stream_slope) * std::sin(e.half_angle) / 0.04 * (1.0 - 0.17 * std::sin(e.half_angle));
}

void finalize_entrainment(T_RESULT& result) {
    for (std::int32_t i = 1; i <= vars.boundary_condition.size(); ++i) {
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(i);
        if (!(bc.entrainment.has_entrainment && bc.entrainment.flag_2)) continue;
        const std::string text = "Finalizing initialization of entrainment for inflow " + name_of(bc);
        set_result_context(result, text);
        write_log_text(text);
        // Only an inflow into a subdomain marks it; a junction or no element has no reservoir to mark.
        if (!bc.ds_is_jnct && is_subdomain(bc.ds_elem_idx)) vars.wq_subdomain(bc.ds_elem_idx).uses_entrainment = true;
        if (!reset_entrained_concentrations(bc)) return;
        // Only the first junction holding the boundary passes its parameters on; a boundary held
        // by none just has its own concentrations reset.
        const std::int32_t j = first_junction_holding(i);
        if (j < 1) continue;
        const T_JUNCTION& jn = vars.junction(j);
        for (std::int32_t k = 1; k <= listed_bcs(jn); ++k) {
            const std::int32_t v = jn.bc_idx(k);
            if (v == i || !is_boundary(v)) continue;
            // copy_entrainment replaces the result context and turns has_entrainment on for every
            // sibling.
            copy_entrainment(i, v, result);
            write_log_text4("  Copying entrainment parameters from ", name_of(bc), " to ",
                            name_of(vars.boundary_condition(v)));
            // The copy line is logged before this test, so it appears even when the copy failed.
            if (result.failed()) return;
        }
    }
    // Reached with no context set here when no boundary qualifies.
    set_result_success(result);
}

}  // namespace limnova
