// Inflow placement: the insertion layer, the spread of an inflow at its
// density level, the plunging plume's entrainment and the forced depth.
#include "compute/inflow_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/engine_constants.h"
#include "foundation/water_properties.h"
#include "reservoir_fixture.h"

namespace limnova::testing {
namespace {

// --- find_insertion_layer ---

struct InsertionCase {
    std::vector<double> rho;  // bottom first
    double r;
    std::int32_t n;
    std::int32_t layer;
};

class InsertionLayer : public ::testing::TestWithParam<InsertionCase> {};

TEST_P(InsertionLayer, NearestDensity) {
    const InsertionCase c = GetParam();
    EXPECT_EQ(find_insertion_layer(c.r, array1_of(c.rho), c.n), c.layer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsertionLayer,
    ::testing::Values(InsertionCase{{1000.0, 999.5, 999.0}, 998.0, 3, 3},   // lighter than the top
                      InsertionCase{{1000.0, 999.5, 999.0}, 1000.2, 3, 1},  // denser than the bottom
                      InsertionCase{{1000.0, 999.5, 999.0}, 999.6, 3, 2},   // nearest
                      InsertionCase{{1000.0, 999.5, 999.0}, 999.75, 3, 1},  // a tie: the lower layer
                      InsertionCase{{1000.0, 999.5, 999.0}, 999.4, 2, 2},   // lighter than layer n = 2
                      InsertionCase{{1000.0, 999.5, 999.0}, NAN, 3, -2},
                      InsertionCase{{1000.0, 999.5, 999.0}, 999.5, 0, -2},
                      InsertionCase{{1000.0, 999.5, 999.0}, 999.5, 4, -2},
                      InsertionCase{{0.0, 999.5, 999.0}, 999.7, 3, 1},      // a bottom without water
                      InsertionCase{{999.0}, 999.0, 1, 1}));

// --- layer_spread_weights ---

using SpreadWeights = ReservoirTest;

TEST_F(SpreadWeights, UniformDensityGivesQuarticWeights) {
    build_lake(LakeShape{});
    const Array1<double> rho = array1_of(std::vector<double>(10, 999.1));
    Array1<double> w = zeros(10);
    for (double& v : w) v = 5.0;
    std::int32_t fail = 1;
    layer_spread_weights(1, 104.5, rho, 2.5, 3.0, 10, false, false, w, fail);
    ASSERT_EQ(fail, 0);
    for (std::int32_t k = 1; k <= 10; ++k) {
        const double d = lake().elevation_avg(k) - 104.5;
        const double x = d < 0.0 ? -d / 2.5 : d / 3.0;
        const double expected = x <= 1.0 ? (1.0 - x * x) * (1.0 - x * x) : 0.0;
        EXPECT_DOUBLE_EQ(w(k), expected) << "layer " << k;
    }
}

TEST_F(SpreadWeights, DensityShapedSides) {
    build_lake(LakeShape{});
    std::vector<double> r;
    for (std::int32_t k = 1; k <= 10; ++k) r.push_back(1000.0 - 0.2 * k);
    const Array1<double> rho = array1_of(r);
    Array1<double> w = zeros(10);
    std::int32_t fail = 1;
    // Centre on layer 5 (104.5), 3 m each way: r0 = 999, rl = 999.6, ru = 998.4.
    layer_spread_weights(1, 104.5, rho, 3.0, 3.0, 10, true, false, w, fail);
    ASSERT_EQ(fail, 0);
    for (std::int32_t k = 2; k <= 4; ++k) {  // below: 1 - x^2, x = (d/3) |r0 - rho| / 0.6
        const double d = 104.5 - lake().elevation_avg(k);
        const double x = d / 3.0 * std::fabs(999.0 - rho(k)) / 0.6;
        EXPECT_NEAR(w(k), 1.0 - x * x, 1e-12) << "layer " << k;
    }
    for (std::int32_t k = 5; k <= 8; ++k) {  // above: (1 - x)^2
        const double d = lake().elevation_avg(k) - 104.5;
        const double x = d / 3.0 * std::fabs(999.0 - rho(k)) / 0.6;
        EXPECT_NEAR(w(k), (1.0 - x) * (1.0 - x), 1e-12) << "layer " << k;
    }
    EXPECT_EQ(w(1), 0.0);
    EXPECT_EQ(w(9), 0.0);
}

// --- place_inflow_by_volume ---

TEST_F(SpreadWeights, ByVolumeFollowsTheMeanVolumes) {
    LakeShape shape;
    shape.layers = 3;
    shape.temperature = false;
    shape.constituents = 1;
    build_lake(shape);
    old_level().volume(1) = 1.0;
    new_level().volume(1) = 3.0;
    old_level().volume(2) = 4.0;
    new_level().volume(2) = 4.0;
    Array1<double> out = zeros(3);
    out(3) = 9.0;
    std::int32_t fail = 1;
    place_inflow_by_volume(1, 2, 6.0, out, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_DOUBLE_EQ(out(1), 6.0 * 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(out(2), 6.0 * 4.0 / 6.0);
    EXPECT_EQ(out(3), 9.0);  // only layers 1..n are written
}

// --- place_inflow ---

// A 20-layer lake from 6 deg C at the bottom to 25 deg C at the top; the
// inflow arrives through junction 1 as boundary 1.
class InflowPlacement : public ReservoirTest {
protected:
    void SetUp() override {
        ReservoirTest::SetUp();
        LakeShape shape;
        shape.layers = 20;
        build_lake(shape);
        set_linear_temperatures(6.0, 25.0);
        std::vector<double> tracer;
        for (std::int32_t k = 1; k <= 20; ++k) tracer.push_back(0.1 * k);
        set_profile(2, tracer);
        lake().mixed_layer_tolerance = 0.001;
        out_ = zeros(20);
        entr_ = zeros(20);
    }

    std::int32_t place(double q, double tin, double cin2 = 5.0) {
        cin_ = array1_of<double>({tin, cin2});
        std::int32_t fail = -1;
        place_inflow(1, 20, 1, q, cin_, out_, entr_, fail);
        return fail;
    }
    std::int32_t strongest_layer() const {
        std::int32_t best = 1;
        for (std::int32_t k = 1; k <= 20; ++k)
            if (out_(k) > out_(best)) best = k;
        return best;
    }
    void use_entrainment() {
        T_ENTRAINMENT& e = vars.boundary_condition(1).entrainment;
        e.has_entrainment = true;
        e.stream_slope = 0.01;
        e.entrainment_coef = 0.08;
        e.half_angle = 0.35;
        e.init_mixing_ratio = 0.4;
        e.slope_factor = std::tan(0.01) * std::sin(0.35) / 0.04 * (1.0 - 0.17 * std::sin(0.35));
        lake().uses_entrainment = true;
    }

    Array1<double> cin_, out_, entr_;
};

struct LevelCase {
    double tin;
    std::int32_t layer;
};

class InflowLevel : public InflowPlacement, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(InflowLevel, EntersAtItsDensityLevel) {
    const LevelCase c = GetParam();
    ASSERT_EQ(place(12.0, c.tin), 0);
    EXPECT_NEAR(sum(out_), 12.0, 1e-12);
    EXPECT_EQ(strongest_layer(), c.layer) << "tin " << c.tin;
    for (const double v : out_) EXPECT_GE(v, 0.0);
    EXPECT_EQ(sum(entr_), 0.0);
    EXPECT_TRUE(log_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, InflowLevel,
                         ::testing::Values(LevelCase{4.0, 1},      // denser than every layer: the bottom
                                           LevelCase{30.0, 20},    // lighter than every layer: the top
                                           LevelCase{6.0, 1},      // as the bottom layer
                                           LevelCase{15.0, 10},    // layer 10 is at 15 deg C
                                           LevelCase{21.0, 16},    // layer 16 is at 21 deg C
                                           LevelCase{10.0 + 1e-9, 5}));

TEST_F(InflowPlacement, InBetweenSpreadsOverItsHalfThicknesses) {
    ASSERT_EQ(place(40.0, 15.0), 0);
    // Layers 10's neighbours take part, symmetric to within the density curve.
    EXPECT_GT(out_(9), 0.0);
    EXPECT_GT(out_(11), 0.0);
    EXPECT_EQ(out_(1), 0.0);
    EXPECT_EQ(out_(20), 0.0);
}

// The envelope half height cuts both half thicknesses: 0.3 m, less than the
// 1 m to the neighbouring layers' centres, keeps the whole inflow in layer 10.
TEST_F(InflowPlacement, EnvelopeHalfHeightCutsTheSpread) {
    lake().inflow_envelope_half_height = 0.3;
    ASSERT_EQ(place(40.0, 15.0), 0);
    EXPECT_EQ(out_(10), 40.0);
    EXPECT_EQ(sum(out_), 40.0);
}

// A forced depth above the layers that hold water at both ends of the step
// spreads the inflow over those layers only: here depth 1 m names layer 19
// while 10 layers are wet. Spread up to layer 19, the share of layers 11 to 19
// would be dropped by the caller, which keeps layers 1 to 10 only.
TEST_F(InflowPlacement, ForcedDepthAboveTheWetLayersSpreadsOverTheWetLayers) {
    vars.boundary_condition(1).inflow_depth = 1.0;
    cin_ = array1_of<double>({10.0, 5.0});
    std::int32_t fail = -1;
    place_inflow(1, 10, 1, 10.0, cin_, out_, entr_, fail);
    ASSERT_EQ(fail, 0);
    double wet = 0.0;
    for (std::int32_t k = 1; k <= 10; ++k) wet += out_(k);
    EXPECT_NEAR(wet, 10.0, 1e-12);
    for (std::int32_t k = 11; k <= 20; ++k) EXPECT_EQ(out_(k), 0.0) << k;
    // With all 20 layers wet the same inflow spreads past layer 10.
    place_inflow(1, 20, 1, 10.0, cin_, out_, entr_, fail);
    ASSERT_EQ(fail, 0);
    EXPECT_GT(out_(11), 0.0);
}

TEST_F(InflowPlacement, PlungingPlumeEntrainmentIdentities) {
    use_entrainment();
    const double q = 8.0;
    ASSERT_EQ(place(q, 9.0, 5.0), 0);
    const double plume = sum(out_);
    const double taken = -sum(entr_);
    EXPECT_GT(taken, 0.0);
    // The layer flows carry the plume; the entrained water leaves the layers.
    EXPECT_NEAR(plume - taken, q, 1e-12 * plume);
    for (const double v : entr_) EXPECT_LE(v, 0.0);
    // Every entrained layer's water enters the plume with its concentration:
    // Q_plume c_plume = Q c_in + sum(-entr(k) c(k)), for every transported
    // constituent.
    const T_ENTRAINMENT& e = vars.boundary_condition(1).entrainment;
    for (std::int32_t c = 1; c <= 2; ++c) {
        double carried = q * cin_(c);
        for (std::int32_t k = 1; k <= 20; ++k) carried += -entr_(k) * lake().c_old(k, c);
        EXPECT_NEAR(plume * e.c(c), carried, 1e-12 * carried) << "constituent " << c;
    }
    // Initial mixing takes R0 x Q from the top layer.
    EXPECT_LE(entr_(20), -0.4 * q * (1.0 - 1e-12));
}

TEST_F(InflowPlacement, PlungingPlumeInEnglishUnits) {
    vars.units_system = 1;
    vars.gravity = 32.174;
    use_entrainment();
    const double q = 300.0;
    ASSERT_EQ(place(q, 9.0), 0);
    EXPECT_NEAR(sum(out_) + sum(entr_), q, 1e-12 * sum(out_));
}

TEST_F(InflowPlacement, EntrainmentAtTheTopKeepsTheInflow) {
    use_entrainment();
    ASSERT_EQ(place(5.0, 28.0, 2.5), 0);
    EXPECT_NEAR(sum(out_), 5.0, 1e-12);
    EXPECT_EQ(sum(entr_), 0.0);
    const T_ENTRAINMENT& e = vars.boundary_condition(1).entrainment;
    EXPECT_EQ(e.c(1), 28.0);
    EXPECT_EQ(e.c(2), 2.5);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Still using entrainment just going to top layer 1"});
}

TEST_F(InflowPlacement, EntrainmentWithoutTheFlagFailsTheTotalCheck) {
    use_entrainment();
    lake().uses_entrainment = false;
    EXPECT_EQ(place(8.0, 9.0), 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 6u + 20u);
    EXPECT_EQ(lines[0], "Error: total distributed flows do not match inflow");
    EXPECT_EQ(lines[1], "Subdomain: Lake");
    EXPECT_EQ(lines[2], "Boundary: Lake inflow");
    EXPECT_EQ(lines[3], "Sum distributed flows: " + format_real(sum(out_), 3));
    EXPECT_EQ(lines[4], "Total inflow: 8.000");
    EXPECT_EQ(lines[5], "Layer, flow");
    EXPECT_EQ(lines[6], "1, " + format_real(out_(1), 3));
    EXPECT_EQ(lines[25], "20, " + format_real(out_(20), 3));
}

TEST_F(InflowPlacement, ForcedDepthRisingMixtureHomogenisesTheLayersPassed) {
    // A warm inflow forced 15 m down (layer 5) rises through the denser water.
    vars.boundary_condition(1).inflow_depth = 15.0;
    ASSERT_EQ(place(2.0, 24.0, 9.0), 0);
    EXPECT_EQ(lake().surface_mix_depth, 15.0);
    std::int32_t first = 0, last = 0;
    for (std::int32_t k = 1; k <= 20; ++k)
        if (out_(k) > 0.0) {
            if (first == 0) first = k;
            last = k;
        }
    EXPECT_EQ(first, 5);
    EXPECT_GT(last, 5);
    EXPECT_NEAR(sum(out_), 2.0, 1e-12);
    // The layers passed hold one mixture, which the junction now carries.
    for (std::int32_t k = first; k <= last; ++k) EXPECT_DOUBLE_EQ(lake().c_old(k, 2), lake().c_old(first, 2));
    EXPECT_DOUBLE_EQ(vars.junction(1).c(2), lake().c_old(first, 2));
    double expected = 0.0;
    for (std::int32_t k = first; k <= last; ++k) expected += 0.1 * k;
    EXPECT_NEAR(lake().c_old(first, 2), expected / (last - first + 1), 1e-12);
}

TEST_F(InflowPlacement, ForcedDepthWithoutRisingRefreshesTheEntrainedWater) {
    use_entrainment();
    vars.boundary_condition(1).inflow_depth = 15.0;
    // Nearest to layer 6, but mixed into layer 5 it stays denser than layer 6.
    ASSERT_EQ(place(1.0, 10.6, 4.0), 0);
    EXPECT_EQ(out_(5), 1.0);
    EXPECT_EQ(sum(out_), 1.0);
    const T_ENTRAINMENT& e = vars.boundary_condition(1).entrainment;
    EXPECT_EQ(e.c(1), 10.6);
    EXPECT_EQ(e.c(2), 4.0);
}

TEST_F(InflowPlacement, ZeroFlowClearsTheListAndSucceeds) {
    for (double& v : out_) v = 3.0;
    EXPECT_EQ(place(0.0, 12.0), 0);
    EXPECT_EQ(sum(out_), 0.0);
}

TEST_F(InflowPlacement, InflowDensityThatIsNotANumberFails) {
    EXPECT_EQ(place(3.0, NAN), 1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Error: negative inflow density", "Junction c NaN", "Rho NaN",
                                                     "bcidx 1", "ijnct 1"}));
}

TEST_F(InflowPlacement, LakeWithoutADensityHasNoInsertionLayer) {
    for (std::int32_t k = 1; k <= 20; ++k) lake().c_old(k, 1) = NAN;
    EXPECT_EQ(place(3.0, 12.0), 1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Error: could not find insertation layer for inflow",
                                                     "Junction c 12.000", "Rho " + format_real(water_density(12.0), 3),
                                                     "bcidx 1", "ijnct 1"}));
}

TEST_F(InflowPlacement, PlumeThatCannotBePlacedHasNoInsertionLayer) {
    use_entrainment();
    vars.boundary_condition(1).entrainment.slope_factor = 0.0;  // an infinite plunge depth
    EXPECT_EQ(place(8.0, 9.0), 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Error in entrainment logic ", 0), 0u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: could not find insertation layer for inflow"),
              lines.end());
}

TEST_F(InflowPlacement, MissingJunctionFailsCleanly) {
    lake().upstream_jnct_idx = array1_of<std::int32_t>({-1});
    EXPECT_EQ(place(3.0, 12.0), 1);
    EXPECT_EQ(sum(out_), 0.0);
}

struct HostilePlacement {
    std::int32_t s, n, b, out_size;
};

class HostileInflow : public InflowPlacement, public ::testing::WithParamInterface<HostilePlacement> {};

TEST_P(HostileInflow, FailsCleanly) {
    const HostilePlacement c = GetParam();
    Array1<double> out = zeros(c.out_size);
    const Array1<double> cin = array1_of<double>({12.0, 1.0});
    std::int32_t fail = 0;
    place_inflow(c.s, c.n, c.b, 3.0, cin, out, entr_, fail);
    EXPECT_EQ(fail, 1);
    for (const double v : out) EXPECT_EQ(v, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInflow,
                         ::testing::Values(HostilePlacement{0, 20, 1, 20}, HostilePlacement{2, 20, 1, 20},
                                           HostilePlacement{1, 0, 1, 20}, HostilePlacement{1, 21, 1, 20},
                                           HostilePlacement{1, 20, 0, 20}, HostilePlacement{1, 20, 2, 20},
                                           HostilePlacement{1, 20, 1, 5}));

TEST_F(InflowPlacement, HalfThicknessThatDoesNotConvergeLogsThreeLines) {
    lake().elevation_avg(20) = 1.0e30;
    Array1<double> rho;
    ASSERT_TRUE(reservoir_layer_densities(1, 20, rho));
    double h = -1.0;
    std::int32_t fail = 0;
    inflow_half_thickness(1, 10, rho, 1.0, 1000.0, 20, +1, h, fail);
    EXPECT_EQ(fail, 1);
    EXPECT_EQ(h, -1.0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Error in calculation of half inflow thickness",
                                                     "Max iterations reached without convergence",
                                                     "Stopping compute"}));
}

TEST_F(InflowPlacement, HalfThicknessBalancesInflowAgainstBuoyancy) {
    Array1<double> rho;
    ASSERT_TRUE(reservoir_layer_densities(1, 20, rho));
    double h = -1.0;
    std::int32_t fail = 1;
    inflow_half_thickness(1, 10, rho, 5.0, 1000.0, 20, -1, h, fail);
    ASSERT_EQ(fail, 0);
    // The residual changes sign within 0.05 of the result.
    // rho linear between the layer centres (100.5, 101.5, ...), plan area 1e4.
    const auto residual = [&](double c) {
        const double z = lake().elevation_avg(10) - c;
        const std::int32_t lower = static_cast<std::int32_t>(std::floor(z - 100.5)) + 1;
        const double rz = rho(lower) + (rho(lower + 1) - rho(lower)) * (z - lake().elevation_avg(lower));
        return inflow_half_thickness_residual(kEngineHalfPi * 5.0 * 1000.0, 1.0e4, c, vars.gravity, rho(10), rz);
    };
    EXPECT_GT(residual(h - 0.05), 0.0);
    EXPECT_LE(residual(h + 0.05), 0.0);
}

TEST_F(InflowPlacement, ActiveLayersAtFreezingUseTheDensityFormula) {
    lake().c_old(20, 1) = 0.0;
    lake().c_old(19, 1) = -0.2;
    Array1<double> rho;
    ASSERT_TRUE(reservoir_layer_densities(1, 19, rho));
    EXPECT_EQ(rho(19), water_density(-0.2));
    EXPECT_EQ(rho(20), 0.0);  // beyond the active layers: the marker of no water
    ASSERT_TRUE(reservoir_layer_densities(1, 20, rho));
    EXPECT_EQ(rho(20), water_density(0.0));
}

}  // namespace
}  // namespace limnova::testing
