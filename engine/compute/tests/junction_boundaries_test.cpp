// Boundaries at a junction seen from the reaches around it: a diversion that
// carries water from one junction to another, and ambient boundaries whose
// quality the reach below takes from its own water or from the junction.
#include <algorithm>
#include <cmath>

#include "foundation/network_finalisation.h"
#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::junction_id_after;
using testing::kHeadLinkBc;
using testing::kInflowBc;
using testing::kOutletBc;
using testing::link_bc;
using testing::local_bc;

constexpr double kDt = 600.0;

// Head (id 0) takes an inflow of 10 at concentrations 5 and 2 and gives 7 to
// reach 1 and 3 to a diversion that arrives at junction 1 (id 2), where it
// joins reach 1 to feed reach 2 (10), or that leaves the network. Both
// reaches start empty of the constituents; the network holds no other source
// or sink.
class Diversion : public testing::ReachTest {
protected:
    void build(bool to_junction_1, double diverted = -3.0) {
        vars.wq_dt = vars.hydro_dt = kDt;
        build_chain({{3, 100.0}, {4, 100.0}}, true);
        // "Local 1" becomes the diversion, listed where it leaves and arrives.
        const std::int32_t target = to_junction_1 ? junction_id_after(1) : -1;
        testing::connect_boundary(local_bc(1), "Local 1", 10, -1, target);
        testing::set_junction_boundaries(0, {kInflowBc, kHeadLinkBc, local_bc(1)});
        testing::set_junction_boundaries(junction_id_after(1), to_junction_1
                                                                   ? std::vector<std::int32_t>{link_bc(1), local_bc(1)}
                                                                   : std::vector<std::int32_t>{link_bc(1)});
        testing::declare_regions({1});
        use_constituents({301, 302});
        set_uniform_hydro(1, 10.0 + diverted, 20.0, 5.0);
        set_uniform_hydro(2, to_junction_1 ? 10.0 : 10.0 + diverted, 20.0, 5.0);
        set_boundary_flow(kInflowBc, 10.0);
        set_boundary_flow(local_bc(1), diverted);
        bc(kInflowBc).conc(1).value = 5.0;
        bc(kInflowBc).conc(2).value = 2.0;
        init_volumes();
    }
    // Mass of constituent j held in the reaches.
    static double held(std::int32_t j) {
        double m = 0.0;
        for (std::int32_t r = 1; r <= 2; ++r)
            for (std::int32_t k = 1; k <= sd(r).nof_cells; ++k) m += sd(r).hydro_new->volume(k) * sd(r).c_new(k, j);
        return m;
    }
};

TEST_F(Diversion, CarriesTheSourceJunctionsWaterAndMassIsConserved) {
    build(true);
    ASSERT_EQ(bc(local_bc(1)).ds_elem_idx, find_jnct_idx(junction_id_after(1)));
    const double influx_volume = vars.total_influx_volume, outflux_volume = vars.total_outflux_volume;
    const double inflow_conc[] = {5.0, 2.0};
    double entered[2] = {0.0, 0.0}, left[2] = {0.0, 0.0};
    const int steps = 30;
    for (int n = 0; n < steps; ++n) {
        const T_RESULT r = step(n);
        ASSERT_EQ(r.flag, 0) << "step " << n << ": " << r.text();
        // Head passes 7 to reach 1 and 3 to the diversion; junction 1 receives both.
        EXPECT_DOUBLE_EQ(junction(0).jnct_flow, 10.0);
        EXPECT_DOUBLE_EQ(junction(junction_id_after(1)).jnct_flow, 10.0);
        for (std::int32_t j = 1; j <= 2; ++j) {
            EXPECT_DOUBLE_EQ(junction(0).c(j), inflow_conc[j - 1]);
            EXPECT_EQ(bc(local_bc(1)).c(j), junction(0).c(j)) << "the diversion leaves with the source's quality";
            EXPECT_NEAR(junction(junction_id_after(1)).c(j),
                        (7.0 * bc(link_bc(1)).c(j) + 3.0 * inflow_conc[j - 1]) / 10.0, 1e-12);
            entered[j - 1] += 10.0 * kDt * inflow_conc[j - 1];
            left[j - 1] += 10.0 * kDt * bc(kOutletBc).c(j);
        }
    }
    for (std::int32_t j = 1; j <= 2; ++j) {
        EXPECT_NEAR(held(j), entered[j - 1] - left[j - 1], 1e-9 * entered[j - 1]) << j;
        EXPECT_GT(left[j - 1], 0.1 * entered[j - 1]) << "the water has reached the outlet";
    }
    // The inflow and the diversion's arrival count as influx, its departure as outflux.
    EXPECT_NEAR(vars.total_influx_volume - influx_volume, steps * kDt * 13.0, 1e-6);
    EXPECT_NEAR(vars.total_outflux_volume - outflux_volume, steps * kDt * 3.0, 1e-6);
}

// The diversion's flow must be negative to leave its source: a positive one
// lowers the source's outflow, 7 - 3 against the inflow of 10, and the
// balance fails there.
TEST_F(Diversion, APositiveFlowUnbalancesTheSource) {
    build(true);
    set_boundary_flow(local_bc(1), 3.0);
    const T_RESULT r = step(0);
    EXPECT_EQ(std::string(r.text()),
              "RIDizava error: Junction inflows do not match junction outflow at junction: Head Junction inflow: "
              "10.000 Junction outflow: 4.000");
}

// Out of the network the diversion takes the inflow's mass with it: the
// accounting books 3 of the 10 m3/s at Head's quality as outflux. A positive
// flow brings water from outside at concentration 0 instead: reach 1 carries
// 13 at 10/13 of the inflow's quality and no mass is booked for the diversion.
TEST_F(Diversion, OutOfTheNetworkBooksTheMassItTakes) {
    const double inflow_conc[] = {5.0, 2.0};
    const int steps = 5;
    for (const double diverted : {-3.0, 3.0}) {
        build(false, diverted);
        ASSERT_EQ(bc(local_bc(1)).ds_elem_idx, -1);
        const double influx_volume = vars.total_influx_volume, outflux_volume = vars.total_outflux_volume;
        std::vector<double> influx, outflux;
        for (std::int32_t j = 1; j <= 2; ++j) {
            influx.push_back(vars.total_influx(j));
            outflux.push_back(vars.total_outflux(j));
        }
        run_steps(0, steps);
        const double taken = diverted < 0.0 ? -diverted : 0.0;
        for (std::int32_t j = 1; j <= 2; ++j) {
            const double c0 = inflow_conc[j - 1];
            EXPECT_NEAR(junction(0).c(j), 10.0 * c0 / (10.0 + std::max(diverted, 0.0)), 1e-12);
            EXPECT_NEAR(vars.total_influx(j) - influx[j - 1], steps * kDt * 10.0 * c0, 1e-6) << j;
            EXPECT_NEAR(vars.total_outflux(j) - outflux[j - 1], steps * kDt * taken * c0, 1e-6) << j;
        }
        EXPECT_NEAR(vars.total_influx_volume - influx_volume, steps * kDt * 10.0, 1e-6);
        EXPECT_NEAR(vars.total_outflux_volume - outflux_volume, steps * kDt * -diverted, 1e-6);
    }
}

// Head's two local inflows, "Inflow" and "Local 1" (moved to Head), are
// ambient for constituent 1: the junction's quality cannot serve, so the reach
// below takes its own water's quality for them (receiving water). For
// constituent 2 "Local 1" brings 6 of its own, so "Inflow" takes the
// junction's quality. Reach 1: 5 cells of 2000 m3.
class AmbientInflow : public testing::ReachTest {
protected:
    void build(double inflow, double local) {
        vars.wq_dt = vars.hydro_dt = kDt;
        build_chain({{5, 100.0}, {5, 100.0}}, true);
        testing::connect_boundary(local_bc(1), "Local 1", 9, -1, 0);
        testing::set_junction_boundaries(0, {kInflowBc, kHeadLinkBc, local_bc(1)});
        testing::set_junction_boundaries(junction_id_after(1), {link_bc(1)});
        use_constituents({301, 302});
        for (const std::int32_t b : {kInflowBc, local_bc(1)}) {
            bc(b).conc(1).is_ambient = true;
            bc(b).conc(1).ambient_option = 1;
        }
        bc(kInflowBc).conc(2).is_ambient = true;
        bc(kInflowBc).conc(2).ambient_option = 1;
        bc(local_bc(1)).conc(2).value = 6.0;
        ok([](T_RESULT& r) { finalize_junctions(r); });
        for (std::int32_t r = 1; r <= 2; ++r) set_uniform_hydro(r, inflow + local, 20.0, 5.0);
        set_boundary_flow(kInflowBc, inflow);
        set_boundary_flow(local_bc(1), local);
        init_volumes();
        set_column(1, 1, std::vector<double>(5, 7.0));
        set_column(1, 2, std::vector<double>(5, 3.0));
    }
};

TEST_F(AmbientInflow, ReceivingWaterJunctionQualityAndOwnConcentration) {
    build(10.0, 4.0);
    ASSERT_TRUE(junction(0).ambient_to_receiving);
    ASSERT_EQ(bc(kInflowBc).conc(1).ambient_option, 2);
    ASSERT_EQ(bc(kInflowBc).conc(2).ambient_option, 1);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    // The junction's own mix leaves the ambient inflows out: nothing for
    // constituent 1, the local inflow's 6 for constituent 2.
    EXPECT_EQ(junction(0).c(1), 0.0);
    EXPECT_DOUBLE_EQ(junction(0).c(2), 6.0);
    // Constituent 1 enters at the reach's own quality and stays 7.
    for (const double c : column(1, 1)) EXPECT_NEAR(c, 7.0, 1e-12);
    // Constituent 2: 14 m3/s at 6 over 5 substeps of 120 s (Courant 4.2): the
    // first cell moves 0.84 of the way to 6 in each.
    EXPECT_NEAR(column(1, 2)[0], 6.0 - 3.0 * std::pow(0.16, 5), 1e-12);
}

// "Inflow" now withdraws 2 and "Local 1" brings 4: a receiving-water
// boundary flowing out of the junction makes the reach take the junction's
// quality for constituent 1 (0), over one substep of Courant 0.6.
TEST_F(AmbientInflow, AReceivingWaterWithdrawalFallsBackToTheJunctionQuality) {
    build(-2.0, 4.0);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(junction(0).c(1), 0.0);
    EXPECT_NEAR(column(1, 1)[0], 7.0 * (1.0 - 0.6), 1e-12);
    EXPECT_NEAR(column(1, 2)[0], 3.0 + 0.6 * (6.0 - 3.0), 1e-12);
}

// Beside an ambient inflow that takes the junction's quality, every other
// boundary of the junction brings its own concentration into the reach
// below: "Inflow" (10, ambient) and "Local 1" (6 at 6) enter Head, "Local 2"
// withdraws 2 there and its given 9 counts for nothing (a boundary's own
// concentration is 0 while its flow is negative). Reach 1: 5 cells of 2000
// m3 at 3, 14 m3/s. A second constituent, ambient at all three, turns the
// junction's ambient boundaries to receiving water.
TEST_F(AmbientInflow, OtherBoundariesBringTheirOwnConcentrationBesideIt) {
    vars.wq_dt = vars.hydro_dt = kDt;
    build_chain({{5, 100.0}, {5, 100.0}, {5, 100.0}}, true);
    for (const std::int32_t r : {1, 2}) testing::connect_boundary(local_bc(r), "Local " + std::to_string(r), 9, -1, 0);
    testing::set_junction_boundaries(0, {kInflowBc, kHeadLinkBc, local_bc(1), local_bc(2)});
    for (std::int32_t j = 1; j <= 2; ++j) testing::set_junction_boundaries(junction_id_after(j), {link_bc(j)});
    use_constituents({301, 302});
    bc(kInflowBc).conc(1).is_ambient = true;
    bc(kInflowBc).conc(1).ambient_option = 1;
    for (const std::int32_t b : {kInflowBc, local_bc(1), local_bc(2)}) {
        bc(b).conc(2).is_ambient = true;
        bc(b).conc(2).ambient_option = 1;
    }
    bc(local_bc(1)).conc(1).value = 6.0;
    bc(local_bc(2)).conc(1).value = 9.0;
    ok([](T_RESULT& r) { finalize_junctions(r); });
    for (std::int32_t r = 1; r <= 3; ++r) set_uniform_hydro(r, 14.0, 20.0, 5.0);
    set_boundary_flow(kInflowBc, 10.0);
    set_boundary_flow(local_bc(1), 6.0);
    set_boundary_flow(local_bc(2), -2.0);
    init_volumes();
    set_column(1, 1, std::vector<double>(5, 3.0));
    set_column(1, 2, std::vector<double>(5, 3.0));
    ASSERT_TRUE(junction(0).ambient_to_receiving);
    ASSERT_EQ(bc(kInflowBc).conc(1).ambient_option, 1);
    ASSERT_EQ(bc(kInflowBc).conc(2).ambient_option, 2);

    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    // Head's mix leaves the ambient inflow and the withdrawal out:
    // 6 x 6 / 6 = 6.
    EXPECT_DOUBLE_EQ(junction(0).c(1), 6.0);
    // Mass per second through reach 1's inflow face: 10 x 6 (ambient, the
    // junction's) + 6 x 6 (its own) - 2 x 0 (its own) = 96, so the inflow is
    // 96 / 14 = 48 / 7. Were the withdrawal to take the junction's 6 it
    // would be (60 + 36 - 12) / 14 = 6. Courant 4.2 over 5 substeps: the
    // first cell moves 0.84 of the way to the inflow in each.
    const double inflow = 96.0 / 14.0;
    EXPECT_NEAR(column(1, 1)[0], inflow - (inflow - 3.0) * std::pow(0.16, 5), 1e-12);
}

}  // namespace
}  // namespace limnova
