/*
 * Sizes the hydro arrays of a subdomain's hydro records to its face, cell, outlet and device
 * counts. Each creator sets a result context, walks the records through for_each_record, and marks
 * success only when every allocation in every record went through. The outlet and device lists are
 * sized once, on first use, so the release functions must run before those counts change.
 */
#include "hydro_records.h"

#include <functional>

#include "allocation.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Visits the eleven hydro records of a subdomain in their fixed order; stops
// at the first visit that returns false.
bool for_each_record(std::int32_t sd, const std::function<bool(T_HYDRO&)>& visit) {
    // Working levels come first, then save slots 1 to kSaveSlots; a false visit ends the walk,
    // leaving later records untouched and earlier ones with what they got.
    for (Array1<T_HYDRO>* level : {&vars.hydro_1, &vars.hydro_2, &vars.hydro_3, &vars.hydro_4})
        if (!visit((*level)(sd))) return false;
    for (int slot = 1; slot <= kSaveSlots; ++slot)
        if (!visit(vars.hydro_hold(sd, slot))) return false;
    return true;
}

bool create_profiles(Array1<T_LAYER_OUTLET_HYDRO>& profiles, std::int32_t n, std::int32_t layers,
                     std::string_view name) {
    // The n records are allocated first, then each gets its layer profile; a failure stops at that
    // record, and later records get no profile.
    if (!allocate_records(profiles, n, name)) return false;
    for (auto& p : profiles)
        if (!allocate_array_real_1d(p.lflow, layers, name)) return false;
    return true;
}

bool create_record_arrays(T_HYDRO& h, const T_WQ_SUBDOMAIN& s) {
    // The && chain stops at the first failed allocation, so later arrays stay unallocated; face
    // arrays take the face count, volume and sfc_area the cell count.
    bool ok = allocate_array_real_1d(h.flow, s.nof_faces, "hydro_in % flow") &&
              allocate_array_real_1d(h.area, s.nof_faces, "hydro_in % area") &&
              allocate_array_real_1d(h.sfc_width, s.nof_faces, "hydro_in % sfc_width") &&
              allocate_array_real_1d(h.velocity, s.nof_faces, "hydro_in % velocity") &&
              allocate_array_real_1d(h.depth, s.nof_faces, "hydro_in % depth") &&
              allocate_array_real_1d(h.dispersion, s.nof_faces, "hydro_in % dispersion") &&
              allocate_array_real_1d(h.volume, s.nof_cells, "hydro_in % volume") &&
              allocate_array_real_1d(h.sfc_area, s.nof_cells, "hydro_in % sfc_area");
    // Only sd_type 2 subdomains get boundary flows, one inflow profile per boundary face and an
    // entrainment profile, each profile holding one value per cell.
    if (ok && s.sd_type == 2) {
        ok = allocate_array_real_1d(h.res_boundary_flows, s.nof_boundary_faces, "hydro_in % res_boundary_flows") &&
             create_profiles(h.inflow_distributions, s.nof_boundary_faces, s.nof_cells,
                             "hydro_in % inflow_distributions(i) % lflow") &&
             allocate_array_real_1d(h.entrainment.lflow, s.nof_cells, "hydro_in % entrainment % lflow");
    }
    // These scalars are reset even when an allocation failed.
    h.nof_active_layers = -1;
    h.storage = 0.0;
    h.res_elevation = 0.0;
    h.res_value_a = 0.0;
    h.res_value_b = 0.0;
    return ok;
}

}  // namespace

void release_outlet_hydro_arrays(std::int32_t sd) {
    // The visitor always returns true, so every record is visited.
    for_each_record(sd, [](T_HYDRO& h) {
        h.outlet_flows.release();
        return true;
    });
}

void release_tcd_hydro_arrays(std::int32_t sd) {
    for_each_record(sd, [](T_HYDRO& h) {
        h.tcd_flows.release();
        return true;
    });
}

void create_hydro_arrays(std::int32_t sd, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result, "Creating hydro data arrays for subdomain: " + std::string(trim_right(s.name)));
    // A failure returns before the hydro pointers are set and without marking success.
    if (!for_each_record(sd, [&](T_HYDRO& h) { return create_record_arrays(h, s); })) return;
    if (s.sd_type == 1 &&
        !allocate_array_real_1d(s.reach_dispersion_coef, s.nof_faces, "wq_subdomain(iwqsd) % reach_dispersion_coef"))
        return;
    // The pointers are set only once every array exists: levels 1 and 2 become the hosts, level 3
    // old, level 4 new.
    s.hydro_host_1 = &vars.hydro_1(sd);
    s.hydro_host_2 = &vars.hydro_2(sd);
    s.hydro_old = &vars.hydro_3(sd);
    s.hydro_new = &vars.hydro_4(sd);
    // These totals live in vars, so creating any subdomain's arrays zeroes them for the whole
    // model.
    vars.total_influx_volume = 0.0;
    vars.total_outflux_volume = 0.0;
    s.uses_entrainment = false;
    s.inflow_envelope_half_height = 0.0;
    s.outflow_envelope_half_height = 0.0;
    set_result_success(result);
}

void create_outlet_hydro_arrays(std::int32_t sd, std::int32_t outlet, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result, "Creating outlet hydro data arrays for subdomain: " + std::string(trim_right(s.name)));
    const std::int32_t children = s.parent_outlet(outlet).nof_elements;
    const bool ok = for_each_record(sd, [&](T_HYDRO& h) {
        // The list is sized to nof_parent_outlets only when absent; later calls reuse it, so a
        // changed count needs release_outlet_hydro_arrays first.
        if (!h.outlet_flows.allocated() && !allocate_records(h.outlet_flows, s.nof_parent_outlets, "hydro_in % outlet_flows"))
            return false;
        T_OUTLET_HYDRO& o = h.outlet_flows(outlet);
        // Each child element of the outlet gets one flow value and one layer profile of nof_cells
        // values.
        return allocate_array_real_1d(o.flow, children, "hydro_in % outlet_flows(ioutlet) % flow") &&
               create_profiles(o.layer_flows, children, s.nof_cells,
                               "hydro_in % outlet_flows(ioutlet) % layer_flows(ico) % lflow");
    });
    if (ok) set_result_success(result);
}

void create_tcd_hydro_arrays(std::int32_t sd, std::int32_t device, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    set_result_context(result,
                       "Creating WQ control device hydro data arrays for subdomain: " + std::string(trim_right(s.name)));
    const std::int32_t inlets = s.tcd(device).nof_inlets;
    const bool ok = for_each_record(sd, [&](T_HYDRO& h) {
        // As with outlets, the device list is sized to nof_tcds once and kept until
        // release_tcd_hydro_arrays discards it.
        if (!h.tcd_flows.allocated() && !allocate_records(h.tcd_flows, s.nof_tcds, "hydro_in % tcd_flows"))
            return false;
        T_TCD_HYDRO& t = h.tcd_flows(device);
        if (!allocate_array_real_1d(t.flow, inlets, "hydro_in % tcd_flows(itcd) % flow") ||
            !create_profiles(t.layer_flows, inlets, s.nof_cells, "hydro_in % tcd_flows(itcd) % layer_flows(iil) % lflow"))
            return false;
        // A device whose inlet count changes after the release tables exist keeps a matching table.
        return !t.c.allocated() || allocate_array_real_2d(t.c, inlets, vars.nof_constituents, "hydro_in % tcd_flows(itcd) % c");
    });
    if (ok) set_result_success(result);
}

}  // namespace limnova
