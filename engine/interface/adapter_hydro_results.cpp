// Hydraulic results and the control devices' data and results.
#include <algorithm>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "compute/hydro_stepping.h"
#include "compute/reservoir_boundary_flows.h"
#include "foundation/concentration_arrays.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"

namespace limnova {

namespace {

// An index outside 1..size, such as 0, reads as 0.0 instead of indexing the array.
double at(const Array1<double>& a, std::int32_t k) { return k >= 1 && k <= a.size() ? a(k) : 0.0; }

// Per-cell values of a face array: a reach uses the mean of each cell's first
// two faces; a reservoir face 1 for layer 1, face nof_cells - 1 for its top
// layer (face 1 when it has one layer) and the mean of the first two faces between.
void cell_values(std::int32_t sd, const Array1<double>& faces, std::vector<double>& out) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // Only as many cells as both the output and the subdomain hold are written, and any remaining
    // entries keep their earlier values.
    const std::int32_t n = std::min(static_cast<std::int32_t>(out.size()), s.nof_cells);
    for (std::int32_t c = 1; c <= n; ++c) {
        double v = cell_value_from_faces(sd, c, faces);
        // For example, a 5-cell reservoir takes face 1 for cell 1 and face 4 for cell 5, while
        // cells 2 to 4 come from cell_value_from_faces. A 1-cell reservoir takes face 1.
        if (s.sd_type != 1 && c == 1) v = at(faces, 1);
        else if (s.sd_type != 1 && c == s.nof_cells) v = at(faces, std::max(s.nof_cells - 1, 1));
        out[static_cast<std::size_t>(c - 1)] = v;
    }
}

void copy_values(const Array1<double>& source, std::vector<double>& out) {
    // Copies only as many values as both the source and the output hold.
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(source.size()));
    std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
}

void add_profile(const T_LAYER_OUTLET_HYDRO& profile, std::vector<double>& out) {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(profile.lflow.size()));
    // Adds the layer flows in; the profile array is one-based.
    for (std::size_t k = 0; k < n; ++k) out[k] += profile.lflow(static_cast<std::int32_t>(k + 1));
}

// The control device of a reservoir (index from 0), or null with a failure text.
const T_TCD* device_of(const T_WQ_SUBDOMAIN& s, std::int32_t device, T_RESULT& result) {
    // The device index is zero-based and must lie within both the device count and the array.
    if (device >= 0 && device < s.nof_tcds && device < s.tcd.size()) return &s.tcd(device + 1);
    set_call_error(result, "Control device index " + format_int(device) + " names no device of subdomain " +
                               trimmed(s.name));
    return nullptr;
}

}  // namespace

void get_hydro_val(std::int32_t sd_id, std::int32_t type, std::int32_t which, std::vector<double>& out,
                   T_RESULT& result) {
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // which 1 reads the old level, and any other value the new one.
    const T_HYDRO* level = which == 1 ? s.hydro_old : s.hydro_new;
    if (!require(level != nullptr && s.hydro_old != nullptr,
                 "The hydraulics of subdomain " + trimmed(s.name) + " are not set up", result))
        return;
    // The output is zeroed, so entries a shorter source does not reach stay 0.
    std::fill(out.begin(), out.end(), 0.0);
    switch (type) {
        case -1: copy_values(level->volume, out); break;
        // A reservoir's cell flows always come from the old level, whatever `which` asks for.
        case -2: cell_values(sd, (s.sd_type == 1 ? level : s.hydro_old)->flow, out); break;
        case -3:
            // Inflow profiles and entrainment are always summed from the new level.
            for (const auto& d : s.hydro_new->inflow_distributions) add_profile(d, out);
            add_profile(s.hydro_new->entrainment, out);
            break;
        case -4: {
            Array1<double> outflow;
            outflow.create(static_cast<std::size_t>(std::max(s.nof_cells, 0)));
            sum_outlet_layer_flows(sd, outflow);
            copy_values(outflow, out);
            break;
        }
        case -5: cell_values(sd, level->velocity, out); break;
        case -6: copy_values(level->flow, out); break;
        case -7: copy_values(level->velocity, out); break;
        case -8:
            if (!out.empty()) out[0] = level->res_elevation;
            break;
        case -9:
            if (!out.empty()) {
                T_RESULT table;
                // A separate result keeps the table lookup's outcome. Only a failure replaces the
                // call's result, and a success falls through to the success below.
                out[0] = area_from_storage(sd, level->storage, table);
                if (table.failed()) {
                    result = table;
                    return;
                }
            }
            break;
        default:
            set_result_error(result, "Output hydro type not recognized");
            return;
    }
    set_result_success(result);
}

void get_num_tcd_inlet_levels(std::int32_t sd_id, std::int32_t device, std::int32_t& count, T_RESULT& result) {
    // The count is zeroed first, so any failure returns 0.
    count = 0;
    const std::int32_t sd = known_subdomain(sd_id, result);
    const T_TCD* t = sd != 0 ? device_of(vars.wq_subdomain(sd), device, result) : nullptr;
    if (t == nullptr) return;
    count = t->nof_inlets;
    set_result_success(result);
}

void get_tcd_inlet_elevs(std::int32_t sd_id, std::int32_t device, std::vector<double>& out, T_RESULT& result) {
    // The output is prefilled with missing values for every early return.
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    const T_TCD* t = sd != 0 ? device_of(vars.wq_subdomain(sd), device, result) : nullptr;
    if (t == nullptr) return;
    copy_values(t->elev, out);
    set_result_success(result);
}

void get_wq_constituent_val_tcd_inlets(std::int32_t sd_id, std::int32_t constituent_id, std::int32_t device,
                                       std::vector<double>& out, T_RESULT& result) {
    std::fill(out.begin(), out.end(), kMissingValue);
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0 || !require_reservoir(vars.wq_subdomain(sd), result)) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::int32_t c = known_constituent(constituent_id, result);
    const T_TCD* t = c != 0 ? device_of(s, device, result) : nullptr;
    const auto n = static_cast<std::int32_t>(out.size());
    if (t == nullptr) return;
    // The caller must ask for exactly one value per inlet level.
    if (n != t->nof_inlets) {
        set_call_error(result, format_int(n) + " values asked of control device " + format_int(device) +
                                   ", which has " + format_int(t->nof_inlets) + " inlet levels");
        return;
    }
    const std::string unset = "The inlet flows of control device " + format_int(device) + " are not set up";
    if (!require(s.hydro_new != nullptr && device < s.hydro_new->tcd_flows.size(), unset, result)) return;
    const T_TCD_HYDRO& th = s.hydro_new->tcd_flows(device + 1);
    // The concentration table must hold n rows and column c, and the flows must have n entries,
    // before they are read.
    if (!require(th.c.extent1() >= n && th.c.extent2() >= c && th.flow.size() >= n, unset, result)) return;
    Array1<double> values;
    values.create(out.size());
    // Gathers constituent c for each inlet level, then passes the values and the inlet flows
    // through mask_dry_cells before copying them out.
    for (std::int32_t l = 1; l <= n; ++l) values(l) = th.c(l, c);
    mask_dry_cells(n, values, th.flow, 1);
    std::copy(values.begin(), values.end(), out.begin());
    set_result_success(result);
}

void get_wq_constituent_val_tcd_optimized(std::int32_t sd_id, std::int32_t device, double& value, T_RESULT& result) {
    // value stays missing unless the device is found.
    value = kMissingValue;
    const std::int32_t sd = known_subdomain(sd_id, result);
    if (sd == 0 || !require_reservoir(vars.wq_subdomain(sd), result)) return;
    const T_TCD* t = device_of(vars.wq_subdomain(sd), device, result);
    if (t == nullptr) return;
    value = t->opt_release_wq;
    set_result_success(result);
}

}  // namespace limnova
