// Closed lakes against the exact discrete solutions of the layer balance.
//
// Washout: a closed, well-mixed lake (one layer) washed out by clean water at a
// constant through-flow Q with a constant volume V. Each substep of length dt
// removes Q dt c and brings in nothing, so after m substeps
//   c_m = c_0 (1 - x)^m,  x = Q dt / V,
// the explicit Euler solution of dc/dt = -(Q / V) c. It lies below the exact
// exponential by no more than the Euler bound
//   0 <= c_0 e^(-m x) - c_m <= c_0 m (x^2 / 2) e^(-(m - 1) x),
// since 0 <= e^(-x) - (1 - x) <= x^2 / 2.
//
// Diffusion: two equal full layers (volume V, thickness dz, plan area A) with
// no flows exchange dt D A (c2 - c1) / dz per substep, so their mean stays
// and their difference d follows d_m = d_0 (1 - 2 r)^m, r = D dt / dz^2.
#include <cmath>

#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLevel;
using testing::LakeLayout;

struct Washout {
    const char* through;     // how the water leaves
    double turnover;         // Q x step / V
    std::int32_t substeps;   // expected per step
};

class ReservoirWashout : public testing::ReservoirStepTest, public ::testing::WithParamInterface<Washout> {};

TEST_P(ReservoirWashout, FollowsTheDiscreteDecayWithinTheEulerBound) {
    const Washout w = GetParam();
    LakeLayout layout;
    layout.layers = 1;
    layout.thickness = 4.0;
    layout.children = {101.0};
    build_lake(layout);
    use_constituents({1500});
    ASSERT_FALSE(vars.temperature_present);

    const double volume = 0.9 * layer_capacity();
    const double q = w.turnover * volume / vars.wq_dt;
    LakeLevel level;
    level.storage = volume;
    level.inflow = q;
    if (std::string(w.through) == "outlet") {
        level.children = {q};
    } else {
        // Half through the bottom, half through the top: a single layer loses both.
        level.children = {0.0};
        level.value_a = 0.5 * q;
        level.value_b = 0.5 * q;
    }
    set_levels(level, level);
    init_volumes();
    const double c0 = 50.0;
    set_layers(1, {c0});
    set_inflow_conc(1, 0.0);

    const double x = q * (vars.wq_dt / w.substeps) / volume;
    double before = c0;
    for (std::int32_t n = 0; n < 30; ++n) {
        const T_RESULT r = step(n);
        ASSERT_EQ(r.flag, 0) << r.text();
        const std::int32_t m = (n + 1) * w.substeps;
        const double discrete = c0 * std::pow(1.0 - x, m);
        const double c = lake().c_new(1, 1);
        ASSERT_NEAR(c, discrete, 1e-12 * discrete) << "step " << n;
        EXPECT_EQ(lake().c_old(1, 1), c);
        const double exact = c0 * std::exp(-m * x);
        EXPECT_GE(exact - c, -1e-12 * exact) << "below the exponential";
        EXPECT_LE(exact - c, c0 * m * 0.5 * x * x * std::exp(-(m - 1) * x)) << "within the Euler bound";
        if (std::string(w.through) == "outlet") {
            // The release carries the mean of the substeps' layer values.
            double mean = 0.0;
            for (std::int32_t i = 0; i < w.substeps; ++i) mean += before * std::pow(1.0 - x, i);
            mean /= w.substeps;
            EXPECT_NEAR(bc(testing::kReleaseBc).c(1), mean, 1e-12 * mean);
            EXPECT_NEAR(lake().hydro_new->outlet_flows(1).c(1, 1), mean, 1e-12 * mean);
        }
        before = c;
    }
    EXPECT_EQ(log_lines_starting("Computing reservoir: Lake, Number of substeps " + format_int(w.substeps)).size(), 30u);
    EXPECT_TRUE(log_lines_starting("Start of step heat").empty()) << "no heat budget without water temperature";
}

INSTANTIATE_TEST_SUITE_P(Through, ReservoirWashout,
                         ::testing::Values(Washout{"outlet", 0.2, 1}, Washout{"outlet", 2.4, 3},
                                           Washout{"bottom and top", 0.2, 1}),
                         [](const ::testing::TestParamInfo<Washout>& p) {
                             std::string name = p.param.through;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name + "_" + std::to_string(p.param.substeps) + "_substeps";
                         });

struct Diffusion {
    double courant;         // D x step / dz^2
    std::int32_t substeps;  // expected per step
};

class TwoLayerDiffusion : public testing::ReservoirStepTest, public ::testing::WithParamInterface<Diffusion> {};

TEST_P(TwoLayerDiffusion, FollowsTheDiscreteSolution) {
    const Diffusion d = GetParam();
    LakeLayout layout;
    layout.layers = 2;
    layout.children = {101.0};
    build_lake(layout);
    use_constituents({1500});
    const double dz = layout.thickness, coefficient = d.courant * dz * dz / vars.wq_dt;
    testing::set_stability_mixing(testing::kLakeId, 1e-4, coefficient, 1.0);
    LakeLevel still;
    still.storage = 2.0 * layer_capacity();
    still.children = {0.0};
    set_levels(still, still);
    init_volumes();
    set_layers(1, {10.0, 2.0});

    const double r = d.courant / d.substeps;
    for (std::int32_t n = 0; n < 12; ++n) {
        const T_RESULT res = step(n);
        ASSERT_EQ(res.flag, 0) << res.text();
        ASSERT_DOUBLE_EQ(lake().hydro_old->dispersion(1), coefficient);
        const double diff = 8.0 * std::pow(1.0 - 2.0 * r, (n + 1) * d.substeps);
        EXPECT_NEAR(lake().c_new(1, 1), 6.0 + 0.5 * diff, 1e-12) << "step " << n;
        EXPECT_NEAR(lake().c_new(2, 1), 6.0 - 0.5 * diff, 1e-12) << "step " << n;
        EXPECT_NEAR(lake().c_new(1, 1) + lake().c_new(2, 1), 12.0, 1e-12);
    }
    EXPECT_EQ(log_lines_starting("Computing reservoir: Lake, Number of substeps " + format_int(d.substeps)).size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Courant, TwoLayerDiffusion, ::testing::Values(Diffusion{0.3, 1}, Diffusion{2.5, 3}),
                         [](const ::testing::TestParamInfo<Diffusion>& p) {
                             return std::to_string(p.param.substeps) + "_substeps";
                         });

}  // namespace
}  // namespace limnova
