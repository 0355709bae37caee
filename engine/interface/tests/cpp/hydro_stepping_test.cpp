// Host hydro levels and the working levels of each water-quality step.
#include "compute/hydro_stepping.h"

#include <gtest/gtest.h>

#include "network_fixture.h"

namespace limnova {
namespace {

using HydroStepping = testing::NetworkTest;

// Host level `target` of the reach: flow q on every face, area a, width w.
void reach_level(std::int32_t target, double q, double a, double w) {
    const std::vector<double> flows(3, q), areas(3, a), widths(3, w);
    T_RESULT r;
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), target, r);
    ASSERT_EQ(r.flag, 0);
}

TEST_F(HydroStepping, ReachLevelDerivesVelocityDepthAndSurfaceArea) {
    build_subdomains();
    const std::vector<double> flows{1.0, 2.0, 3.0}, areas{0.0005, 2.0, 0.001}, widths{10.0, 0.001, 4.0};
    T_RESULT r;
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), 2, r);
    const T_HYDRO& h = vars.hydro_2(1);
    EXPECT_EQ(h.velocity(1), 0.0);
    EXPECT_DOUBLE_EQ(h.depth(1), 0.00005);
    EXPECT_EQ(h.velocity(2), 1.0);
    EXPECT_EQ(h.depth(2), 0.0) << "the width floor is strict";
    EXPECT_EQ(h.velocity(3), 0.0) << "the area floor is strict";
    EXPECT_DOUBLE_EQ(h.sfc_area(1), 0.5 * (10.0 + 0.001) * 100.0);
}

TEST_F(HydroStepping, ReservoirStorageAboveCapacityIsRefused) {
    build_subdomains(1);  // English units: capacities 20 and 30 acre-feet
    T_RESULT r;
    set_hydro_reservoir(2, 50.0, 1.0, 2.0, std::vector<double>{5, 6}.data(), nullptr, nullptr, 2, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(vars.hydro_2(2).storage, 50.0 * 43560.0);
    EXPECT_DOUBLE_EQ(vars.hydro_2(2).res_elevation, 105.0);
    set_hydro_reservoir(2, 50.1, 1.0, 2.0, std::vector<double>{5, 6}.data(), nullptr, nullptr, 2, r);
    EXPECT_EQ(r.text(), "RIDizava error: Specified reservoir storage > maximum reservoir storage Reservoir: Lake "
                        "Storage: 2182356.000Max reservoir storage 2178000.000");
    EXPECT_EQ(vars.hydro_2(2).storage, 50.0 * 43560.0) << "the level keeps its values";
}

TEST_F(HydroStepping, InstantaneousStepsInterpolateToTheirMiddles) {
    build_subdomains();
    build_connections();
    vars.flow_compute_type = 2;
    vars.wq_steps_per_hydro_step = 4;
    reach_level(1, 0.0, 1.0, 1.0);
    reach_level(2, 8.0, 1.0, 1.0);
    vars.boundary_condition(1).flow_host_1 = 0.0;
    vars.boundary_condition(1).flow_host_2 = 8.0;
    const double weights[] = {0.125, 0.375, 0.625, 0.875};
    const double face_flows[] = {1.0, 3.0, 5.0, 8.0};  // the last step ends on the end level
    const double step_flows[] = {0.5, 2.0, 4.0, 6.5};
    for (int k = 0; k < 4; ++k) {
        vars.wq_step = k;
        vars.hydro_step = 0;
        advance_hydro_step();
        EXPECT_EQ(vars.hydro_weight, weights[k]);
        EXPECT_DOUBLE_EQ(reach().hydro_new->flow(2), face_flows[k]);
        EXPECT_NE(reach().hydro_old, reach().hydro_new);
        EXPECT_DOUBLE_EQ(boundary_step_flow(vars.boundary_condition(1)), step_flows[k]);
    }
}

TEST_F(HydroStepping, PeriodAveragedStepsInterpolateVolumesOnly) {
    build_subdomains();
    vars.flow_compute_type = 1;
    vars.wq_steps_per_hydro_step = 4;
    reach_level(1, 1.0, 1.0, 1.0);
    reach_level(2, 9.0, 1.0, 1.0);
    vars.hydro_1(1).volume(1) = 100.0;
    vars.hydro_2(1).volume(1) = 200.0;
    const double olds[] = {100, 125, 150, 175}, news[] = {125, 150, 175, 200};
    for (int k = 0; k < 4; ++k) {
        vars.wq_step = 4 + k;
        vars.hydro_step = 1;
        advance_hydro_step();
        EXPECT_DOUBLE_EQ(reach().hydro_old->volume(1), olds[k]);
        EXPECT_DOUBLE_EQ(reach().hydro_new->volume(1), news[k]);
        EXPECT_EQ(reach().hydro_new->flow(1), 9.0) << "every step uses the end level's flows";
    }
}

TEST_F(HydroStepping, SeriesStepValues) {
    vars.nof_wq_steps = 5;
    T_DATA d;
    d.value = 7.0;
    EXPECT_EQ(data_step_value(d), 7.0);
    d.is_ts = true;
    d.ts_vals = array1_of(std::vector<double>{1, 2, 3, 4, 5, 6});
    d.data_type = 1;
    EXPECT_EQ(data_step_value(d), 2.0);
    d.data_type = 2;
    EXPECT_EQ(data_step_value(d), 1.5);
    vars.time_offset = 3;
    EXPECT_EQ(data_step_value(d), 4.5);
    vars.wq_step = 10;
    EXPECT_EQ(data_step_value(d), 6.0) << "never read past the end";
}

TEST_F(HydroStepping, InitialVolumesFromTheSecondLevel) {
    build_subdomains();
    const std::vector<double> flows{0, 0, 0}, areas{2, 4, 6}, widths{1, 1, 1};
    T_RESULT r;
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), 2, r);
    set_hydro_reservoir(2, 35.0, 0, 0, std::vector<double>{0, 0}.data(), nullptr, nullptr, 2, r);
    init_cell_volumes(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_DOUBLE_EQ(vars.hydro_hold(1, 7).volume(1), 0.5 * (2 + 4) * 100.0);
    EXPECT_DOUBLE_EQ(vars.hydro_3(1).volume(2), 0.5 * (4 + 6) * 300.0);
    EXPECT_EQ(vars.hydro_4(2).nof_active_layers, 2);
    EXPECT_DOUBLE_EQ(vars.hydro_4(2).volume(2), 15.0);
    EXPECT_TRUE(vars.initial_volumes_set);
}

}  // namespace
}  // namespace limnova
