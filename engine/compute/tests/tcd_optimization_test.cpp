// Splitting a control device's release over its inlet levels in a stratified
// lake, where the quality each level draws depends on its own flow. The
// reference repeats prediction and programme with GLPK as the solver and the
// withdrawal's layer flows as the quality of each level.
#include "compute/tcd_optimization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compute/selective_withdrawal.h"
#include "lp_test_support.h"
#include "reservoir_fixture.h"

namespace limnova::testing {
namespace {

constexpr std::int32_t kLayers = 20;
constexpr std::int32_t kTracer = 2;

struct Split {
    std::vector<double> flows;
    double release = 0.0;
    int iterations = 0;
};

// A 20-layer lake (1 m layers from elevation 100, 6 to 26 deg C from the
// bottom up) with one device; the tracer rises from 2 at the bottom to 40 at
// the top, steeply across the thermocline.
class DeviceOptimisation : public ReservoirTest {
protected:
    void build(const std::vector<double>& elevations, const std::vector<double>& host_flows) {
        LakeShape shape;
        shape.layers = kLayers;
        build_lake(shape);
        set_linear_temperatures(6.0, 26.0);
        std::vector<double> tracer;
        for (std::int32_t k = 1; k <= kLayers; ++k) tracer.push_back(2.0 + 38.0 / (1.0 + std::exp(-(k - 11.0))));
        set_profile(kTracer, tracer);
        T_WQ_SUBDOMAIN& sd = lake();
        sd.nof_tcds = 1;
        sd.tcd.create(1);
        T_TCD& t = sd.tcd(1);
        t.nof_inlets = static_cast<std::int32_t>(elevations.size());
        t.elev = array1_of(elevations);
        t.k_layer.create(elevations.size());
        for (std::int32_t g = 1; g <= t.nof_inlets; ++g)
            t.k_layer(g) = static_cast<std::int32_t>(std::floor(t.elev(g) - shape.bottom)) + 1;
        for (Array1<T_HYDRO>* level : {&vars.hydro_1, &vars.hydro_2, &vars.hydro_3, &vars.hydro_4}) {
            (*level)(1).tcd_flows.create(1);
            (*level)(1).tcd_flows(1).flow = array1_of(host_flows);
        }
    }
    T_TCD& device() { return lake().tcd(1); }
    std::int32_t levels() { return device().nof_inlets; }

    // The quality level g releases at flow q: its own layer's below a tenth,
    // else the mean of the layers weighted by what the withdrawal takes.
    double drawn_quality(std::int32_t g, double q) {
        if (q < 0.1) return lake().c_new(device().k_layer(g), kTracer);
        Array1<double> out = zeros(kLayers);
        T_RESULT r;
        distribute_outflow(1, kLayers, q, device().elev(g), false, 0.0, out, r);
        EXPECT_EQ(r.flag, 0) << r.text();
        double mass = 0.0;
        for (std::int32_t k = 1; k <= kLayers; ++k) mass += lake().c_new(k, kTracer) * out(k);
        return mass / -q;
    }

    // The split by repeated prediction and programme: stops when the release
    // predicted by the programme and the one recomputed at its flows differ by
    // less than 0.02, or the split moved by an rms below 1, else returns the
    // split whose two releases were closest after ten rounds.
    Split reference(std::int32_t usable, const std::vector<double>& lo, const std::vector<double>& hi, double q,
                    double target, const std::vector<std::vector<double>>& gates = {}) {
        const auto n = static_cast<std::size_t>(levels());
        const auto p = static_cast<std::size_t>(usable);
        std::vector<double> trial(p), previous(n, 0.0), elev(p), lo_p(lo.begin(), lo.begin() + usable),
            hi_p(hi.begin(), hi.begin() + usable);
        for (std::size_t j = 0; j < p; ++j) {
            trial[j] = std::max(lake().hydro_host_2->tcd_flows(1).flow(static_cast<std::int32_t>(j + 1)), 1.0);
            elev[j] = device().elev(static_cast<std::int32_t>(j + 1));
        }
        Split best;
        double best_gap = 1e6;
        for (int round = 1; round <= 10; ++round) {
            std::vector<double> d(p);
            for (std::size_t j = 0; j < p; ++j) d[j] = drawn_quality(static_cast<std::int32_t>(j + 1), trial[j]);
            const Outcome lp = solve_glpk(device_programme("round", d, lo_p, hi_p, elev, q, target, gates));
            EXPECT_EQ(lp.status, kSimplexOptimal);
            std::vector<double> flows(n, 0.0);
            double predicted = 0.0, mass = 0.0, total = 0.0;
            for (std::size_t j = 0; j < p; ++j) {
                flows[j] = lp.x[j + 1];
                predicted += flows[j] / q * d[j];
                mass += flows[j] * drawn_quality(static_cast<std::int32_t>(j + 1), flows[j]);
                total += flows[j];
            }
            const double release = mass / total;
            double moved = 0.0;
            for (std::size_t j = 0; j < p; ++j) moved += (flows[j] - previous[j]) * (flows[j] - previous[j]);
            const double gap = std::fabs(release - predicted);
            if (gap < 0.02 || std::sqrt(moved / static_cast<double>(p)) < 1.0) return {flows, release, round};
            if (gap < best_gap) {
                best_gap = gap;
                best = {flows, release, round};
            }
            std::copy(flows.begin(), flows.begin() + usable, trial.begin());
            previous = flows;
        }
        best.iterations = 10;
        return best;
    }

    Split optimise(const std::vector<double>& lo, const std::vector<double>& hi, double q, double target,
                   T_RESULT& r) {
        std::vector<double> flows(static_cast<std::size_t>(levels()));
        init_result(r);
        optimize_tcd_flows(1, 1, kTracer, levels(), lo, hi, q, target, flows, r);
        return {flows, device().opt_release_wq, 0};
    }
};

struct StratifiedCase {
    const char* name;
    std::vector<double> elevations;
    std::vector<double> host_flows;
    std::vector<double> lo, hi;
    double q, target;
    int rounds;  // where the reference stops
};

void PrintTo(const StratifiedCase& c, std::ostream* os) { *os << c.name; }

class StratifiedLake : public DeviceOptimisation, public ::testing::WithParamInterface<StratifiedCase> {};

TEST_P(StratifiedLake, SplitOfRepeatedPredictionAndProgramme) {
    const StratifiedCase& c = GetParam();
    build(c.elevations, c.host_flows);
    const Split expected = reference(static_cast<std::int32_t>(c.elevations.size()), c.lo, c.hi, c.q, c.target);
    EXPECT_EQ(expected.iterations, c.rounds);
    T_RESULT r;
    const Split got = optimise(c.lo, c.hi, c.q, c.target, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    ASSERT_EQ(got.flows.size(), expected.flows.size());
    double total = 0.0;
    for (std::size_t j = 0; j < got.flows.size(); ++j) {
        EXPECT_NEAR(got.flows[j], expected.flows[j], 1e-6 * c.q) << "level " << j + 1;
        EXPECT_GE(got.flows[j], c.lo[j] - 1e-9);
        EXPECT_LE(got.flows[j], c.hi[j] + 1e-9);
        total += got.flows[j];
    }
    EXPECT_NEAR(total, c.q, 1e-9 * c.q);
    EXPECT_NEAR(got.release, expected.release, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StratifiedLake,
    ::testing::Values(
        // Two levels, above and below the thermocline: the programme's split is
        // the one that meets the target with the qualities predicted.
        StratifiedCase{"two_levels_settle_in_the_second_round", {104.5, 114.5}, {1, 1}, {0, 0}, {3, 3}, 3, 15, 2},
        StratifiedCase{"two_levels_settle_in_the_fourth_round", {104.5, 114.5}, {1, 1}, {0, 0}, {200, 200}, 200, 15,
                       4},
        // Three levels whose large flows draw water across the thermocline:
        // the split never settles, and the round whose two releases were
        // closest (the second) is returned after the tenth.
        StratifiedCase{"three_levels_best_of_ten", {103.5, 109.5, 116.5}, {1, 1, 1}, {0, 0, 0}, {200, 200, 200}, 200,
                       15, 10},
        StratifiedCase{"three_levels_best_of_ten_low_target", {103.5, 109.5, 116.5}, {1, 1, 1}, {0, 0, 0},
                       {500, 500, 500}, 500, 5, 10}),
    [](const ::testing::TestParamInfo<StratifiedCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace limnova::testing
