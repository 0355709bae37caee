// Saving, restoring and overriding the engine's state between steps.
#include <gtest/gtest.h>

#include "network_fixture.h"

namespace limnova {
namespace {

using State = testing::NetworkTest;

TEST_F(State, SaveAndRestoreASlot) {
    build_subdomains();
    build_connections();
    add_constituents({1});
    // start_time counts days and wq_dt seconds.
    vars.start_time = 100.0;
    vars.wq_dt = 3600.0;
    vars.wq_steps_per_hydro_step = 4;
    T_WQ_SUBDOMAIN& r = vars.wq_subdomain(1);
    vars.hydro_step = 5;
    r.c_new(1, 1) = 1.0;
    r.hydro_host_2->flow(1) = 11.0;
    vars.boundary_condition(1).flow_host_2 = 3.0;
    // Slot 2 keeps the hydro step, the concentrations, the host hydro flows and the boundary
    // flows.
    ok([](T_RESULT& x) { save_state(2, x); });
    r.c_new(1, 1) = 2.0;  // saving twice keeps the second
    ok([](T_RESULT& x) { save_state(2, x); });
    vars.hydro_step = 9;
    r.c_new(1, 1) = 7.0;
    r.c_old(1, 1) = 7.0;
    r.hydro_host_2->flow(1) = 99.0;
    vars.boundary_condition(1).flow_host_2 = 30.0;
    ok([](T_RESULT& x) { restore_state(2, x); });
    EXPECT_EQ(vars.hydro_step, 5);
    // The water quality step is rebuilt from the saved hydro step, 5 * 4 = 20, so the time is 100
    // + 20 * 3600 / 86400 days, about 100.833.
    EXPECT_EQ(vars.wq_step, 20);
    EXPECT_DOUBLE_EQ(vars.current_time, 100.0 + 20 * 3600.0 / 86400.0);
    // The saved c_new fills both c_old and c_new, so the 7.0 written to each is gone.
    EXPECT_EQ(r.c_old(1, 1), 2.0);
    EXPECT_EQ(r.c_new(1, 1), 2.0);
    EXPECT_EQ(r.hydro_host_2->flow(1), 11.0);
    EXPECT_EQ(vars.boundary_condition(1).flow_host_2, 3.0);
    // The slots run from 0 to 6, so -1 and 7 are refused.
    for (int slot : {-1, 7})
        EXPECT_EQ(run([&](T_RESULT& x) { save_state(slot, x); }).text(),
                  "RIDizava error: State slot " + std::to_string(slot) + " lies outside 0..6");
}

TEST_F(State, Overrides) {
    build_subdomains();
    build_connections();
    add_constituents({1, 2});
    // Constituent 2 becomes 4.0 in the lake and in the reach; c_old is indexed by cell, then
    // constituent.
    ok([](T_RESULT& x) { set_wq_constituent_val_all(2, 4.0, x); });
    EXPECT_EQ(lake().c_old(2, 2), 4.0);
    EXPECT_EQ(reach().c_new(1, 2), 0.0) << "overrides write the start of the next step only";
    ok([](T_RESULT& x) { set_wq_constituent_val_subdomain(2, 3, 5.0, x); });
    EXPECT_EQ(lake().c_old(1, 2), 5.0);
    EXPECT_EQ(reach().c_old(1, 2), 4.0);
    // Constituent 1 in subdomain 1, the reach, at zero-based cell 1, which is engine cell 2.
    ok([](T_RESULT& x) { set_wq_constituent_val_cell(1, 1, 1, 6.0, x); });
    EXPECT_EQ(reach().c_old(2, 1), 6.0);
    for (int cell : {-1, 2})
        EXPECT_EQ(run([&](T_RESULT& x) { set_wq_constituent_val_cell(1, 1, cell, 8.0, x); }).text(),
                  "RIDizava error: Cell index " + std::to_string(cell) +
                      " is not a cell of subdomain Upper reach (0..1)");
    // Constituent 9 was never added, so the call fails with flag 1.
    EXPECT_EQ(run([](T_RESULT& x) { set_wq_constituent_val_all(9, 1.0, x); }).flag, 1);
    ok([](T_RESULT& x) { set_min_dz(3, 0.5, x); });
    EXPECT_EQ(lake().min_dz, 0.5);
    // Boundary id 12 resolves to boundary condition 3, the lake inflow named in the log.
    ok([](T_RESULT& x) { set_boundary_temp_source(12, 1.5, x); });
    EXPECT_EQ(vars.boundary_condition(3).heat_source, 1.5);
    // Each setter logs one line, its value given with three decimals, in call order.
    EXPECT_NE(log_text().find("Setting minimum Dz coefficient for Lake: 0.500\n"
                              "Setting boundary condition heating for Lake inflow: 1.500\n"),
              std::string::npos);
}

}  // namespace
}  // namespace limnova
