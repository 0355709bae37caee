// Junction mixing: the flow-weighted mixture of the inflows, the balance
// failure text, dry and reverse-flow junctions, and the per-substep values
// handed on between reaches and junctions.
#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::kInflowBc;
using testing::link_bc;
using testing::local_bc;

class JunctionMixing : public testing::ReachTest {
protected:
    // Reach 1 (10 cells) carries 10 at concentration 3 into junction 1, which
    // takes a local inflow of 5 at concentration 9 and feeds reach 2 (10 cells).
    void two_reaches(double reach_2_flow = 15.0) {
        vars.wq_dt = vars.hydro_dt = 600.0;
        build_chain({{10, 100.0}, {10, 100.0}}, true);
        use_constituents({301, 302});
        set_uniform_hydro(1, 10.0, 20.0, 5.0);
        set_uniform_hydro(2, reach_2_flow, 20.0, 5.0);
        set_boundary_flow(kInflowBc, 10.0);
        set_boundary_flow(local_bc(1), 5.0);
        bc(kInflowBc).conc(1).value = 3.0;
        bc(local_bc(1)).conc(1).value = 9.0;
        bc(kInflowBc).conc(2).value = 1.0;
        bc(local_bc(1)).conc(2).value = 0.0;
        init_volumes();
    }
};

TEST_F(JunctionMixing, SteadyStateIsTheFlowWeightedMixture) {
    two_reaches();
    run_steps(0, 40);
    const T_JUNCTION& j = junction(2);
    const T_BOUNDARY_CONDITION& link = bc(link_bc(1));
    // The mixture of what arrives, as it stands.
    EXPECT_DOUBLE_EQ(j.c(1), (10.0 * link.c(1) + 5.0 * 9.0) / 15.0);
    EXPECT_DOUBLE_EQ(j.c(2), (10.0 * link.c(2) + 5.0 * 0.0) / 15.0);
    // And in steady state the mixture of the sources.
    EXPECT_NEAR(j.c(1), (10.0 * 3.0 + 5.0 * 9.0) / 15.0, 1e-12);
    EXPECT_NEAR(j.c(2), 10.0 / 15.0, 1e-12);
    EXPECT_EQ(j.hold_c(1), j.c(1));
    EXPECT_DOUBLE_EQ(j.jnct_flow, 15.0);
    for (const double c : column(2, 1)) EXPECT_NEAR(c, 5.0, 1e-12);
    // The junction's substep values follow the upstream reach's substeps.
    ASSERT_EQ(link.c_sub.extent1(), 3);  // 10 x 600 / 2000
    ASSERT_EQ(j.c_sub.extent1(), 3);
    for (std::int32_t s = 1; s <= 3; ++s) EXPECT_NEAR(j.c_sub(s, 1), 5.0, 1e-12);
    // Reach 2 needs 5 substeps: the junction's 3 values are averaged onto them.
    EXPECT_EQ(log_lines_with("Computing reach: Reach 2, Number of substeps 5").size(), 40u);
    // System accounting: the local inflows (type 9) book their mass.
    EXPECT_NEAR(vars.total_influx(1), 40 * 600.0 * (10.0 * 3.0 + 5.0 * 9.0), 1e-6);
    EXPECT_EQ(vars.total_outflux(1), 0.0);
}

TEST_F(JunctionMixing, ABalanceFailureGivesItsText) {
    two_reaches(20.0);
    const T_RESULT r = step(0);
    const std::string text =
        "Junction inflows do not match junction outflow at junction: Junction 1 Junction inflow: 15.000 Junction "
        "outflow: 20.000";
    EXPECT_EQ(r.text(), "RIDizava error: " + text);
    const auto lines = log_lines_with("Junction inflows do not match");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fixed_text(text, 400)) << "one blank-padded line of 400 characters";
}

TEST_F(JunctionMixing, ABalanceWithinATenthPasses) {
    two_reaches(15.09);
    EXPECT_EQ(step(0).flag, 0);
}

TEST_F(JunctionMixing, ADryJunctionMarksItsConcentrations) {
    two_reaches();
    set_boundary_flow(kInflowBc, 0.05);
    set_uniform_hydro(1, 0.05, 20.0, 5.0);
    set_uniform_hydro(2, 5.05, 20.0, 5.0);
    EXPECT_EQ(step(0).flag, 0);
    EXPECT_EQ(junction(0).c(1), kDryMarker);
    EXPECT_EQ(junction(0).c(2), kDryMarker);
}

TEST_F(JunctionMixing, ReverseFlowTakesTheDownstreamReachsFirstCell) {
    two_reaches();
    run_steps(0, 3);
    // Reach 2 flows back into the junction, which loses slightly more than
    // reach 1 brings through a local outflow: inflow -0.2, outflow -0.15.
    set_uniform_hydro(2, -0.15, 20.0, 5.0);
    set_boundary_flow(local_bc(1), -10.2);
    sd(2).c_new(1, 1) = 42.0;
    const std::vector<double> c_sub_before(&junction(2).c_sub(1, 1), &junction(2).c_sub(1, 1) + 6);
    ASSERT_EQ(step(3).flag, 0);
    EXPECT_EQ(junction(2).c(1), 42.0);
    EXPECT_EQ(std::vector<double>(&junction(2).c_sub(1, 1), &junction(2).c_sub(1, 1) + 6), c_sub_before);
}

TEST_F(JunctionMixing, InjectionsAreLoadsOfTheMixAndASinkNeverMakesItNegative) {
    two_reaches();
    testing::declare_mass_injections({7});
    testing::inject_in_junction(7, 2);
    testing::set_injected_load(7, 301, 30.0);
    testing::list_mass_injections();
    run_steps(0, 40);
    EXPECT_NEAR(junction(2).c(1), (10.0 * 3.0 + 5.0 * 9.0 + 30.0) / 15.0, 1e-12);
    // The substep values do not see the load.
    EXPECT_NEAR(junction(2).c_sub(1, 1), 5.0, 1e-12);
    testing::set_injected_load(7, 301, -1000.0);
    run_steps(40, 1);
    EXPECT_EQ(junction(2).c(1), 0.0);
}

TEST_F(JunctionMixing, HeatSourceWarmsTheTemperatureOnly) {
    vars.wq_dt = vars.hydro_dt = 600.0;
    build_chain({{4, 100.0}, {4, 100.0}}, true);
    use_constituents({1, 301});
    vars.temperature_cidx = 1;
    set_uniform_hydro(1, 10.0, 20.0, 5.0);
    set_uniform_hydro(2, 15.0, 20.0, 5.0);
    set_boundary_flow(kInflowBc, 10.0);
    set_boundary_flow(local_bc(1), 5.0);
    for (std::int32_t j = 1; j <= 2; ++j) {
        bc(kInflowBc).conc(j).value = 10.0;
        bc(local_bc(1)).conc(j).value = 10.0;
    }
    bc(local_bc(1)).heat_source = 3.0;
    init_volumes();
    run_steps(0, 30);
    EXPECT_NEAR(junction(2).c(1), (10.0 * 10.0 + 5.0 * 13.0) / 15.0, 1e-12);
    EXPECT_NEAR(junction(2).c(2), 10.0, 1e-12);
}

TEST_F(JunctionMixing, AnAmbientLocalInflowTakesNoPartInTheMix) {
    two_reaches();
    testing::use_ambient_quality(121, 301, 1);
    run_steps(0, 40);
    EXPECT_NEAR(junction(2).c(1), 3.0, 1e-12);
}

TEST_F(JunctionMixing, SubstepValuesAreAveragedOntoAnotherCount) {
    Array2<double> c_sub;
    c_sub.create(2, 1);
    c_sub(1, 1) = 2.0;
    c_sub(2, 1) = 8.0;
    double out[3];
    remap_substep_values(c_sub, 1, 3, out);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 5.0);
    EXPECT_EQ(out[2], 8.0);
    double two[2];
    c_sub.create(3, 1);
    c_sub(1, 1) = 3.0;
    c_sub(2, 1) = 6.0;
    c_sub(3, 1) = 9.0;
    remap_substep_values(c_sub, 1, 2, two);
    EXPECT_DOUBLE_EQ(two[0], (3.0 + 0.5 * 6.0) / 1.5);
    EXPECT_DOUBLE_EQ(two[1], (0.5 * 6.0 + 9.0) / 1.5);
    // One value holds for every substep exactly; no rows or no column give zeros.
    c_sub.create(1, 1);
    c_sub(1, 1) = 0.1;
    double seven[7];
    remap_substep_values(c_sub, 1, 7, seven);
    for (const double v : seven) EXPECT_EQ(v, 0.1);
    remap_substep_values(c_sub, 2, 7, seven);
    for (const double v : seven) EXPECT_EQ(v, 0.0);
    c_sub.release();
    remap_substep_values(c_sub, 1, 7, seven);
    for (const double v : seven) EXPECT_EQ(v, 0.0);
}

TEST_F(JunctionMixing, BadIndexesFailTheJunctionCleanly) {
    two_reaches();
    junction(2).bc_idx(1) = 99;
    T_RESULT r = step(0);
    EXPECT_EQ(r.text(), "RIDizava error: Computing junction Junction 1");
    EXPECT_EQ(log_lines_with("Error: junction Junction 1 lists boundary index 99, which names no boundary").size(), 1u);
    junction(2).bc_idx(1) = find_sdb_idx(link_bc(1));
    junction(2).us_sd_idx(1) = 77;
    r = step(0);
    EXPECT_EQ(r.text(), "RIDizava error: Computing junction Junction 1");
    junction(2).us_sd_idx(1) = 1;
    junction(2).nof_ds = 5;
    EXPECT_EQ(step(0).text(), "RIDizava error: Computing junction Junction 1");
}

}  // namespace
}  // namespace limnova
