// The adapter procedures behind the engine's JNI exports.
//
// Each export converts its Java arguments and calls exactly one adapter, which
// builds or queries the model and reports through the result record. Adapters
// never see JNI types: arrays arrive as copies with their real lengths, texts
// as the runtime's NUL-terminated bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace limnova {

// Lifecycle and run settings.
// The compute log's path in UTF-8; longer than 400 bytes is refused.
void set_log_filename(const std::string& file_name, T_RESULT& result);
void init(std::int32_t units_system, T_RESULT& result);
void set_flow_compute_type(std::int32_t type, T_RESULT& result);
void set_num_threads(std::int32_t n_threads, T_RESULT& result);
void set_solution_order(std::int32_t order, T_RESULT& result);
void set_conservation_type(std::int32_t type, T_RESULT& result);
void set_res_thermal_mixing(bool on, T_RESULT& result);
// The engine's 32-character version text, trailing blanks included.
void get_version_num(std::string& version, T_RESULT& result);

void finalize_initialization(T_RESULT& result);

// Subdomain network. Tables arrive flattened row after row.
void set_wq_subdomain_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_subdomain_name(std::int32_t sd_id, const char* name, std::int32_t n_chars, T_RESULT& result);
// Checks the counts of a geometry before its arrays are taken from the host:
// 0 <= internal faces <= faces, and cells, faces and a reservoir's layered
// boundary profiles within their ceilings.
bool geometry_counts_allowed(std::int32_t type, std::int32_t n_cells, std::int32_t n_faces,
                             std::int32_t n_internal_faces, T_RESULT& result);
// Repeating a geometry is refused once anything rests on it (reservoir
// tables, outlets, devices, resolved boundaries, concentrations, initial
// profiles, mass injections, initial volumes).
void set_subdomain_geo(std::int32_t sd_id, std::int32_t type, std::int32_t n_cells, std::int32_t n_faces,
                       std::int32_t n_internal_faces, const std::vector<std::int32_t>& face_cells,
                       const std::vector<std::int32_t>& cell_faces, const std::vector<std::int32_t>& bc_ids,
                       const std::vector<double>& cell_lengths, T_RESULT& result);
void set_reach_routing_info(std::int32_t sd_id, std::int32_t method, T_RESULT& result);
void set_res_elev_stor_area(std::int32_t sd_id, const std::vector<double>& elev_stor,
                            const std::vector<double>& elev_area, std::int32_t interp_method, T_RESULT& result);

// Boundaries, junctions and water-quality regions.
void set_wq_subdomain_boundary_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_subdomain_boundary_name(std::int32_t bc_id, const char* name, std::int32_t n_chars, T_RESULT& result);
void set_subdomain_boundary(std::int32_t bc_id, std::int32_t type, std::int32_t us_id, std::int32_t ds_id,
                            T_RESULT& result);
void set_dist_to_res_dam(std::int32_t bc_id, double distance, T_RESULT& result);
void set_wq_subdomain_junction_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_junction_name(std::int32_t jn_id, const char* name, std::int32_t n_chars, T_RESULT& result);
void set_subdomain_junction(std::int32_t jn_id, const std::vector<std::int32_t>& bc_ids, T_RESULT& result);
void set_wq_region_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_wq_subdomain_region(std::int32_t sd_id, std::int32_t region_id, T_RESULT& result);

// Reservoir mixing, entrainment and reach dispersion.
void set_res_vert_mixing_method(std::int32_t sd_id, std::int32_t method, T_RESULT& result);
void set_dispersion_stability_parameters(std::int32_t sd_id, double ecrit, double a1, double a3, T_RESULT& result);
void set_dispersion_wind_parameters(std::int32_t sd_id, double dz_min, double a1, double az, double dz_max,
                                    T_RESULT& result);
void set_dispersion_ma_parameters(std::int32_t sd_id, double a, double b, double c, double dzmin, T_RESULT& result);
void set_res_entrainment(std::int32_t bc_id, double mixing_ratio, double coefficient, double slope,
                         double half_angle_deg, T_RESULT& result);
void set_res_max_inflow_envelope_height(std::int32_t sd_id, double height, T_RESULT& result);
void set_res_max_outflow_envelope_height(std::int32_t sd_id, double height, T_RESULT& result);
void set_res_mix_layer_tolerance(std::int32_t sd_id, double tolerance, T_RESULT& result);
void set_reach_dispersion_coefs(std::int32_t sd_id, double upstream, double downstream, T_RESULT& result);

// Mass injections.
void set_mass_injection_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_mi_geometry_reach(std::int32_t mi_id, std::int32_t sd_id, bool evenly, std::int32_t cell, T_RESULT& result);
void set_mi_geometry_reservoir(std::int32_t mi_id, std::int32_t sd_id, bool by_depth, double value, T_RESULT& result);
void set_mi_geometry_jnct(std::int32_t mi_id, std::int32_t jn_id, T_RESULT& result);
void set_mass_injection_constit_ids(std::int32_t mi_id, const std::vector<std::int32_t>& constituent_ids,
                                    T_RESULT& result);
void set_mi_conc_constant(std::int32_t mi_id, std::int32_t constituent_id, double value, T_RESULT& result);
void set_mi_conc_ts(std::int32_t mi_id, std::int32_t constituent_id, const std::vector<double>& values,
                    std::int32_t data_type, T_RESULT& result);
void initialize_mass_injections(T_RESULT& result);

// Meteorological stations.
void set_met_station_ids(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_met_station_name(std::int32_t ms_id, const char* name, std::int32_t n_chars, T_RESULT& result);
void set_wq_subdomain_met_station(std::int32_t sd_id, std::int32_t ms_id, T_RESULT& result);
void set_met_data_constant(std::int32_t ms_id, std::int32_t code, double value, T_RESULT& result);
void set_met_data_time_series(std::int32_t ms_id, std::int32_t code, const std::vector<double>& values,
                              std::int32_t data_type, T_RESULT& result);

// Initial conditions and boundary concentrations.
void set_ic_interp_method(std::int32_t sd_type, std::int32_t method, T_RESULT& result);
void set_ic_reservoir(std::int32_t sd_id, std::int32_t constituent_id, const std::vector<double>& x,
                      const std::vector<double>& values, bool by_depth, T_RESULT& result);
void set_ic_reaches(std::int32_t constituent_id, const std::vector<std::int32_t>& bc_ids,
                    const std::vector<double>& values, T_RESULT& result);
void set_ic_reach(std::int32_t sd_id, std::int32_t constituent_id, double value, T_RESULT& result);
void set_ic_junction(std::int32_t jn_id, std::int32_t constituent_id, double value, T_RESULT& result);
void set_boundary_conc_constant(std::int32_t bc_id, std::int32_t constituent_id, double value, T_RESULT& result);
void set_boundary_conc_ambient(std::int32_t bc_id, std::int32_t constituent_id, std::int32_t option,
                               T_RESULT& result);
void set_boundary_conc_ts(std::int32_t bc_id, std::int32_t constituent_id, const std::vector<double>& values,
                          std::int32_t data_type, T_RESULT& result);

// Run window.
void set_run_time_info(const char* start, const char* end, double hydro_dt, double wq_dt, T_RESULT& result);

// Kinetics libraries, constituents and parameters.
void set_param_file_path(const char* library, std::int32_t library_length, const char* path,
                         std::int32_t path_length, T_RESULT& result);
// Stores one of the pathway and derived-variable output switches.
void set_output_switch(bool& output_switch, bool on, T_RESULT& result);
void set_wq_constituent_info(const std::vector<std::int32_t>& ids, T_RESULT& result);
void set_wq_parameter_values_real(std::int32_t id, const std::vector<double>& values, const std::vector<double>& seconds,
                                  T_RESULT& result);
void set_wq_parameter_values_real_single_region(std::int32_t id, std::int32_t region_id, double value, double second,
                                                T_RESULT& result);
void set_wq_parameter_values_integer(std::int32_t id, const std::vector<std::int32_t>& values, T_RESULT& result);
void get_number_wq_pathways(std::int32_t& count, T_RESULT& result);
void get_number_wq_derived_vars(std::int32_t& count, T_RESULT& result);
// Name or units of pathway k (from 0 over the modules whose pathways are
// output), cut to fit a buffer of `length` bytes; empty when there is none.
void get_pathway_text(std::int32_t k, std::int32_t length, bool units, std::string& text, T_RESULT& result);
// The same for the NSM1 module's derived variables.
void get_derived_var_text(std::int32_t k, std::int32_t length, bool units, std::string& text, T_RESULT& result);
void set_light_field_params(T_RESULT& result);

// Compute step, initial volumes and per-step hydraulic exchange.
void compute_step(std::int32_t hydro_step, std::int32_t sub_step, T_RESULT& result);
void set_initial_cell_volumes(T_RESULT& result);
// `volumes` holds the host's whole array; n is the count it gave.
void set_initial_cell_volumes_reach(std::int32_t sd_id, std::int32_t n, const std::vector<double>& volumes,
                                    T_RESULT& result);
void update_time_offset(std::int32_t offset, T_RESULT& result);
void update_reach_hydro(std::int32_t sd_id, const std::vector<double>& flows, const std::vector<double>& areas,
                        const std::vector<double>& widths, std::int32_t data_type, T_RESULT& result);
void update_reservoir_hydro(std::int32_t sd_id, double storage, double value_a, double value_b,
                            const std::vector<double>& boundary_flows, const std::vector<double>& outlet_flows,
                            const std::vector<double>& inlet_flows, std::int32_t data_type, T_RESULT& result);
void update_boundary_flow(std::int32_t bc_id, double flow, std::int32_t data_type, T_RESULT& result);
// Splits a control device's release over its inlet levels (flows presized to the host's count).
void compute_tcd_flows(std::int32_t sd_id, std::int32_t device, std::int32_t constituent_id,
                       const std::vector<double>& min_flows, const std::vector<double>& max_flows, double flow,
                       double target, std::vector<double>& flows, T_RESULT& result);

// Water-quality results; array results come presized to the host's count.
void get_wq_constituent_val(std::int32_t sd_id, std::int32_t constituent_id, std::int32_t type,
                            std::vector<double>& out, T_RESULT& result);
void get_wq_pathway_val(std::int32_t sd_id, std::int32_t pathway, std::vector<double>& out, T_RESULT& result);
void get_wq_derived_var_val(std::int32_t sd_id, std::int32_t derived, std::vector<double>& out, T_RESULT& result);
void get_wq_constituent_val_at_jnct(std::int32_t jn_id, std::int32_t constituent_id, double& value, T_RESULT& result);
void get_wq_constituent_val_at_boundary(std::int32_t bc_id, std::int32_t constituent_id, double& value,
                                        T_RESULT& result);
void get_wq_constituent_val_at_reach(std::int32_t sd_id, std::int32_t constituent_id, double& value, T_RESULT& result);
void get_wq_constituent_val_at_reach_end(std::int32_t sd_id, std::int32_t constituent_id, double& value,
                                         T_RESULT& result);
// The flow-weighted concentration of a withdrawal of `flow` at `elevation` from a reservoir.
void get_wq_constituent_val_flow_elev(std::int32_t sd_id, std::int32_t constituent_id, double flow, double elevation,
                                      double& value, T_RESULT& result);
void get_wq_constituent_val_outlets(std::int32_t sd_id, std::int32_t constituent_id, std::vector<double>& out,
                                    T_RESULT& result);

// State save and restore, and state overrides.
void save_state(std::int32_t slot, T_RESULT& result);
void restore_state(std::int32_t slot, T_RESULT& result);
void set_wq_constituent_val_all(std::int32_t constituent_id, double value, T_RESULT& result);
void set_wq_constituent_val_subdomain(std::int32_t constituent_id, std::int32_t sd_id, double value,
                                      T_RESULT& result);
void set_wq_constituent_val_cell(std::int32_t constituent_id, std::int32_t sd_id, std::int32_t cell, double value,
                                 T_RESULT& result);
void set_boundary_inflow_depth(std::int32_t bc_id, double depth, T_RESULT& result);
void set_boundary_temp_source(std::int32_t bc_id, double heat, T_RESULT& result);
void set_min_dz(std::int32_t sd_id, double dz_min, T_RESULT& result);

// Reservoir outlets and temperature-control devices.
void set_nof_reservoir_parent_outlets(std::int32_t sd_id, std::int32_t n, T_RESULT& result);
void set_res_outlet_data(std::int32_t sd_id, std::int32_t outlet, const std::vector<double>& elevations,
                         const std::vector<double>& areas, T_RESULT& result);
void set_outlet_bc_data(std::int32_t sd_id, const std::vector<std::int32_t>& bc_ids, T_RESULT& result);
void set_num_res_tcds(std::int32_t sd_id, std::int32_t n, T_RESULT& result);
void set_res_tcd_data(std::int32_t sd_id, std::int32_t device, std::int32_t outlet, std::int32_t element,
                      const std::vector<double>& elevations, const std::vector<std::uint8_t>& rectangular,
                      const std::vector<double>& heights, const std::vector<double>& widths,
                      const std::vector<double>& diameters, double value, T_RESULT& result);
void reallocate_res_tcd_data(std::int32_t sd_id, std::int32_t device, const std::vector<double>& elevations,
                             T_RESULT& result);
void set_res_tcd_elev(std::int32_t sd_id, std::int32_t device, const std::vector<double>& elevations,
                      T_RESULT& result);
void set_shasta_tcd_info(std::int32_t sd_id, std::int32_t device, const std::vector<std::int32_t>& side,
                         const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& middle,
                         const std::vector<std::int32_t>& upper, T_RESULT& result);

// Hydraulic and control-device results.
void get_hydro_val(std::int32_t sd_id, std::int32_t type, std::int32_t which, std::vector<double>& out,
                   T_RESULT& result);
void get_num_tcd_inlet_levels(std::int32_t sd_id, std::int32_t device, std::int32_t& count, T_RESULT& result);
void get_tcd_inlet_elevs(std::int32_t sd_id, std::int32_t device, std::vector<double>& out, T_RESULT& result);
void get_wq_constituent_val_tcd_inlets(std::int32_t sd_id, std::int32_t constituent_id, std::int32_t device,
                                       std::vector<double>& out, T_RESULT& result);
void get_wq_constituent_val_tcd_optimized(std::int32_t sd_id, std::int32_t device, double& value, T_RESULT& result);

// Teardown.
void finalize_compute(T_RESULT& result);

}  // namespace limnova
