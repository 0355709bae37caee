// Selective withdrawal: the zone searches against the buoyancy scaling of a
// withdrawal layer, and how an outlet flow is taken from the layers.
#include "compute/selective_withdrawal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/engine_constants.h"
#include "reservoir_fixture.h"

namespace limnova::testing {
namespace {

using SelectiveWithdrawal = ReservoirTest;

// A 40-layer lake (1 m layers from elevation 100) whose density falls
// linearly upward by 0.05 kg/m3 per metre.
class LinearStratification : public ReservoirTest {
protected:
    // The density drop per metre of height. Together with the reference density it fixes the
    // buoyancy frequency that scaling_half_height uses.
    static constexpr double kGradient = 0.05;

    void SetUp() override {
        ReservoirTest::SetUp();
        LakeShape shape;
        shape.layers = 40;
        build_lake(shape);
        rho_ = zeros(40);
        // The profile is sampled at the layer mid-elevations, which is what the searches read
        // layer by layer.
        for (std::int32_t k = 1; k <= 40; ++k) rho_(k) = density_at(lake().elevation_avg(k));
    }
    static double density_at(double z) { return 1000.0 - kGradient * (z - 100.0); }
    // The half-height of a withdrawal layer: q = N h^3, N the buoyancy frequency.
    static double scaling_half_height(double q, double rho0) {
        // N = sqrt(g * gradient / rho0). With g near 9.81 and rho0 = 999 (elevation 120), N is
        // about 0.0222 1/s, and q = 10 gives h = cbrt(10 / 0.0222), about 7.67 m.
        const double n = std::sqrt(vars.gravity * kGradient / rho0);
        return std::cbrt(q / n);
    }

    Array1<double> rho_;
};

// q is the outlet flow, z the outlet elevation, and dir +1 searches upward, -1 downward.
struct SearchCase {
    double q;
    double z;
    std::int32_t dir;
};

class FreeSearchScaling : public LinearStratification, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FreeSearchScaling, HalfHeightAgreesWithBuoyancyScaling) {
    const SearchCase c = GetParam();
    const double rho0 = density_at(c.z);
    double h = -1.0;
    std::int32_t status = -1;
    // The arguments are subdomain 1, the density at the outlet, the profile, the flow, the
    // elevation, the engine's pi, the layer count, the direction, and the outputs h and status.
    // The 0.05 tolerance is half the 0.1 m width the search halves its bracket to.
    free_withdrawal_limit(1, rho0, rho_, c.q, c.z, kEnginePi, 40, c.dir, h, status);
    ASSERT_EQ(status, kWithdrawalConverged);
    EXPECT_NEAR(h, scaling_half_height(c.q, rho0), 0.05) << "q " << c.q << " dir " << c.dir;
}

INSTANTIATE_TEST_SUITE_P(Table, FreeSearchScaling,
                         ::testing::Values(SearchCase{0.5, 120.0, +1}, SearchCase{1.0, 120.0, +1},
                                           SearchCase{10.0, 120.0, +1}, SearchCase{50.0, 120.0, +1},
                                           SearchCase{100.0, 120.0, +1}, SearchCase{1.0, 120.0, -1},
                                           SearchCase{10.0, 120.0, -1}, SearchCase{50.0, 120.0, -1},
                                           SearchCase{100.0, 120.0, -1}, SearchCase{3.0, 111.3, -1}));

class TheoreticalSearchScaling : public LinearStratification, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(TheoreticalSearchScaling, HalfHeightAgreesWithBuoyancyScaling) {
    const SearchCase c = GetParam();
    const double rho0 = density_at(c.z);
    double h = -1.0;
    std::int32_t status = -1;
    theoretical_withdrawal_limit(1, rho0, rho_, c.q, c.z, kEnginePi, 40, c.dir, h, status);
    ASSERT_EQ(status, kWithdrawalConverged);
    EXPECT_NEAR(h, scaling_half_height(c.q, rho0), 0.05);
}

// The mean gradient to the end layer is the linear gradient, so the searched
// zone (which lies beyond that layer's centre) follows the same scaling.
INSTANTIATE_TEST_SUITE_P(Table, TheoreticalSearchScaling,
                         ::testing::Values(SearchCase{10.0, 137.0, +1}, SearchCase{40.0, 135.0, +1},
                                           SearchCase{2000.0, 137.0, -1}, SearchCase{5.0, 104.0, -1}));

TEST_F(LinearStratification, TheoreticalSearchIsUnboundedForWeakOrHugeDifferences) {
    double h = -1.0;
    std::int32_t status = -1;
    // 1.5 m from the top centre: a density difference of 0.075 < 0.1.
    theoretical_withdrawal_limit(1, density_at(138.0), rho_, 10.0, 138.0, kEnginePi, 40, +1, h, status);
    EXPECT_EQ(status, kWithdrawalUnbounded);
    EXPECT_DOUBLE_EQ(h, 1.5);
    // A flow that even a zone as high as the lake passes.
    theoretical_withdrawal_limit(1, density_at(120.0), rho_, 1.0e9, 120.0, kEnginePi, 40, -1, h, status);
    EXPECT_EQ(status, kWithdrawalUnbounded);
    EXPECT_DOUBLE_EQ(h, 19.5);
}

// A search whose bracket spans 1e30 m cannot halve it below 0.1 m in 99
// evaluations: each search fails with its own line, then the two common ones.
// The free and interference brackets reach the top layer's centre; the
// theoretical one reaches the lake's height (from a zone that is larger than
// the distance to the top layer's centre, so that the root lies inside it).
using SearchFunction = void (*)(std::int32_t, double, const Array1<double>&, double, double, double, std::int32_t,
                                std::int32_t, double&, std::int32_t&);
// Pairs a search with how to stretch its bracket and with the first error line the search logs.
struct StuckSearch {
    SearchFunction search;
    bool far_top_centre;  // else a far top elevation
    double q;
    const char* error_line;
};

class SearchThatDoesNotConverge : public LinearStratification, public ::testing::WithParamInterface<StuckSearch> {};

TEST_P(SearchThatDoesNotConverge, LogsItsThreeLines) {
    // A top centre at 1e30 stretches the free and interference brackets. 99 halvings of 1e30 (2^99
    // is about 6.3e29) still leave about 1.6 m, over the 0.1 m needed.
    if (GetParam().far_top_centre) lake().elevation_avg(40) = 1.0e30;
    // The theoretical search brackets up to the lake's top elevation, so that elevation is moved
    // instead.
    lake().elevation(41) = 1.0e30;
    double h = -1.0;
    std::int32_t status = -1;
    GetParam().search(1, density_at(120.0), rho_, GetParam().q, 120.0, kEnginePi, 40, +1, h, status);
    EXPECT_EQ(status, kWithdrawalFailed);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{GetParam().error_line,
                                                     "Max iterations reached without convergence",
                                                     "Stopping compute"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchThatDoesNotConverge,
    ::testing::Values(StuckSearch{free_withdrawal_limit, true, 1.0,
                                  "Error in calculation of free limit of withdrawal zone"},
                      StuckSearch{interference_withdrawal_limit, true, 1.0,
                                  "Error in calculation of limit of withdrawal zone with interference"},
                      StuckSearch{theoretical_withdrawal_limit, false, 1000.0,
                                  "Error in calculation of theoretical limit of withdrawal zone"}));

TEST_F(LinearStratification, InterferenceSearchStaysInItsBracket) {
    // The upper limit of a zone that reaches the bottom, from an outlet 2 m up.
    double h = -1.0;
    std::int32_t status = -1;
    // Upward from 102 the outlet sits 1.5 m above the bottom layer's centre (100.5), and the top
    // centre lies 39 m above it. This gives the bracket [1.5, 39] for m, which is measured from
    // the bottom centre.
    interference_withdrawal_limit(1, density_at(102.0), rho_, 20.0, 102.0, kEnginePi, 40, +1, h, status);
    ASSERT_EQ(status, kWithdrawalConverged);
    // m lies in [d0, d1] = [1.5, 39]; the result is m - d0, and the residual
    // changes sign within 0.05 of m.
    EXPECT_GE(h, 0.0);
    EXPECT_LE(h, 39.0 - 1.5);
    // Evaluates the residual with the density at height m above the bottom centre, where the
    // converged limit should sit.
    const auto residual = [&](double m) {
        return interference_limit_residual(20.0, kEnginePi, m, 1.5, rho_(1), density_at(100.5 + m), density_at(102.0),
                                           vars.gravity);
    };
    // The residual is positive 0.05 below the root and non-positive 0.05 above it, so the sign
    // change lies within the tolerance of the returned h.
    EXPECT_GT(residual(h + 1.5 - 0.05), 0.0);
    EXPECT_LE(residual(h + 1.5 + 0.05), 0.0);
}

TEST(WithdrawalResiduals, TermsAsFunctionsOfTheirArguments) {
    // The free residual vanishes on the scaling q = N m^3.
    const double n = 0.02;
    const double m = std::cbrt(5.0 / n);
    // With drho = rho n^2 m / g, the density difference over m gives buoyancy frequency n. With n
    // = 0.02, m = cbrt(250), about 6.30, so q = n m^3 = 5 exactly and the residual is zero.
    EXPECT_NEAR(free_limit_residual(5.0, kEnginePi, m, 1000.0, 1000.0 - 1000.0 * n * n * m / 9.80665, 9.80665), 0.0,
                1e-12);
    // The last argument multiplies the density: sqrt(9.80665 * 2 / (1000 * 4)) is about 0.070.
    EXPECT_DOUBLE_EQ(buoyancy_term(9.80665, 2.0, 1000.0, 4.0), std::sqrt(9.80665 * 2.0 / 4000.0));
    // Equal halves stay equal under the engine's pi (to its seven digits).
    EXPECT_NEAR(zone_lower_share(3.0, 3.0), 3.0, 1e-4);
    EXPECT_DOUBLE_EQ(zone_lower_share(0.0, 4.0), 0.0);
    // Below the depth ratio 2: (0.7 - 0.78 r) sqrt(drho g / rho E) + q / (E L).
    const double e = 1.0 + 0.5, r = e / 1.0;
    // e = 1.5 and r = 1.5 < 2, so the first branch applies: (0.7 - 1.17) * sqrt(0.0147) + 3 / 15,
    // about -0.057 + 0.2 = 0.143.
    EXPECT_DOUBLE_EQ(weir_limit_residual(3.0, 0.5, 1.0, 10.0, 1000.0, 999.0, 9.80665),
                     (0.7 - 0.78 * r) * std::sqrt(1.0 * 9.80665 / 1000.0 * e) + 3.0 / (e * 10.0));
}

// --- distribute_outflow ---

TEST_F(SelectiveWithdrawal, NoFlowLeavesTheListAndSucceeds) {
    build_lake(LakeShape{});
    set_linear_temperatures(5.0, 25.0);
    Array1<double> out = zeros(10);
    out(3) = 7.0;
    T_RESULT r;
    // The arguments are subdomain, layers that may give water, flow, outlet elevation, spillway
    // flag, a width-like value, the draw list and the result. With zero flow the 7.0 already in
    // layer 3 stays, and nothing is added.
    distribute_outflow(1, 10, 0.0, 104.0, false, 0.0, out, r);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(out(3), 7.0);
    EXPECT_EQ(sum(out), 7.0);
}

TEST_F(SelectiveWithdrawal, OneLayerTakesTheWholeFlow) {
    LakeShape shape;
    shape.layers = 1;
    build_lake(shape);
    set_uniform(1, 12.0);
    Array1<double> out = zeros(1);
    T_RESULT r;
    // Withdrawals are written as negative flows, so the one layer gets -4.5.
    distribute_outflow(1, 1, 4.5, 100.2, false, 0.0, out, r);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(out(1), -4.5);
}

TEST_F(SelectiveWithdrawal, WithoutTemperatureTheFlowFollowsTheMeanVolumes) {
    LakeShape shape;
    shape.layers = 4;
    shape.temperature = false;
    shape.constituents = 1;
    build_lake(shape);
    const std::vector<double> vo{10.0, 20.0, 30.0, 40.0}, vn{12.0, 18.0, 30.0, 60.0};
    for (std::int32_t k = 1; k <= 4; ++k) {
        old_level().volume(k) = vo[static_cast<std::size_t>(k - 1)];
        new_level().volume(k) = vn[static_cast<std::size_t>(k - 1)];
    }
    Array1<double> out = zeros(4);
    T_RESULT r;
    // The mean volumes are 11, 19 and 30 (total 60), so layer 1 gets -6 * 11 / 60 = -1.1. Layer 4
    // lies above the three allowed layers and stays 0.
    distribute_outflow(1, 3, 6.0, 101.0, false, 0.0, out, r);  // layers 1..3 only
    ASSERT_EQ(r.flag, 0) << r.text();
    const double total = 11.0 + 19.0 + 30.0;
    EXPECT_DOUBLE_EQ(out(1), -6.0 * 11.0 / total);
    EXPECT_DOUBLE_EQ(out(2), -6.0 * 19.0 / total);
    EXPECT_DOUBLE_EQ(out(3), -6.0 * 30.0 / total);
    EXPECT_EQ(out(4), 0.0);
}

struct UniformCase {
    double z;
    double q;
    double temperature;
};

class UniformLake : public ReservoirTest, public ::testing::WithParamInterface<UniformCase> {};

// A uniformly mixed lake: both zone limits are unbounded, the zone spans the
// layer centres from the bottom to the top around the outlet, and the weights
// are (1 - x^2)^2 of the relative distance. The release carries the lake's
// concentrations.
TEST_P(UniformLake, DrawsTheQuarticWeightsAndReleasesTheLakeWater) {
    const UniformCase c = GetParam();
    build_lake(LakeShape{});
    set_uniform(1, c.temperature);
    set_uniform(2, 3.7);
    Array1<double> out = zeros(10);
    T_RESULT r;
    distribute_outflow(1, 10, c.q, c.z, false, 0.0, out, r);
    ASSERT_EQ(r.flag, 0) << r.text();

    const T_WQ_SUBDOMAIN& sd = lake();
    const double hl = c.z - sd.elevation_avg(1), hu = sd.elevation_avg(10) - c.z;
    std::vector<double> w;
    double total = 0.0;
    for (std::int32_t k = 1; k <= 10; ++k) {
        const double d = sd.elevation_avg(k) - c.z;
        // Distances are scaled by the lower half-height below the outlet and by the upper one
        // above it. Each end centre therefore has x = 1 and weight 0.
        const double x = d < 0.0 ? -d / hl : d / hu;
        w.push_back((1.0 - x * x) * (1.0 - x * x));
        total += w.back();
    }
    double released = 0.0;
    for (std::int32_t k = 1; k <= 10; ++k) {
        // Each draw is the flow times the layer's share of the total weight, signed as a
        // withdrawal, to within 1e-12 of the flow.
        EXPECT_NEAR(out(k), -c.q * w[static_cast<std::size_t>(k - 1)] / total, 1e-12 * c.q) << "layer " << k;
        EXPECT_LE(out(k), 0.0);
        // Concentration 3.7 is uniform, so the mass released per unit flow must be 3.7 whatever
        // the weights are.
        released += -out(k) * sd.c_old(k, 2);
    }
    EXPECT_NEAR(sum(out), -c.q, 1e-12 * c.q);
    EXPECT_NEAR(released / c.q, 3.7, 1e-12);
    EXPECT_TRUE(log_lines().empty());
}

// The last two rows hold water at 0 deg C: it weighs by the density formula,
// like any other uniform lake.
INSTANTIATE_TEST_SUITE_P(Table, UniformLake,
                         ::testing::Values(UniformCase{104.2, 5.0, 15.0}, UniformCase{105.5, 50.0, 15.0},
                                           UniformCase{101.0, 0.3, 8.0}, UniformCase{108.9, 500.0, 22.0},
                                           UniformCase{104.2, 5.0, 0.0}, UniformCase{107.0, 2.0, -0.5}));

TEST_F(SelectiveWithdrawal, UniformLakeOutletsAllReleaseTheLakeConcentration) {
    build_lake(LakeShape{});
    set_uniform(1, 11.0);
    set_uniform(2, 0.625);
    for (const double z : {100.1, 102.0, 104.5, 107.3, 109.9}) {
        for (const double q : {0.01, 3.0, 250.0}) {
            Array1<double> out = zeros(10);
            T_RESULT r;
            distribute_outflow(1, 10, q, z, false, 0.0, out, r);
            ASSERT_EQ(r.flag, 0);
            double mass = 0.0;
            // Over every outlet elevation and flow, the mass drawn divided by the flow must equal
            // the uniform 0.625.
            for (std::int32_t k = 1; k <= 10; ++k) mass += -out(k) * lake().c_old(k, 2);
            EXPECT_NEAR(mass / q, 0.625, 1e-13) << "z " << z << " q " << q;
        }
    }
}

TEST_F(SelectiveWithdrawal, StratifiedOutletDrawsMostNearItsElevation) {
    LakeShape shape;
    shape.layers = 30;
    build_lake(shape);
    set_linear_temperatures(6.0, 24.0);
    for (const double z : {104.5, 114.5, 125.5}) {
        Array1<double> out = zeros(30);
        T_RESULT r;
        distribute_outflow(1, 30, 2.0, z, false, 0.0, out, r);
        ASSERT_EQ(r.flag, 0) << r.text();
        EXPECT_NEAR(sum(out), -2.0, 1e-12);
        std::int32_t strongest = 1;
        for (std::int32_t k = 1; k <= 30; ++k) {
            EXPECT_LE(out(k), 0.0);
            if (out(k) < out(strongest)) strongest = k;
        }
        // The layer giving the most water must have its centre within 1.5 m of the outlet.
        EXPECT_LE(std::fabs(lake().elevation_avg(strongest) - z), 1.5) << "z " << z;
    }
}

TEST_F(SelectiveWithdrawal, RudavudOutletAbove740LeavesTheLayersBelow735) {
    LakeShape shape;
    shape.layers = 60;
    shape.bottom = 700.0;
    shape.name = "Upper Rudavud Dam";
    // The lake's name is set here. The expectations below turn on whether the outlet lies above
    // elevation 740 or at it.
    build_lake(shape);
    set_uniform(1, 14.0);
    // Layer 35 holds elevation 735 (734 < 735 <= 735).
    Array1<double> high = zeros(60);
    T_RESULT r;
    distribute_outflow(1, 60, 8.0, 745.0, false, 0.0, high, r);
    ASSERT_EQ(r.flag, 0);
    // With the outlet at 745, every layer below the one holding 735 gives nothing, while layer 36
    // above it draws.
    for (std::int32_t k = 1; k <= 34; ++k) EXPECT_EQ(high(k), 0.0) << "layer " << k;
    EXPECT_LT(high(36), 0.0);
    EXPECT_NEAR(sum(high), -8.0, 1e-12);

    Array1<double> at740 = zeros(60);
    distribute_outflow(1, 60, 8.0, 740.0, false, 0.0, at740, r);
    ASSERT_EQ(r.flag, 0);
    // At exactly 740 the limit does not apply, and a layer as low as 10 draws.
    EXPECT_LT(at740(10), 0.0);
    EXPECT_NEAR(sum(at740), -8.0, 1e-12);
}

TEST_F(SelectiveWithdrawal, EnvelopeCutsBothHalfHeights) {
    build_lake(LakeShape{});
    set_uniform(1, 15.0);
    lake().outflow_envelope_half_height = 2.0;
    Array1<double> out = zeros(10);
    T_RESULT r;
    distribute_outflow(1, 10, 1.0, 104.2, false, 0.0, out, r);
    ASSERT_EQ(r.flag, 0);
    std::vector<double> w(10, 0.0);
    double total = 0.0;
    for (std::int32_t k = 1; k <= 10; ++k) {
        const double x = std::fabs(lake().elevation_avg(k) - 104.2) / 2.0;
        // A half-height of 2 caps both sides. A centre 1.7 m away has x = 0.85 and weight (1 -
        // 0.7225)^2, about 0.077. Centres over 2 m away, as expected of layers 2 and 7, get none.
        if (x <= 1.0) w[static_cast<std::size_t>(k - 1)] = (1.0 - x * x) * (1.0 - x * x);
        total += w[static_cast<std::size_t>(k - 1)];
    }
    for (std::int32_t k = 1; k <= 10; ++k)
        EXPECT_NEAR(out(k), -w[static_cast<std::size_t>(k - 1)] / total, 1e-14) << "layer " << k;
    EXPECT_EQ(out(2), 0.0);
    EXPECT_EQ(out(7), 0.0);
}

TEST_F(SelectiveWithdrawal, ZoneWithoutWeightsDrawsFromTheOutletLayerWithAWarning) {
    build_lake(LakeShape{});
    set_uniform(1, 15.0);
    set_uniform(2, 1.0);
    // A half-height of 1e-9 leaves every layer centre outside the zone, so no layer has a weight.
    lake().outflow_envelope_half_height = 1.0e-9;
    Array1<double> out = zeros(10);
    T_RESULT r;
    distribute_outflow(1, 10, 3.0, 104.2, false, 0.0, out, r);
    ASSERT_EQ(r.flag, 0);
    // The whole flow comes from the layer holding the outlet elevation (layer 5 for 104.2), and
    // one warning names it.
    EXPECT_EQ(out(5), -3.0);
    EXPECT_EQ(sum(out), -3.0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Warning: no withdrawal weights for the outlet at elevation "
                                                     "104.200 of reservoir Lake, flow taken from layer 5"}));
    // Clamped to the layers that may give water.
    Array1<double> low = zeros(10);
    // Elevation 108 lies above the three layers allowed to give water, so the draw goes to layer
    // 3.
    distribute_outflow(1, 3, 3.0, 108.0, false, 0.0, low, r);
    EXPECT_EQ(low(3), -3.0);
}

TEST_F(SelectiveWithdrawal, FailingSearchLeavesTheListAndNamesTheReservoir) {
    build_lake(LakeShape{});
    set_linear_temperatures(5.0, 25.0);
    // Top centre and top elevation at 1e30 and 2e30 keep the free search from converging, as in
    // SearchThatDoesNotConverge.
    lake().elevation_avg(10) = 1.0e30;
    lake().elevation(11) = 2.0e30;
    Array1<double> out = zeros(10);
    out(4) = 0.5;
    T_RESULT r;
    // On failure the 0.5 already in layer 4 is kept and nothing else is written. The result names
    // the reservoir, while the log carries the search's own three lines.
    distribute_outflow(1, 10, 1.0, 104.2, false, 0.0, out, r);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.text(), "RIDizava error: Distributing outflow for reservoir Lake");
    EXPECT_EQ(out(4), 0.5);
    EXPECT_EQ(sum(out), 0.5);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Error in calculation of free limit of withdrawal zone",
                                                     "Max iterations reached without convergence",
                                                     "Stopping compute"}));
}

TEST_F(SelectiveWithdrawal, SpillwayZoneHangsBelowTheCrest) {
    build_lake(LakeShape{});
    set_linear_temperatures(8.0, 20.0);
    // Both time levels put the water surface at 110, above the 108 outlet, for the spillway
    // branch.
    for (T_HYDRO* h : {&old_level(), &new_level()}) h->res_elevation = 110.0;
    Array1<double> out = zeros(10);
    T_RESULT r;
    distribute_outflow(1, 10, 5.0, 108.0, true, 20.0, out, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_NEAR(sum(out), -5.0, 1e-12);
    for (std::int32_t k = 1; k <= 10; ++k) EXPECT_LE(out(k), 0.0);
}

struct HostileCall {
    std::int32_t s;
    std::int32_t n;
    std::int32_t list;
    double q;
    double z;
};

class HostileWithdrawal : public ReservoirTest, public ::testing::WithParamInterface<HostileCall> {};

TEST_P(HostileWithdrawal, FailsCleanly) {
    const HostileCall c = GetParam();
    build_lake(LakeShape{});
    set_linear_temperatures(5.0, 25.0);
    Array1<double> out = zeros(c.list);
    T_RESULT r;
    // Each case breaks one input: a subdomain index that is not the lake, a layer count of 0,
    // below 0 or above 10, a list shorter than the count or empty, or a flow or elevation that is
    // NaN or infinite. Each must set flag 1 and leave every entry 0.
    distribute_outflow(c.s, c.n, c.q, c.z, false, 0.0, out, r);
    EXPECT_EQ(r.flag, 1);
    for (const double v : out) EXPECT_EQ(v, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWithdrawal,
                         ::testing::Values(HostileCall{0, 10, 10, 1.0, 104.0}, HostileCall{2, 10, 10, 1.0, 104.0},
                                           HostileCall{-7, 10, 10, 1.0, 104.0}, HostileCall{1, 0, 10, 1.0, 104.0},
                                           HostileCall{1, 11, 10, 1.0, 104.0}, HostileCall{1, 10, 4, 1.0, 104.0},
                                           HostileCall{1, -3, 10, 1.0, 104.0}, HostileCall{1, 10, 0, 1.0, 104.0},
                                           HostileCall{1, 10, 10, NAN, 104.0}, HostileCall{1, 10, 10, 1.0, NAN},
                                           HostileCall{1, 10, 10, INFINITY, 104.0}));

TEST_F(SelectiveWithdrawal, MissingTemperatureColumnFailsCleanly) {
    build_lake(LakeShape{});
    // A temperature column index of 9 points past the lake's constituents, and the call must fail
    // with nothing drawn.
    vars.temperature_cidx = 9;
    Array1<double> out = zeros(10);
    T_RESULT r;
    distribute_outflow(1, 10, 1.0, 104.0, false, 0.0, out, r);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(sum(out), 0.0);
}

}  // namespace
}  // namespace limnova::testing
