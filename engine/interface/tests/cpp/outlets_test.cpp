// Reservoir outlets and control devices described from the host.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/allocation.h"

#include "network_fixture.h"

namespace limnova {
namespace {

using Outlets = testing::NetworkTest;

// Host calls take zero-based outlet, child and device indices, while the engine's lists read back
// one-based: host outlet 1 is parent_outlet(2).
TEST_F(Outlets, OutletsChildrenAndBoundaries) {
    build_subdomains();
    build_connections();
    // Subdomain 3 is the reservoir named Lake in the messages; with two parent outlets declared,
    // the valid host outlet indices are 0 and 1.
    ok([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 2, r); });
    ok([](T_RESULT& r) { set_res_outlet_data(3, 0, {99.0, 104.0}, {1.0, 2.0}, r); });
    // Repeating outlet 0's data replaces its two children instead of adding to them, so the total
    // stays 2 + 1 = 3 once outlet 1 gets its single child.
    ok([](T_RESULT& r) { set_res_outlet_data(3, 0, {99.0, 104.0}, {1.0, 2.0}, r); });
    ok([](T_RESULT& r) { set_res_outlet_data(3, 1, {200.0}, {3.0}, r); });
    EXPECT_EQ(lake().nof_outlet_elements, 3) << "describing an outlet again does not count its children twice";
    // The first list holds the children's elevations: 99 lies below the lake's bottom and lands in
    // layer 1, while 104 lands in layer 2, the top layer as the next outlet shows.
    EXPECT_EQ(lake().parent_outlet(1).k_layer(1), 1) << "below the bottom: layer 1";
    EXPECT_EQ(lake().parent_outlet(1).k_layer(2), 2);
    EXPECT_EQ(lake().parent_outlet(2).k_layer(1), 2) << "above the top: the top layer";
    // Setting outlet data also sizes the lake's hydro hold records, the lake being engine
    // subdomain 2.
    EXPECT_EQ(vars.hydro_hold(2, 7).outlet_flows(2).layer_flows(1).lflow.size(), 2);
    EXPECT_EQ(run([](T_RESULT& r) { set_res_outlet_data(3, 2, {100.0}, {1.0}, r); }).text(),
              "RIDizava error: Parent outlet index 2 lies outside 0..1");
    // Boundary ids come one per parent outlet, so one id for two outlets is refused and both
    // counts appear in the message.
    EXPECT_EQ(run([](T_RESULT& r) { set_outlet_bc_data(3, {13}, r); }).text(),
              "RIDizava error: Number of parent outlet elements inconsistent for reservoir Lake, "
              "set_nof_reservoir_parent_outlets: 2set_outlet_bc_data: 1");
    ok([](T_RESULT& r) { set_outlet_bc_data(3, {13, 77}, r); });
    // Boundary id 13 resolves to boundary index 4, and each parent outlet keeps its own entry in
    // the map.
    EXPECT_EQ(lake().outlet_bcidx_map(1), 4);
    EXPECT_EQ(lake().outlet_bcidx_map(2), -1) << "an unknown boundary is stored as -1";
    // Declaring more parent outlets recreates every list, hydro records included.
    ok([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 3, r); });
    // The recreated lists start with no children, so the count drops from 3 to 0.
    EXPECT_EQ(lake().nof_outlet_elements, 0);
    ok([](T_RESULT& r) { set_res_outlet_data(3, 2, {101.0}, {1.0}, r); });
    EXPECT_EQ(vars.hydro_1(2).outlet_flows.size(), 3);
}

TEST_F(Outlets, ControlDevices) {
    build_subdomains();
    build_connections();
    // The lake gets one parent outlet with two children, at 100.5 and 101.0, then one control
    // device with three inlet levels.
    ok([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 1, r); });
    ok([](T_RESULT& r) { set_res_outlet_data(3, 0, {100.5, 101.0}, {1.0, 1.0}, r); });
    ok([](T_RESULT& r) { set_num_res_tcds(3, 1, r); });
    ok([](T_RESULT& r) {
        // The leading arguments are subdomain, device, parent outlet and child, the last three
        // zero-based, followed by the three inlet elevations and lists of one entry per level.
        set_res_tcd_data(3, 0, 0, 1, {100.5, 102.5, 104.5}, {1, 0, 2}, {2, 0, 2}, {3, 0, 3}, {0, 1.5, 0}, 7.0, r);
    });
    const T_TCD& t = lake().tcd(1);
    // Host child 1 is stored as element 2, and that child points back at device 1 through tcd_idx.
    EXPECT_EQ(t.element_idx, 2);
    EXPECT_EQ(lake().parent_outlet(1).tcd_idx(2), 1);
    EXPECT_EQ(t.k_layer(3), 2);
    EXPECT_EQ(t.is_rectangular(3), 1) << "any non-zero shape flag is rectangular";
    // Elevation updates must keep the inlet count of the previous step; three levels were set, so
    // two are refused.
    EXPECT_EQ(run([](T_RESULT& r) { set_res_tcd_elev(3, 0, {101.0, 102.0}, r); }).text(),
              "RIDizava error: Number of WQ control device inlet levels for subdomain Lake inconsistent with "
              "previous time step. Previous step: 3 Current step: 2");
    ok([](T_RESULT& r) { set_res_tcd_elev(3, 0, {100.1, 100.2, 100.3}, r); });
    // With all three levels moved to between 100.1 and 100.3, inlet 3 falls from layer 2 to layer
    // 1.
    EXPECT_EQ(t.k_layer(3), 1);
    // The first list sets side_gates and the second is checked as lower gates; a lower index of 3
    // points past the three elevations, so the whole call fails.
    const T_RESULT gates = run([](T_RESULT& r) { set_shasta_tcd_info(3, 0, {0, 1, 2, -1}, {0, 0, 3}, {1, 1, 1}, {2, 2, 2}, r); });
    EXPECT_EQ(gates.text(),
              "RIDizava error: Shasta TCD Lower Gate point index 3 exceeds the bounds of the TCD elevation array 3");
    EXPECT_FALSE(t.is_four_gate) << "a refused gate list changes no gate";
    EXPECT_EQ(t.side_gates[2], 0);
    ok([](T_RESULT& r) { set_shasta_tcd_info(3, 0, {0, 1, 2, 0}, {0, 0, 2}, {1, 1, 1}, {2, 2, 2}, r); });
    EXPECT_TRUE(t.is_four_gate);
    // Accepted gate indices are stored one-based: host index 2 becomes 3.
    EXPECT_EQ(t.side_gates[2], 3);
    EXPECT_EQ(run([](T_RESULT& r) { set_shasta_tcd_info(3, 1, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, r); }).text(),
              "RIDizava error: Shasta TCD index 2 exceeds the bounds of the TCD array");
    EXPECT_EQ(run([](T_RESULT& r) { set_res_tcd_data(3, 0, 0, 2, {100}, {1}, {1}, {1}, {0}, 0, r); }).text(),
              "RIDizava error: Outlet element index 2 lies outside 0..1");
    // Unlike set_res_tcd_elev, this call may change the inlet count, here from 3 to 2, and the
    // device's hold record flows follow the new count.
    ok([](T_RESULT& r) { reallocate_res_tcd_data(3, 0, {101.0, 103.0}, r); });
    EXPECT_EQ(vars.hydro_hold(2, 3).tcd_flows(1).layer_flows.size(), 2);
}

// Counts whose arrays cannot be made (over the ceiling, or memory refused)
// fail and leave the outlets and devices as they were.
TEST_F(Outlets, RefusedCountsKeepTheOldListsAndCounts) {
    build_subdomains();
    build_connections();
    ok([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 1, r); });
    ok([](T_RESULT& r) { set_res_outlet_data(3, 0, {100.5, 101.0}, {1.0, 1.0}, r); });
    ok([](T_RESULT& r) { set_num_res_tcds(3, 1, r); });
    ok([](T_RESULT& r) { set_res_tcd_data(3, 0, 0, 1, {100.5, 102.5}, {1, 1}, {2, 2}, {3, 3}, {0, 0}, 7.0, r); });
    // 2^20 + 1 = 1048577 values, one over the ceiling of 1048576 applied to children and inlet
    // levels.
    const std::vector<double> many(std::size_t{1} << 20 | 1, 101.0);
    const struct {
        const char* what;
        std::function<void(T_RESULT&)> call;
        const char* text;
    } rows[] = {
        {"parent outlets", [](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 2147483647, r); },
         "RIDizava error: Parent outlet count 2147483647 passes the ceiling of 1048576"},
        {"devices", [](T_RESULT& r) { set_num_res_tcds(3, 16777217, r); },
         "RIDizava error: Control device count 16777217 passes the ceiling of 1048576"},
        {"children", [&](T_RESULT& r) { set_res_outlet_data(3, 0, many, many, r); },
         "RIDizava error: Outlet element count 1048577 passes the ceiling of 1048576"},
        {"inlet levels", [&](T_RESULT& r) { reallocate_res_tcd_data(3, 0, many, r); },
         "RIDizava error: Inlet level count 1048577 passes the ceiling of 1048576"},
    };
    // Each row must fail with its message and leave the setup intact: one parent outlet with two
    // children, one device with two inlets.
    for (const auto& row : rows) {
        EXPECT_EQ(run(row.call).text(), row.text) << row.what;
        EXPECT_EQ(lake().nof_parent_outlets, 1) << row.what;
        EXPECT_EQ(lake().parent_outlet.size(), 1) << row.what;
        EXPECT_EQ(lake().nof_outlet_elements, 2) << row.what;
        EXPECT_EQ(lake().parent_outlet(1).elev.size(), 2) << row.what;
        EXPECT_EQ(lake().nof_tcds, 1) << row.what;
        EXPECT_EQ(lake().tcd(1).nof_inlets, 2) << row.what;
        EXPECT_EQ(lake().tcd(1).elev.size(), 2) << row.what;
    }
    // Memory refused below the ceilings: the same.
    set_allocation_byte_limit(64);
    // A 64-byte limit makes these allocations fail even though every count is under its ceiling.
    EXPECT_TRUE(run([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 1000, r); }).failed());
    EXPECT_TRUE(run([](T_RESULT& r) { set_res_outlet_data(3, 0, std::vector<double>(100, 101.0),
                                                          std::vector<double>(100, 1.0), r); }).failed());
    EXPECT_TRUE(run([](T_RESULT& r) { reallocate_res_tcd_data(3, 0, std::vector<double>(100, 101.0), r); }).failed());
    clear_allocation_byte_limit();
    EXPECT_EQ(lake().nof_parent_outlets, 1);
    EXPECT_EQ(lake().parent_outlet.size(), 1);
    EXPECT_EQ(lake().nof_outlet_elements, 2);
    EXPECT_EQ(lake().parent_outlet(1).elev.size(), 2);
    EXPECT_EQ(lake().tcd(1).nof_inlets, 2);
    EXPECT_EQ(lake().tcd(1).elev.size(), 2);
}

}  // namespace
}  // namespace limnova
