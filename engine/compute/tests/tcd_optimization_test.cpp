// Splitting a control device's release over its inlet levels in a stratified
// lake, where the quality each level draws depends on its own flow. The
// reference repeats prediction and programme with GLPK as the solver and the
// withdrawal's layer flows as the quality of each level.
#include "compute/tcd_optimization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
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

// Why the repeated prediction and programme stopped.
enum class Stop { deviation, rms, best_of_ten };

struct Split {
    std::vector<double> flows;
    double release = 0.0;
    int rounds = 0;      // where the reference stopped
    int best_round = 0;  // whose split it returned
    Stop stop = Stop::best_of_ten;
    double gap = 0.0;    // |recomputed - predicted release| in the last round
    double moved = 0.0;  // rms of the split's change in the last round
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

    std::int32_t targeted_ = kTracer;  // the constituent whose release is targeted

    // The quality level g releases at flow q: its own layer's below a tenth,
    // else the mean of the layers weighted by what the withdrawal takes.
    double drawn_quality(std::int32_t g, double q) {
        if (q < 0.1) return lake().c_new(device().k_layer(g), targeted_);
        Array1<double> out = zeros(kLayers);
        T_RESULT r;
        distribute_outflow(1, kLayers, q, device().elev(g), false, 0.0, out, r);
        EXPECT_EQ(r.flag, 0) << r.text();
        double mass = 0.0;
        for (std::int32_t k = 1; k <= kLayers; ++k) mass += lake().c_new(k, targeted_) * out(k);
        return mass / -q;
    }

    // The split by repeated prediction and programme: stops when the release
    // predicted by the programme and the one recomputed at its flows differ by
    // less than 0.02, or the split moved by an rms below 1, else returns the
    // split whose two releases were closest after ten rounds.
    // It runs at most `max_rounds` rounds; `last_round` receives the split of
    // the last round it ran.
    Split reference(std::int32_t usable, const std::vector<double>& lo, const std::vector<double>& hi, double q,
                    double target, int max_rounds = 10, Split* last_round = nullptr) {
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
        for (int round = 1; round <= max_rounds; ++round) {
            std::vector<double> d(p);
            for (std::size_t j = 0; j < p; ++j) d[j] = drawn_quality(static_cast<std::int32_t>(j + 1), trial[j]);
            const Outcome lp = solve_glpk(device_programme("round", d, lo_p, hi_p, elev, q, target));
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
            const double rms = std::sqrt(moved / static_cast<double>(p));
            if (last_round != nullptr) *last_round = {flows, release, round, round, Stop::best_of_ten, gap, rms};
            if (gap < 0.02) return {flows, release, round, round, Stop::deviation, gap, rms};
            if (rms < 1.0) return {flows, release, round, round, Stop::rms, gap, rms};
            if (gap < best_gap) {
                best_gap = gap;
                best = {flows, release, 10, round, Stop::best_of_ten, gap, rms};
            }
            std::copy(flows.begin(), flows.begin() + usable, trial.begin());
            previous = flows;
        }
        return best;
    }

    Split optimise(const std::vector<double>& lo, const std::vector<double>& hi, double q, double target,
                   T_RESULT& r, SimplexSolver solver = nullptr) {
        std::vector<double> flows(static_cast<std::size_t>(levels()));
        init_result(r);
        // Without a solver of its own the call is the engine's, which names none.
        if (solver == nullptr) optimize_tcd_flows(1, 1, targeted_, levels(), lo, hi, q, target, flows, r);
        else optimize_tcd_flows(1, 1, targeted_, levels(), lo, hi, q, target, flows, r, solver);
        return {flows, device().opt_release_wq};
    }
};

struct StratifiedCase {
    const char* name;
    std::vector<double> elevations;
    std::vector<double> host_flows;
    std::vector<double> lo, hi;
    double q, target;
    int rounds;      // where the reference stops
    int best_round;  // whose split it returns
};

void PrintTo(const StratifiedCase& c, std::ostream* os) { *os << c.name; }

class StratifiedLake : public DeviceOptimisation, public ::testing::WithParamInterface<StratifiedCase> {};

TEST_P(StratifiedLake, SplitOfRepeatedPredictionAndProgramme) {
    const StratifiedCase& c = GetParam();
    build(c.elevations, c.host_flows);
    const Split expected = reference(static_cast<std::int32_t>(c.elevations.size()), c.lo, c.hi, c.q, c.target);
    EXPECT_EQ(expected.rounds, c.rounds);
    EXPECT_EQ(expected.best_round, c.best_round);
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
        StratifiedCase{"two_levels_settle_in_the_second_round", {104.5, 114.5}, {1, 1}, {0, 0}, {3, 3}, 3, 15, 2, 2},
        StratifiedCase{"two_levels_settle_in_the_fourth_round", {104.5, 114.5}, {1, 1}, {0, 0}, {200, 200}, 200, 15,
                       4, 4},
        // Three levels whose large flows draw water across the thermocline:
        // the split never settles, and the round whose two releases were
        // closest (the second) is returned after the tenth.
        StratifiedCase{"three_levels_best_of_ten", {103.5, 109.5, 116.5}, {1, 1, 1}, {0, 0, 0}, {200, 200, 200}, 200,
                       15, 10, 2},
        StratifiedCase{"three_levels_best_of_ten_low_target", {103.5, 109.5, 116.5}, {1, 1, 1}, {0, 0, 0},
                       {500, 500, 500}, 500, 5, 10, 2}),
    [](const ::testing::TestParamInfo<StratifiedCase>& p) { return std::string(p.param.name); });

// The release temperature of two levels in a lake stratified in temperature
// (8 deg C at the bottom, 24 at the top, the thermocline near elevation 112):
// each row stops on one of the two tests while the other still fails, so
// only that test can end it in that round. The predicted release of a
// two-level split between the levels' temperatures is the target itself, so
// a stop on the deviation test returns a release within 0.02 of the target.
struct StopCase {
    const char* name;
    std::vector<double> elevations;
    double q, target;
    Stop stop;
    int rounds;
    std::vector<double> flows;  // the split it returns
    double release;             // release temperature, deg C
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ReleaseTemperature : public DeviceOptimisation, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ReleaseTemperature, StopsOnItsTest) {
    const StopCase& c = GetParam();
    build(c.elevations, {1, 1});
    std::vector<double> temperatures;
    for (std::int32_t k = 1; k <= kLayers; ++k) temperatures.push_back(8.0 + 16.0 / (1.0 + std::exp(-(k - 12.5))));
    set_profile(1, temperatures);
    targeted_ = 1;
    const std::vector<double> lo{0, 0}, hi{c.q, c.q};
    const Split expected = reference(2, lo, hi, c.q, c.target);
    ASSERT_EQ(expected.stop, c.stop);
    EXPECT_EQ(expected.rounds, c.rounds);
    if (c.stop == Stop::deviation) {
        EXPECT_LT(expected.gap, 0.02);
        EXPECT_GE(expected.moved, 1.0);
        EXPECT_NEAR(expected.release, c.target, 0.02);
    } else {
        EXPECT_GE(expected.gap, 0.02);
        EXPECT_LT(expected.moved, 1.0);
    }
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(expected.flows[j], c.flows[j], 1e-6) << "level " << j + 1;
    EXPECT_NEAR(expected.release, c.release, 1e-6);
    T_RESULT r;
    const Split got = optimise(lo, hi, c.q, c.target, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(got.flows[j], c.flows[j], 1e-6) << "level " << j + 1;
    EXPECT_NEAR(got.flows[0] + got.flows[1], c.q, 1e-9 * c.q);
    EXPECT_NEAR(got.release, c.release, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseTemperature,
    ::testing::Values(
        // Levels near the bottom and in the thermocline, 150 to release at
        // 12 deg C: the third round still moves the split by 3.1 (rms), and
        // its release, 12.015253, lies within 0.02 of the prediction.
        StopCase{"deviation_below_two_hundredths", {101.5, 111.5}, 150.0, 12.0, Stop::deviation, 3,
                 {76.027516, 73.972484}, 12.015253},
        // Both levels near the thermocline, 10 at 14 deg C: the second round
        // moves the split by less than 1 while its release (13.294828) is
        // still 0.7 off the prediction.
        StopCase{"split_moved_less_than_one", {109.5, 114.5}, 10.0, 14.0, Stop::rms, 2, {7.338568, 2.661432},
                 13.294828}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A four-gate device of five levels 3 m apart (weights 1, 0.75, 0.5, 0.25, 0)
// in a lake whose tracer is 10 everywhere: every split meets or misses the
// target alike, so the gate equalities and the preference for the upper levels
// decide it. Side gates (1, 2, 3, 5), lower (2, 3, 4), middle (3, 4, 5),
// upper (1, 3, 5).
struct GateCase {
    const char* name;
    double top_level;  // elevation of level 5 (119.5 lies in the top layer: not usable)
    std::vector<double> lo;
    double q;
    std::vector<double> flows;  // worked out by hand from the equalities written
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateEqualities : public DeviceOptimisation, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateEqualities, ShapeTheSplit) {
    const GateCase& c = GetParam();
    build({102.5, 105.5, 108.5, 111.5, c.top_level}, {1, 1, 1, 1, 1});
    set_uniform(kTracer, 10.0);
    T_TCD& t = device();
    t.is_four_gate = true;
    t.side_gates = {1, 2, 3, 5};
    t.lower_gates = {2, 3, 4};
    t.middle_gates = {3, 4, 5};
    t.upper_gates = {1, 3, 5};
    T_RESULT r;
    const Split got = optimise(c.lo, std::vector<double>(5, 20.0), c.q, 10.0, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    for (std::size_t j = 0; j < 5; ++j) EXPECT_NEAR(got.flows[j], c.flows[j], 1e-9) << "level " << j + 1;
    EXPECT_NEAR(got.release, 10.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GateEqualities,
    ::testing::Values(
        // Every group full: q1 - 2 q2 + q3 = q2 - 2 q3 + q4 = q3 - 2 q4 + q5 =
        // q1 - 2 q3 + q5 = 0 make the flows a progression; the smallest first
        // level (its minimum, 1) gives the steepest: 1 + 2 (j - 1) for 25.
        GateCase{"full_groups_make_a_progression", 114.5, {1, 1, 1, 1, 1}, 25.0, {1, 3, 5, 7, 9}},
        // Level 5 without a minimum is not present: no side, middle or upper
        // equality, only the lower one (q2 - 2 q3 + q4 = 0). Level 5 takes
        // its maximum, 20; of the other 5, q1 = q2 = 1 and q4 = 2 q3 - 1 with
        // 3 q3 = 4.
        GateCase{"a_level_without_minimum_writes_no_equality", 114.5, {1, 1, 1, 1, 0}, 25.0,
                 {1, 1, 4.0 / 3.0, 5.0 / 3.0, 20}},
        // Level 5 in the top layer is not usable: the middle and upper groups
        // tie their first two gates (q3 = q4, q1 = q3), the lower group gives
        // q2 = q3: four equal flows.
        GateCase{"third_gates_above_the_usable_levels_tie_the_first_two", 119.5, {1, 1, 1, 1, 1}, 20.0,
                 {5, 5, 5, 5, 0}}),
    [](const ::testing::TestParamInfo<GateCase>& p) { return std::string(p.param.name); });

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string padded(const std::string& text) { return text + std::string(400 - text.size(), ' '); }

// A quality that is not a number at the first level ends the optimisation:
// with one usable level whose flow is below a tenth (its own layer's
// quality), and in the first prediction of several levels.
TEST_F(DeviceOptimisation, NonFiniteQualityAtTheFirstLevelFails) {
    struct {
        std::vector<double> elevations, hi;
        std::vector<double> flows_left;
    } cases[] = {{{104.5, 119.5}, {0.05, 1}, {0.05, 0}}, {{104.5, 114.5}, {1, 1}, {-9999, -9999}}};
    for (const auto& c : cases) {
        build(c.elevations, {1, 1});
        lake().c_new(5, kTracer) = kNaN;
        T_RESULT r;
        const Split got = optimise({0, 0}, c.hi, 1.0, 15.0, r);
        EXPECT_EQ(r.text(), "RIDizava error: NaN predicted for WQCD quality at inlet 1");
        EXPECT_EQ(got.flows, c.flows_left);
        EXPECT_EQ(got.release, -9999.0);
        EXPECT_EQ(log_lines().back(), padded("NaN predicted for WQCD quality at inlet 1"));
    }
}

// A quality that overflows at level 3 in the first prediction (its host flow
// of 5 takes more than a fifth of it from layers near the largest value)
// leaves levels 1 and 2 to share the flow for the rest of the optimisation.
TEST_F(DeviceOptimisation, NonFiniteQualityAtALaterLevelEndsTheUsableLevelsBeforeIt) {
    build({103.5, 106.5, 117.5}, {1, 1, 5});
    for (std::int32_t k = 16; k <= 19; ++k) lake().c_new(k, kTracer) = 1.7e308;
    const std::vector<double> lo{0, 0, 0}, hi{10, 10, 10};
    const Split expected = reference(2, lo, hi, 10.0, 3.0);
    T_RESULT r;
    const Split got = optimise(lo, hi, 10.0, 3.0, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(got.flows[2], 0.0);
    EXPECT_NEAR(got.flows[0], expected.flows[0], 1e-9);
    EXPECT_NEAR(got.flows[1], expected.flows[1], 1e-9);
    EXPECT_NEAR(got.flows[0] + got.flows[1], 10.0, 1e-9);
    EXPECT_NEAR(got.release, expected.release, 1e-9);
}

TEST_F(DeviceOptimisation, WithdrawalFailureNamesTheInletAfterTheNestedMessage) {
    build({104.5, 114.5}, {1, 1});
    lake().elevation_avg(kLayers) = 1.0e30;
    lake().elevation(kLayers + 1) = 2.0e30;
    T_RESULT r;
    const Split got = optimise({0, 0}, {5, 5}, 5.0, 15.0, r);
    EXPECT_EQ(r.text(), "RIDizava error: Distributing outflow in compute_inlet_wq for inlet 1");
    EXPECT_EQ(got.flows, (std::vector<double>{-9999, -9999}));
    EXPECT_EQ(got.release, -9999.0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Error in calculation of free limit of withdrawal zone",
                                                     "Max iterations reached without convergence", "Stopping compute",
                                                     "RIDizava error: Distributing outflow for reservoir Lake",
                                                     padded("Distributing outflow in compute_inlet_wq for inlet 1")}));
}

// Sixty levels that each must carry a minimum need more than the first
// phase's 50 pivots. The log holds the failure, "Fail" and the four records
// (min flows, max flows, qualities, flows) of three lines of 20 values each.
TEST_F(DeviceOptimisation, ProgrammeBeyondThePivotLimitFails) {
    std::vector<double> elevations, lo(60, 0.01), hi(60, 10.0);
    for (int g = 0; g < 60; ++g) elevations.push_back(100.2 + 0.3 * g);
    build(elevations, std::vector<double>(60, 1.0));
    T_RESULT r;
    const Split got = optimise(lo, hi, 100.0, 15.0, r);
    EXPECT_EQ(r.text(), "RIDizava error: Simplex fail: reached maximum iterations");
    EXPECT_EQ(got.release, -9999.0);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], padded("Simplex fail: reached maximum iterations"));
    EXPECT_EQ(lines[1], "Fail");
    std::string mins, maxs;
    for (int i = 0; i < 20; ++i) {
        mins += "      0.010";
        maxs += "     10.000";
    }
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], mins);
    for (int i = 5; i <= 7; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], maxs);
}

// The log record of values as the optimisation writes it: per value two
// blanks and the value with three decimals, right-aligned in 9 positions.
std::string record(const std::vector<double>& values) {
    std::string line;
    for (double v : values) {
        char digits[32];
        char* end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 3).ptr;
        const std::string text(digits, end);
        line += "  " + std::string(text.size() < 9 ? 9 - text.size() : 0, ' ') + text;
    }
    return line;
}

// A solver in place of solve_simplex that gives the programmes of one
// optimisation the answers listed, in turn: the optimum by running
// solve_simplex, any other result with the final tableau a failed run might
// leave for three levels (variables e, q1, q2, q3; nine constraints): row 1
// holds q3 at 7, row 2 the deviation e at 99, row 4 q1 at 11 and every other
// row its own slack; q2 is not basic.
struct ScriptedSolver {
    static inline std::vector<std::int32_t> answers;
    static inline std::size_t calls = 0;
    static inline std::array<std::int32_t, 5> counts{};  // m, n, m1, m2, m3 of the last programme

    static void script(std::vector<std::int32_t> list) {
        answers = std::move(list);
        calls = 0;
    }
    static void solve(Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t m1, std::int32_t m2,
                      std::int32_t m3, std::int32_t& code, Array1<std::int32_t>& nonbasic,
                      Array1<std::int32_t>& basic) {
        const std::int32_t answer = answers.at(calls++);
        counts = {m, n, m1, m2, m3};
        if (answer == kSimplexOptimal) {
            solve_simplex(a, m, n, m1, m2, m3, code, nonbasic, basic);
            return;
        }
        nonbasic.create(static_cast<std::size_t>(n));
        basic.create(static_cast<std::size_t>(m));
        for (std::int32_t k = 1; k <= n; ++k) nonbasic(k) = k;
        for (std::int32_t i = 1; i <= m; ++i) basic(i) = n + i;
        basic(1) = 4;
        a(2, 1) = 7.0;
        basic(2) = 1;
        a(3, 1) = 99.0;
        basic(4) = 2;
        a(5, 1) = 11.0;
        code = answer;
    }
};

// Three levels in the stratified lake, 200 to release with the tracer at 15:
// no round converges (see three_levels_best_of_ten).
class SolverFailure : public DeviceOptimisation {
protected:
    const std::vector<double> lo_{0, 0, 0}, hi_{200, 200, 200};
    void SetUp() override {
        DeviceOptimisation::SetUp();
        build({103.5, 109.5, 116.5}, {1, 1, 1});
    }
};

struct ScriptedFailure {
    const char* name;
    std::vector<std::int32_t> answers;  // one per programme; the last one fails
    const char* text;
};

void PrintTo(const ScriptedFailure& c, std::ostream* os) { *os << c.name; }

class ScriptedSolverFailure : public SolverFailure, public ::testing::WithParamInterface<ScriptedFailure> {};

// The caller gets the failed record with the solver's text, the flows of the
// failed programme's tableau, and the release of the last completed round
// (-9999 before any), the lake untouched; the log holds the text, "Fail" and
// the four records, the qualities being those predicted at the previous
// round's split.
TEST_P(ScriptedSolverFailure, EndsTheOptimisationWithItsTextAndRecords) {
    const ScriptedFailure& c = GetParam();
    const int round = static_cast<int>(c.answers.size());
    Split before{{1, 1, 1}, -9999.0};  // the trial flows of round 1: the host's
    if (round > 1) reference(3, lo_, hi_, 200, 15, round - 1, &before);
    std::vector<double> predicted;
    for (std::int32_t g = 1; g <= 3; ++g) predicted.push_back(drawn_quality(g, before.flows[static_cast<std::size_t>(g - 1)]));

    auto concentrations = [&] {
        const Array2<double>& cn = lake().c_new;
        return std::vector<double>(cn.data(), cn.data() + cn.count());
    };
    const std::vector<double> lake_before = concentrations();
    ScriptedSolver::script(c.answers);
    T_RESULT r;
    const Split got = optimise(lo_, hi_, 200, 15, r, ScriptedSolver::solve);
    EXPECT_EQ(concentrations(), lake_before);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text);
    EXPECT_EQ(got.flows, (std::vector<double>{11, 0, 7}));
    EXPECT_NEAR(got.release, before.release, 1e-6);
    EXPECT_EQ(ScriptedSolver::calls, c.answers.size());
    EXPECT_EQ(ScriptedSolver::counts, (std::array<std::int32_t, 5>{9, 4, 5, 3, 1}));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{padded(c.text), "Fail", record(lo_), record(hi_),
                                                     record(predicted), record({11, 0, 7})}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedSolverFailure,
    ::testing::Values(
        ScriptedFailure{"unbounded_in_the_first_round", {kSimplexUnbounded}, "Simplex fail: unbounded problem"},
        ScriptedFailure{"unbounded_in_the_second_round", {0, kSimplexUnbounded}, "Simplex fail: unbounded problem"},
        // The tenth round's failure neither returns the best split nor
        // succeeds: the release stays that of the ninth round.
        ScriptedFailure{"unbounded_in_the_tenth_round", {0, 0, 0, 0, 0, 0, 0, 0, 0, kSimplexUnbounded},
                        "Simplex fail: unbounded problem"},
        ScriptedFailure{"no_solution", {kSimplexInfeasible}, "Simplex fail: no solution"},
        ScriptedFailure{"pivot_limit_in_the_second_round", {0, kSimplexPivotLimit},
                        "Simplex fail: reached maximum iterations"},
        ScriptedFailure{"bad_input", {kSimplexBadInput}, "Simplex fail: simplex method error"},
        ScriptedFailure{"a_code_without_a_text_of_its_own", {3}, "Simplex fail"}),
    [](const ::testing::TestParamInfo<ScriptedFailure>& p) { return std::string(p.param.name); });

// The engine names no solver: its optimisation is the one with solve_simplex
// handed in, round for round (ten programmes, none converging).
TEST_F(SolverFailure, EngineRunsSolveSimplex) {
    T_RESULT r;
    const Split engine = optimise(lo_, hi_, 200, 15, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    ScriptedSolver::script(std::vector<std::int32_t>(10, kSimplexOptimal));
    const Split handed = optimise(lo_, hi_, 200, 15, r, ScriptedSolver::solve);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(ScriptedSolver::calls, 10u);
    EXPECT_EQ(handed.flows, engine.flows);
    EXPECT_EQ(handed.release, engine.release);
    const Split expected = reference(3, lo_, hi_, 200, 15);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(engine.flows[j], expected.flows[j], 2e-4) << "level " << j + 1;
    EXPECT_TRUE(log_lines().empty());
}

// Programmes from real input that the solver itself turns down: min flows
// above the total flow (no solution), and targets beyond the scale that give
// a negative right-hand side (rejected before any pivot, so no basic variable
// and every flow 0, after the solver's own two lines).
TEST_F(SolverFailure, RealProgrammesTheSolverTurnsDown) {
    const std::vector<std::string> rejected{"Error: bad simplex argument", "Constraints must be non-negative"};
    const struct {
        std::vector<double> lo;
        double target;
        const char* text;
        std::vector<std::string> solver_lines;
    } cases[] = {{{80, 80, 80}, 15, "Simplex fail: no solution", {}},
                 {{0, 0, 0}, 1500, "Simplex fail: simplex method error", rejected},
                 {{0, 0, 0}, -150, "Simplex fail: simplex method error", rejected}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        T_RESULT r;
        const Split got = optimise(c.lo, hi_, 200, c.target, r);
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text);
        EXPECT_EQ(got.release, -9999.0);
        if (!c.solver_lines.empty()) {
            EXPECT_EQ(got.flows, (std::vector<double>{0, 0, 0}));
        }
        std::vector<double> predicted;
        for (std::int32_t g = 1; g <= 3; ++g) predicted.push_back(drawn_quality(g, 1.0));
        std::vector<std::string> expected = c.solver_lines;
        for (const std::string& line : {padded(c.text), std::string("Fail"), record(c.lo), record(hi_),
                                        record(predicted), record(got.flows)})
            expected.push_back(line);
        const std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), seen + expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()), expected)
            << c.target;
        seen = lines.size();
    }
}

TEST(SimplexFailure, TextOfEachResult) {
    const std::pair<std::int32_t, std::string> table[] = {{-1, "Simplex fail: no solution"},
                                                          {1, "Simplex fail: unbounded problem"},
                                                          {-9999, "Simplex fail: simplex method error"},
                                                          {2, "Simplex fail: reached maximum iterations"},
                                                          {3, "Simplex fail"},
                                                          {-2, "Simplex fail"}};
    for (const auto& [code, text] : table) EXPECT_EQ(simplex_failure(code), text) << code;
}

}  // namespace
}  // namespace limnova::testing

