// The reach transport step against exact references: first-order upwind on a
// uniform reach with constant flow moves a pulse's mass, centroid and variance
// by closed-form discrete identities; a uniform field stays uniform; a steady
// inflow fills the reach by the binomial law of the scheme; second order beats
// first order on a smooth pulse; reverse flow mirrors forward flow.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::kInflowBc;
using testing::kOutletBc;

constexpr double kQ = 5.0, kArea = 10.0, kWidth = 5.0, kLength = 100.0;
// Cell volume 1000; with wq_dt 500 the Courant number over the step is 2.5:
// 3 substeps of sigma = 5/6.
constexpr double kSigma = kQ * (500.0 / 3.0) / (kArea * kLength);

class ReachTransport : public testing::ReachTest {
protected:
    // One uniform reach of n cells, constituent ids as given, inflow `inflow`.
    void uniform_reach(std::int32_t cells, double inflow_conc, std::initializer_list<std::int32_t> ids = {301}) {
        vars.wq_dt = vars.hydro_dt = 500.0;
        build_chain({{cells, kLength}});
        use_constituents(ids);
        set_uniform_hydro(1, kQ, kArea, kWidth);
        set_boundary_flow(kInflowBc, kQ);
        for (std::int32_t j = 1; j <= vars.nof_constituents; ++j) bc(kInflowBc).conc(j).value = inflow_conc;
        init_volumes();
    }

    struct Moments {
        double mass, centroid, variance;
    };
    static Moments moments(const std::vector<double>& c) {
        double s0 = 0, s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const double k = static_cast<double>(i + 1);
            s0 += c[i];
            s1 += k * c[i];
            s2 += k * k * c[i];
        }
        const double centroid = s1 / s0;
        return {s0, centroid, s2 / s0 - centroid * centroid};
    }
};

// Every interior cell of a uniform reach computes the same way, whichever
// block of cells it falls in: a pulse that straddles the blocks' edges
// (every 750 cells on one thread, every 256 on three) ends each step with the
// values, bit for bit, of the same pulse lying inside one block.
TEST_F(ReachTransport, APulseEndsTheSameWhereverTheBlocksSplitIt) {
    constexpr std::int32_t kCells = 3000, kAcross = 720, kInside = 1060;
    for (const std::int32_t order : {1, 2}) {
        for (const std::int32_t threads : {1, 3}) {
            std::vector<std::vector<double>> ends;
            for (const std::int32_t first : {kAcross, kInside}) {
                vars = Model();
                ReachTest::SetUp();
                vars.solution_order = order;
                vars.num_threads = threads;
                vars.adaptive_threads = false;
                uniform_reach(kCells, 0.0);
                for (double& d : sd(1).reach_dispersion_coef) d = 5.0;
                std::vector<double> c(kCells, 0.0);
                for (std::int32_t k = 0; k <= 40; ++k)
                    c[static_cast<std::size_t>(first + k)] = 1.0 + std::sin(0.3 * k) * std::sin(0.3 * k);
                set_column(1, 1, c);
                run_steps(0, 2);
                const std::vector<double> end = column(1, 1);
                ends.emplace_back(end.begin() + first - 20, end.begin() + first + 80);
            }
            EXPECT_GT(*std::max_element(ends[0].begin(), ends[0].end()), 0.5);
            EXPECT_EQ(ends[0], ends[1]) << "order " << order << ", " << threads << " threads";
        }
    }
}

TEST_F(ReachTransport, UpwindPulseMovesByTheDiscreteIdentities) {
    uniform_reach(200, 0.0);
    std::vector<double> pulse(200, 0.0);
    for (int k = 20; k <= 60; ++k) pulse[static_cast<std::size_t>(k - 1)] = std::exp(-(k - 40.0) * (k - 40.0) / 20.0);
    set_column(1, 1, pulse);
    const Moments start = moments(pulse);
    for (int n = 0; n < 12; ++n) {
        run_steps(n, 1);
        // Per substep: mass kept, centroid + sigma, variance + sigma (1 - sigma).
        const double m = 3.0 * (n + 1);
        const Moments now = moments(column(1, 1));
        EXPECT_NEAR(now.mass, start.mass, 1e-13 * start.mass) << "step " << n;
        EXPECT_NEAR(now.centroid, start.centroid + m * kSigma, 1e-11) << "step " << n;
        EXPECT_NEAR(now.variance, start.variance + m * kSigma * (1.0 - kSigma), 1e-9) << "step " << n;
    }
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 3").size(), 12u);
}

TEST_F(ReachTransport, UniformFieldStaysUniform) {
    uniform_reach(50, 7.0, {301, 302});
    vars.solution_order = 2;
    for (double& d : sd(1).reach_dispersion_coef) d = 3.0;
    for (std::int32_t j = 1; j <= 2; ++j) set_column(1, j, std::vector<double>(50, 7.0));
    run_steps(0, 8);
    for (std::int32_t j = 1; j <= 2; ++j)
        for (const double c : column(1, j)) ASSERT_NEAR(c, 7.0, 7.0 * 4e-16);
    EXPECT_NEAR(bc(kOutletBc).c(1), 7.0, 7.0 * 4e-16);
}

// The scheme c(k) <- (1 - s) c(k) + s c(k - 1) with c(0) = C fills cell k, after
// m substeps, to C P(X >= k) for X binomial with m trials of probability s.
TEST_F(ReachTransport, SteadyInflowFillsTheReachByTheBinomialLaw) {
    uniform_reach(20, 5.0);
    auto binomial_tail = [](int m, int k, double s) {
        long double sum = 0.0L;
        for (int i = k; i <= m; ++i) {
            const long double log_term = std::lgamma(m + 1.0L) - std::lgamma(i + 1.0L) - std::lgamma(m - i + 1.0L) +
                                         i * std::log(static_cast<long double>(s)) +
                                         (m - i) * std::log1p(-static_cast<long double>(s));
            sum += std::exp(log_term);
        }
        return static_cast<double>(sum);
    };
    for (int n = 0; n < 10; ++n) {
        run_steps(n, 1);
        const int m = 3 * (n + 1);
        const std::vector<double> c = column(1, 1);
        for (int k = 1; k <= 20; ++k)
            ASSERT_NEAR(c[static_cast<std::size_t>(k - 1)], 5.0 * binomial_tail(m, k, kSigma), 1e-12)
                << "cell " << k << " after " << m << " substeps";
    }
    run_steps(10, 30);
    for (const double c : column(1, 1)) EXPECT_NEAR(c, 5.0, 1e-12);
    EXPECT_NEAR(bc(kOutletBc).c(1), 5.0, 1e-12);
    ASSERT_EQ(bc(kOutletBc).c_sub.extent1(), 3);
}

// Cell averages of the exact solution: a Gaussian of width w cells centred at
// x0 (cell k spans [k - 1, k]).
std::vector<double> gaussian_cells(int cells, double x0, double w) {
    std::vector<double> c(static_cast<std::size_t>(cells));
    for (int k = 1; k <= cells; ++k) {
        const double a = (k - 1 - x0) / (w * std::sqrt(2.0)), b = (k - x0) / (w * std::sqrt(2.0));
        c[static_cast<std::size_t>(k - 1)] = 0.5 * (std::erf(b) - std::erf(a)) * w * std::sqrt(2.0 * M_PI) / 1.0;
    }
    return c;
}

double l1_distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum;
}

// Measured on this scheme (300 cells, Gaussian of 3 cells' width, 60 substeps
// of sigma 5/6): L1 error 2.344 first order, 0.391 second order; peaks 0.717
// and 0.906 against the exact 0.982. The bounds leave room around those.
TEST_F(ReachTransport, SecondOrderBeatsFirstOrderOnAPulse) {
    auto run = [&](std::int32_t order) {
        vars = Model();
        SetUp();
        uniform_reach(300, 0.0);
        vars.solution_order = order;
        set_column(1, 1, gaussian_cells(300, 60.0, 3.0));
        run_steps(0, 20);
        return column(1, 1);
    };
    const std::vector<double> exact = gaussian_cells(300, 60.0 + 60 * kSigma, 3.0);
    const std::vector<double> first = run(1), second = run(2);
    const double e1 = l1_distance(first, exact), e2 = l1_distance(second, exact);
    const double peak = *std::max_element(exact.begin(), exact.end());
    const double p1 = *std::max_element(first.begin(), first.end());
    const double p2 = *std::max_element(second.begin(), second.end());
    EXPECT_GT(e1, 2.2);
    EXPECT_LT(e2, 0.45);
    EXPECT_LT(e2, 0.2 * e1);
    EXPECT_GT(p2, 0.9 * peak);
    EXPECT_LT(p1, 0.75 * peak);
    const double mass = std::accumulate(exact.begin(), exact.end(), 0.0);
    EXPECT_NEAR(std::accumulate(second.begin(), second.end(), 0.0), mass, 1e-12 * mass);
    for (const double c : second) EXPECT_GE(c, 0.0);
    std::printf("first order L1 %.4f peak %.4f; second order L1 %.4f peak %.4f; exact peak %.4f\n", e1, p1, e2, p2,
                peak);
}

// Flow in the other direction with the pulse mirrored gives the mirrored
// result: the second-order correction and dispersion use the mirrored stencil.
TEST_F(ReachTransport, ReverseFlowMirrorsForwardFlow) {
    auto run = [&](double q, const std::vector<double>& start) {
        vars = Model();
        SetUp();
        vars.wq_dt = vars.hydro_dt = 500.0;
        vars.solution_order = 2;
        build_chain({{120, kLength}});
        use_constituents({301});
        set_uniform_hydro(1, q, kArea, kWidth);
        set_boundary_flow(kInflowBc, q);
        for (double& d : sd(1).reach_dispersion_coef) d = 2.0;
        init_volumes();
        set_column(1, 1, start);
        run_steps(0, 10);
        return column(1, 1);
    };
    std::vector<double> pulse(120, 0.0);
    for (int k = 30; k <= 50; ++k) pulse[static_cast<std::size_t>(k - 1)] = (k - 29) * (51 - k) * 0.01;
    std::vector<double> mirrored(pulse.rbegin(), pulse.rend());
    const std::vector<double> forward = run(kQ, pulse);
    const std::vector<double> reverse = run(-kQ, mirrored);
    for (std::size_t i = 0; i < forward.size(); ++i) ASSERT_NEAR(forward[i], reverse[119 - i], 1e-13) << i;
    // The reverse-flow faces count: 3 substeps as forward.
    EXPECT_EQ(log_lines_with("Number of substeps 3").size(), 10u);
    const auto first_wet = std::find_if(reverse.begin(), reverse.end(), [](double c) { return c > 1e-3; });
    EXPECT_LT(first_wet - reverse.begin(), 120 - 50 - 10) << "the pulse moved upstream";
}

// Water leaving a reach through its inflow face carries the first cell's
// quality. Three cells at 1 with every face flowing -5 over 600 s (three
// substeps of Courant number 1): the reach stays at 1. Taking the upstream
// junction's mixed value instead (0 here: nothing flows into the junction)
// would let the water leave cell 1 without its mass: cell 1 would end at 4,
// and the reach would hold twice the mass it had, though only water at 1
// entered it.
TEST_F(ReachTransport, ReverseFlowThroughTheInflowFaceCarriesTheFirstCell) {
    build_chain({{3, kLength}});
    use_constituents({301});
    set_uniform_hydro(1, -kQ, kArea, kWidth);
    set_boundary_flow(kInflowBc, -kQ);
    bc(kInflowBc).conc(1).value = 7.0;
    init_volumes();
    set_column(1, 1, {1.0, 1.0, 1.0});
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 3").size(), 1u);
    EXPECT_EQ(testing::ReachTest::junction(0).c(1), 0.0);
    const std::vector<double> c = column(1, 1);
    for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k], 1.0, 1e-14) << k;
}

// The second-order correction applies however little water the upwind cell
// holds. Three cells; faces 1 and 2 have an area of 0.0009, so cell 2 holds
// 0.09 (below the 0.1 under which its face does not count for the substeps),
// cells 1 and 3 about 1000; a flow of 1 on every face over 600 s gives one
// substep. The result follows the scheme written out below for that substep.
TEST_F(ReachTransport, SecondOrderCorrectionAppliesToANearlyDryUpwindCell) {
    build_chain({{3, kLength}});
    use_constituents({301});
    vars.solution_order = 2;
    for (double& d : sd(1).reach_dispersion_coef) d = 0.0;
    const std::vector<double> q(4, 1.0), a{0.0009, 0.0009, 20.0, 20.0}, w(4, 5.0);
    set_level(1, 1, q, a, w);
    set_level(1, 2, q, a, w);
    set_boundary_flow(kInflowBc, 1.0);
    bc(kInflowBc).conc(1).value = 1.0;
    init_volumes();
    const std::vector<double> c0{1.0, 1.0001, 1.0002};
    set_column(1, 1, c0);
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 1").size(), 1u);

    const T_HYDRO& h = *sd(1).hydro_old;
    ASSERT_NEAR(h.volume(2), 0.09, 1e-12);
    const double dt = 600.0, cin = 1.0;
    const double v1 = h.volume(1), v2 = h.volume(2), v3 = h.volume(3);
    const double d = c0[2] - c0[1];
    const double r = (c0[1] - c0[0]) * d / (d * d + 1e-6);
    const double f_in = dt * 1.0 * cin;
    const double f1 = 1.0 * dt * c0[0];
    const double f2 = 1.0 * dt * c0[1] + 0.5 * dt * 1.0 * (1.0 - 1.0 * dt / v2) * d * (std::fabs(r) + r) / (1.0 + r);
    const double f_out = 1.0 * dt * c0[2];
    const std::vector<double> expected{(v1 * c0[0] + f_in - f1) / v1, (v2 * c0[1] + f1 - f2) / v2,
                                       (v3 * c0[2] + f2 - f_out) / v3};
    const std::vector<double> c = column(1, 1);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(c[k], expected[k], 1e-9 * std::fabs(expected[k])) << k;
    // Without the correction cell 2 would end near 0.33.
    EXPECT_GT(c[1], 40.0);
}

TEST_F(ReachTransport, SubstepCountFromTheCourantNumbers) {
    vars.wq_dt = vars.hydro_dt = 640.0;
    build_chain({{4, kLength}});
    use_constituents({301});
    // Volumes 1000: flow 5 over 640 s gives 3.2, so 4 substeps.
    set_uniform_hydro(1, kQ, kArea, kWidth);
    set_boundary_flow(kInflowBc, kQ);
    init_volumes();
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 4").size(), 1u);

    std::int32_t nsub = 0, error = 0;
    std::vector<double> volumes(4, 1000.0);
    vars.wq_dt = 600.0;  // exactly 3.0
    reach_substep_count(sd_index(1), volumes.data(), nsub, error);
    EXPECT_EQ(nsub, 3);
    EXPECT_EQ(error, 0);
    volumes[1] = 0.05;  // the upstream cell of face 2 holds too little to count
    reach_substep_count(sd_index(1), volumes.data(), nsub, error);
    EXPECT_EQ(nsub, 3);
    // A reverse flow counts with the volume of the cell it leaves.
    std::fill(volumes.begin(), volumes.end(), 1000.0);
    sd(1).hydro_new->flow(2) = -15.0;
    reach_substep_count(sd_index(1), volumes.data(), nsub, error);
    EXPECT_EQ(nsub, 9);
    sd(1).hydro_new->flow(2) = 0.9;  // flows below 1 never count
    sd(1).hydro_new->flow(1) = sd(1).hydro_new->flow(3) = sd(1).hydro_new->flow(4) = sd(1).hydro_new->flow(5) = -0.5;
    reach_substep_count(sd_index(1), volumes.data(), nsub, error);
    EXPECT_EQ(nsub, 0);
}

// The dispersive part counts with the advective one: depth 2 and speed 0.5
// give dispersion 0.1 x the coefficient, and over 500 s between cells 100
// apart a coefficient of 100 adds 1 to the advective 2.5.
TEST_F(ReachTransport, DispersionAddsToTheCourantNumbersOfAStep) {
    for (const auto& [coefficient, substeps] : {std::pair{0.0, 3}, {100.0, 4}, {370.0, 7}}) {
        vars = Model();
        ReachTest::SetUp();
        uniform_reach(6, 1.0);
        for (double& d : sd(1).reach_dispersion_coef) d = coefficient;
        run_steps(0, 1);
        EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps " + std::to_string(substeps)).size(), 1u)
            << "coefficient " << coefficient;
    }
}

TEST_F(ReachTransport, ANonFiniteCourantNumberFailsTheStepWithItsLines) {
    uniform_reach(4, 1.0);
    std::vector<double> q(5, kQ), a(5, kArea), w(5, kWidth);
    q[1] = std::nan("");
    set_level(1, 1, q, a, w);
    set_level(1, 2, q, a, w);
    const T_RESULT r = step(0);
    EXPECT_EQ(r.text(), "RIDizava error: Computing reach: Reach 1");
    EXPECT_NE(log_text().find("Error: Number of substeps < 0\nWQ Subdomain: Reach 1\nMax CFL: NaN\nStopping compute\n"),
              std::string::npos);
    EXPECT_TRUE(log_lines_with("Computing reach: Reach 1, Number of substeps").empty());
}

TEST_F(ReachTransport, ManySubstepsAreWarnedAndComputed) {
    uniform_reach(4, 2.0);
    vars.wq_dt = vars.hydro_dt = 30000.0;  // Courant number 150
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 150").size(), 1u);
    EXPECT_EQ(log_lines_with("Warning: excessive number of substeps in reach: Reach 1, Number of substeps 150").size(),
              1u);
    EXPECT_EQ(bc(kOutletBc).c_sub.extent1(), 150);
}

TEST_F(ReachTransport, MoreThanAMillionSubstepsFailTheStep) {
    uniform_reach(4, 2.0);
    vars.wq_dt = vars.hydro_dt = 30000.0 * 20000.0;  // Courant number 3,000,000
    const T_RESULT r = step(0);
    EXPECT_EQ(r.text().rfind("RIDizava error: Number of substeps ", 0), 0u) << r.text();
    EXPECT_NE(r.text().find(" exceeds 1000000 in reach: Reach 1"), std::string::npos) << r.text();
    EXPECT_EQ(log_lines_with(std::string(r.text().substr(std::string("RIDizava error: ").size()))).size(), 1u);
    EXPECT_TRUE(log_lines_with("Computing reach: Reach 1, Number of substeps").empty());
}

TEST_F(ReachTransport, ADryReachIsMarked) {
    uniform_reach(4, 3.0, {301, 118});
    std::vector<double> q(5, kQ), a(5, 0.0001), w(5, kWidth);  // volumes 0.01
    set_level(1, 1, q, a, w);
    set_level(1, 2, q, a, w);
    init_volumes();
    set_column(1, 1, std::vector<double>(4, 2.0));
    run_steps(0, 1);
    for (const double c : column(1, 1)) EXPECT_EQ(c, kDryMarker);
    for (const double c : column(1, 2)) EXPECT_EQ(c, 0.001);
    EXPECT_EQ(sd(1).c_old(1, 1), 2.0) << "c_old is left as it was";
    EXPECT_EQ(bc(kOutletBc).c(1), 0.0);
}

TEST_F(ReachTransport, AStagnantReachIsMarkedAndLogsNoSubsteps) {
    uniform_reach(4, 3.0);
    set_uniform_hydro(1, 0.5, kArea, kWidth);
    set_boundary_flow(kInflowBc, 0.5);
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 0").size(), 1u);
    for (const double c : column(1, 1)) EXPECT_EQ(c, kDryMarker);
}

TEST_F(ReachTransport, ARewettingReachTakesTheJunctionsQualityAndIsTransportedAfter) {
    uniform_reach(4, 3.0, {301, 118});
    set_column(1, 1, std::vector<double>(4, kDryMarker));
    set_column(1, 2, std::vector<double>(4, 0.001));
    run_steps(0, 1);
    for (const double c : column(1, 1)) EXPECT_EQ(c, 3.0);
    for (const double c : column(1, 2)) EXPECT_EQ(c, 0.001) << "constituent 118 keeps its values";
    EXPECT_EQ(bc(kOutletBc).c(1), 3.0);
    EXPECT_EQ(bc(kOutletBc).c_sub(3, 1), 3.0);
    EXPECT_EQ(sd(1).c_old(1, 1), 3.0) << "refreshed, so the next step transports";
    bc(kInflowBc).conc(1).value = 6.0;
    run_steps(1, 1);
    EXPECT_GT(sd(1).c_new(1, 1), 3.0);
    EXPECT_LT(sd(1).c_new(1, 1), 6.0);
}

TEST_F(ReachTransport, InjectionsAddTheirLoadAndSinksRemoveOnlyWhatIsThere) {
    uniform_reach(6, 0.0, {301, 302});
    testing::declare_mass_injections({7, 8});
    testing::inject_in_reach(7, 1, false, 3);
    testing::set_injected_load(7, 301, 2.0);
    testing::inject_in_reach(8, 1, true, 1);
    testing::set_injected_load(8, 302, -1.0);
    testing::list_mass_injections();
    run_steps(0, 1);
    // One step: 3 substeps of 500/3 s, each adding 2 x dt to cell 3.
    EXPECT_NEAR(vars.total_influx(1), 2.0 * 500.0, 1e-9);
    double mass = 0.0;
    for (const double c : column(1, 1)) mass += 1000.0 * c;
    EXPECT_NEAR(mass, 1000.0, 1e-9) << "nothing has left the reach yet";
    EXPECT_EQ(sd(1).c_new(1, 1), 0.0);
    // A distributed sink on a reach holding none of its constituent removes nothing.
    for (const double c : column(1, 2)) EXPECT_EQ(c, 0.0);
    EXPECT_EQ(vars.total_outflux(2), 0.0);
    // A sink larger than the mass present empties the cell and books only that mass.
    testing::set_injected_load(7, 301, -1e6);
    run_steps(1, 1);
    EXPECT_EQ(sd(1).c_new(3, 1), 0.0);
    double left = 0.0;
    for (const double c : column(1, 1)) left += 1000.0 * c;
    const double outflow = kQ * 500.0 * bc(kOutletBc).c(1);
    EXPECT_GT(vars.total_outflux(1), 0.0);
    EXPECT_NEAR(left + vars.total_outflux(1) + outflow, mass, 1e-9) << "only the mass present was removed";
}

TEST_F(ReachTransport, ANonFiniteConcentrationIsWarnedAndTheStepGoesOn) {
    uniform_reach(6, 1.0);
    set_column(1, 1, std::vector<double>(6, 1.0));
    sd(1).c_old(4, 1) = sd(1).c_new(4, 1) = std::nan("");
    const T_RESULT r = step(0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_TRUE(std::isnan(sd(1).c_new(4, 1)));
    EXPECT_FALSE(log_lines_with("Warning: Concentration is NaN").empty());
    EXPECT_EQ(log_lines_with("SD idx: 1 WQ Constit idx: 1 Cell idx: 4").size(), 3u) << "one per substep";
}

TEST_F(ReachTransport, SedimentTemperatureIsSetAfterAComputedStep) {
    uniform_reach(4, 5.0, {301, 2});
    vars.cidx_id2 = 2;
    sd(1).sediment_temperature = 12.5;
    set_column(1, 2, std::vector<double>(4, 5.0));
    run_steps(0, 1);
    for (const double c : column(1, 2)) EXPECT_EQ(c, 12.5);
    EXPECT_NEAR(sd(1).c_old(2, 2), 5.0, 1e-12) << "c_old keeps the transported value";
}

TEST_F(ReachTransport, ConservingConcentrationTakesTheVolumesFromTheAreas) {
    uniform_reach(4, 5.0);
    vars.conservation_type = 2;
    sd(1).hydro_host_1->volume(2) = 1.0;  // not read
    run_steps(0, 1);
    for (std::int32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(sd(1).hydro_old->volume(k), kArea * kLength);
        EXPECT_EQ(sd(1).hydro_new->volume(k), kArea * kLength);
    }
}

TEST_F(ReachTransport, IndexesThatDoNotHoldTogetherFailTheReachCleanly) {
    uniform_reach(4, 1.0);
    sd(1).upstream_jnct_idx.release();
    T_RESULT r = step(0);
    EXPECT_EQ(r.text(), "RIDizava error: Computing reach: Reach 1");
    EXPECT_EQ(log_lines_with("Error: reach Reach 1: the reach has no upstream junction").size(), 1u);
    testing::set_junction_boundaries(0, {kInflowBc, testing::kHeadLinkBc});
    sd(1).bc_idx(2) = 0;
    EXPECT_EQ(step(0).text(), "RIDizava error: Computing reach: Reach 1");
    sd(1).bc_idx(2) = find_sdb_idx(kOutletBc);
    sd(1).nof_cell_faces(3) = 13;
    EXPECT_EQ(step(0).text(), "RIDizava error: Computing reach: Reach 1");
    EXPECT_EQ(log_lines_with("Error: reach Reach 1: cell 3 has 13 faces").size(), 1u);
    sd(1).nof_cell_faces(3) = 2;
    sd(1).nof_internal_faces = 4;
    EXPECT_EQ(step(0).text(), "RIDizava error: Computing reach: Reach 1");
    sd(1).nof_internal_faces = 3;
    EXPECT_EQ(step(0).flag, 0);
}

// The step keeps what it built from a reach's geometry between steps: an
// array edited between two steps must fail that very step, and the restored
// geometry must compute as if it had never changed.
TEST_F(ReachTransport, AGeometryEditedBetweenStepsFailsThatStepAndRestoredComputesAsBefore) {
    uniform_reach(6, 1.0);
    const std::vector<double> start{5.0, 1.0, 4.0, 2.0, 6.0, 3.0};
    set_column(1, 1, start);
    run_steps(0, 5);
    const std::vector<double> untouched = column(1, 1);
    set_column(1, 1, start);
    run_steps(0, 1);

    struct Edit {
        std::string problem;
        std::int32_t* entry;
        std::int32_t value;
    };
    T_WQ_SUBDOMAIN& s = sd(1);
    const std::vector<Edit> edits{
        {"face 2 names cell 9 of 6", &s.face_cells(2, 2), 9},
        {"cell 4 names face 12 of 7", &s.cell_faces(4, 1), 12},
        {"cell 5 names face -2147483648 of 7", &s.nof_cell_faces(5), 3},
        {"cell_faces holds 6 entries for 7", &s.nof_cells, 7},
    };
    std::int32_t n = 1;
    for (const Edit& e : edits) {
        const std::int32_t kept = *e.entry;
        *e.entry = e.value;
        EXPECT_EQ(step(n++).text(), "RIDizava error: Computing reach: Reach 1") << e.problem;
        EXPECT_EQ(log_lines_with("Error: reach Reach 1: " + e.problem).size(), 1u);
        *e.entry = kept;
        run_steps(n++, 1);
    }
    EXPECT_EQ(column(1, 1), untouched) << "five computed steps either way";
}

// A distributed load takes each cell's share of the reach's length as the
// lengths are at the step. One substep (Courant number 0.5) over water free of
// the constituent: each cell ends with share x load x dt / volume.
TEST_F(ReachTransport, ADistributedLoadFollowsCellLengthsEditedBetweenSteps) {
    uniform_reach(6, 0.0, {302});
    set_uniform_hydro(1, 1.0, kArea, kWidth);
    set_boundary_flow(kInflowBc, 1.0);
    init_volumes();
    testing::declare_mass_injections({8});
    testing::inject_in_reach(8, 1, true, 1);
    testing::set_injected_load(8, 302, 2.0);
    testing::list_mass_injections();
    const double mass = 2.0 * 500.0, volume = kArea * kLength;
    for (const double second : {kLength, 3.0 * kLength, kLength}) {
        sd(1).length(2) = second;
        set_column(1, 1, std::vector<double>(6, 0.0));
        run_steps(0, 1);
        const double total = 5.0 * kLength + second;
        for (std::int32_t k = 1; k <= 6; ++k) {
            const double share = (k == 2 ? second : kLength) / total;
            EXPECT_DOUBLE_EQ(sd(1).c_new(k, 1), share * mass / volume) << "cell " << k << ", length " << second;
        }
    }
}

TEST_F(ReachTransport, FluxLimiter) {
    EXPECT_EQ(flux_limiter(-1.0), 0.0);
    EXPECT_EQ(flux_limiter(-0.5), 0.0);
    EXPECT_EQ(flux_limiter(0.0), 0.0);
    EXPECT_EQ(flux_limiter(1.0), 1.0);
    EXPECT_EQ(flux_limiter(3.0), 1.5);
    EXPECT_TRUE(std::isnan(flux_limiter(std::nan(""))) || flux_limiter(std::nan("")) == 0.0);
}

}  // namespace
}  // namespace limnova
