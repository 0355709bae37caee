// Vertical transport inside a reservoir: interface flows, the diffusion
// methods, the substep count, and convective mixing of unstable profiles.
#include "compute/vertical_mixing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/water_properties.h"
#include "reservoir_fixture.h"

namespace limnova::testing {
namespace {

using VerticalFlows = ReservoirTest;

// Builds a layers × faces table from one list per boundary face, each giving its layer values from
// layer 1 upward; each list must hold at least `layers` values.
Array2<double> layer_flows(std::int32_t layers, std::int32_t faces, const std::vector<std::vector<double>>& columns) {
    Array2<double> a;
    a.create(layers, faces);
    for (std::int32_t f = 1; f <= faces; ++f)
        for (std::int32_t k = 1; k <= layers; ++k)
            a(k, f) = columns[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k - 1)];
    return a;
}

// Layer 1 gains 1 - 0.5 = 0.5 from the faces, less the step value 0.3, so interface 1 carries 0.2;
// layer 2 adds 2 - 0.3 (1.9), layer 3 adds -1 (0.9). Interface 4 lies above the top interface and
// reads the cleared 0.
TEST_F(VerticalFlows, InterfaceFlowIsTheGainOfTheLayersBelow) {
    LakeShape shape;
    shape.layers = 4;
    build_lake(shape);
    lake().nof_boundary_faces = 2;
    vars.flow_compute_type = 2;
    old_level().res_value_a = 0.2;
    new_level().res_value_a = 0.4;  // step value 0.3
    old_level().area(1) = 100.0;
    old_level().area(2) = 0.0005;   // too small for a velocity
    old_level().area(3) = 50.0;
    // Every interface starts at 77 so the test also sees that the call clears entries it does not
    // compute.
    for (double& v : old_level().flow) v = 77.0;
    for (double& v : old_level().velocity) v = 77.0;
    const Array2<double> bface = layer_flows(4, 2, {{1.0, 2.0, 0.0, 0.0}, {-0.5, 0.0, -1.0, 0.0}});
    const Array1<double> entr = array1_of<double>({0.0, -0.3, 0.0, 0.0});
    T_RESULT r;
    compute_vertical_flows(1, bface, entr, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    // Velocities are flow over area, 0.2 / 100 and 0.9 / 50; interface 2's area is below the
    // minimum, so its velocity is 0 despite a flow of 1.9.
    const std::vector<double> flow{0.2, 1.9, 0.9, 0.0}, velocity{0.002, 0.0, 0.018, 0.0};
    for (std::int32_t k = 1; k <= 4; ++k) {
        EXPECT_NEAR(old_level().flow(k), flow[static_cast<std::size_t>(k - 1)], 1e-15) << "interface " << k;
        EXPECT_NEAR(old_level().velocity(k), velocity[static_cast<std::size_t>(k - 1)], 1e-15) << "interface " << k;
    }
    EXPECT_DOUBLE_EQ(step_res_value_a(1), 0.3);

    // With two active layers at both levels only the first interface carries flow.
    old_level().nof_active_layers = 2;
    // The top interface becomes 2 - 1 = 1, so only interface 1 is summed and interface 2 keeps the
    // cleared zero.
    new_level().nof_active_layers = 2;
    compute_vertical_flows(1, bface, entr, r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_NEAR(old_level().flow(1), 0.2, 1e-15);
    EXPECT_EQ(old_level().flow(2), 0.0);
}

// With old 2 and new 5, flow_compute_type 1 takes the new value and type 0 their mean; a subdomain
// index past the reservoirs gives 0.
TEST_F(VerticalFlows, StepValuesOfTheWithdrawalRates) {
    build_lake(LakeShape{});
    old_level().res_value_b = 2.0;
    new_level().res_value_b = 5.0;
    vars.flow_compute_type = 1;
    EXPECT_EQ(step_res_value_b(1), 5.0);
    vars.flow_compute_type = 0;
    EXPECT_EQ(step_res_value_b(1), 3.5);
    EXPECT_EQ(step_res_value_a(9), 0.0);
}

// The tables are too short for the default lake, so the coverage check fails the flows and the
// substep count alike; index 4 is expected to fail as well.
TEST_F(VerticalFlows, ShortLayerFlowListsFailCleanly) {
    build_lake(LakeShape{});
    const Array2<double> bface = layer_flows(3, 1, {{1.0, 2.0, 3.0}});
    const Array1<double> entr = zeros(10);
    T_RESULT r;
    compute_vertical_flows(1, bface, entr, r);
    EXPECT_EQ(r.flag, 1);
    compute_vertical_flows(4, bface, entr, r);
    EXPECT_EQ(r.flag, 1);
    // The call sets the count to 0 before any check, so -1 would show that it never ran.
    std::int32_t nsub = -1;
    compute_substeps_reservoir(1, bface, entr, nsub, r);
    EXPECT_EQ(r.flag, 1);
}

// --- diffusion ---

// Five 1 m layers from elevation 100, surface at 105: interface k lies at
// depth 5 - k.
class Diffusion : public ReservoirTest {
protected:
    // Layer 1 is the bottom; temperatures rise upward from 10 to 24 deg C, so density falls upward
    // and every interface is stable, with density steps growing toward the surface. Station 1 gets
    // six variables so the wind speed, variable 6, reads 4.
    void SetUp() override {
        ReservoirTest::SetUp();
        LakeShape shape;
        shape.layers = 5;
        build_lake(shape);
        set_profile(1, {10.0, 12.0, 15.0, 19.0, 24.0});
        vars.met_station.create(1);
        vars.met_station(1).var.create(6);
        vars.met_station(1).var(6).value = 4.0;
    }
    // Densities from the old concentrations, which are what the diffusion methods read.
    double rho(std::int32_t k) { return water_density(lake().c_old(k, 1)); }
    Array1<double>& dispersion() { return old_level().dispersion; }
    void run_ok() {
        T_RESULT r;
        compute_vertical_diffusion(1, r);
        ASSERT_EQ(r.flag, 0) << r.text();
    }
};

// Interface 1 lies below the threshold and interface 2 on it, so both take a1 as the comparison is
// strict; interface 3 lies above it and takes the power law kept within [min_dz, a1]; interface 4,
// at depth 1 < 1.5, is raised to the surface value.
TEST_F(Diffusion, StabilityMethod) {
    T_WQ_SUBDOMAIN& sd = lake();
    sd.vert_diff_method = 1;
    sd.stab_a1 = 1.0e-3;
    sd.stab_a2 = 1.0e-6;
    sd.stab_a3 = -0.5;
    // The gradient of interface 2 exactly at the threshold.
    sd.stab_ecrit = ((rho(2) - rho(3)) / 1.0) * 0.001;
    sd.surface_mix_depth = 1.5;
    sd.surface_mix_dz = 5.0e-3;
    sd.min_dz = 2.0e-5;
    run_ok();
    const auto e = [&](std::int32_t k) { return ((rho(k) - rho(k + 1)) / 1.0) * 0.001; };
    EXPECT_LT(e(1), sd.stab_ecrit);
    EXPECT_DOUBLE_EQ(dispersion()(1), 1.0e-3);
    EXPECT_DOUBLE_EQ(dispersion()(2), 1.0e-3);  // at the threshold: a1
    EXPECT_DOUBLE_EQ(dispersion()(3), std::max(std::min(1.0e-3, 1.0e-6 * std::pow(e(3), -0.5)), 2.0e-5));
    EXPECT_DOUBLE_EQ(dispersion()(4), 5.0e-3);  // within the surface mixing depth
    // Five layers have only four interfaces, so the fifth entry keeps the cleared zero.
    EXPECT_EQ(dispersion()(5), 0.0);

    vars.temperature_present = false;  // a1 everywhere, no limits
    run_ok();
    for (std::int32_t k = 1; k <= 4; ++k) EXPECT_EQ(dispersion()(k), 1.0e-3);
}

// With station index 0 every interface gets wind_dz_min although min_dz = 3e-3 is larger, since
// that branch applies no limits.
TEST_F(Diffusion, WindMethodWithoutStationAndOverTheWholeDepth) {
    T_WQ_SUBDOMAIN& sd = lake();
    sd.vert_diff_method = 2;
    sd.wind_a1 = 1.0e-3;
    sd.wind_az = 2.0;
    sd.wind_dz_min = 1.0e-5;
    sd.wind_dz_max = 2.5e-3;
    sd.surface_mix_depth = 2.5;
    sd.surface_mix_dz = 1.0e-2;
    sd.min_dz = 3.0e-3;
    sd.met_station_idx = 0;
    run_ok();
    for (std::int32_t k = 1; k <= 4; ++k) EXPECT_EQ(dispersion()(k), 1.0e-5) << "interface " << k;

    // With a station: every interface is shallower than 10, so the mixing
    // depth is the whole depth (5).
    sd.met_station_idx = 1;
    // With min_dz 0 only the surface floor and the cap act: at interface 3 (depth 2) the floor
    // 1e-2 is cut back by the cap to 2.5e-3.
    sd.min_dz = 0.0;
    run_ok();
    for (std::int32_t k = 1; k <= 4; ++k) {
        const double d = 5.0 - k;
        double expected = 1.0e-3 * 4.0 * std::exp(-2.0 * d / 5.0) + 1.0e-5;
        if (d < 2.5) expected = std::max(expected, 1.0e-2);
        expected = std::min(expected, 2.5e-3);
        EXPECT_DOUBLE_EQ(dispersion()(k), expected) << "interface " << k;
    }
}

// Below interface 15 the water is 8 deg C, above it 20: the search walks up from depth 29, stops
// below depth 10, and the only nonzero gradient, at depth 15, becomes the mixing depth, so the
// bare formula with exp(-d / 15) is expected.
TEST_F(Diffusion, WindMethodFindsTheThermoclineBelowTenMetres) {
    LakeShape shape;
    shape.layers = 30;
    build_lake(shape);
    std::vector<double> t(30, 8.0);
    for (std::size_t k = 15; k < 30; ++k) t[k] = 20.0;  // the jump at interface 15
    set_profile(1, t);
    vars.met_station.create(1);
    vars.met_station(1).var.create(6);
    vars.met_station(1).var(6).value = 3.0;
    T_WQ_SUBDOMAIN& sd = lake();
    sd.vert_diff_method = 2;
    sd.met_station_idx = 1;
    sd.wind_a1 = 1.0e-3;
    sd.wind_az = 1.0;
    sd.wind_dz_min = 0.0;
    sd.wind_dz_max = 1.0;
    T_RESULT r;
    compute_vertical_diffusion(1, r);
    ASSERT_EQ(r.flag, 0);
    for (std::int32_t k = 1; k <= 29; ++k) {
        const double d = 30.0 - k;
        EXPECT_DOUBLE_EQ(old_level().dispersion(k), 1.0e-3 * 3.0 * std::exp(-d / 15.0)) << "interface " << k;
    }
}

// The calm wind is raised to 0.1. With the surface at 104.5 the top layer is 0.5 thick, under 1,
// so interface 4 below it gets no coefficient and depths become 4.5 - k.
TEST_F(Diffusion, MunkAndAndersonCalmWindAndThinTopLayer) {
    T_WQ_SUBDOMAIN& sd = lake();
    sd.vert_diff_method = 3;
    sd.met_station_idx = 1;
    vars.met_station(1).var(6).value = 0.0;  // calm: 0.1 m/s
    sd.ma_a = 10.0;
    sd.ma_b = 0.5;
    sd.ma_c = 0.05;
    sd.ma_dzmin = 1.0e-6;
    for (T_HYDRO* h : {&old_level(), &new_level()}) h->res_elevation = 104.5;  // top layer 0.5 thick
    run_ok();
    const double w = 0.1;
    // The friction velocity formed as the method forms it, from the raised wind and the same drag
    // factor.
    const double ustar = std::sqrt(std::pow(w, 0.44) * 0.0006239999999999999 * w * w / 1000.0);
    for (std::int32_t k = 1; k <= 3; ++k) {
        const double d = 4.5 - k;
        const double g = rho(k) - rho(k + 1);
        const double ri = (std::max(g, 0.0) / 1000.0 * vars.gravity) / (ustar * ustar / (d * d));
        EXPECT_DOUBLE_EQ(dispersion()(k), std::max(1.0e-6, 0.05 * ustar / std::pow(10.0 * ri + 1.0, 0.5)))
            << "interface " << k;
    }
    EXPECT_EQ(dispersion()(4), 0.0);

    // Without temperatures every interface takes ma_dzmin, before any station lookup.
    vars.temperature_present = false;
    run_ok();
    for (std::int32_t k = 1; k <= 4; ++k) EXPECT_EQ(dispersion()(k), 1.0e-6);
}

// Indices 0, -1 and 2 all fail the lookup since only station 1 exists; the call returns before
// success, so the result keeps the failed state and text set on entry.
TEST_F(Diffusion, MunkAndAndersonWithoutAStationFailsWithItsContext) {
    lake().vert_diff_method = 3;
    for (const std::int32_t station : {0, -1, 2}) {
        lake().met_station_idx = station;
        T_RESULT r;
        compute_vertical_diffusion(1, r);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.text(), "RIDizava error: Computing vertical diffusion, reservoir: Lake");
    }
    // Only the last lookup's log line is checked; it names the index as given.
    EXPECT_EQ(log_lines().back(), "Error: no meteorological station with a wind speed for station index 2");
}

// An unknown method and a single active layer both end with the cleared coefficients and a success
// result.
TEST_F(Diffusion, NoCoefficientsForOneLayerOrAnUnknownMethod) {
    lake().vert_diff_method = 7;
    // Ones are planted to show the call clears them.
    for (double& v : dispersion()) v = 1.0;
    run_ok();
    for (const double v : dispersion()) EXPECT_EQ(v, 0.0);

    lake().vert_diff_method = 1;
    lake().stab_a1 = 1.0;
    new_level().nof_active_layers = 1;
    run_ok();
    for (const double v : dispersion()) EXPECT_EQ(v, 0.0);
}

// --- substeps ---

class Substeps : public ReservoirTest {
protected:
    void SetUp() override {
        ReservoirTest::SetUp();
        LakeShape shape;
        shape.layers = 3;
        build_lake(shape);  // 1e4 per layer, 1 m thick
    }
    // Runs the count for subdomain 1 and returns what the call wrote, 0 on failure.
    std::int32_t count(const Array2<double>& bface, const Array1<double>& entr, T_RESULT& r) {
        std::int32_t nsub = -1;
        compute_substeps_reservoir(1, bface, entr, nsub, r);
        return nsub;
    }
};

// With dt 3600 and volumes 1e4, layer 1 sends 2 up (0.72) plus interface 1's diffusion number 1e-4
// × 3600 / 1 = 0.36; layer 3 sends 1 down and 0.2 out (0.432); layer 2's sum is the largest and
// its ceiling gives 2.
TEST_F(Substeps, LargestCourantAndDiffusionNumber) {
    old_level().flow(1) = 2.0;
    old_level().flow(2) = -1.0;
    old_level().dispersion(1) = 1.0e-4;
    const Array2<double> bface = layer_flows(3, 1, {{0.5, -3.0, 0.0}});
    const Array1<double> entr = array1_of<double>({0.0, 0.0, -0.2});
    // Layer 2: outflow 3 -> 1.08, plus two diffusion numbers of 0.36: 1.44.
    T_RESULT r;
    EXPECT_EQ(count(bface, entr, r), 2);
    EXPECT_EQ(r.flag, 0);
}

// Still water needs no substeps; a change of two active layers between the levels forces at least
// 2.
TEST_F(Substeps, LayersGainedOrLostForceSubsteps) {
    const Array2<double> bface = layer_flows(3, 1, {{0.0, 0.0, 0.0}});
    const Array1<double> entr = zeros(3);
    T_RESULT r;
    EXPECT_EQ(count(bface, entr, r), 0);
    old_level().nof_active_layers = 1;
    old_level().volume(2) = 0.0;
    old_level().volume(3) = 0.0;
    EXPECT_EQ(count(bface, entr, r), 2);
    EXPECT_EQ(r.flag, 0);
    // A layer without water at the start has no Courant number of its own.
    const Array1<double> drawn = array1_of<double>({0.0, 0.0, -1.0});
    EXPECT_EQ(count(bface, drawn, r), 2);
}

// A count that cannot be formed (a flow that is not a number, a Courant number
// past any integer) or that passes 1,000,000 fails as a negative count does.
TEST_F(Substeps, CountThatCannotBeFormedOrIsHugeFailsAsANegativeCount) {
    const Array2<double> bface = layer_flows(3, 1, {{0.0, 0.0, 0.0}});
    const Array1<double> entr = zeros(3);
    // The flow up out of layer 1 per unit of its Courant number.
    const double per_courant = old_level().volume(1) / vars.wq_dt;
    // NaN fails the number test, 1e30 gives a Courant number far past the limit, and 1000000.5
    // Courant units round up to 1000001, one past it.
    for (const double flow : {std::nan(""), 1.0e30, 1000000.5 * per_courant}) {
        old_level().flow(1) = flow;
        T_RESULT r;
        EXPECT_EQ(count(bface, entr, r), 0);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.text(), "RIDizava error: Calculated number of substeps < 0, Reservoir: Lake");
    }
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    // Each failure logs one line padded to 400 characters.
    for (const std::string& line : lines) EXPECT_EQ(line, fixed_text("Calculated number of substeps < 0, Reservoir: Lake", 400));
    // At the limit the count stands.
    old_level().flow(1) = 999999.5 * per_courant;
    T_RESULT r;
    // 999999.5 rounds up to exactly 1000000, which still passes.
    EXPECT_EQ(count(bface, entr, r), 1000000);
    EXPECT_EQ(r.flag, 0);
}

// Two layers exchanging by diffusion alone. The explicit layer balance with
// the interface flux dt D A (c2 - c1) / dz reduces the difference d = c2 - c1
// by the factor 1 - D dt A / dz (1 / V1 + 1 / V2) in every substep, so after
// n substeps d_n = d_0 (1 - ...)^n exactly, and the mass stays. The substep
// count keeps the factor within [-1, 1].
TEST_F(Substeps, TwoLayerDiffusionFollowsItsExactDiscreteSolution) {
    // Two 2 m layers without temperature and one constituent, so the stability method stores a1 =
    // 0.007 without gradients or limits.
    LakeShape shape;
    shape.layers = 2;
    shape.thickness = 2.0;
    shape.area = 100.0;
    shape.temperature = false;
    shape.constituents = 1;
    build_lake(shape);
    lake().vert_diff_method = 1;
    lake().stab_a1 = 0.007;
    T_RESULT r;
    compute_vertical_diffusion(1, r);
    ASSERT_EQ(r.flag, 0);
    ASSERT_EQ(old_level().dispersion(1), 0.007);
    const Array2<double> bface = layer_flows(2, 1, {{0.0, 0.0}});
    const Array1<double> entr = zeros(2);
    const std::int32_t nsub = count(bface, entr, r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(nsub, 7);  // 0.007 x 3600 / 2^2 = 6.3

    // With area 100 and 2 m layers holding 200 each, dt = 3600 / 7 and the factor is 1 - 0.35 ×
    // (3600 / 7) × (2 / 200) = -0.8: the difference flips sign every substep yet shrinks, ending
    // at 8 × (-0.8)^7 ≈ -1.68.
    const double dt = vars.wq_dt / nsub, d = old_level().dispersion(1), a = lake().hydro_host_1->area(1);
    const double dz = 0.5 * (lake().length(1) + lake().length(2));
    const double v1 = old_level().volume(1), v2 = old_level().volume(2);
    double c1 = 2.0, c2 = 10.0;
    for (std::int32_t n = 0; n < nsub; ++n) {
        // With c2 > c1 the flux is negative, moving mass down from layer 2 into layer 1.
        const double flux = -dt * d * a * (c2 - c1) / dz;  // upward through the interface
        c1 = (v1 * c1 - flux) / v1;
        c2 = (v2 * c2 + flux) / v2;
    }
    const double factor = 1.0 - d * dt * a / dz * (1.0 / v1 + 1.0 / v2);
    EXPECT_GE(factor, -1.0);
    EXPECT_NEAR(c2 - c1, 8.0 * std::pow(factor, nsub), 1e-12);
    EXPECT_NEAR(v1 * c1 + v2 * c2, v1 * 2.0 + v2 * 10.0, 1e-10);
}

// --- convective mixing ---

using ConvectiveMixing = ReservoirTest;

// The second constituent, 1, 2, 3 with volumes 1, 2, 3, plays no part in deciding the block but
// mixes to 14 / 6 with it, and c_old is overwritten with the mixed values.
TEST_F(ConvectiveMixing, ThreeLayersMergeFromTheTopDown) {
    LakeShape shape;
    shape.layers = 3;
    build_lake(shape);
    set_profile(1, {20.0, 24.0, 10.0});
    set_profile(2, {1.0, 2.0, 3.0});
    const Array1<double> vol = array1_of<double>({1.0, 2.0, 3.0});
    bool unstable = false;
    check_profile_stability(1, 3, unstable);
    EXPECT_TRUE(unstable);
    mix_unstable_layers(1, 3, vol);
    // Layers 3 and 2 give 15.6 deg C, heavier than layer 1 at 20: all three mix.
    for (std::int32_t k = 1; k <= 3; ++k) {
        EXPECT_NEAR(lake().c_new(k, 1), (20.0 * 1.0 + 24.0 * 2.0 + 10.0 * 3.0) / 6.0, 1e-13);
        EXPECT_NEAR(lake().c_new(k, 2), 14.0 / 6.0, 1e-14);
        EXPECT_EQ(lake().c_old(k, 1), lake().c_new(k, 1));
        EXPECT_EQ(lake().c_old(k, 2), lake().c_new(k, 2));
    }
    check_profile_stability(1, 3, unstable);
    EXPECT_FALSE(unstable);
}

// Only the 24 deg C layer under the 10 deg C top layer inverts; their 17 deg C mixture is lighter
// than the 6 deg C bottom layer, so the block stops and layer 1 stays.
TEST_F(ConvectiveMixing, TopPairOnlyWhenTheLayerBelowIsDenser) {
    LakeShape shape;
    shape.layers = 3;
    build_lake(shape);
    set_profile(1, {6.0, 24.0, 10.0});
    const Array1<double> vol = array1_of<double>({1.0, 1.0, 1.0});
    mix_unstable_layers(1, 3, vol);
    EXPECT_EQ(lake().c_new(1, 1), 6.0);
    EXPECT_DOUBLE_EQ(lake().c_new(2, 1), 17.0);
    EXPECT_DOUBLE_EQ(lake().c_new(3, 1), 17.0);
}

// With mixing off the call returns before anything, including the copy into c_old, so the planted
// 42 survives.
TEST_F(ConvectiveMixing, SwitchedOffLeavesEverything) {
    LakeShape shape;
    shape.layers = 3;
    build_lake(shape);
    set_profile(1, {20.0, 24.0, 10.0});
    lake().c_old(1, 2) = 42.0;
    vars.res_thermal_mixing = false;
    mix_unstable_layers(1, 3, array1_of<double>({1.0, 1.0, 1.0}));
    EXPECT_EQ(lake().c_new(3, 1), 10.0);
    EXPECT_EQ(lake().c_old(1, 2), 42.0);
}

// Random unstable profiles, mixed as the reservoir step does: the profile
// ends stable and every constituent keeps its mass.
TEST_F(ConvectiveMixing, RandomProfilesEndStableAndKeepTheirMass) {
    // A fixed-seed generator makes every run draw the same 25 profiles of 12 layers and three
    // constituents.
    std::uint64_t seed = 12345;
    const auto next = [&]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (int trial = 0; trial < 25; ++trial) {
        LakeShape shape;
        shape.layers = 12;
        shape.constituents = 3;
        build_lake(shape);
        Array1<double> vol = zeros(12);
        for (std::int32_t k = 1; k <= 12; ++k) {
            vol(k) = 10.0 + 100.0 * next();
            for (std::int32_t c = 1; c <= 3; ++c) lake().c_new(k, c) = c == 1 ? 4.0 + 26.0 * next() : 10.0 * next();
        }
        std::vector<double> mass(3, 0.0);
        for (std::int32_t c = 1; c <= 3; ++c)
            for (std::int32_t k = 1; k <= 12; ++k) mass[static_cast<std::size_t>(c - 1)] += lake().c_new(k, c) * vol(k);
        bool unstable = false;
        check_profile_stability(1, 12, unstable);
        // One call walks the column once from the top, so calls repeat while an inversion remains,
        // at most 12 times.
        for (int calls = 0; unstable && calls < 12; ++calls) {
            mix_unstable_layers(1, 12, vol);
            check_profile_stability(1, 12, unstable);
        }
        EXPECT_FALSE(unstable) << "trial " << trial;
        for (std::int32_t c = 1; c <= 3; ++c) {
            double after = 0.0;
            for (std::int32_t k = 1; k <= 12; ++k) after += lake().c_new(k, c) * vol(k);
            // Mass is compared with a tolerance relative to the initial mass of each constituent.
            EXPECT_NEAR(after, mass[static_cast<std::size_t>(c - 1)], 1e-12 * mass[static_cast<std::size_t>(c - 1)]);
        }
    }
}

// Temperatures 12, 24, 10 from the bottom: the dump lists layer 3 first, and "Problem here"
// follows layer 2's row because layer 2 (24) is lighter than layer 3 (10) above it.
TEST_F(ConvectiveMixing, DumpListsTheProfileFromTheTop) {
    LakeShape shape;
    shape.layers = 3;
    build_lake(shape);
    set_profile(1, {12.0, 24.0, 10.0});
    bool unstable = false;
    dump_profile_stability(1, 3, unstable);
    EXPECT_TRUE(unstable);
    const auto row = [](int k, double t) {
        return std::to_string(k) + ", " + format_real(t, 8) + ", " + format_real(water_density(t), 8);
    };
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Layer, temp, dens", row(3, 10.0), row(2, 24.0), "Problem here",
                                                     row(1, 12.0)}));
    EXPECT_EQ(row(3, 10.0), "3, 10.00000000, 999.70208150");

    bool logged = false;
    // With log false the quiet check runs: the flag is set but no line is added.
    check_profile_stability_logged(1, 3, logged, false);
    EXPECT_TRUE(logged);
    EXPECT_EQ(log_lines().size(), 5u);
    // Without temperatures the dump writes nothing and reports stable.
    vars.temperature_present = false;
    dump_profile_stability(1, 3, unstable);
    EXPECT_FALSE(unstable);
    EXPECT_EQ(log_lines().size(), 5u);
}

}  // namespace
}  // namespace limnova::testing
