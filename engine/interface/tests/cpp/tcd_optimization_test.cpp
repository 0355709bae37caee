// Splitting a control device's release over its inlet levels.
#include "compute/tcd_optimization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "compute/hydro_stepping.h"
#include "network_fixture.h"

namespace limnova {
namespace {

class TcdOptimization : public testing::NetworkTest {
protected:
    // The lake full (50 m3 in two layers), one outlet child served by a device
    // with three inlet levels: two in layer 1, one in the top layer.
    void SetUp() override {
        NetworkTest::SetUp();
        build_subdomains();
        build_connections();
        ok([](T_RESULT& r) { set_nof_reservoir_parent_outlets(3, 1, r); });
        ok([](T_RESULT& r) { set_res_outlet_data(3, 0, {100.5}, {1.0}, r); });
        ok([](T_RESULT& r) { set_num_res_tcds(3, 1, r); });
        ok([](T_RESULT& r) {
            set_res_tcd_data(3, 0, 0, 0, {100.5, 101.5, 104.0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 0.0, r);
        });
        add_constituents({1, 301});
        vars.temperature_cidx = 1;
        for (int k = 1; k <= 2; ++k) {
            vars.wq_subdomain(2).c_new(k, 1) = 20.0;
            vars.wq_subdomain(2).c_new(k, 2) = 5.0;
        }
        T_RESULT r;
        set_hydro_reservoir(2, 50.0, 0, 0, std::vector<double>{0, 0}.data(), std::vector<double>{1.0}.data(),
                            std::vector<double>{0.5, 0.5, 0}.data(), 2, r);
        ASSERT_EQ(r.flag, 0) << r.text();
    }

    std::vector<double> optimize(double q, double target, const std::vector<double>& lo, const std::vector<double>& hi,
                                 T_RESULT& r) {
        std::vector<double> flows(3);
        init_result(r);
        optimize_tcd_flows(2, 1, 2, 3, lo, hi, q, target, flows, r);
        return flows;
    }
};

TEST_F(TcdOptimization, ZeroFlowAndNotStarted) {
    T_RESULT r;
    EXPECT_EQ(optimize(0.0, 5.0, {0, 0, 0}, {9, 9, 9}, r), std::vector<double>(3, 0.0));
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(lake().tcd(1).opt_release_wq, -9999.0);
    EXPECT_NE(log_text().find("Warning: optimization called with zero flow\n"), std::string::npos);
    EXPECT_EQ(optimize(1.0, 5.0, {0, 0, 0}, {9, 9, 9}, r), std::vector<double>(3, -9999.0));
    EXPECT_EQ(r.text(), "RIDizava error: Optimization called before WQ compute started");
}

TEST_F(TcdOptimization, SplitsAndFailures) {
    T_RESULT r;
    init_cell_volumes(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    // A well-mixed lake: every split meets the target; the flows add up to the
    // release and stay within their bounds.
    const std::vector<double> flows = optimize(1.0, 5.0, {0.1, 0.1, 0}, {0.8, 0.8, 1}, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_NEAR(std::accumulate(flows.begin(), flows.end(), 0.0), 1.0, 1e-9);
    for (int j = 0; j < 2; ++j) {
        EXPECT_GE(flows[j], 0.1 - 1e-9);
        EXPECT_LE(flows[j], 0.8 + 1e-9);
    }
    EXPECT_EQ(flows[2], 0.0) << "the level in the top layer is not usable";
    EXPECT_NEAR(lake().tcd(1).opt_release_wq, 5.0, 1e-9);

    optimize(1.0, 5.0, {0.7, 0.7, 0}, {0.8, 0.8, 1}, r);
    EXPECT_EQ(r.text(), "RIDizava error: Simplex fail: no solution");
    EXPECT_NE(log_text().find("Fail\n      0.700      0.700      0.000\n      0.800      0.800      1.000\n"),
              std::string::npos);

    optimize(1.0, 2000.0, {0, 0, 0}, {1, 1, 1}, r);
    EXPECT_EQ(r.text(), "RIDizava error: Simplex fail: simplex method error");

    vars.wq_subdomain(2).tcd(1).is_four_gate = true;
    vars.wq_subdomain(2).tcd(1).upper_gates = {1, 0, 1};
    optimize(1.0, 5.0, {0, 0, 0}, {1, 1, 1}, r);
    EXPECT_EQ(r.text(), "RIDizava error: Shasta upper gate index out of bounds: 2");
}

// Gates listed out of order: a group whose deciding gate is usable while
// another of its gates is not (here level 3, in the top layer) adds no
// equation, as a group whose deciding gate is not usable.
TEST_F(TcdOptimization, GateGroupsReachingBeyondTheUsableLevels) {
    T_RESULT r;
    init_cell_volumes(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    T_TCD& t = vars.wq_subdomain(2).tcd(1);
    t.is_four_gate = true;
    t.middle_gates = {1, 2, 3};
    t.lower_gates = {1, 2, 3};
    t.side_gates = {1, 2, 3, 3};
    t.upper_gates = {3, 3, 3};
    const std::vector<double> expected = optimize(1.0, 5.0, {0.1, 0.1, 0}, {0.8, 0.8, 1}, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    t.upper_gates = {3, 1, 1};
    EXPECT_EQ(optimize(1.0, 5.0, {0.1, 0.1, 0}, {0.8, 0.8, 1}, r), expected);
    EXPECT_EQ(r.flag, 0) << r.text();
}

TEST_F(TcdOptimization, OneUsableLevelAndNoneSubmerged) {
    T_RESULT r;
    init_cell_volumes(r);
    vars.wq_subdomain(2).tcd(1).k_layer(2) = 2;  // only level 1 lies below the top layer
    std::vector<double> flows = optimize(1.0, 5.0, {0, 0, 0}, {0.6, 1, 1}, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(flows, (std::vector<double>{0.6, 0.0, 0.0})) << "kept as specified: the smaller total";
    EXPECT_NEAR(lake().tcd(1).opt_release_wq, 5.0, 1e-12);
    vars.wq_subdomain(2).tcd(1).k_layer(1) = 2;
    optimize(1.0, 5.0, {0, 0, 0}, {1, 1, 1}, r);
    EXPECT_EQ(r.text(), "RIDizava error: No WQCD inlets submerged");
}

TEST(TcdRms, DifferenceOfSplits) {
    EXPECT_DOUBLE_EQ(rms_difference({1, 2, 3}, {1, 2, 5}, 3), std::sqrt(4.0 / 3.0));
    EXPECT_EQ(rms_difference({1}, {1}, 0), -1.0);
    EXPECT_EQ(rms_difference({1}, {1, 2}, 2), -1.0);
}

}  // namespace
}  // namespace limnova
