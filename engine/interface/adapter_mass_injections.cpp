// Mass injections: ids, placement, injected constituents and their loads.
#include <algorithm>
#include <cmath>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "adapter_series.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Position of constituent index c among the injection's constituents, or 0.
std::int32_t injected_position(const T_MASS_INJECTION& mi, std::int32_t c) {
    // The search bound is the smallest of the declared constituent count and the sizes of cidx and
    // conc, so a count larger than the arrays never indexes past them; for example, a count of 3
    // with two allocated entries searches positions 1 and 2 only.
    const std::int32_t n = std::min({mi.nof_constituents_mi, mi.cidx.size(), mi.conc.size()});
    // Positions are 1-based and the first match wins, which leaves 0 free to mean not found;
    // set_mi_conc_constant and set_mi_conc_ts use the position to pick the matching entry of conc.
    for (std::int32_t i = 1; i <= n; ++i)
        if (mi.cidx(i) == c) return i;
    return 0;
}

// Collects, in injection order, the injections placed in the element with this
// id. An injection never placed belongs to no element (its element id 0 would
// otherwise match an element whose id is 0).
bool list_injections(std::int32_t element_id, std::int32_t& count, Array1<std::int32_t>& list, std::string_view name) {
    // held gathers 1-based indexes into vars.mass_injection in ascending order, and that is the
    // injection order the list keeps.
    std::vector<std::int32_t> held;
    for (std::int32_t i = 1; i <= vars.mass_injection.size(); ++i)
        if (vars.mass_injection(i).placed && vars.mass_injection(i).element_id == element_id) held.push_back(i);
    // The count is written even when it is zero, so an element with no injections reports 0 while
    // its list is left untouched and not allocated.
    count = static_cast<std::int32_t>(held.size());
    if (held.empty()) return true;
    // On allocation failure, count already holds the number found, and returning false stops
    // initialize_mass_injections before it marks success.
    if (!allocate_array_int_1d(list, count, name)) return false;
    // list(k) takes held[k-1], moving the 0-based vector into the 1-based array.
    for (std::int32_t k = 1; k <= count; ++k) list(k) = held[static_cast<std::size_t>(k - 1)];
    return true;
}

}  // namespace

// Declares the injections: the count, one record per id and the id map, which assign_ids fills by
// pairing each index with the ids in order; the placement and load setters below find injections
// through those ids.
void set_mass_injection_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Initializing mass injection id arrays");
    const auto n = static_cast<std::int32_t>(ids.size());
    // The count is stored before allocating, so it already reads n if an allocation below fails
    // and the call returns without marking success.
    vars.nof_mass_injections = n;
    write_log_text(" ");
    write_log_text_int("Number of mass injections: ", n);
    if (!allocate_records(vars.mass_injection, n, "mass_injection") ||
        !allocate_array_int_1d(vars.mi_id_map, n, "mi_id_map"))
        return;
    assign_ids(vars.mass_injection, vars.mi_id_map, ids, "Mass injection idx, Mass injection id");
    set_result_success(result);
}

void set_mi_geometry_reach(std::int32_t mi_id, std::int32_t sd_id, bool evenly, std::int32_t cell, T_RESULT& result) {
    // The subdomain is looked up before the injection, so when both ids are unknown only the
    // subdomain lookup runs, and its failure is the one the result carries.
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    const std::int32_t m = require_mi(mi_id, result);
    if (m < 1) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result, "Setting mass injection geometry for reach " + trimmed(s.name));
    // The host counts cells from 0, so valid cells run from 0 to nof_cells - 1; for a 5-cell
    // reach, cell 5 or -1 is refused with no field changed.
    if (cell < 0 || cell >= s.nof_cells) {
        set_result_error(result, "Mass injection cell " + format_int(cell) + " lies outside the " +
                                     format_int(s.nof_cells) + " cells of reach " + trimmed(s.name));
        return;
    }
    T_MASS_INJECTION& mi = vars.mass_injection(m);
    // The subdomain's id is stored, not its index, because initialize_mass_injections matches
    // element_id against each element's id.
    mi.element_id = sd_id;
    // placed lets list_injections tell a placed injection apart from one whose element_id is still
    // 0.
    mi.placed = true;
    mi.distributed = evenly;
    // Stored 1-based, so host cell 0 becomes 1; the cell is stored even when evenly is true,
    // though the log then reports only the even distribution.
    mi.cell = cell + 1;
    write_log_text(" ");
    write_log_text_int("Mass injection id: ", mi_id);
    write_log_text2("  Subdomain: ", trimmed(s.name));
    if (evenly) write_log_text("  Distributed evenly over length of reach");
    else write_log_text_int("  Applied to cell: ", mi.cell);
    set_result_success(result);
}

void set_mi_geometry_reservoir(std::int32_t mi_id, std::int32_t sd_id, bool by_depth, double value, T_RESULT& result) {
    // Here the injection is looked up before the subdomain, the reverse of the reach setter.
    const std::int32_t m = require_mi(mi_id, result);
    if (m < 1) return;
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result, "Setting mass injection geometry for reservoir " + trimmed(s.name));
    // The value is checked before any field changes, so a refused depth or elevation leaves the
    // injection's placement as it was.
    if (!require_finite(value, "Mass injection depth or elevation", result)) return;
    // Only elevation placement needs the layer elevations, because it turns the value into a
    // layer; a depth is stored as given.
    if (!by_depth && !require_layer_elevations(s, result)) return;
    T_MASS_INJECTION& mi = vars.mass_injection(m);
    mi.element_id = sd_id;
    mi.placed = true;
    // placement is true for depth and false for elevation; depth placement leaves elevation and
    // layer as they were.
    mi.placement = by_depth;
    write_log_text_int("Mass injection id: ", mi_id);
    write_log_text2("  Subdomain: ", trimmed(s.name));
    if (by_depth) {
        mi.depth = value;
        write_log_text_real("  Applied at depth: ", value);
    } else {
        mi.elevation = value;
        // The layer is found among s.elevation, the nof_cells + 1 layer boundaries that
        // store_layers builds upward from the first storage elevation.
        mi.layer = find_interval_clamped(value, s.elevation);
        write_log_text_real("  Applied at elevation: ", value);
        write_log_text_int("  Layer: ", mi.layer);
    }
    set_result_success(result);
}

void set_mi_geometry_jnct(std::int32_t mi_id, std::int32_t jn_id, T_RESULT& result) {
    const std::int32_t j = require_jnct(jn_id, result);
    if (j < 1) return;
    const std::int32_t m = require_mi(mi_id, result);
    if (m < 1) return;
    const std::string name = trimmed(vars.junction(j).name);
    set_result_context(result, "Setting mass injection geometry for junction " + name);
    // A junction injection stores the junction's id in the same element_id used for subdomains,
    // and initialize_mass_injections compares it with both subdomain ids and junction ids.
    vars.mass_injection(m).element_id = jn_id;
    vars.mass_injection(m).placed = true;
    write_log_text(" ");
    write_log_text_int("Mass injection id: ", mi_id);
    write_log_text2("  Junction: ", name);
    set_result_success(result);
}

void set_mass_injection_constit_ids(std::int32_t mi_id, const std::vector<std::int32_t>& constituent_ids,
                                    T_RESULT& result) {
    const std::int32_t m = require_mi(mi_id, result);
    if (m < 1) return;
    set_result_context(result, "Allocating constituent arrays for mass injection " + format_int(m));
    // Every constituent must be modelled before the injection changes.
    std::vector<std::int32_t> indexes;
    // Each id is resolved in turn, and the first unknown one returns before mi is touched; an
    // empty list passes and gives n of 0.
    for (const std::int32_t id : constituent_ids) {
        indexes.push_back(require_constituent(id, result));
        if (indexes.back() < 1) return;
    }
    T_MASS_INJECTION& mi = vars.mass_injection(m);
    const auto n = static_cast<std::int32_t>(indexes.size());
    // The count is set before allocation, so it reads n even when an allocation fails and success
    // is not marked.
    mi.nof_constituents_mi = n;
    if (!allocate_array_int_1d(mi.cidx, n, "mass_injection(imi) % cidx") ||
        !allocate_records(mi.conc, n, "mass_injection(imi) % conc"))
        return;
    // cidx keeps the order of constituent_ids, and conc(i) holds the load of constituent cidx(i);
    // injected_position relies on this pairing.
    for (std::int32_t i = 1; i <= n; ++i) mi.cidx(i) = indexes[static_cast<std::size_t>(i - 1)];
    set_result_success(result);
}

void set_mi_conc_constant(std::int32_t mi_id, std::int32_t constituent_id, double value, T_RESULT& result) {
    // Both lookups run before either result is tested.
    init_result(result);
    const std::int32_t m = require_mi(mi_id, result);
    const std::int32_t c = require_constituent(constituent_id, result);
    // The short-circuit checks the value only when both lookups succeeded, so a non-finite load
    // changes nothing.
    if (m < 1 || c < 1 || !require_finite(value, "Mass injection load", result)) return;
    T_MASS_INJECTION& mi = vars.mass_injection(m);
    const std::int32_t i = injected_position(mi, c);
    // Zero means the constituent exists in the model but was not given to this injection by
    // set_mass_injection_constit_ids.
    if (i == 0) {
        const std::string text = "Constituent not found for mass injection: " + format_int(m);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // Only the constant value of conc(i) is written; anything store_series put there earlier is
    // not cleared here.
    mi.conc(i).value = value;
    write_log_text_int("Setting mass injection concentration for mass injection id: ", mi_id);
    write_log_text2("  Constituent: ", trimmed(vars.wq_constituent(c).name));
    write_log_text_real("  Value: ", value);
    set_result_success(result);
}

void set_mi_conc_ts(std::int32_t mi_id, std::int32_t constituent_id, const std::vector<double>& values,
                    std::int32_t data_type, T_RESULT& result) {
    const std::int32_t m = require_mi(mi_id, result);
    const std::int32_t c = require_constituent(constituent_id, result);
    if (m < 1 || c < 1) return;
    set_result_context(result, "Setting time series data for mass injection " + format_int(m));
    T_MASS_INJECTION& mi = vars.mass_injection(m);
    const std::int32_t i = injected_position(mi, c);
    // The constituent name is taken before the not-found check because both the length message and
    // the log lines use it.
    const std::string constituent = trimmed(vars.wq_constituent(c).name);
    if (i == 0) {
        const std::string text = "Constituent not found for mass injection: " + format_int(m);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // series_length_matches requires one value per water quality simulation step, and the
    // short-circuit stores nothing when the length is wrong; data_type passes unchanged to
    // store_series and log_series.
    if (!series_length_matches(values, "Mass injection data timeseries length != total wq simulation steps, Mass injection: " +
                                           format_int(m) + ", Constituent: " + constituent,
                               "Total wq simulation steps: ", result) ||
        !store_series(mi.conc(i), values, data_type, "mass_injection(imi) % conc(i) % ts_vals", result))
        return;
    write_log_text_int("Setting mass injection concentration for mass injection id: ", mi_id);
    write_log_text2("  Constituent: ", constituent);
    log_series(values, data_type);
    set_result_success(result);
}

// Rebuilds each subdomain's and each junction's injection list from the placed injections, so it
// belongs after every placement; calling it again recounts from the current placements.
void initialize_mass_injections(T_RESULT& result) {
    set_result_context(result, "Initializing mass injections");
    // Subdomains are done before junctions; the first allocation failure returns, leaving later
    // elements' lists as they were and success unmarked.
    for (auto& s : vars.wq_subdomain)
        if (!list_injections(s.id, s.nof_mass_injections_sd, s.mass_injection_idx, "wq_subdomain(i) % mass_injection_idx"))
            return;
    for (auto& j : vars.junction)
        if (!list_injections(j.id, j.nof_mass_injections_jn, j.mass_injection_idx, "junction(i) % mass_injection_idx"))
            return;
    set_result_success(result);
}

}  // namespace limnova
