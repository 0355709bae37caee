// Reservoir outlets and temperature-control devices.
#include <algorithm>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/hydro_records.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"

namespace limnova {

namespace {

// Subdomain index and context "<context><name>"; 0 when unknown.
std::int32_t reservoir_with_context(std::int32_t sd_id, const std::string& context, T_RESULT& result) {
    // require_sd maps the host's id to a one-based subdomain index, and anything below 1 is
    // returned as 0 so callers test one value. The context is set only once the subdomain is
    // known, because its trimmed name is part of the text.
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return 0;
    set_result_context(result, context + trimmed(vars.wq_subdomain(sd).name));
    return sd;
}

// Checks a zero-based host index before it is shifted to one-based storage. For a count of 3 the
// message reads "0..2". A count of 0 rejects every index and reads "0..-1".
bool require_index(std::int32_t index, std::int32_t count, const std::string& what, T_RESULT& result) {
    if (index >= 0 && index < count) return true;
    set_result_error(result, what + " index " + format_int(index) + " lies outside 0.." + format_int(count - 1));
    return false;
}

// Fails unless `n` children or inlet levels fit the ceiling, together with
// the per-layer profiles the hydro records keep for each of them.
bool require_entries_per_layer(const T_WQ_SUBDOMAIN& s, std::int64_t n, const std::string& what, T_RESULT& result) {
    // The child or inlet count is checked first, then that count times the layer count, because
    // the hydro records hold one profile per entry per layer. A reservoir with zero cells is
    // counted as one layer so the second test still applies. Example: 40 entries over 25 layers
    // give 1000, compared with kMaxCellCount. The product is formed in 64 bits and only after the
    // first check passes, so it cannot wrap.
    return require_count_within(n, kMaxOutletCount, what, result) &&
           require_count_within(n * std::max<std::int64_t>(s.nof_cells, 1), kMaxCellCount,
                                what + " times the layers of reservoir " + trimmed(s.name), result);
}

// Allocates the seven parallel per-child lists of one outlet, each n long. The chain stops at the
// first failed allocation and leaves the later lists unallocated. Callers only adopt the record
// when every list succeeded.
bool allocate_outlet_lists(T_OUTLET& o, std::int32_t n) {
    // Prefix of the name given to each allocation, with the field name appended.
    const std::string base = "wq_subdomain(iwqsd) % parent_outlet(ioutlet) % ";
    return allocate_array_real_1d(o.elev, n, base + "elev") && allocate_array_real_1d(o.area, n, base + "area") &&
           allocate_array_int_1d(o.k_layer, n, base + "k_layer") &&
           allocate_array_logical_1d(o.is_spillway, n, base + "is_spillway") &&
           allocate_array_real_1d(o.sw_length, n, base + "sw_length") &&
           allocate_array_logical_1d(o.has_tcd, n, base + "has_tcd") &&
           allocate_array_int_1d(o.tcd_idx, n, base + "tcd_idx");
}

// Same pattern for a control device's six per-inlet lists. Fields outside the lists, such as
// indices, counts, aux_value and gate slots, are not touched.
bool allocate_inlet_lists(T_TCD& t, std::int32_t n) {
    const std::string base = "wq_subdomain(iwqsd) % tcd(itcd) % ";
    return allocate_array_real_1d(t.elev, n, base + "elev") && allocate_array_int_1d(t.k_layer, n, base + "k_layer") &&
           allocate_array_logical_1d(t.is_rectangular, n, base + "is_rectangular") &&
           allocate_array_real_1d(t.height, n, base + "height") && allocate_array_real_1d(t.width, n, base + "width") &&
           allocate_array_real_1d(t.diameter, n, base + "diameter");
}

// New inlet lists of n levels, made aside first: when they cannot be made the
// device keeps its old lists.
bool replace_inlet_lists(T_TCD& t, std::int32_t n) {
    T_TCD fresh;
    if (!allocate_inlet_lists(fresh, n)) return false;
    // Only the six lists move across, so outlet_idx, element_idx, aux_value and the gate slots of
    // the existing device stay as they were.
    t.elev = std::move(fresh.elev);
    t.k_layer = std::move(fresh.k_layer);
    t.is_rectangular = std::move(fresh.is_rectangular);
    t.height = std::move(fresh.height);
    t.width = std::move(fresh.width);
    t.diameter = std::move(fresh.diameter);
    return true;
}

// Shared by both ways of describing inlets. Logs the elevation and layer index of one-based inlet
// i, which must already be filled.
void log_inlet(std::int32_t i, const T_TCD& t) {
    const std::string inlet = "   Inlet " + format_int(i);
    write_log_text_real(inlet + " elevation: ", t.elev(i));
    write_log_text_int(inlet + " layer idx: ", t.k_layer(i));
}

}  // namespace

// Resets a reservoir to n empty parent outlets. Their children and every control device then have
// to be described again through the calls below.
void set_nof_reservoir_parent_outlets(std::int32_t sd_id, std::int32_t n, T_RESULT& result) {
    const std::int32_t sd = reservoir_with_context(sd_id, "Setting reservoir parent outlet data for subdomain: ", result);
    if (sd == 0) return;
    // Negative counts are rejected here before the ceiling check, with their own message.
    if (n < 0) {
        set_result_error(result, "Parent outlet count " + format_int(n) + " is negative");
        return;
    }
    if (!require_count_within(n, kMaxOutletCount, "Parent outlet count", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // Built aside: a count that cannot be allocated leaves the old outlets.
    Array1<T_OUTLET> outlets;
    Array1<std::int32_t> bc_map;
    if (!allocate_records(outlets, n, "wq_subdomain(iwqsd) % parent_outlet") ||
        !allocate_array_int_1d(bc_map, n, "wq_subdomain(iwqsd) % outlet_bcidx_map"))
        return;
    // The count and both arrays are swapped in together, only after both allocations succeed, so
    // the count always matches the array sizes.
    s.nof_parent_outlets = n;
    s.parent_outlet = std::move(outlets);
    s.outlet_bcidx_map = std::move(bc_map);
    // The hydro records' outlet and device lists follow the new counts.
    release_outlet_hydro_arrays(sd);
    release_tcd_hydro_arrays(sd);
    // The totals restart at zero. set_res_outlet_data adds each outlet's children back, and
    // set_num_res_tcds sets the device count again.
    s.nof_outlet_elements = 0;
    s.nof_tcds = 0;
    set_result_success(result);
}

void set_res_outlet_data(std::int32_t sd_id, std::int32_t outlet, const std::vector<double>& elevations,
                         const std::vector<double>& areas, T_RESULT& result) {
    // Describes the children of one existing parent outlet (zero-based `outlet`) from parallel
    // elevation and area vectors. Areas are read by the elevations' length, so areas needs at
    // least as many entries.
    const std::int32_t sd = reservoir_with_context(sd_id, "Setting reservoir outlet data for subdomain: ", result);
    if (sd == 0) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The bound is the smaller of the stored count and the real array size, so a count that
    // disagrees with the array cannot lead to indexing past it.
    if (!require_index(outlet, std::min(s.nof_parent_outlets, s.parent_outlet.size()), "Parent outlet", result) ||
        !require_layer_elevations(s, result) || !require_all_finite(elevations, "Outlet elevation", result) ||
        !require_all_finite(areas, "Outlet area", result))
        return;
    const std::int32_t io = outlet + 1;
    if (!require_entries_per_layer(s, static_cast<std::int64_t>(elevations.size()), "Outlet element count", result))
        return;
    const auto n = static_cast<std::int32_t>(elevations.size());
    T_OUTLET fresh;
    // If allocation fails the function returns before touching the outlet, so its old children and
    // the element total stay intact.
    if (!allocate_outlet_lists(fresh, n)) return;
    T_OUTLET& o = s.parent_outlet(io);
    // Carries over the boundary condition index set by set_outlet_bc_data, which would otherwise
    // be lost when the record is replaced.
    fresh.bc_idx = o.bc_idx;
    // Describing an outlet again replaces its children in the total.
    s.nof_outlet_elements = saturating_add(s.nof_outlet_elements, n - o.nof_elements);
    fresh.nof_elements = n;
    o = std::move(fresh);
    write_log_text_int("  Parent outlet idx: ", io);
    for (std::int32_t i = 1; i <= n; ++i) {
        o.elev(i) = elevations[static_cast<std::size_t>(i - 1)];
        o.area(i) = areas[static_cast<std::size_t>(i - 1)];
        // Each child's layer is the interval of the reservoir's layer elevations that holds its
        // elevation, found with find_interval_clamped.
        o.k_layer(i) = find_interval_clamped(o.elev(i), s.elevation);
        const std::string child = "   Child outlet " + format_int(i);
        write_log_text_real(child + " elevation: ", o.elev(i));
        write_log_text_real(child + " area: ", o.area(i));
        write_log_text_int(child + " layer idx: ", o.k_layer(i));
    }
    // The hydro records for this outlet are built last, from the filled lists. This call sets the
    // final result, since no success is set above.
    create_outlet_hydro_arrays(sd, io, result);
}

// Assigns a boundary condition to each parent outlet in order. bc_ids must hold exactly one id per
// parent outlet.
void set_outlet_bc_data(std::int32_t sd_id, const std::vector<std::int32_t>& bc_ids, T_RESULT& result) {
    init_result(result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(bc_ids.size());
    // All three sizes must equal n. The check fails when set_nof_reservoir_parent_outlets was
    // never called with this count.
    if (n != s.nof_parent_outlets || n != s.parent_outlet.size() || n != s.outlet_bcidx_map.size()) {
        const std::string text = "Number of parent outlet elements inconsistent for reservoir " + trimmed(s.name) +
                                 ", set_nof_reservoir_parent_outlets: " + format_int(s.nof_parent_outlets) +
                                 "set_outlet_bc_data: " + format_int(n);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    write_log_text(" ");
    write_log_text_int("Reservoir outlets for subdomain idx ", sd);
    for (std::int32_t c = 1; c <= n; ++c) {
        // The mapped index is stored both in the outlet record and in the reservoir's map.
        // set_res_outlet_data later carries the record's copy forward when it rebuilds the outlet.
        const std::int32_t b = find_sdb_idx(bc_ids[static_cast<std::size_t>(c - 1)]);
        s.parent_outlet(c).bc_idx = b;
        s.outlet_bcidx_map(c) = b;
        write_log_text_int("  Parent outlet idx: ", c);
        write_log_text_int("  Boundary condition idx: ", b);
    }
    set_result_success(result);
}

// Allocates the records straight into s.tcd, unlike the parent outlets. The count is only updated
// once that allocation has succeeded.
void set_num_res_tcds(std::int32_t sd_id, std::int32_t n, T_RESULT& result) {
    init_result(result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    if (n < 0) {
        set_result_error(result, "Control device count " + format_int(n) + " is negative");
        return;
    }
    if (!require_count_within(n, kMaxOutletCount, "Control device count", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (!allocate_records(s.tcd, n, "wq_subdomain(iwqsd) % tcd")) return;
    s.nof_tcds = n;
    // Device hydro lists are released here and rebuilt one device at a time by
    // create_tcd_hydro_arrays.
    release_tcd_hydro_arrays(sd);
    write_log_text(" ");
    write_log_text_int("Water Quality Control Structures for subdomain idx ", sd);
    write_log_text_int("  Total Number: ", n);
    set_result_success(result);
}

void set_res_tcd_data(std::int32_t sd_id, std::int32_t device, std::int32_t outlet, std::int32_t element,
                      const std::vector<double>& elevations, const std::vector<std::uint8_t>& rectangular,
                      const std::vector<double>& heights, const std::vector<double>& widths,
                      const std::vector<double>& diameters, double value, T_RESULT& result) {
    // Attaches device `device` to child `element` of parent outlet `outlet`, all zero-based, and
    // gives it n inlet levels from parallel vectors. Each of those vectors is read at every index
    // below n.
    const std::int32_t sd =
        reservoir_with_context(sd_id, "Creating WQ control device geometry arrays for subdomain: ", result);
    if (sd == 0) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // Checks run in order and stop at the first failure. `outlet` is validated before
    // parent_outlet(outlet + 1) is read for the element bound. That bound is the length of
    // has_tcd, the child count from set_res_outlet_data.
    if (!require_index(device, std::min(s.nof_tcds, s.tcd.size()), "Control device", result) ||
        !require_index(outlet, std::min(s.nof_parent_outlets, s.parent_outlet.size()), "Parent outlet", result) ||
        !require_index(element, s.parent_outlet(outlet + 1).has_tcd.size(), "Outlet element", result) ||
        !require_layer_elevations(s, result) || !require_all_finite(elevations, "Inlet elevation", result) ||
        !require_all_finite(heights, "Inlet height", result) || !require_all_finite(widths, "Inlet width", result) ||
        !require_all_finite(diameters, "Inlet diameter", result) || !require_finite(value, "Device value", result))
        return;
    if (!require_entries_per_layer(s, static_cast<std::int64_t>(elevations.size()), "Inlet level count", result))
        return;
    const std::int32_t it = device + 1;
    const auto n = static_cast<std::int32_t>(elevations.size());
    T_TCD& t = s.tcd(it);
    // If the new lists cannot be made the device keeps its old ones. Nothing else about it has
    // changed at that point.
    if (!replace_inlet_lists(t, n)) return;
    t.outlet_idx = outlet + 1;
    t.element_idx = element + 1;
    t.nof_inlets = n;
    // Marks the outlet child as controlled and points it at the one-based device, so outlet and
    // device each refer to the other.
    s.parent_outlet(outlet + 1).has_tcd(element + 1) = 1;
    s.parent_outlet(outlet + 1).tcd_idx(element + 1) = it;
    write_log_text_int("  WQCD idx: ", it);
    write_log_text_int("   Number of inlet levels: ", n);
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        t.elev(i) = elevations[k];
        // Any nonzero byte counts as rectangular. Height, width and diameter are all stored, but
        // the log shows height and width for rectangular inlets and diameter for the rest.
        t.is_rectangular(i) = rectangular[k] != 0 ? 1 : 0;
        t.height(i) = heights[k];
        t.width(i) = widths[k];
        t.diameter(i) = diameters[k];
        t.k_layer(i) = find_interval_clamped(t.elev(i), s.elevation);
        log_inlet(i, t);
        const std::string inlet = "   Inlet " + format_int(i);
        if (t.is_rectangular(i) != 0) {
            write_log_text(inlet + " shape: rectangular");
            write_log_text_real(inlet + " height: ", t.height(i));
            write_log_text_real(inlet + " width: ", t.width(i));
        } else {
            write_log_text(inlet + " shape: circular");
            write_log_text_real(inlet + " diameter: ", t.diameter(i));
        }
    }
    t.aux_value = value;
    // A plain description clears the four-gate flag, so any gate layout from set_shasta_tcd_info
    // stops applying.
    t.is_four_gate = false;
    create_tcd_hydro_arrays(sd, it, result);
}

void reallocate_res_tcd_data(std::int32_t sd_id, std::int32_t device, const std::vector<double>& elevations,
                             T_RESULT& result) {
    // Resizes a device's inlet levels from elevations alone. Its outlet link, element link and
    // aux_value are kept.
    const std::int32_t sd = reservoir_with_context(sd_id, "Reallocating WQ control device for subdomain: ", result);
    if (sd == 0) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (!require_index(device, std::min(s.nof_tcds, s.tcd.size()), "Control device", result) ||
        !require_layer_elevations(s, result) || !require_all_finite(elevations, "Inlet elevation", result))
        return;
    if (!require_entries_per_layer(s, static_cast<std::int64_t>(elevations.size()), "Inlet level count", result))
        return;
    const std::int32_t it = device + 1;
    const auto n = static_cast<std::int32_t>(elevations.size());
    T_TCD& t = s.tcd(it);
    if (!replace_inlet_lists(t, n)) return;
    t.nof_inlets = n;
    write_log_text(" ");
    write_log_text("Reallocating WQCD inlet structure data");
    write_log_text_int("  WQCD idx: ", it);
    write_log_text_int("   Number of inlet levels: ", n);
    for (std::int32_t i = 1; i <= n; ++i) {
        t.elev(i) = elevations[static_cast<std::size_t>(i - 1)];
        // Every inlet is marked rectangular. Heights, widths and diameters come from the fresh
        // lists and are not filled by this call.
        t.is_rectangular(i) = 1;
        t.k_layer(i) = find_interval_clamped(t.elev(i), s.elevation);
        log_inlet(i, t);
    }
    create_tcd_hydro_arrays(sd, it, result);
}

// Updates inlet elevations and their layers for an existing device. Unlike the reallocation above,
// the level count must stay the same, and no lists or hydro records are rebuilt.
void set_res_tcd_elev(std::int32_t sd_id, std::int32_t device, const std::vector<double>& elevations,
                      T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (!require_index(device, std::min(s.nof_tcds, s.tcd.size()), "Control device", result) ||
        !require_layer_elevations(s, result) || !require_all_finite(elevations, "Inlet elevation", result))
        return;
    T_TCD& t = s.tcd(device + 1);
    const auto n = static_cast<std::int32_t>(elevations.size());
    // Compares n with both the stored count and the list length. Example: 4 stored levels and 5
    // given fails and leaves every elevation unchanged.
    if (n != t.nof_inlets || n != t.elev.size()) {
        const std::string text = "Number of WQ control device inlet levels for subdomain " + trimmed(s.name) +
                                 " inconsistent with previous time step. Previous step: " + format_int(t.nof_inlets) +
                                 " Current step: " + format_int(n);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        t.elev(i) = elevations[static_cast<std::size_t>(i - 1)];
        t.k_layer(i) = find_interval_clamped(t.elev(i), s.elevation);
    }
    set_result_success(result);
}

// Sets four side gates and three each of lower, middle and upper gates as one-based inlet indices.
// The four-gate flag is enabled only if all thirteen are valid.
void set_shasta_tcd_info(std::int32_t sd_id, std::int32_t device, const std::vector<std::int32_t>& side,
                         const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& middle,
                         const std::vector<std::int32_t>& upper, T_RESULT& result) {
    init_result(result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // One-based in 64 bits: the host's index may be the largest 32-bit value.
    const std::int64_t it = std::int64_t{device} + 1;
    // Example: device = -1 gives it = 0 and fails. A device past nof_tcds or past the array size
    // fails as well.
    if (it < 1 || it > s.nof_tcds || it > s.tcd.size()) {
        const std::string text = "Shasta TCD index " + format_int(it) + " exceeds the bounds of the TCD array";
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // The gates are checked on a copy; the device takes them only when all are valid.
    T_TCD staged = s.tcd(static_cast<std::int32_t>(it));
    // With m inlet levels, valid zero-based gate points are 0..m-1 and are stored plus one.
    // Example with m = 5: point 4 goes into the slot as 5, and point 5 fails.
    const std::int32_t m = staged.nof_inlets;
    std::string failure;
    // A failing gate leaves its slot unchanged and records its message. Later failures overwrite
    // earlier ones, so the log shows every failure and the result only the last.
    auto gate = [&](std::int32_t g, std::int32_t& slot, const char* kind) {
        if (g >= 0 && g <= m - 1) {
            slot = g + 1;
            return;
        }
        failure = std::string("Shasta TCD ") + kind + " Gate point index " + format_int(g) +
                  " exceeds the bounds of the TCD elevation array " + format_int(m);
        write_log_text(failure);
    };
    for (std::size_t i = 0; i < 4; ++i) gate(side[i], staged.side_gates[i], "Side");
    for (std::size_t i = 0; i < 3; ++i) {
        gate(lower[i], staged.lower_gates[i], "Lower");
        gate(middle[i], staged.middle_gates[i], "Middle");
        gate(upper[i], staged.upper_gates[i], "Upper");
    }
    if (!failure.empty()) {
        set_result_error(result, failure);
        return;
    }
    staged.is_four_gate = true;
    // The gate slots and the four-gate flag reach the device in one assignment. Until then the
    // stored device is untouched.
    s.tcd(static_cast<std::int32_t>(it)) = std::move(staged);
    set_result_success(result);
}

}  // namespace limnova
