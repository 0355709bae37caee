// Test support: networks written straight into the model's records through
// the foundation's own procedures, as the engine holds them once the host has
// described them: ids and names, geometry, reservoir tables and outlets,
// boundaries, junctions, regions, stations, mass injections and constituents.
// Elements are named by their host ids; cells, faces, outlet elements and
// devices are counted from 1 as the model counts them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "compute/vertical_mixing.h"
#include "foundation/allocation.h"
#include "foundation/concentration_arrays.h"
#include "foundation/constituents.h"
#include "foundation/hydro_records.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/met_stations.h"
#include "foundation/model.h"
#include "foundation/network_finalisation.h"
#include "foundation/tables.h"
#include "foundation/test_support/engine_test_support.h"
#include "foundation/text.h"

namespace limnova::testing {

// Fails the test when a foundation procedure failed.
inline void expect_ok(const T_RESULT& r) { EXPECT_EQ(r.flag, 0) << r.text(); }

namespace building {

// Gives record i the id ids[i - 1] and fills the id map alike.
template <class Record>
void assign_ids(Array1<Record>& records, Array1<std::int32_t>& map, const std::vector<std::int32_t>& ids) {
    const auto n = static_cast<std::int32_t>(ids.size());
    ASSERT_TRUE(allocate_records(records, n, "records") && allocate_array_int_1d(map, n, "id map"));
    for (std::int32_t i = 1; i <= n; ++i) map(i) = records(i).id = ids[static_cast<std::size_t>(i - 1)];
}

// The compute step visits the ids up to the largest junction or subdomain id.
inline void update_max_element_id() {
    std::int32_t largest = std::numeric_limits<std::int32_t>::min();
    for (const Array1<std::int32_t>* map : {&vars.jnct_id_map, &vars.sd_id_map})
        for (const std::int32_t id : *map) largest = std::max(largest, id);
    vars.max_element_id = largest;
}

// A host element id: none when negative, else a subdomain, else a junction.
inline void resolve_element(std::int32_t id, std::int32_t& idx, bool& is_jnct) {
    const std::int32_t sd = id < 0 ? 0 : find_sd_idx_quiet(id);
    const std::int32_t jn = id < 0 || sd > 0 ? 0 : find_jnct_idx_quiet(id);
    idx = sd > 0 ? sd : jn > 0 ? jn : -1;
    is_jnct = sd < 1 && jn > 0;
}

// A table of (elevation, value) pairs given row after row, the values scaled by `factor`.
inline void store_table(T_PAIRED_DATA& table, const std::vector<double>& pairs, double factor) {
    const auto n = static_cast<std::int32_t>(pairs.size() / 2);
    table.n_points = n;
    table.elev.create(static_cast<std::size_t>(n));
    table.param.create(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) {
        table.elev(k) = pairs[static_cast<std::size_t>(k - 1) * 2];
        table.param(k) = pairs[static_cast<std::size_t>(k - 1) * 2 + 1] * factor;
    }
}

}  // namespace building

// ---- Subdomains ----

inline T_WQ_SUBDOMAIN& subdomain_of_id(std::int32_t id) { return vars.wq_subdomain(find_sd_idx_quiet(id)); }

// The subdomains with these ids, their hydro levels and save slots.
inline void declare_subdomains(const std::vector<std::int32_t>& ids) {
    const auto n = static_cast<std::int32_t>(ids.size());
    vars.nof_subdomains = n;
    building::assign_ids(vars.wq_subdomain, vars.sd_id_map, ids);
    for (Array1<T_HYDRO>* level : {&vars.hydro_1, &vars.hydro_2, &vars.hydro_3, &vars.hydro_4})
        ASSERT_TRUE(allocate_records(*level, n, "hydro level"));
    ASSERT_TRUE(allocate_records_2d(vars.hydro_hold, n, kSaveSlots, "hydro_hold"));
    building::update_max_element_id();
}

inline void name_subdomain(std::int32_t id, std::string_view name) {
    subdomain_of_id(id).name = fixed_text(name, kNameLength);
}

// The cells and faces of a subdomain. face_cells holds each face's upstream
// and downstream cell (0 for none), cell_faces each cell's faces; the
// boundary faces follow the internal ones, bc_ids naming their boundaries.
struct Geometry {
    std::int32_t type = 1;  // 1 reach, 2 reservoir
    std::int32_t internal_faces = 0;
    std::vector<std::array<std::int32_t, 2>> face_cells;
    std::vector<std::vector<std::int32_t>> cell_faces;
    std::vector<std::int32_t> bc_ids;
    std::vector<double> lengths;  // of the cells: along a reach, the layer thicknesses of a reservoir
};

inline void set_geometry(std::int32_t id, const Geometry& g) {
    const std::int32_t sd = find_sd_idx_quiet(id);
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto cells = static_cast<std::int32_t>(g.cell_faces.size());
    const auto faces = static_cast<std::int32_t>(g.face_cells.size());
    s.sd_type = g.type;
    s.nof_cells = cells;
    s.nof_faces = faces;
    s.nof_internal_faces = g.internal_faces;
    s.nof_boundary_faces = faces - g.internal_faces;
    vars.total_nof_cells += cells;
    if (g.type == 2) vars.max_nof_layers = std::max(vars.max_nof_layers, cells);
    s.cell_faces.create(cells, kMaxCellFaces);
    s.face_cells.create(faces, 2);
    s.nof_cell_faces.create(static_cast<std::size_t>(cells));
    s.bc_id = array1_of(g.bc_ids);
    s.bc_idx.create(g.bc_ids.size());
    s.length = array1_of(g.lengths);
    for (std::int32_t f = 1; f <= faces; ++f)
        for (int k = 1; k <= 2; ++k)
            s.face_cells(f, k) = g.face_cells[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k - 1)];
    for (std::int32_t c = 1; c <= cells; ++c) {
        const std::vector<std::int32_t>& list = g.cell_faces[static_cast<std::size_t>(c - 1)];
        s.nof_cell_faces(c) = static_cast<std::int32_t>(list.size());
        // Past its faces a row holds the host's end marker as stored (one past
        // the largest number, wrapped).
        for (int j = 1; j <= kMaxCellFaces; ++j)
            s.cell_faces(c, j) = j <= s.nof_cell_faces(c) ? list[static_cast<std::size_t>(j - 1)]
                                                          : std::numeric_limits<std::int32_t>::min();
    }
    T_RESULT r;
    create_hydro_arrays(sd, r);
    expect_ok(r);
    s.met_station_idx = 0;
}

// A reach of equal cells numbered downstream: internal face f joins cells f
// and f + 1, face n is the inflow face and face n + 1 the outflow face, on the
// boundaries `inflow_bc` and `outflow_bc`.
inline void set_reach_geometry(std::int32_t id, std::int32_t cells, double length, std::int32_t inflow_bc,
                               std::int32_t outflow_bc) {
    Geometry g;
    g.type = 1;
    g.internal_faces = cells - 1;
    for (std::int32_t f = 1; f < cells; ++f) g.face_cells.push_back({f, f + 1});
    g.face_cells.push_back({0, 1});
    g.face_cells.push_back({cells, 0});
    for (std::int32_t k = 1; k <= cells; ++k)
        g.cell_faces.push_back({k == 1 ? cells : k - 1, k == cells ? cells + 1 : k});
    g.bc_ids = {inflow_bc, outflow_bc};
    g.lengths.assign(static_cast<std::size_t>(cells), length);
    set_geometry(id, g);
}

// A reservoir of n layers of one thickness, bottom first: faces 1..n-1 the
// layer interfaces, then one face per boundary at the top layer, the first
// flowing in and the others out.
inline void set_layered_geometry(std::int32_t id, std::int32_t n, double thickness,
                                 const std::vector<std::int32_t>& bcs) {
    const auto nb = static_cast<std::int32_t>(bcs.size());
    Geometry g;
    g.type = 2;
    g.internal_faces = n - 1;
    for (std::int32_t f = 1; f < n; ++f) g.face_cells.push_back({f, f + 1});
    for (std::int32_t b = 0; b < nb; ++b)
        g.face_cells.push_back(b == 0 ? std::array<std::int32_t, 2>{0, n} : std::array<std::int32_t, 2>{n, 0});
    for (std::int32_t k = 1; k <= n; ++k) {
        std::vector<std::int32_t> faces;
        if (k > 1) faces.push_back(k - 1);
        if (k < n) faces.push_back(k);
        if (k == n)
            for (std::int32_t b = 1; b <= nb; ++b) faces.push_back(n - 1 + b);
        g.cell_faces.push_back(faces);
    }
    g.bc_ids = bcs;
    g.lengths.assign(static_cast<std::size_t>(n), thickness);
    set_geometry(id, g);
}

// A reservoir's elevation-storage and elevation-area tables as (elevation,
// value) pairs in the host's units (cubic metres and hectares, or acre-feet
// and acres), the interpolation method (1 linear, 2 conic) and the layer
// elevations and volume bounds they give.
inline void set_reservoir_tables(std::int32_t id, const std::vector<double>& elev_stor,
                                 const std::vector<double>& elev_area, std::int32_t interp_method) {
    const std::int32_t sd = find_sd_idx_quiet(id);
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const bool english = vars.units_system == 1;
    building::store_table(s.elev_storage_data, elev_stor, english ? 43560.0 : 1.0);
    building::store_table(s.elev_area_data, elev_area, english ? 43560.0 : 10000.0);
    s.stor_interp_method = interp_method;
    const std::int32_t n = s.nof_cells;
    s.elevation.create(static_cast<std::size_t>(n) + 1);
    s.elevation_avg.create(static_cast<std::size_t>(n));
    s.elevation(1) = s.elev_storage_data.elev(1);
    for (std::int32_t k = 1; k <= n; ++k) {
        s.elevation(k + 1) = s.elevation(k) + s.length(k);
        s.elevation_avg(k) = (s.elevation(k) + s.elevation(k + 1)) / 2.0;
    }
    s.layer_vol_min.create(static_cast<std::size_t>(n));
    s.layer_vol_max.create(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) {
        T_RESULT r;
        const double volume = layer_volume(sd, k, r);
        expect_ok(r);
        s.layer_vol_max(k) = volume;
        s.layer_vol_min(k) = 0.1 * volume;
    }
}

// ---- Boundaries, junctions and regions ----

inline T_BOUNDARY_CONDITION& boundary_of_id(std::int32_t id) { return vars.boundary_condition(find_sdb_idx(id)); }
inline T_JUNCTION& junction_of_id(std::int32_t id) { return vars.junction(find_jnct_idx(id)); }

// The boundaries with these ids; the subdomains' boundary faces find theirs.
inline void declare_boundaries(const std::vector<std::int32_t>& ids) {
    vars.nof_boundaries = static_cast<std::int32_t>(ids.size());
    building::assign_ids(vars.boundary_condition, vars.sdb_id_map, ids);
    for (T_WQ_SUBDOMAIN& s : vars.wq_subdomain)
        for (std::int32_t t = 1; t <= std::min(s.nof_boundary_faces, s.bc_id.size()); ++t)
            s.bc_idx(t) = find_sdb_idx(s.bc_id(t));
}

// Boundary `id` of this type from the element with host id us_id to the one
// with ds_id (negative for none); a diversion keeps its target junction's id.
inline void connect_boundary(std::int32_t id, std::string_view name, std::int32_t type, std::int32_t us_id,
                             std::int32_t ds_id) {
    const std::int32_t b = find_sdb_idx(id);
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    bc.name = fixed_text(name, kLongTextLength);
    bc.bc_type = type;
    building::resolve_element(us_id, bc.us_elem_idx, bc.us_is_jnct);
    if (type == kBoundaryDiversion) {
        bc.diversion_target_id = ds_id < 0 ? -1 : ds_id;
        bc.ds_elem_idx = bc.diversion_target_id;
        bc.ds_is_jnct = false;
    } else {
        bc.diversion_target_id = -1;
        building::resolve_element(ds_id, bc.ds_elem_idx, bc.ds_is_jnct);
    }
    bc.dist_to_dam = 0.0;
    bc.inflow_depth = 0.0;
    bc.heat_source = 0.0;
    bc.entrainment.has_entrainment = false;
    bc.entrainment.flag_2 = false;
    T_RESULT r;
    allocate_boundary_flow_hold(b, r);
    expect_ok(r);
}

// The junctions with these ids.
inline void declare_junctions(const std::vector<std::int32_t>& ids) {
    vars.nof_junctions = static_cast<std::int32_t>(ids.size());
    building::assign_ids(vars.junction, vars.jnct_id_map, ids);
    vars.nof_computing_elements = vars.nof_subdomains + vars.nof_junctions;
    building::update_max_element_id();
}

inline void name_junction(std::int32_t id, std::string_view name) {
    junction_of_id(id).name = fixed_text(name, kNameLength);
}

// The boundaries that meet at junction `id`, and the junction's geometry they give.
inline void set_junction_boundaries(std::int32_t id, const std::vector<std::int32_t>& bc_ids) {
    const std::int32_t j = find_jnct_idx(id);
    T_JUNCTION& jn = vars.junction(j);
    jn.nof_bcs = static_cast<std::int32_t>(bc_ids.size());
    jn.bc_id = array1_of(bc_ids);
    jn.bc_idx.create(bc_ids.size());
    for (std::int32_t i = 1; i <= jn.nof_bcs; ++i) jn.bc_idx(i) = find_sdb_idx(jn.bc_id(i));
    T_RESULT r;
    init_junction_geometry(j, r);
    expect_ok(r);
}

// The water-quality regions with these ids (resolving the diversions first)
// and their light-field arrays.
inline void declare_regions(const std::vector<std::int32_t>& ids) {
    T_RESULT r;
    init_diversions(r);
    expect_ok(r);
    vars.nof_wq_regions = static_cast<std::int32_t>(ids.size());
    vars.wqreg_id_map = array1_of(ids);
    vars.wqreg_ids = array1_of(ids);
    EXPECT_TRUE(allocate_light_field_arrays());
}

inline void place_in_region(std::int32_t sd_id, std::int32_t region_id) {
    subdomain_of_id(sd_id).region_idx = find_int_idx(region_id, vars.wqreg_ids);
}

// ---- Reservoir outlets, control devices, mixing and entrainment ----

// The reservoir's one parent outlet, leaving through boundary bc_id, with
// child elements at these elevations.
inline void set_single_outlet(std::int32_t sd_id, std::int32_t bc_id, const std::vector<double>& elevations,
                              const std::vector<double>& areas) {
    const std::int32_t sd = find_sd_idx_quiet(sd_id);
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(elevations.size());
    s.nof_parent_outlets = 1;
    s.parent_outlet.create(1);
    s.outlet_bcidx_map.create(1);
    release_outlet_hydro_arrays(sd);
    release_tcd_hydro_arrays(sd);
    s.nof_tcds = 0;
    s.nof_outlet_elements = n;
    T_OUTLET& o = s.parent_outlet(1);
    o.nof_elements = n;
    o.elev = array1_of(elevations);
    o.area = array1_of(areas);
    o.k_layer.create(elevations.size());
    o.is_spillway.create(elevations.size());
    o.sw_length.create(elevations.size());
    o.has_tcd.create(elevations.size());
    o.tcd_idx.create(elevations.size());
    for (std::int32_t i = 1; i <= n; ++i) o.k_layer(i) = find_interval_clamped(o.elev(i), s.elevation);
    T_RESULT r;
    create_outlet_hydro_arrays(sd, 1, r);
    expect_ok(r);
    o.bc_idx = s.outlet_bcidx_map(1) = find_sdb_idx(bc_id);
}

// The reservoir's one control device, serving child `element` of its parent
// outlet: circular inlets of one diameter at these elevations.
inline void set_single_device(std::int32_t sd_id, std::int32_t element, const std::vector<double>& elevations,
                              double diameter) {
    const std::int32_t sd = find_sd_idx_quiet(sd_id);
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(elevations.size());
    s.tcd.create(1);
    s.nof_tcds = 1;
    release_tcd_hydro_arrays(sd);
    T_TCD& t = s.tcd(1);
    t.outlet_idx = 1;
    t.element_idx = element;
    t.nof_inlets = n;
    s.parent_outlet(1).has_tcd(element) = 1;
    s.parent_outlet(1).tcd_idx(element) = 1;
    t.elev = array1_of(elevations);
    t.is_rectangular.create(elevations.size());
    t.height.create(elevations.size());
    t.width.create(elevations.size());
    t.diameter = array1_of(std::vector<double>(elevations.size(), diameter));
    t.k_layer.create(elevations.size());
    for (std::int32_t i = 1; i <= n; ++i) t.k_layer(i) = find_interval_clamped(t.elev(i), s.elevation);
    T_RESULT r;
    create_tcd_hydro_arrays(sd, 1, r);
    expect_ok(r);
}

// Vertical diffusion by the stability method with these parameters; A2
// follows from the others.
inline void set_stability_mixing(std::int32_t sd_id, double ecrit, double a1, double a3) {
    T_WQ_SUBDOMAIN& s = subdomain_of_id(sd_id);
    s.vert_diff_method = 1;
    set_stability_parameters(s, ecrit, a1, a3);
    s.surface_mix_dz = 0.0;
    s.surface_mix_depth = 0.0;
    s.min_dz = -1.0;
}

// Entrainment by the plunging inflow `bc_id`: the slope held within
// 0.0001..0.1, the half angle in degrees.
inline void set_entrainment(std::int32_t bc_id, double mixing_ratio, double coefficient, double slope,
                            double half_angle_deg) {
    set_entrainment_parameters(boundary_of_id(bc_id).entrainment, mixing_ratio, coefficient, slope, half_angle_deg);
}

// ---- Stations, injections and constituents ----

// One met station `ms_id` serving subdomain `sd_id`, with constant values of
// its six variables (by code 1..6).
inline void set_met_station(std::int32_t ms_id, std::int32_t sd_id, const std::vector<double>& values) {
    vars.nof_met_stations = 1;
    T_RESULT r;
    init_met_stations(r);
    expect_ok(r);
    vars.ms_id_map = array1_of(std::vector<std::int32_t>{ms_id});
    vars.met_station(1).id = ms_id;
    subdomain_of_id(sd_id).met_station_idx = 1;
    for (std::int32_t code = 1; code <= 6; ++code)
        vars.met_station(1).var(code).value = values[static_cast<std::size_t>(code - 1)];
}

inline T_MASS_INJECTION& mass_injection_of_id(std::int32_t id) { return vars.mass_injection(find_mi_idx(id)); }

inline void declare_mass_injections(const std::vector<std::int32_t>& ids) {
    vars.nof_mass_injections = static_cast<std::int32_t>(ids.size());
    building::assign_ids(vars.mass_injection, vars.mi_id_map, ids);
}

// Injection `id` into cell `cell` of a reach, or spread over its length.
inline void inject_in_reach(std::int32_t id, std::int32_t sd_id, bool evenly, std::int32_t cell) {
    T_MASS_INJECTION& mi = mass_injection_of_id(id);
    mi.element_id = sd_id;
    mi.placed = true;
    mi.distributed = evenly;
    mi.cell = cell;
}

// Injection `id` into a reservoir at a depth, or at an elevation (and its layer).
inline void inject_in_reservoir(std::int32_t id, std::int32_t sd_id, bool by_depth, double value) {
    T_MASS_INJECTION& mi = mass_injection_of_id(id);
    mi.element_id = sd_id;
    mi.placed = true;
    mi.placement = by_depth;
    if (by_depth) {
        mi.depth = value;
    } else {
        mi.elevation = value;
        mi.layer = find_interval_clamped(value, subdomain_of_id(sd_id).elevation);
    }
}

inline void inject_in_junction(std::int32_t id, std::int32_t jn_id) {
    mass_injection_of_id(id).element_id = jn_id;
    mass_injection_of_id(id).placed = true;
}

// Injection `id` carries one constituent at a constant load.
inline void set_injected_load(std::int32_t id, std::int32_t constituent_id, double load) {
    T_MASS_INJECTION& mi = mass_injection_of_id(id);
    mi.nof_constituents_mi = 1;
    mi.cidx = array1_of(std::vector<std::int32_t>{find_constituent_idx(constituent_id)});
    mi.conc.create(1);
    mi.conc(1).value = load;
}

// Each element's list of the injections placed in it, in injection order.
inline void list_mass_injections() {
    auto gather = [](std::int32_t element_id, std::int32_t& count, Array1<std::int32_t>& list) {
        std::vector<std::int32_t> held;
        for (std::int32_t i = 1; i <= vars.mass_injection.size(); ++i)
            if (vars.mass_injection(i).placed && vars.mass_injection(i).element_id == element_id) held.push_back(i);
        count = static_cast<std::int32_t>(held.size());
        if (!held.empty()) list = array1_of(held);
    };
    for (T_WQ_SUBDOMAIN& s : vars.wq_subdomain) gather(s.id, s.nof_mass_injections_sd, s.mass_injection_idx);
    for (T_JUNCTION& j : vars.junction) gather(j.id, j.nof_mass_injections_jn, j.mass_injection_idx);
}

// The boundary carries the ambient quality of constituent `constituent_id`:
// option 1 that at the junction, 2 that of the receiving water.
inline void use_ambient_quality(std::int32_t bc_id, std::int32_t constituent_id, std::int32_t option) {
    T_DATA& conc = boundary_of_id(bc_id).conc(find_constituent_idx(constituent_id));
    conc.is_ambient = true;
    conc.ambient_option = option;
}

// The constituents with these module ids, described and set up by the
// kinetics modules, and their concentration storage.
inline void use_module_constituents(const std::vector<std::int32_t>& ids) {
    vars.nof_constituents = static_cast<std::int32_t>(ids.size());
    building::assign_ids(vars.wq_constituent, vars.wqc_id_map, ids);
    T_RESULT r;
    init_wq_constituents(r);
    expect_ok(r);
    vars.nof_pathways = 0;
    vars.nof_derived_vars = 0;
    init_kinetics_libraries(r);
    expect_ok(r);
    allocate_wq_concentration_arrays(r);
    expect_ok(r);
    vars.module_set_up = {vars.param_file_path_temperature, vars.param_file_path_nsm1, vars.param_file_path_gc,
                          vars.max_nof_layers, vars.nof_wq_regions};
}

// ---- The fixture ----

// A model built in the test, with the engine started in SI units and one
// water-quality region.
class ModelTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        vars.engine_started = true;
        vars.units_system = 2;
        vars.nof_wq_regions = 1;
    }

    // Runs a procedure and requires success.
    template <class F>
    void ok(F&& call) {
        T_RESULT r;
        init_result(r);
        call(r);
        ASSERT_EQ(r.flag, 0) << r.text();
    }

    // Runs a procedure and returns its record.
    template <class F>
    T_RESULT run(F&& call) {
        T_RESULT r;
        init_result(r);
        call(r);
        return r;
    }

    // Constituents with these ids and their concentration storage (the
    // kinetics set-up that normally precedes it is not needed here).
    void add_constituents(std::initializer_list<std::int32_t> ids) {
        vars.nof_constituents = static_cast<std::int32_t>(ids.size());
        vars.wq_constituent.create(ids.size());
        vars.wqc_id_map.create(ids.size());
        int i = 1;
        for (const auto id : ids) {
            vars.wq_constituent(i).id = id;
            vars.wq_constituent(i).name = fixed_text("C" + std::to_string(id), 80);
            vars.wqc_id_map(i++) = id;
        }
        ok([](T_RESULT& r) { allocate_wq_concentration_arrays(r); });
    }
};

}  // namespace limnova::testing
