// Initial conditions and boundary concentrations.
#include <algorithm>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "adapter_series.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Initial values of the constituent with this id are raised to at least 0.001 in set_ic_reach and
// set_ic_junction.
constexpr std::int32_t kFlooredConstituent = 118;

bool not_ready(const std::string& what, T_RESULT& result) {
    // Returns false so that it can end a boolean chain of checks.
    set_result_error(result, "Concentrations of " + what + " do not exist yet: set the constituents first");
    return false;
}

bool subdomain_ready(const T_WQ_SUBDOMAIN& s, std::int32_t c, T_RESULT& result) {
    // Ready when c_old has a column for c and one row per cell, and c_hold has kSaveSlots slots.
    if (s.c_old.extent2() >= c && s.c_old.extent1() == s.nof_cells && s.c_hold.extent3() == kSaveSlots) return true;
    return not_ready("subdomain " + trimmed(s.name), result);
}

bool boundary_ready(const T_BOUNDARY_CONDITION& bc, std::int32_t c, T_RESULT& result) {
    // A boundary is ready once its concentration list reaches constituent c.
    return bc.conc.size() >= c || not_ready("boundary " + trimmed(bc.name), result);
}

// Looks up a boundary and a constituent; 0 for both unless both are known.
bool boundary_and_constituent(std::int32_t bc_id, std::int32_t constituent_id, std::int32_t& b, std::int32_t& c,
                              T_RESULT& result) {
    b = require_bc(bc_id, result);
    // Both lookups run before the test, so both ids are checked before the call is refused.
    c = require_constituent(constituent_id, result);
    return b >= 1 && c >= 1;
}

// The x values of a profile ascend strictly and every value is finite.
bool valid_profile(const std::vector<double>& x, const std::vector<double>& values, const std::string& label,
                   T_RESULT& result) {
    // Profiles of two or more rows go to validate_paired_table. A single row needs only finite
    // values, and an empty profile is refused.
    if (x.size() >= 2) return validate_paired_table(x.data(), values.data(), static_cast<std::int32_t>(x.size()), label, result);
    if (x.size() == 1 && require_finite(x[0], label, result) && require_finite(values[0], label, result)) return true;
    if (x.empty()) set_result_error(result, label + ": the profile has no rows");
    return false;
}

void log_boundary_heading(std::int32_t b, std::int32_t c) {
    write_log_text(" ");
    write_log_text_int("Setting boundary concentration for boundary idx: ", b);
    write_log_text2("  Constituent: ", trimmed(vars.wq_constituent(c).name));
}

}  // namespace

void set_ic_interp_method(std::int32_t sd_type, std::int32_t method, T_RESULT& result) {
    // Methods 1 to 3 map to entries 0 to 2 of this table.
    static const char* const kMethods[] = {"linear", "Laplacian solution", "one-way forward flow solution"};
    set_result_context(result, "Setting interpolation method");
    if (sd_type != 1 && sd_type != 2) {
        write_log_text_int("Subdomain type id not recognized: ", sd_type);
        set_result_error(result, "Subdomain type id not recognized: " + format_int(sd_type));
        return;
    }
    if (method < 1 || method > 3) {
        write_log_text_int("Initial condition method id not recognized: ", method);
        set_result_error(result, "Initial condition method id not recognized: " + format_int(method));
        return;
    }
    write_log_text(" ");
    write_log_text4("Using initial condition method: ", kMethods[method - 1], " for all ",
                    sd_type == 1 ? "reaches" : "reservoirs");
    (sd_type == 1 ? vars.ic_method_reach : vars.ic_method_reservoir) = method;
    set_result_success(result);
}

void set_ic_reservoir(std::int32_t sd_id, std::int32_t constituent_id, const std::vector<double>& x,
                      const std::vector<double>& values, bool by_depth, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    const std::int32_t c = require_constituent(constituent_id, result);
    if (sd < 1 || c < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string name = trimmed(s.name);
    set_result_context(result, "Setting initial condition for reservoir: " + name);
    if (s.sd_type != 2) {
        set_result_error(result, "Set reservoir initial condition called on non-reservoir subdomain " + name);
        return;
    }
    // All checks come before set_initial_concentration_reservoir, so a refused call changes
    // nothing.
    if (!require_layer_elevations(s, result) || !subdomain_ready(s, c, result) || s.ic_profile.size() < c ||
        !valid_profile(x, values, "Initial profile of reservoir " + name, result))
        return;
    // The profile is kept whatever the interpolation reports.
    set_initial_concentration_reservoir(sd, c, array1_of(x), array1_of(values), result);
    // The profile is stored in the constituent's slot, replacing the elevations and values given
    // by any earlier call.
    T_INITIAL_CONDITION& ic = s.ic_profile(c);
    const auto n = static_cast<std::int32_t>(x.size());
    if (!allocate_array_real_1d(ic.profile.elev, n, "wq_subdomain(iwqsd) % ic_profile(icon) % profile % elev") ||
        !allocate_array_real_1d(ic.profile.param, n, "wq_subdomain(iwqsd) % ic_profile(icon) % profile % param")) {
        // After an allocation failure, the context is set back to this reservoir.
        set_result_context(result, "Setting initial condition for reservoir: " + name);
        return;
    }
    ic.profile.n_points = n;
    std::copy(x.begin(), x.end(), ic.profile.elev.begin());
    std::copy(values.begin(), values.end(), ic.profile.param.begin());
    ic.by_depth = by_depth;
}

void set_ic_reaches(std::int32_t constituent_id, const std::vector<std::int32_t>& bc_ids,
                    const std::vector<double>& values, T_RESULT& result) {
    const std::int32_t c = require_constituent(constituent_id, result);
    if (c < 1) return;
    std::vector<std::int32_t> indexes;
    // Every boundary id, every value and every reach's readiness is checked before
    // set_initial_concentration_reaches changes anything.
    for (const std::int32_t id : bc_ids) {
        indexes.push_back(require_bc(id, result));
        if (indexes.back() < 1) return;
    }
    for (const double v : values)
        if (!require_finite(v, "Initial value", result)) return;
    for (const auto& s : vars.wq_subdomain)
        if (s.sd_type == 1 && !subdomain_ready(s, c, result)) return;
    set_initial_concentration_reaches(c, array1_of(indexes), array1_of(values), result);
}

void set_ic_reach(std::int32_t sd_id, std::int32_t constituent_id, double value, T_RESULT& result) {
    const std::int32_t c = require_constituent(constituent_id, result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (c < 1 || sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string heading = "Setting initial concentration for reach " + s.name;
    if (!require_finite(value, "Initial value", result) || !subdomain_ready(s, c, result)) return;
    write_log_text(" ");
    write_log_text(heading);
    write_log_text2("Constituent: ", trimmed(vars.wq_constituent(c).name));
    set_result_context(result, heading);
    // For example, a value of -0.5 for this constituent becomes 0.001 before it is logged and
    // stored.
    if (vars.wq_constituent(c).id == kFlooredConstituent) value = std::max(value, 0.001);
    write_log_text_real("Value: ", value);
    // The old, new and every saved slot are set, so each cell's history starts at this value.
    for (std::int32_t k = 1; k <= s.nof_cells; ++k) {
        s.c_old(k, c) = value;
        s.c_new(k, c) = value;
        for (int slot = 1; slot <= kSaveSlots; ++slot) s.c_hold(k, c, slot) = value;
    }
    set_result_success(result);
}

void set_ic_junction(std::int32_t jn_id, std::int32_t constituent_id, double value, T_RESULT& result) {
    const std::int32_t c = require_constituent(constituent_id, result);
    const std::int32_t j = require_jnct(jn_id, result);
    if (c < 1 || j < 1) return;
    T_JUNCTION& jn = vars.junction(j);
    const std::string name = trimmed(jn.name);
    if (!require_finite(value, "Initial value", result)) return;
    // The junction's concentration list must already reach constituent c.
    if (jn.c.size() < c) {
        not_ready("junction " + name, result);
        return;
    }
    write_log_text(" ");
    write_log_text2("Setting initial concentration for junction ", name);
    write_log_text2("Constituent: ", trimmed(vars.wq_constituent(c).name));
    set_result_context(result, "Setting initial concentration for junction " + name);
    if (vars.wq_constituent(c).id == kFlooredConstituent) value = std::max(value, 0.001);
    write_log_text_real("Value: ", value);
    jn.c(c) = value;
    set_result_success(result);
}

void set_boundary_conc_constant(std::int32_t bc_id, std::int32_t constituent_id, double value, T_RESULT& result) {
    std::int32_t b = 0, c = 0;
    if (!boundary_and_constituent(bc_id, constituent_id, b, c, result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    set_result_context(result, "Setting constant boundary concentration at " + trimmed(bc.name) + " for constituent " +
                                   trimmed(vars.wq_constituent(c).name));
    if (!require_finite(value, "Boundary concentration", result) || !boundary_ready(bc, c, result)) return;
    // Only the constant value is set; other settings of this concentration entry are left as they
    // were.
    bc.conc(c).value = value;
    log_boundary_heading(b, c);
    write_log_text_real("  Value: ", value);
    set_result_success(result);
}

void set_boundary_conc_ambient(std::int32_t bc_id, std::int32_t constituent_id, std::int32_t option,
                               T_RESULT& result) {
    std::int32_t b = 0, c = 0;
    if (!boundary_and_constituent(bc_id, constituent_id, b, c, result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    const std::string name = trimmed(bc.name);
    set_result_context(result, "Setting ambient boundary concentration at " + name);
    if (!boundary_ready(bc, c, result)) return;
    // Option 1 takes the ambient value at the junction and option 2 in the receiving waters, as
    // the log lines below show.
    if (option != 1 && option != 2) {
        const std::string text = "Ambient WQ option not recognized for boundary " + name;
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    bc.conc(c).is_ambient = true;
    bc.conc(c).ambient_option = option;
    log_boundary_heading(b, c);
    write_log_text(option == 1 ? "  Using ambient WQ at junction" : "  Using ambient WQ in receiving waters");
    set_result_success(result);
}

void set_boundary_conc_ts(std::int32_t bc_id, std::int32_t constituent_id, const std::vector<double>& values,
                          std::int32_t data_type, T_RESULT& result) {
    std::int32_t b = 0, c = 0;
    if (!boundary_and_constituent(bc_id, constituent_id, b, c, result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    const std::string name = trimmed(bc.name);
    set_result_context(result, "Setting timeseries data for boundary: " + name);
    // The series must have one value per water-quality step of the run, and it is stored only
    // after its length matches.
    if (!boundary_ready(bc, c, result) ||
        !series_length_matches(values,
                               "Boundary data timeseries length != total wq simulation steps, Boundary: " + name +
                                   ", Constituent: " + trimmed(vars.wq_constituent(c).name),
                               "Total wq simulation steps: ", result) ||
        !store_series(bc.conc(c), values, data_type, "boundary_condition(ibc) % conc(cidx) % ts_vals", result))
        return;
    log_boundary_heading(b, c);
    // Logs the stored series along with its data type.
    log_series(values, data_type);
    set_result_success(result);
}

}  // namespace limnova
