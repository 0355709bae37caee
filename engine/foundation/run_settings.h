// Run settings of the engine: step counts, counters, clock and gravity.
#pragma once

namespace limnova {

// nearest(x): halves go away from zero.
int nearest(double x);

// current_time := start_time + wq_step * wq_dt / 86400; returns it.
double update_current_time();
// Derives the three step counts from the run window, logs them, and resets the
// clock and the step counters.
void compute_step_counts();
// Resets the element counts for a new run.
void reset_engine_counters();
// gravity from units_system: 32.174 ft/s2 for English units, else 9.80665 m/s2.
void set_gravity();

}  // namespace limnova
