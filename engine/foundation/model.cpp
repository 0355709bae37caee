/*
 * Holds the single model instance and release_model. release_model replaces the model with a
 * default-built one and carries across only run settings, such as file paths, units, the run
 * window, step counts and method switches.
 */
#include "model.h"

namespace limnova {

Model vars;

void release_model() {
    // Default member values: anything not copied below goes back to its default, including record
    // arrays, id maps, counts, module_set_up, engine_started, hydro_weight, time_offset and
    // adaptive_threads.
    Model fresh;
    // Keep what is not the network: paths, run window, switches and settings.
    fresh.log_file_name = vars.log_file_name;
    fresh.param_file_path_temperature = vars.param_file_path_temperature;
    fresh.param_file_path_nsm1 = vars.param_file_path_nsm1;
    fresh.param_file_path_gc = vars.param_file_path_gc;
    fresh.units_system = vars.units_system;
    fresh.gravity = vars.gravity;
    fresh.start_time = vars.start_time;
    fresh.end_time = vars.end_time;
    fresh.current_time = vars.current_time;
    fresh.hydro_dt = vars.hydro_dt;
    fresh.wq_dt = vars.wq_dt;
    fresh.nof_hydro_steps = vars.nof_hydro_steps;
    fresh.nof_wq_steps = vars.nof_wq_steps;
    fresh.wq_steps_per_hydro_step = vars.wq_steps_per_hydro_step;
    fresh.hydro_step = vars.hydro_step;
    fresh.wq_step = vars.wq_step;
    fresh.solution_order = vars.solution_order;
    fresh.conservation_type = vars.conservation_type;
    fresh.flow_compute_type = vars.flow_compute_type;
    fresh.ic_method_reach = vars.ic_method_reach;
    fresh.ic_method_reservoir = vars.ic_method_reservoir;
    fresh.res_thermal_mixing = vars.res_thermal_mixing;
    fresh.pathways_temperature = vars.pathways_temperature;
    fresh.pathways_nsm1 = vars.pathways_nsm1;
    fresh.pathways_gc = vars.pathways_gc;
    fresh.derived_vars_on = vars.derived_vars_on;
    fresh.num_threads = vars.num_threads;
    // One move assignment replaces the whole model, so the copies above must all come before it.
    vars = std::move(fresh);
}

}  // namespace limnova
