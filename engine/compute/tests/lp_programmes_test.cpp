// A table of small linear programmes, each solved by the engine's solver and by
// two reference solvers (vertex enumeration and GLPK), which must agree on the
// status and, at an optimum, on the objective's value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "lp_test_support.h"

namespace limnova::testing {
namespace {

// Larger programmes from a fixed seed (mt19937's sequence is fixed by the
// standard; only integer arithmetic is done on it). Each is built around a
// point x0 >= 0 that satisfies every row, a third of the at-most and at-least
// rows passing through x0 exactly (degenerate vertices); a final row bounds the
// sum of the variables.
std::vector<Programme> random_programmes() {
    std::mt19937 rng(20240611u);
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<Programme> out;
    for (int index = 1; index <= 6; ++index) {
        Programme p;
        p.name = "random_" + std::to_string(index);
        const int n = pick(5, 8);
        const int m = pick(6, 9);
        std::vector<double> x0;
        for (int k = 0; k < n; ++k) x0.push_back(pick(0, 4));
        for (int k = 0; k < n; ++k) p.objective.push_back(pick(-5, 9));
        for (int i = 0; i < m; ++i) {
            std::vector<double> c;
            for (int k = 0; k < n; ++k) c.push_back(pick(-3, 6));
            const double at_x0 = dot(c, x0);
            const int kind = pick(0, 5);  // at-most three times as often as the others
            if (kind <= 2) p.rows.push_back(at_most(c, at_x0 + pick(0, 2) * pick(1, 3)));
            else if (kind == 3) p.rows.push_back(at_least(c, at_x0 - pick(0, 2) * pick(1, 3)));
            else if (kind == 4) p.rows.push_back(equal(c, at_x0));
            else p.rows.push_back(at_most(c, at_x0));
        }
        double sum = 0.0;
        for (double v : x0) sum += v;
        p.rows.push_back(at_most(std::vector<double>(static_cast<std::size_t>(n), 1.0), sum + pick(0, 6)));
        out.push_back(p);
    }
    return out;
}

struct Case {
    Programme p;
    std::int32_t status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.p.name; }

std::vector<Case> programmes() {
    std::vector<Case> t = {
        // At-most rows only (the first phase is skipped).
        {{"textbook_at_most", {3, 5}, {at_most({1, 0}, 4), at_most({0, 2}, 12), at_most({3, 2}, 18)}}, 0},
        {{"three_variables_at_most", {2, 3, 4}, {at_most({3, 2, 1}, 10), at_most({2, 5, 3}, 15)}}, 0},
        {{"objective_with_constant", {1, 1}, {at_most({2, 1}, 4), at_most({1, 2}, 4)}, 10.0}, 0},
        {{"alternative_optima", {1, 1}, {at_most({1, 1}, 4), at_most({1, 0}, 3)}}, 0},
        {{"zero_objective", {0, 0, 0}, {at_most({1, 1, 1}, 5)}}, 0},
        {{"no_rows_nothing_to_gain", {-1, -2}, {}}, 0},
        {{"klee_minty_cube_4", {8, 4, 2, 1},
          {at_most({1, 0, 0, 0}, 5), at_most({4, 1, 0, 0}, 25), at_most({8, 4, 1, 0}, 125),
           at_most({16, 8, 4, 1}, 625)}},
         0},
        // At-least rows.
        {{"diet_minimum_cost", {-2, -3}, {at_least({1, 1}, 4), at_least({1, 3}, 6)}}, 0},
        {{"at_least_zero_rhs", {0, 1}, {at_least({1, -1}, 0), at_most({1, 1}, 4)}}, 0},
        {{"negative_rhs_turned_at_least", {-1, -1}, {at_most({-1, 1}, -1), at_most({0, 1}, 3)}}, 0},
        {{"bounded_in_unbounded_region", {-1, -1}, {at_most({1, -1}, 1), at_least({1, 1}, 2)}}, 0},
        // Equalities.
        {{"equalities_only", {1, 2, 3}, {equal({1, 1, 1}, 10), equal({1, -1, 0}, 0)}}, 0},
        {{"equality_zero_rhs", {1, 1, 0}, {equal({1, -1, 0}, 0), at_most({1, 0, 1}, 3), at_most({0, 1, 2}, 5)}}, 0},
        {{"redundant_equalities", {1, 2}, {equal({1, 1}, 2), equal({2, 2}, 4)}}, 0},
        {{"all_three_kinds", {3, 2, -1},
          {at_most({1, 1, 1}, 10), at_most({2, 1, 0}, 14), at_least({0, 1, 1}, 3), at_least({1, 0, 0}, 1),
           equal({1, -1, 1}, 2)}},
         0},
        // Degenerate vertices.
        {{"three_rows_through_a_vertex", {1, 1},
          {at_most({1, 0}, 1), at_most({0, 1}, 1), at_most({1, 1}, 2), at_most({1, 2}, 3)}},
         0},
        {{"degenerate_origin", {1, 1}, {at_most({1, -1}, 0), at_most({-1, 1}, 0), at_most({1, 0}, 3)}}, 0},
        // An equality whose artificial variable is still basic (at zero) when
        // the first phase ends, its row's largest entry being negative: the
        // artificial must leave then, or a later pivot raises it and the
        // equality no longer holds.
        {{"equality_artificial_negative_entry", {1, 0, 1},
          {at_most({-2, -2, 0}, 1), equal({-1, 2, -1}, 0), at_least({1, -2, 0}, 0), at_most({-2, 2, 0}, 3),
           at_most({0, 2, -2}, 0)}},
         0},
        {{"equality_artificial_negative_entry_2", {2, -3, 2, 3, 2},
          {equal({1, -2, 0, -2, 0}, -1), equal({-2, 2, 2, 1, -2}, 1), at_most({2, 2, -2, 0, 2}, 2),
           at_least({1, 0, -2, -2, -2}, 0), at_least({-1, 2, -1, 0, 0}, 0)}},
         0},
        {{"beale_cycling_example", {0.75, -20, 0.5, -6},
          {at_most({0.25, -8, -1, 9}, 0), at_most({0.5, -12, -0.5, 3}, 0), at_most({0, 0, 1, 0}, 1)}},
         0},
        // Infeasible.
        {{"infeasible_bounds", {1}, {at_most({1}, 1), at_least({1}, 2)}}, -1},
        {{"infeasible_equalities", {1, 1}, {equal({1, 1}, 1), equal({1, 1}, 2)}}, -1},
        {{"infeasible_mixed", {1, 1}, {at_most({1, 1}, 2), at_least({1, 2}, 6)}}, -1},
        // Unbounded.
        {{"unbounded_at_least", {1}, {at_least({1}, 1)}}, 1},
        {{"unbounded_at_most", {1, 1}, {at_most({1, -1}, 1)}}, 1},
        {{"unbounded_along_equality", {1, 0}, {equal({1, -1}, 1)}}, 1},
        {{"unbounded_no_rows", {0, 2}, {}}, 1},
    };
    // The programme of the control-device optimisation.
    t.push_back({device_programme("device_three_levels", {10, 14, 20}, {5, 5, 5}, {80, 80, 80}, {100, 90, 80},
                                  100, 15),
                 0});
    t.push_back({device_programme("device_target_out_of_reach", {10, 14, 20}, {0, 0, 0}, {50, 50, 50},
                                  {100, 90, 80}, 100, 25),
                 0});
    t.push_back({device_programme("device_four_gate_equalities", {8, 11, 13, 16, 21}, {1, 1, 1, 1, 1},
                                  {60, 60, 60, 60, 60}, {120, 110, 100, 90, 80}, 120, 9,
                                  {{1, -2, 1, 0, 0}, {0, 0, 0, 1, -1}}),
                 0});
    t.push_back({device_programme("device_min_flows_above_total", {10, 14, 20}, {40, 40, 40}, {80, 80, 80},
                                  {100, 90, 80}, 100, 15),
                 -1});
    for (const Programme& p : random_programmes()) t.push_back({p, 0});
    return t;
}

// Each programme runs with a compute log open: the solver logs only bad input.
class Programmes : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Programmes, AgreeWithVertexEnumerationAndGlpk) {
    const Case& c = GetParam();
    const Outcome ours = solve_ours(c.p);
    const Outcome vertices = solve_by_vertices(c.p);
    const Outcome glpk = solve_glpk(c.p);

    EXPECT_EQ(ours.status, c.status);
    EXPECT_EQ(vertices.status, c.status);
    EXPECT_EQ(glpk.status, c.status);
    EXPECT_EQ(log_text(), "");
    if (c.status != kSimplexOptimal) return;

    const double tol = 1e-9 * std::max(1.0, std::fabs(vertices.value));
    EXPECT_NEAR(ours.value, vertices.value, tol);
    EXPECT_NEAR(ours.value, glpk.value, tol);
    // The point read from the final tableau is feasible and gives that value.
    EXPECT_TRUE(satisfies(c.p, ours.x, 1e-9));
    EXPECT_NEAR(c.p.constant + dot(c.p.objective, ours.x), ours.value, tol);
}

INSTANTIATE_TEST_SUITE_P(Table, Programmes, ::testing::ValuesIn(programmes()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.p.name; });

}  // namespace
}  // namespace limnova::testing
