/*
 * Keeps the run clock, step counts and element counters in the shared vars. Times are in days and
 * step lengths in seconds, hence the factor 86400. compute_step_counts needs the run window and
 * both step lengths set first, and it zeroes the wq_step that update_current_time reads.
 */
#include "run_settings.h"

#include "engine_log.h"
#include "model.h"

namespace limnova {

// Adding ±0.5 and truncating: 2.5 gives 3, -2.5 gives -3.
int nearest(double x) { return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5); }

double update_current_time() {
    vars.current_time = vars.start_time + vars.wq_step * vars.wq_dt / 86400.0;
    return vars.current_time;
}

void compute_step_counts() {
    const double seconds = (vars.end_time - vars.start_time) * 86400.0;
    vars.nof_hydro_steps = nearest(seconds / vars.hydro_dt);
    write_log_text_int("  Total number of hydro time steps: ", vars.nof_hydro_steps);
    vars.nof_wq_steps = nearest(seconds / vars.wq_dt);
    write_log_text_int("  Total number of water quality time steps: ", vars.nof_wq_steps);
    // hydro_dt 60 and wq_dt 15 give 4; a ratio that is not whole is rounded, e.g. 50/15 gives 3.
    vars.wq_steps_per_hydro_step = nearest(vars.hydro_dt / vars.wq_dt);
    write_log_text_int("  Number of water quality steps per hydro step: ", vars.wq_steps_per_hydro_step);
    vars.current_time = vars.start_time;
    vars.hydro_step = 0;
    vars.wq_step = 0;
    vars.time_offset = 0;
}

void reset_engine_counters() {
    vars.total_nof_cells = 0;
    // The layer and region counts start at 1, the others at 0.
    vars.max_nof_layers = 1;
    vars.nof_wq_regions = 1;
    vars.nof_met_stations = 0;
    vars.nof_mass_injections = 0;
    vars.nof_pathways = 0;
    vars.nof_derived_vars = 0;
}

void set_gravity() { vars.gravity = vars.units_system == 1 ? 32.174 : 9.80665; }

}  // namespace limnova
