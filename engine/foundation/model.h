// The engine's model: every record of the water-quality network and the
// module-wide arrays, id maps and run scalars that hold one loaded engine.
//
// There is exactly one model per loaded library (`vars`). Every engine module
// reads and writes it directly; calls into one engine never overlap, so nothing
// guards it. Indexes inside the model are one-based throughout.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "arrays.h"
#include "kinetics_records.h"

namespace limnova {

constexpr int kNameLength = 80;          // subdomains, junctions, stations, constituents
constexpr int kLongTextLength = 400;     // boundary names and file paths
constexpr int kSaveSlots = 7;            // state save slots 0..6 (1..7 inside the engine)
constexpr int kMaxCellFaces = 12;        // face entries per cell
constexpr std::int32_t kEndOfFaceList = 2147483647;
constexpr double kMissingValue = -9999.0;

// A table of (elevation, value) pairs: elevation-storage and elevation-area
// tables, initial profiles.
struct T_PAIRED_DATA {
    std::int32_t n_points = 0;
    Array1<double> elev;
    Array1<double> param;
};

// One constituent's reservoir initial profile.
struct T_INITIAL_CONDITION {
    T_PAIRED_DATA profile;
    bool by_depth = false;
};

// A constant or a time series (one value per water-quality time point).
struct T_DATA {
    double value = 0.0;
    Array1<double> ts_vals;
    std::int32_t data_type = 0;  // 1 period average, other values instantaneous
    bool is_ts = false;
    bool is_ambient = false;
    std::int32_t ambient_option = 0;  // 1 quality at the junction, 2 of the receiving water
};

// One flow-per-layer profile.
struct T_LAYER_OUTLET_HYDRO {
    Array1<double> lflow;
};

// Flows of one parent outlet.
struct T_OUTLET_HYDRO {
    Array1<double> flow;
    Array1<T_LAYER_OUTLET_HYDRO> layer_flows;
    Array2<double> c;  // (child element, constituent)
};

// Flows of one temperature-control device.
struct T_TCD_HYDRO {
    Array1<double> flow;
    Array1<T_LAYER_OUTLET_HYDRO> layer_flows;
    Array2<double> c;  // (inlet level, constituent)
};

// The hydraulic state of one subdomain at one time level. Copying a record
// copies everything it holds (the copies share no storage).
struct T_HYDRO {
    Array1<double> flow;
    Array1<double> area;
    Array1<double> sfc_width;
    Array1<double> velocity;
    Array1<double> depth;
    Array1<double> dispersion;
    Array1<double> volume;
    Array1<double> sfc_area;
    std::int32_t nof_active_layers = 0;
    double storage = 0.0;
    double res_elevation = 0.0;
    double res_value_a = 0.0;
    double res_value_b = 0.0;
    Array1<double> res_boundary_flows;
    Array1<T_OUTLET_HYDRO> outlet_flows;
    Array1<T_LAYER_OUTLET_HYDRO> inflow_distributions;
    T_LAYER_OUTLET_HYDRO entrainment;
    Array1<T_TCD_HYDRO> tcd_flows;
};

// One reservoir parent outlet and its child elements.
struct T_OUTLET {
    std::int32_t nof_elements = 0;
    std::int32_t bc_idx = 0;
    Array1<std::int32_t> k_layer;
    Array1<double> area;
    Array1<double> elev;
    Array1<flag_t> is_spillway;
    Array1<double> sw_length;
    Array1<flag_t> has_tcd;
    Array1<std::int32_t> tcd_idx;
};

// One temperature-control device (several inlet levels).
struct T_TCD {
    std::int32_t nof_inlets = 0;
    std::int32_t outlet_idx = 0;
    std::int32_t element_idx = 0;
    Array1<std::int32_t> k_layer;
    Array1<double> elev;
    Array1<flag_t> is_rectangular;
    Array1<double> height;
    Array1<double> width;
    Array1<double> diameter;
    double opt_release_wq = 0.0;
    double aux_value = 0.0;
    bool is_four_gate = false;
    std::array<std::int32_t, 4> side_gates{};
    std::array<std::int32_t, 3> lower_gates{};
    std::array<std::int32_t, 3> middle_gates{};
    std::array<std::int32_t, 3> upper_gates{};
};

// One reach (type 1) or reservoir (type 2).
struct T_WQ_SUBDOMAIN {
    std::string name = std::string(kNameLength, ' ');
    std::int32_t id = 0;
    std::int32_t sd_type = 0;
    std::int32_t nof_cells = 0;
    std::int32_t nof_faces = 0;
    std::int32_t nof_internal_faces = 0;
    std::int32_t nof_boundary_faces = 0;
    Array1<std::int32_t> upstream_jnct_idx;
    Array2<std::int32_t> face_cells;  // (face, 1 upstream cell | 2 downstream cell)
    Array2<std::int32_t> cell_faces;  // (cell, up to 12 faces)
    Array1<std::int32_t> nof_cell_faces;
    Array1<std::int32_t> bc_id;
    Array1<std::int32_t> bc_idx;
    Array1<double> length;
    Array1<double> elevation;
    Array1<double> elevation_avg;
    Array1<double> layer_vol_min;
    Array1<double> layer_vol_max;
    std::int32_t region_idx = 0;
    std::int32_t met_station_idx = 0;
    T_HYDRO* hydro_host_1 = nullptr;
    T_HYDRO* hydro_host_2 = nullptr;
    T_HYDRO* hydro_old = nullptr;
    T_HYDRO* hydro_new = nullptr;
    Array2<double> c_old;      // (cell, constituent)
    Array2<double> c_new;      // (cell, constituent)
    Array3<double> c_hold;     // (cell, constituent, save slot)
    Array2<double> c_pathway;  // (cell, pathway)
    Array2<double> c_derived;  // (cell, derived variable)
    Array1<T_INITIAL_CONDITION> ic_profile;
    double suspended_sediment = 0.0;
    double sediment_temperature = 0.0;
    double do_recovery_fraction = 0.0;
    double inflow_envelope_half_height = 0.0;
    double outflow_envelope_half_height = 0.0;
    std::int32_t routing_method = 0;
    T_PAIRED_DATA elev_storage_data;
    T_PAIRED_DATA elev_area_data;
    std::int32_t stor_interp_method = 0;
    std::int32_t nof_parent_outlets = 0;
    std::int32_t nof_outlet_elements = 0;
    std::int32_t nof_tcds = 0;
    Array1<T_OUTLET> parent_outlet;
    Array1<T_TCD> tcd;
    Array1<std::int32_t> outlet_bcidx_map;
    Array1<double> reach_dispersion_coef;
    std::int32_t vert_diff_method = 0;
    double stab_ecrit = 0.0;
    double stab_a1 = 0.0;
    double stab_a2 = 0.0;
    double stab_a3 = 0.0;
    double wind_a1 = 0.0;
    double wind_az = 0.0;
    double wind_dz_min = 0.0;
    double wind_dz_max = 0.0;
    double ma_a = 0.0;
    double ma_b = 0.0;
    double ma_c = 0.0;
    double ma_dzmin = 0.0;
    double surface_mix_dz = 0.0;
    double surface_mix_depth = 0.0;
    double min_dz = 0.0;
    std::int32_t nof_mass_injections_sd = 0;
    Array1<std::int32_t> mass_injection_idx;
    bool uses_entrainment = false;
    double mixed_layer_tolerance = 0.0;
};

// A junction where elements meet; completely mixed.
struct T_JUNCTION {
    std::string name = std::string(kNameLength, ' ');
    std::int32_t id = 0;
    std::int32_t nof_bcs = 0;
    std::int32_t nof_us = 0;
    std::int32_t nof_ds = 0;
    std::int32_t nof_local = 0;
    Array1<std::int32_t> bc_id;
    Array1<std::int32_t> bc_idx;
    Array1<std::int32_t> us_sd_idx;
    Array1<flag_t> us_is_jnct;
    Array1<std::int32_t> ds_sd_idx;
    Array1<flag_t> ds_is_jnct;
    Array1<std::int32_t> local_bc_idx;
    double jnct_flow = 0.0;
    double jnct_aux = 0.0;
    Array1<double> c;
    Array1<double> hold_c;
    Array2<double> c_sub;  // (substep, constituent)
    bool ambient_to_receiving = false;
    std::int32_t nof_mass_injections_jn = 0;
    Array1<std::int32_t> mass_injection_idx;
};

// Entrainment of ambient water by a plunging reservoir inflow.
struct T_ENTRAINMENT {
    bool has_entrainment = false;
    bool flag_2 = false;
    double stream_slope = 0.0;
    double entrainment_coef = 0.0;
    double half_angle = 0.0;
    double init_mixing_ratio = 0.0;
    double slope_factor = 0.0;
    Array1<double> c;
};

// One boundary of a subdomain.
struct T_BOUNDARY_CONDITION {
    std::string name = std::string(kLongTextLength, ' ');
    std::int32_t id = 0;
    std::int32_t bc_type = 0;
    std::int32_t us_elem_idx = 0;
    std::int32_t ds_elem_idx = 0;
    // Host id of a diversion's (type 10) target junction, kept so that resolving
    // it into ds_elem_idx can be repeated; -1 for none.
    std::int32_t diversion_target_id = -1;
    bool us_is_jnct = false;
    bool ds_is_jnct = false;
    double dist_to_dam = 0.0;
    double inflow_depth = 0.0;
    double heat_source = 0.0;
    double flow_host_1 = 0.0;
    double flow_host_2 = 0.0;
    double flow_old = 0.0;
    double flow_new = 0.0;
    Array1<double> flow_hold;
    Array1<T_DATA> conc;
    Array1<double> c;
    Array2<double> c_sub;  // (substep, constituent)
    T_ENTRAINMENT entrainment;
};

// One meteorological station; variables by code 1..6.
struct T_MET_STATION {
    std::string name = std::string(kNameLength, ' ');
    std::int32_t id = 0;
    Array1<T_DATA> var;
};

// A load injected into a reach, a reservoir or a junction.
struct T_MASS_INJECTION {
    std::int32_t id = 0;
    std::int32_t element_id = 0;
    // A geometry setter has placed the injection in an element.
    bool placed = false;
    bool distributed = false;
    std::int32_t cell = 0;
    bool placement = false;
    double depth = 0.0;
    double elevation = 0.0;
    std::int32_t layer = 0;
    std::int32_t nof_constituents_mi = 0;
    Array1<std::int32_t> cidx;
    Array1<T_DATA> conc;
};

// One modelled constituent.
struct T_WQ_CONSTITUENT {
    std::int32_t id = 0;
    std::int32_t lib_index = 0;
    std::string name = std::string(kNameLength, ' ');
    bool flag_1 = false;
    bool flag_2 = false;
    bool flag_3 = false;
};

// The whole model of one loaded engine: record arrays, id maps and run scalars.
struct Model {
    // Record arrays and their id maps (entry i of a map holds the host id of record i).
    Array1<T_WQ_SUBDOMAIN> wq_subdomain;
    Array1<std::int32_t> sd_id_map;
    Array1<T_BOUNDARY_CONDITION> boundary_condition;
    Array1<std::int32_t> sdb_id_map;
    Array1<T_JUNCTION> junction;
    Array1<std::int32_t> jnct_id_map;
    Array1<std::int32_t> wqreg_id_map;
    Array1<std::int32_t> wqreg_ids;
    Array1<T_MET_STATION> met_station;
    Array1<std::int32_t> ms_id_map;
    Array1<T_MASS_INJECTION> mass_injection;
    Array1<std::int32_t> mi_id_map;
    Array1<T_WQ_CONSTITUENT> wq_constituent;
    Array1<std::int32_t> wqc_id_map;

    // Hydro levels per subdomain and the saved states (subdomain, slot).
    Array1<T_HYDRO> hydro_1;
    Array1<T_HYDRO> hydro_2;
    Array1<T_HYDRO> hydro_3;
    Array1<T_HYDRO> hydro_4;
    Array2<T_HYDRO> hydro_hold;

    // Mass crossing the system's boundaries, per constituent.
    Array1<double> total_influx;
    Array1<double> total_outflux;

    // Light field, per water-quality region.
    Array1<double> lambda0;
    Array1<double> lambdas;
    Array1<double> lambdam;
    Array1<double> lambda1;
    Array1<double> lambda2;

    // Texts.
    std::string log_file_name = std::string(kLongTextLength, ' ');
    std::string param_file_path_temperature = std::string(kLongTextLength, ' ');
    std::string param_file_path_nsm1 = std::string(kLongTextLength, ' ');
    std::string param_file_path_gc = std::string(kLongTextLength, ' ');
    // What the loaded kinetics modules were set up with: the parameter-file
    // paths and the layer and region counts (the host may point the paths
    // elsewhere and the counts may change since). A constituent list that
    // fails sets the previous list's modules up again with these.
    struct ModuleSetUp {
        std::string temperature, nsm1, gc;
        std::int32_t layers = 1, regions = 1;
    } module_set_up;
    std::string engine_version = kEngineVersion();

    // Units and physics.
    std::int32_t units_system = 0;
    double gravity = 0.0;

    // Run window, steps and clock.
    double start_time = 0.0;
    double end_time = 0.0;
    double current_time = 0.0;
    double hydro_dt = 0.0;
    double wq_dt = 0.0;
    std::int32_t nof_hydro_steps = 0;
    std::int32_t nof_wq_steps = 0;
    std::int32_t wq_steps_per_hydro_step = 0;
    std::int32_t hydro_step = 0;
    std::int32_t wq_step = 0;
    double hydro_weight = 0.0;
    std::array<std::int32_t, kSaveSlots> hold_hydro_step{};
    std::int32_t time_offset = 0;

    // Method switches.
    std::int32_t solution_order = 0;
    std::int32_t conservation_type = 0;
    std::int32_t flow_compute_type = 0;
    std::int32_t ic_method_reach = 0;
    std::int32_t ic_method_reservoir = 0;
    bool res_thermal_mixing = false;
    bool pathways_temperature = false;
    bool pathways_nsm1 = false;
    bool pathways_gc = false;
    bool derived_vars_on = false;
    bool initial_volumes_set = false;
    // The engine has been initialised (log open) and not yet torn down.
    bool engine_started = false;

    // Threads of the engine's parallel loops; 0 until set (then every loop uses
    // the run time's default).
    std::int32_t num_threads = 0;
    // A parallel loop of the reach step takes no more threads than its work
    // repays and the machine has processors free at its start
    // (reach_loop_threads); off, it takes num_threads for any loop large
    // enough to share (the thread-identity tests turn it off).
    bool adaptive_threads = true;

    // Counts.
    std::int32_t nof_subdomains = 0;
    std::int32_t nof_boundaries = 0;
    std::int32_t nof_junctions = 0;
    std::int32_t nof_computing_elements = 0;
    std::int32_t nof_constituents = 0;
    std::int32_t nof_pathways = 0;
    std::int32_t nof_derived_vars = 0;
    std::int32_t nof_wq_regions = 0;
    std::int32_t nof_met_stations = 0;
    std::int32_t nof_mass_injections = 0;
    std::int32_t total_nof_cells = 0;
    std::int32_t max_nof_layers = 0;
    std::int32_t max_element_id = 0;

    // Accumulators.
    double total_influx_volume = 0.0;
    double total_outflux_volume = 0.0;

    // Constituent bookkeeping.
    bool temperature_in_use = false;
    bool nsm1_in_use = false;
    bool gc_in_use = false;
    bool temperature_present = false;
    bool gc301_present = false;
    std::int32_t temperature_cidx = 0;
    std::int32_t cidx_id2 = 0;
    std::int32_t cidx_id301 = 0;
    std::int32_t cidx_id117 = 0;
    std::int32_t cidx_id122 = 0;

    // ---- Kinetics modules (kinetics_records.h) ----
    // The loaded modules and their parameter-description records. Unload the
    // modules (release_kinetics_modules, kinetics_loader.h) before the model is
    // released: releasing drops the module handles.
    T_WQ_DLL temperature_dll;
    T_WQ_DLL nsm1_dll;
    T_WQ_DLL gc_dll;
    T_WQ_LIBRARY_INFO temperature_lib_info;
    T_WQ_LIBRARY_INFO nsm1_lib_info;
    T_WQ_LIBRARY_INFO gc_lib_info;
    // ---- end of kinetics modules ----

    static std::string kEngineVersion() { return std::string("1.16.0") + std::string(26, ' '); }
};

// The one model of this loaded engine.
extern Model vars;

}  // namespace limnova

namespace limnova {

// Releases every array of the model with everything it owns and resets the
// counts and flags that describe them, so that a query afterwards finds no
// element and a new run starts from an empty model. Run settings stay.
void release_model();

}  // namespace limnova
