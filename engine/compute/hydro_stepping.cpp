/*
 * Takes the host's hydraulics into two host levels per hydrologic step, then builds the working
 * records of each water-quality step between them. set_hydro_reach and set_hydro_reservoir fill
 * hydro_1 or hydro_2. init_cell_volumes seeds volumes from the level hydro_host_2 points at into
 * every record of a subdomain, so the host pointers must be set first. advance_hydro_step then
 * points hydro_old and hydro_new at hydro_3 and hydro_4 and sets each boundary's flows. It
 * interpolates volumes only for period-averaged flows, or whole records for instantaneous ones.
 * The remaining functions turn series, constants and old/new pairs into the single value a step
 * reads.
 */
#include "hydro_stepping.h"

#include <algorithm>
#include <string>
#include <utility>

#include "compute/reach_volumes.h"
#include "compute/reservoir_layers.h"
#include "foundation/engine_log.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Linear blend: w 0 gives start and w 1 gives end; start 2, end 6, w 0.25 gives 3.
double interpolate(double start, double end, double w) { return (1.0 - w) * start + w * end; }

// The first two faces of a cell; 0 for an entry that names no face.
std::pair<std::int32_t, std::int32_t> first_two_faces(const T_WQ_SUBDOMAIN& s, std::int32_t c) {
    // Yields 0 when the cell is outside cell_faces' rows, the column is past its width, or the
    // stored face is outside 1..nof_faces. A cell listing one valid face gives (f, 0).
    auto face = [&](int j) {
        if (c < 1 || c > s.cell_faces.extent1() || j > s.cell_faces.extent2()) return 0;
        const std::int32_t f = s.cell_faces(c, j);
        return f >= 1 && f <= s.nof_faces ? f : 0;
    };
    return {face(1), face(2)};
}

// A missing face reads as 0, so a cell averages it in as zero: width 10 at f1 and none at f2 gives
// a mean of 5.
double at_face(const Array1<double>& a, std::int32_t f) { return f >= 1 && f <= a.size() ? a(f) : 0.0; }

// Velocity, depth and surface area of a reach record from its flows, areas and widths.
void derive_reach_quantities(const T_WQ_SUBDOMAIN& s, T_HYDRO& h) {
    // The 0.001 thresholds stop division by near-zero area or width and give 0 instead; flow 2
    // over area 4 gives velocity 0.5.
    for (std::int32_t f = 1; f <= s.nof_faces; ++f) {
        h.velocity(f) = h.area(f) > 0.001 ? h.flow(f) / h.area(f) : 0.0;
        h.depth(f) = h.sfc_width(f) > 0.001 ? h.area(f) / h.sfc_width(f) : 0.0;
    }
    for (std::int32_t c = 1; c <= s.nof_cells; ++c) {
        const auto [f1, f2] = first_two_faces(s, c);
        // Mean of the two face widths times the cell length: widths 10 and 14 with length 100 give
        // 1200.
        h.sfc_area(c) = 0.5 * (at_face(h.sfc_width, f1) + at_face(h.sfc_width, f2)) * s.length(c);
    }
}

// interpolate() over the values the three arrays share, as one plain loop.
void interpolate_array(Array1<double>& target, const Array1<double>& start, const Array1<double>& end, double w) {
    // Only the prefix all three arrays share is written; any further entries of target keep their
    // old values.
    const std::int32_t n = std::min({target.size(), start.size(), end.size()});
    double* t = target.data();
    const double* a = start.data();
    const double* b = end.data();
    const double keep = 1.0 - w;
    for (std::int32_t k = 0; k < n; ++k) t[k] = keep * a[k] + w * b[k];
}

// The working record a step writes next: the one of hydro_3 / hydro_4 that
// hydro_old does not designate.
T_HYDRO& free_working_record(std::int32_t i) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
    // The records alternate: when hydro_old is hydro_3 this returns hydro_4, and in every other
    // case hydro_3.
    return s.hydro_old == &vars.hydro_3(i) ? vars.hydro_4(i) : vars.hydro_3(i);
}

// Reaches interpolate flow, area and width and rederive velocity, depth and surface area.
// Reservoirs interpolate storage, the two values, boundary flows and outlet flows. Volumes are not
// touched here.
void interpolate_instantaneous(std::int32_t i, T_HYDRO& t, double w) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
    const T_HYDRO& a = *s.hydro_host_1;
    const T_HYDRO& b = *s.hydro_host_2;
    if (s.sd_type == 1) {
        interpolate_array(t.flow, a.flow, b.flow, w);
        interpolate_array(t.area, a.area, b.area, w);
        interpolate_array(t.sfc_width, a.sfc_width, b.sfc_width, w);
        derive_reach_quantities(s, t);
        return;
    }
    t.storage = interpolate(a.storage, b.storage, w);
    t.res_value_a = interpolate(a.res_value_a, b.res_value_a, w);
    t.res_value_b = interpolate(a.res_value_b, b.res_value_b, w);
    interpolate_array(t.res_boundary_flows, a.res_boundary_flows, b.res_boundary_flows, w);
    // A failed elevation lookup is dropped: the record keeps whatever elevation it held before.
    T_RESULT ignored;
    const double elevation = elev_from_storage(i, t.storage, ignored);
    if (!ignored.failed()) t.res_elevation = elevation;
    const std::int32_t outlets = std::min({t.outlet_flows.size(), a.outlet_flows.size(), b.outlet_flows.size()});
    for (std::int32_t o = 1; o <= outlets; ++o)
        interpolate_array(t.outlet_flows(o).flow, a.outlet_flows(o).flow, b.outlet_flows(o).flow, w);
}

// Subdomains lacking either host level are skipped by both advance functions and by
// init_cell_volumes.
bool has_hydro(const T_WQ_SUBDOMAIN& s) { return s.hydro_host_1 != nullptr && s.hydro_host_2 != nullptr; }

// Whether the interpolation of the host levels' volumes writes every volume
// of `record`, a working record apart from the host levels, as many as
// hydro_old holds, itself a working record.
bool volumes_interpolated_over(const T_HYDRO& record, const T_WQ_SUBDOMAIN& s) {
    // The swap moves whole volume arrays, so it is allowed only when neither hydro_new nor
    // hydro_old is a host level. The sizes must also let interpolate_array write all n entries.
    const T_HYDRO* hosts[] = {s.hydro_host_1, s.hydro_host_2};
    for (const T_HYDRO* host : hosts)
        if (host == &record || host == s.hydro_old) return false;
    const std::int32_t n = record.volume.size();
    return s.hydro_old->volume.size() == n && s.hydro_host_1->volume.size() >= n && s.hydro_host_2->volume.size() >= n;
}

void advance_period_averaged(std::int32_t k, std::int32_t n) {
    // The weight marks the end of substep k: with n 4, k 0 gives 0.25 and k 3 gives 1.0, ending on
    // the second host level's volumes.
    const double w = static_cast<double>(k + 1) / n;
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
        if (!has_hydro(s)) continue;
        // On the first substep hydro_4 takes the first host level and becomes the start, and
        // hydro_3 takes the second and becomes the end. Only the end's volumes or storage are then
        // replaced by the interpolation below; its other fields stay those of the second host
        // level.
        if (k == 0) {
            vars.hydro_3(i) = *s.hydro_host_2;
            vars.hydro_4(i) = *s.hydro_host_1;
            s.hydro_old = &vars.hydro_4(i);
            s.hydro_new = &vars.hydro_3(i);
        } else if (s.sd_type != 2 && volumes_interpolated_over(*s.hydro_new, s)) {
            // The end-of-step volumes become the start's, and the end's are
            // all interpolated again below: the arrays trade places.
            std::swap(s.hydro_old->volume, s.hydro_new->volume);
        } else {
            // The copy replaces the swap when aliasing or sizes forbid it. Reservoirs carry their
            // storage forward the same way.
            s.hydro_old->volume = s.hydro_new->volume;
            if (s.sd_type == 2) s.hydro_old->storage = s.hydro_new->storage;
        }
        if (s.sd_type == 2) s.hydro_new->storage = interpolate(s.hydro_host_1->storage, s.hydro_host_2->storage, w);
        else interpolate_array(s.hydro_new->volume, s.hydro_host_1->volume, s.hydro_host_2->volume, w);
    }
    // Only flow_new is set, and only on the first substep; period-averaged step values read
    // flow_new alone.
    if (k == 0)
        for (auto& bc : vars.boundary_condition) bc.flow_new = bc.flow_host_2;
}

// hydro_old is the first host level's copy on the first substep and the previous hydro_new
// afterwards. hydro_new is the other working record: an exact copy of the second host level on the
// last substep, otherwise interpolated at hydro_weight. With n 2, k 0 interpolates at 0.25 and k 1
// copies.
void advance_instantaneous(std::int32_t k, std::int32_t n) {
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
        if (!has_hydro(s)) continue;
        if (k == 0) {
            vars.hydro_3(i) = *s.hydro_host_1;
            s.hydro_old = &vars.hydro_3(i);
        } else {
            s.hydro_old = s.hydro_new;
        }
        T_HYDRO& t = free_working_record(i);
        if (k == n - 1) t = *s.hydro_host_2;
        else interpolate_instantaneous(i, t, vars.hydro_weight);
        s.hydro_new = &t;
    }
    for (auto& bc : vars.boundary_condition) {
        // Each boundary's flow_old carries the previous substep's flow_new, starting from
        // flow_host_1.
        bc.flow_old = k == 0 ? bc.flow_host_1 : bc.flow_new;
        bc.flow_new = k == n - 1 ? bc.flow_host_2 : interpolate(bc.flow_host_1, bc.flow_host_2, vars.hydro_weight);
    }
}

// Cell volume is the mean of the first two face areas times the cell length, taken from the second
// host level: areas 3 and 5 with length 10 give 40.
bool init_reach_volumes(std::int32_t i) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
    const T_HYDRO& h = *s.hydro_host_2;
    T_HYDRO& first = vars.hydro_1(i);
    double smallest = 0.0;
    for (std::int32_t c = 1; c <= s.nof_cells; ++c) {
        const auto [f1, f2] = first_two_faces(s, c);
        const double v = 0.5 * (at_face(h.area, f1) + at_face(h.area, f2)) * s.length(c);
        write_log_text_int_real("    Cell, volume ", c, v);
        first.volume(c) = v;
        smallest = c == 1 ? v : std::min(smallest, v);
    }
    // A negative smallest volume stops initialisation and is reported through the log only; this
    // function does not touch the caller's result.
    if (smallest < 0.0) {
        write_log_text2("Error: Cell volume less than zero in subdomain ", trim_right(s.name));
        write_log_text("Stopping compute");
        for (std::int32_t c = 1; c <= s.nof_cells; ++c) {
            const auto [f1, f2] = first_two_faces(s, c);
            write_log_text_int("Cell ", c);
            write_log_text_real2("Length, XS area ", s.length(c), 0.5 * (at_face(h.area, f1) + at_face(h.area, f2)));
        }
        return false;
    }
    // Every other record and every save slot starts from the same volumes.
    for (T_HYDRO* r : {&vars.hydro_2(i), &vars.hydro_3(i), &vars.hydro_4(i)}) r->volume = first.volume;
    for (int slot = 1; slot <= kSaveSlots; ++slot) vars.hydro_hold(i, slot).volume = first.volume;
    return true;
}

bool init_reservoir_volumes(std::int32_t i, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
    const T_HYDRO& h = *s.hydro_host_2;
    T_HYDRO& first = vars.hydro_1(i);
    // The elevation-storage-area tables must be ready and hydro_1 must hold one volume per layer
    // before any layer is computed.
    if (!reservoir_layers_ready(s) || first.volume.size() != s.nof_cells) {
        const std::string text = "Reservoir " + std::string(trim_right(s.name)) + " has no elevation-storage-area " +
                                 "tables for its " + format_int(s.nof_cells) + " layers: set them first";
        write_log_text("Error: " + text);
        set_result_error(result, text);
        return false;
    }
    write_log_text_real("    Storage: ", h.storage);
    T_RESULT layers;
    for (std::int32_t k = 1; k <= s.nof_cells && k <= first.area.size(); ++k) {
        // Layer k takes the area at elevation entry k+1; a failed lookup returns false without
        // writing the caller's result.
        first.area(k) = area_from_elev(i, s.elevation(k + 1), layers);
        if (layers.failed()) return false;
    }
    // fail starts at 1, so only layers_from_storage clearing it lets initialisation continue.
    std::int32_t fail = 1;
    layers_from_storage(i, h.storage, first.volume, first.nof_active_layers, fail, layers);
    if (fail != 0) return false;
    auto copy_into = [&](T_HYDRO& r) {
        r.area = first.area;
        r.volume = first.volume;
        r.nof_active_layers = first.nof_active_layers;
    };
    for (T_HYDRO* r : {&vars.hydro_2(i), &vars.hydro_3(i), &vars.hydro_4(i)}) copy_into(*r);
    for (int slot = 1; slot <= kSaveSlots; ++slot) copy_into(vars.hydro_hold(i, slot));
    return true;
}

}  // namespace

void store_reach_level(std::int32_t sd, T_HYDRO& level, const double* flows, const double* areas,
                       const double* widths) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // A negative face count copies nothing. The caller's arrays must hold nof_faces values, and
    // the record's arrays must have room for them.
    const auto n = static_cast<std::size_t>(std::max(s.nof_faces, 0));
    std::copy(flows, flows + n, level.flow.data());
    std::copy(areas, areas + n, level.area.data());
    std::copy(widths, widths + n, level.sfc_width.data());
    derive_reach_quantities(s, level);
}

void set_hydro_reach(std::int32_t sd, const double* flows, const double* areas, const double* widths,
                     std::int32_t target, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string_view name = trim_right(s.name);
    set_result_context_named(result, "Setting hydro for reach ", name);
    // Any target other than 1 writes hydro_2.
    T_HYDRO& h = target == 1 ? vars.hydro_1(sd) : vars.hydro_2(sd);
    // Nothing is stored unless every value written and read exists (the
    // faces of a cell's list are looked up with their own guard).
    std::string problem = reach_hydro_problem(s, &h, target == 1 ? "hydro_1" : "hydro_2");
    // Cell volumes and surface areas read length(c) for every cell, so a short length array is
    // refused too.
    if (problem.empty() && s.length.size() < s.nof_cells)
        problem = "length holds " + format_int(s.length.size()) + " entries for " + format_int(s.nof_cells);
    if (!problem.empty()) {
        set_result_error(result, "Setting hydro for reach " + std::string(name) + ": " + problem);
        return;
    }
    store_reach_level(sd, h, flows, areas, widths);
    set_result_success(result);
}

void set_hydro_reservoir(std::int32_t sd, double storage, double value_a, double value_b,
                         const double* boundary_flows, const double* outlet_flows, const double* inlet_flows,
                         std::int32_t target, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string_view name = trim_right(s.name);
    set_result_context_named(result, "Setting hydro for reach ", name);
    // The factor 43560 applies before the capacity check, so storage is compared and stored in the
    // scaled units.
    if (vars.units_system == 1) storage *= 43560.0;
    double capacity = 0.0;
    for (const double v : s.layer_vol_max) capacity += v;
    // Capacity is the sum of layer_vol_max. Storage may exceed it by up to 1e-6 and still be
    // accepted.
    if (storage - capacity > 1e-6) {
        const std::string text = ("Specified reservoir storage > maximum reservoir storage Reservoir: " +
                                  std::string(name) +
                                  " Storage: " + format_real(storage, 3) + "Max reservoir storage " +
                                  format_real(capacity, 3))
                                     .substr(0, kLongTextLength);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // The elevation is found before any field is written, so a failed lookup leaves the record
    // unchanged and hands its result to the caller.
    T_RESULT table;
    const double elevation = elev_from_storage(sd, storage, table);
    if (table.failed()) {
        result = table;
        return;
    }
    T_HYDRO& h = target == 1 ? vars.hydro_1(sd) : vars.hydro_2(sd);
    h.storage = storage;
    h.res_value_a = value_a;
    h.res_value_b = value_b;
    for (std::int32_t f = 1; f <= s.nof_boundary_faces; ++f) h.res_boundary_flows(f) = boundary_flows[f - 1];
    h.res_elevation = elevation;
    // outlet_flows is one flat array read outlet by outlet, element by element. Outlets with 3 and
    // 2 elements consume entries 0 to 4, so the caller must supply the total.
    std::size_t next = 0;
    for (std::int32_t o = 1; o <= s.nof_parent_outlets && o <= h.outlet_flows.size(); ++o)
        for (std::int32_t e = 1; e <= h.outlet_flows(o).flow.size(); ++e) h.outlet_flows(o).flow(e) = outlet_flows[next++];
    // Inlet flows are read from their own array, starting again at entry 0.
    next = 0;
    for (std::int32_t d = 1; d <= s.nof_tcds && d <= h.tcd_flows.size(); ++d)
        for (std::int32_t l = 1; l <= h.tcd_flows(d).flow.size(); ++l) h.tcd_flows(d).flow(l) = inlet_flows[next++];
    set_result_success(result);
}

void advance_hydro_step() {
    // n is at least 1, and k is the step's place inside its hydrologic step. With n 4, wq_step 9
    // and hydro_step 2, k is 1 and hydro_weight is 0.375.
    const std::int32_t n = std::max(vars.wq_steps_per_hydro_step, 1);
    const std::int32_t k = vars.wq_step - vars.hydro_step * n;
    vars.hydro_weight = (k + 0.5) / n;
    if (vars.flow_compute_type == 1) advance_period_averaged(k, n);
    else advance_instantaneous(k, n);
}

void init_cell_volumes(T_RESULT& result) {
    set_result_context(result, "Setting initial cell volumes");
    write_log_text(" ");
    write_log_text("Setting initial cell volumes");
    write_log_text(" ");
    // The loop stops at the first subdomain that fails. initial_volumes_set and success are set
    // only after all subdomains pass.
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
        write_log_text2("  Subdomain: ", trim_right(s.name));
        if (!has_hydro(s)) continue;
        // Subdomains of any type other than 1 or 2 get no initial volumes.
        if (s.sd_type == 1 && !init_reach_volumes(i)) return;
        if (s.sd_type == 2 && !init_reservoir_volumes(i, result)) return;
    }
    vars.initial_volumes_set = true;
    set_result_success(result);
}

double data_step_value(const T_DATA& data) {
    // A constant, or a series with no values, returns value. Otherwise the series is read around
    // j.
    if (!data.is_ts) return data.value;
    const std::int32_t n = data.ts_vals.size();
    if (n == 0) return data.value;
    // The run's checks keep j + 2 within the series; the clamp is the last guard.
    const std::int32_t j = vars.wq_step + vars.time_offset;
    const auto at = [&](std::int32_t k) { return data.ts_vals(std::clamp(k, 1, n)); };
    // Type 1 takes entry j+2, and any other type the mean of j+1 and j+2. With j 0 these are
    // ts_vals(2), or the mean of ts_vals(1) and ts_vals(2).
    if (data.data_type == 1) return at(j + 2);
    return 0.5 * (at(j + 1) + at(j + 2));
}

double boundary_conc_value(std::int32_t bc, std::int32_t c) {
    return data_step_value(vars.boundary_condition(bc).conc(c));
}

double injection_load_value(std::int32_t mi, std::int32_t position) {
    return data_step_value(vars.mass_injection(mi).conc(position));
}

double met_var_value(std::int32_t station, std::int32_t code) {
    return data_step_value(vars.met_station(station).var(code));
}

double hydro_step_value(double old_value, double new_value) {
    // Old 4 and new 6 give 6 for period-averaged flows and 5 otherwise.
    return vars.flow_compute_type == 1 ? new_value : 0.5 * (old_value + new_value);
}

double boundary_step_flow(const T_BOUNDARY_CONDITION& bc) { return hydro_step_value(bc.flow_old, bc.flow_new); }

double cell_value_from_faces(std::int32_t sd, std::int32_t cell, const Array1<double>& face_values) {
    const auto [f1, f2] = first_two_faces(vars.wq_subdomain(sd), cell);
    // A face the cell does not list counts as 0 in the mean.
    return 0.5 * (at_face(face_values, f1) + at_face(face_values, f2));
}

}  // namespace limnova
