/*
 * Tests the run-clock and counter routines that work on the global vars under the EngineTest
 * fixture. Covered are the step counts and their log lines, the clock tied to the water quality
 * step, counter resets and the choice of gravity.
 */
#include "foundation/run_settings.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace limnova {
namespace {

using RunSettings = testing::EngineTest;

TEST(Nearest, HalvesGoAwayFromZero) {
    EXPECT_EQ(nearest(2.25), 2);
    EXPECT_EQ(nearest(2.5), 3);
    EXPECT_EQ(nearest(-2.5), -3);
    EXPECT_EQ(nearest(-2.25), -2);
    EXPECT_EQ(nearest(0.0), 0);
}

TEST_F(RunSettings, StepCounts) {
    struct Case {
        double days, hydro_dt, wq_dt;
        int hydro_steps, wq_steps, per_hydro;
    };
    // Each count comes from the span and a dt, rounded by nearest. In the last case 43200 s over
    // 86400 s gives 0.5 hydro steps, rounded to 1. The per-hydro count is still 24, because it
    // comes from 86400 / 3600 and not from 12 / 1.
    const Case cases[] = {
        {1.0, 3600, 900, 24, 96, 4},
        {1.0, 3600, 1600, 24, 54, 2},   // 2.25 per hydro step
        {1.0, 3600, 1440, 24, 60, 3},   // 2.5 goes away from zero
        {1.0, 3600, 3600, 24, 24, 1},
        {0.5, 86400, 3600, 1, 12, 24},  // half a hydro step rounds up
    };
    for (const auto& c : cases) {
        // The step counters, offset and clock start at other values so the test sees
        // compute_step_counts reset them and move the clock to start_time.
        vars.start_time = 36525.0;
        vars.end_time = 36525.0 + c.days;
        vars.hydro_dt = c.hydro_dt;
        vars.wq_dt = c.wq_dt;
        vars.wq_step = 9;
        vars.hydro_step = 3;
        vars.time_offset = 2;
        vars.current_time = 0;
        compute_step_counts();
        EXPECT_EQ(vars.nof_hydro_steps, c.hydro_steps);
        EXPECT_EQ(vars.nof_wq_steps, c.wq_steps);
        EXPECT_EQ(vars.wq_steps_per_hydro_step, c.per_hydro);
        EXPECT_EQ(vars.wq_step, 0);
        EXPECT_EQ(vars.hydro_step, 0);
        EXPECT_EQ(vars.time_offset, 0);
        EXPECT_EQ(vars.current_time, 36525.0);
    }
    // The log holds lines from all five calls; only the first case's three lines and the start of
    // the next are compared.
    EXPECT_EQ(log_text().substr(0, 143),
              "  Total number of hydro time steps: 24\n"
              "  Total number of water quality time steps: 96\n"
              "  Number of water quality steps per hydro step: 4\n"
              "  Total");
}

TEST_F(RunSettings, ClockFollowsTheWaterQualityStep) {
    vars.start_time = 36525.0;
    vars.wq_dt = 900;
    vars.wq_step = 6;  // after the step with index 5
    // The clock is start_time plus wq_step * wq_dt seconds in days: 6 * 900 = 5400 s, which is
    // 0.0625 day.
    EXPECT_DOUBLE_EQ(update_current_time(), 36525.0 + 6 * 900 / 86400.0);
    EXPECT_EQ(vars.current_time, 36525.0 + 6 * 900 / 86400.0);
}

TEST_F(RunSettings, CountersAndGravity) {
    vars.total_nof_cells = 5;
    vars.max_nof_layers = 9;
    vars.nof_wq_regions = 4;
    vars.nof_met_stations = 2;
    vars.nof_mass_injections = 3;
    vars.nof_pathways = 7;
    vars.nof_derived_vars = 8;
    reset_engine_counters();
    EXPECT_EQ(vars.total_nof_cells, 0);
    EXPECT_EQ(vars.max_nof_layers, 1);
    EXPECT_EQ(vars.nof_wq_regions, 1);
    EXPECT_EQ(vars.nof_met_stations + vars.nof_mass_injections + vars.nof_pathways + vars.nof_derived_vars, 0);
    // units_system 1 picks 32.174; every other value tried, 0 and 7 included, falls to 9.80665.
    for (auto [units, g] : {std::pair{1, 32.174}, {2, 9.80665}, {0, 9.80665}, {7, 9.80665}}) {
        vars.units_system = units;
        set_gravity();
        EXPECT_EQ(vars.gravity, g) << units;
    }
}

}  // namespace
}  // namespace limnova
