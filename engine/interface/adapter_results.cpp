// Water-quality results: per cell, per junction, reach, reach end, boundary and outlet.
#include <algorithm>
#include <cmath>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "compute/selective_withdrawal.h"
#include "foundation/engine_log.h"
#include "foundation/tables.h"
#include "foundation/text.h"
#include "foundation/concentration_arrays.h"
#include "foundation/lookups.h"
#include "foundation/model.h"

namespace limnova {

namespace {

// Volume threshold for the reach results. A reach whose total volume, or whose last cell's volume,
// is not above 0.1 reports kMissingValue.
constexpr double kWetVolume = 0.1;

// Copies column `column` of a cells x columns array for n == nof_cells and masks dry cells.
bool cell_column(const T_WQ_SUBDOMAIN& s, const Array2<double>& table, std::int32_t column, std::vector<double>& out,
                 T_RESULT& result) {
    // out's length is the count the caller asks for, and it must equal the subdomain's cell count
    // exactly.
    const std::int32_t n = static_cast<std::int32_t>(out.size());
    if (n != s.nof_cells) {
        set_call_error(result, format_int(n) + " values asked of subdomain " + trimmed(s.name) + ", which has " +
                                   format_int(s.nof_cells) + " cells");
        return false;
    }
    // The table needs one row per cell and an in-range column. The new hydro level's volumes are
    // needed for the masking step.
    if (table.extent1() != n || column < 1 || column > table.extent2() || s.hydro_new == nullptr ||
        s.hydro_new->volume.size() != n) {
        set_call_error(result, "The values of subdomain " + trimmed(s.name) + " are not set up");
        return false;
    }
    // Values go into a temporary Array1 for masking, then into out. Any earlier failure leaves out
    // as it was.
    Array1<double> values;
    values.create(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) values(k) = table(k, column);
    mask_dry_cells(n, values, s.hydro_new->volume, s.sd_type);
    std::copy(values.begin(), values.end(), out.begin());
    return true;
}

// The reach's cell volumes in the second host level, or null when it has none.
const Array1<double>* second_level_volumes(const T_WQ_SUBDOMAIN& s) {
    // Only subdomains of type 1 qualify, which the callers' messages call reaches. Both the second
    // host level's volumes and the rows of c_new must match the cell count, so the callers may
    // index 1..nof_cells in both.
    if (s.sd_type != 1 || s.hydro_host_2 == nullptr || s.hydro_host_2->volume.size() != s.nof_cells ||
        s.c_new.extent1() != s.nof_cells)
        return nullptr;
    return &s.hydro_host_2->volume;
}

}  // namespace

// Fills out with one constituent's cell values. Type 1 reads c_old and any other type reads c_new.
void get_wq_constituent_val(std::int32_t sd_id, std::int32_t constituent_id, std::int32_t type,
                            std::vector<double>& out, T_RESULT& result) {
    // Prefilled with kMissingValue so every early return leaves defined output.
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0) return;
    const std::int32_t c = known_constituent(constituent_id, result);
    if (c == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // On a failed copy out is filled with kMissingValue again, and the error message has already
    // been set by cell_column.
    if (cell_column(s, type == 1 ? s.c_old : s.c_new, c, out, result)) set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_pathway_val(std::int32_t sd_id, std::int32_t pathway, std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    // pathway is zero-based and becomes column pathway + 1 of c_pathway. The derived-variable
    // getter below does the same with c_derived.
    if (sd == 0 || !require_output_index(pathway, vars.nof_pathways, "pathway", result)) return;
    if (cell_column(vars.wq_subdomain(sd), vars.wq_subdomain(sd).c_pathway, pathway + 1, out, result))
        set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_derived_var_val(std::int32_t sd_id, std::int32_t derived, std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0 || !require_output_index(derived, vars.nof_derived_vars, "derived variable", result)) return;
    if (cell_column(vars.wq_subdomain(sd), vars.wq_subdomain(sd).c_derived, derived + 1, out, result))
        set_result_success(result);
    else std::fill(out.begin(), out.end(), kMissingValue);
}

void get_wq_constituent_val_at_jnct(std::int32_t jn_id, std::int32_t constituent_id, double& value, T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t j = require_jnct(jn_id, result);
    const std::string junction = "junction " + format_int(jn_id);
    // Checks both the model's junction count and the real array size before indexing. The boundary
    // getter below does the same.
    if (j < 1 ||
        !require(j <= vars.nof_junctions && j <= vars.junction.size(), "No " + junction + " in the model", result))
        return;
    const std::int32_t c = known_constituent(constituent_id, result);
    if (c == 0 ||
        !require(c <= vars.junction(j).hold_c.size(), "Concentrations of " + junction + " are not set up", result))
        return;
    value = vars.junction(j).hold_c(c);
    set_result_success(result);
}

void get_wq_constituent_val_at_boundary(std::int32_t bc_id, std::int32_t constituent_id, double& value,
                                        T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t b = require_bc(bc_id, result);
    const std::string boundary = "boundary " + format_int(bc_id);
    if (b < 1 ||
        !require(b <= vars.nof_boundaries && b <= vars.boundary_condition.size(), "No " + boundary + " in the model",
                 result))
        return;
    const std::int32_t c = known_constituent(constituent_id, result);
    if (c == 0 ||
        !require(c <= vars.boundary_condition(b).c.size(), "Concentrations of " + boundary + " are not set up", result))
        return;
    value = vars.boundary_condition(b).c(c);
    set_result_success(result);
}

void get_wq_constituent_val_at_reach(std::int32_t sd_id, std::int32_t constituent_id, double& value, T_RESULT& result) {
    // Volume-weighted mean over the reach: the sum of c times V divided by the sum of V. Example:
    // cells of volume 2 and 6 at 1.0 and 3.0 give (2 + 18) / 8 = 2.5.
    value = kMissingValue;
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const Array1<double>* volumes = second_level_volumes(s);
    if (!require(volumes != nullptr, "Subdomain " + trimmed(s.name) + " is not a reach with cell volumes", result))
        return;
    const std::int32_t c = known_constituent(constituent_id, result);
    if (c == 0 || !require(c <= s.c_new.extent2(), "Concentrations of " + trimmed(s.name) + " are not set up", result))
        return;
    double total = 0.0, mass = 0.0;
    for (std::int32_t k = 1; k <= s.nof_cells; ++k) {
        total += (*volumes)(k);
        mass += s.c_new(k, c) * (*volumes)(k);
    }
    // A total at or below kWetVolume leaves kMissingValue but still reports success, so a dry
    // reach is not an error.
    if (total > kWetVolume) value = mass / total;
    set_result_success(result);
}

void get_wq_constituent_val_at_reach_end(std::int32_t sd_id, std::int32_t constituent_id, double& value,
                                         T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const Array1<double>* volumes = second_level_volumes(s);
    if (!require(volumes != nullptr, "Subdomain " + trimmed(s.name) + " is not a reach with cell volumes", result))
        return;
    const std::int32_t c = known_constituent(constituent_id, result);
    if (c == 0 || !require(c <= s.c_new.extent2(), "Concentrations of " + trimmed(s.name) + " are not set up", result))
        return;
    const std::int32_t last = s.nof_cells;
    // Reads the concentration of the reach's last cell. A reach with no cells, or a last cell at
    // or below kWetVolume, returns kMissingValue with success.
    if (last >= 1 && (*volumes)(last) > kWetVolume) value = s.c_new(last, c);
    set_result_success(result);
}

void get_wq_constituent_val_outlets(std::int32_t sd_id, std::int32_t constituent_id, std::vector<double>& out,
                                    T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0 || !require_reservoir(vars.wq_subdomain(sd), result)) return;
    const std::int32_t c = known_constituent(constituent_id, result);
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(out.size());
    if (c == 0) return;
    // out must be sized to nof_outlet_elements, the running total kept by set_res_outlet_data.
    if (n != s.nof_outlet_elements || s.hydro_new == nullptr) {
        set_call_error(result, format_int(n) + " values asked of reservoir " + trimmed(s.name) + ", which has " +
                                   format_int(s.nof_outlet_elements) + " outlet elements");
        return;
    }
    const std::string unset = "The outlet flows of reservoir " + trimmed(s.name) + " are not set up";
    Array1<double> values, flows;
    values.create(out.size());
    flows.create(out.size());
    std::int32_t next = 0;
    const auto& outlets = s.hydro_new->outlet_flows;
    for (std::int32_t o = 1; o <= outlets.size(); ++o) {
        const T_OUTLET_HYDRO& oh = outlets(o);
        for (std::int32_t e = 1; e <= oh.flow.size(); ++e) {
            // `next` counts the entries written so far. It is checked before each write, so hydro
            // records with more children than out give an error instead of overrunning.
            if (next >= n || e > oh.c.extent1() || c > oh.c.extent2()) {
                set_call_error(result, unset);
                return;
            }
            ++next;
            values(next) = oh.c(e, c);
            flows(next) = oh.flow(e);
        }
    }
    // Too few entries is also an error. Example: outlets with 3 and 2 children fill 5 entries, so
    // an out of size 6 fails.
    if (next != n) {
        set_call_error(result, unset);
        return;
    }
    // Masking is judged on each child's flow, with 1 passed as the subdomain type.
    mask_dry_cells(n, values, flows, 1);
    std::copy(values.begin(), values.end(), out.begin());
    set_result_success(result);
}

}  // namespace limnova

namespace limnova {

namespace {

// Every failure of the flow-elevation query is both logged and set as the result error; always
// returns false.
bool fail_flow_elev(const std::string& text, T_RESULT& result) {
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

}  // namespace

void get_wq_constituent_val_flow_elev(std::int32_t sd_id, std::int32_t constituent_id, double flow, double elevation,
                                      double& value, T_RESULT& result) {
    value = kMissingValue;
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) {
        fail_flow_elev("Subdomain id not found " + format_int(sd_id), result);
        return;
    }
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (s.sd_type != 2) {
        fail_flow_elev("Subdomain is not a reservoir", result);
        return;
    }
    const std::int32_t c = require_constituent(constituent_id, result);
    if (c < 1 || c > s.c_new.extent2()) {
        fail_flow_elev("Constituent id not found " + format_int(constituent_id), result);
        return;
    }
    if (!std::isfinite(flow) || !std::isfinite(elevation) || s.hydro_host_2 == nullptr ||
        s.elevation.size() != s.nof_cells + 1) {
        fail_flow_elev("Outlet flow or elevation is not a finite number, or the reservoir has no layers", result);
        return;
    }
    // Flows below 1e-6, including zero and negative ones, succeed and leave value at
    // kMissingValue.
    if (flow < 1e-6) {
        set_result_success(result);
        return;
    }
    // The outlet's layer comes from locating its elevation among the layer elevations. Anything
    // outside 1..nof_cells means the elevation lies outside the reservoir's layers.
    const std::int32_t layer = find_interval(elevation, s.elevation);
    if (layer < 1 || layer > s.nof_cells) {
        fail_flow_elev("Outlet elevation " + format_real(elevation, 3) + " out of range for reservoir", result);
        return;
    }
    T_HYDRO& second = *s.hydro_host_2;
    const std::int32_t surface = find_interval(second.res_elevation, s.elevation);
    // The outlet may sit at or below the surface layer, or one layer above it. Example: with
    // surface layer 12, layer 13 passes and layer 14 fails.
    if (layer > surface && layer != surface + 1) {
        fail_flow_elev("Outlet elevation " + format_real(elevation, 3) + " is above reservoir surface elevation " +
                           format_real(second.res_elevation, 4),
                       result);
        return;
    }
    Array1<double> layer_flows;
    layer_flows.create(static_cast<std::size_t>(s.nof_cells));
    // A separate result so the withdrawal's own message goes to the log, while the caller gets one
    // uniform error.
    T_RESULT withdrawal;
    distribute_outflow(sd, surface, flow, elevation, false, 0.0, layer_flows, withdrawal);
    if (withdrawal.failed()) {
        write_log_text(trim_right(get_result_message(withdrawal)));
        fail_flow_elev("Distributing outflow " + format_real(flow, 3) + " at elevation " + format_real(elevation, 3),
                       result);
        return;
    }
    // The surface layer becomes the level's active layer count only when the query succeeds: a failed
    // query leaves the model as it was.
    second.nof_active_layers = surface;
    double mass = 0.0;
    // The loop stops at both the cell count and the rows of c_new, so a short c_new cannot be
    // overrun.
    for (std::int32_t k = 1; k <= s.nof_cells && k <= s.c_new.extent1(); ++k) mass += s.c_new(k, c) * layer_flows(k);
    value = mass / -flow;
    set_result_success(result);
}

}  // namespace limnova
