// The solver's edge cases: bad input and its log lines, the phases, the pivot
// limit, the tolerance of every comparison, and the three steps on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "lp_test_support.h"

namespace limnova::testing {
namespace {

class Simplex : public EngineTest {
protected:
    // Runs the solver on t; the lists start filled with 77 so that a
    // rejection can be seen to leave them alone.
    std::int32_t solve(Tableau& t) {
        nonbasic = array1_of(std::vector<std::int32_t>(3, 77));
        basic = array1_of(std::vector<std::int32_t>(3, 77));
        std::int32_t code = 12345;
        solve_simplex(t.a, t.m, t.n, t.m1, t.m2, t.m3, code, nonbasic, basic);
        return code;
    }
    // The value of x(k) in the final tableau.
    double x(const Tableau& t, std::int32_t k) const {
        for (std::int32_t i = 1; i <= t.m; ++i) {
            if (basic(i) == k) return t.a(i + 1, 1);
        }
        return 0.0;
    }
    std::vector<double> entries(const Array2<double>& a) const {
        return std::vector<double>(a.data(), a.data() + a.count());
    }
    void expect_lists_untouched() const {
        EXPECT_EQ(std::vector<std::int32_t>(nonbasic.begin(), nonbasic.end()), std::vector<std::int32_t>(3, 77));
        EXPECT_EQ(std::vector<std::int32_t>(basic.begin(), basic.end()), std::vector<std::int32_t>(3, 77));
    }

    Array1<std::int32_t> nonbasic, basic;
};

Programme programme(std::vector<double> objective, std::vector<Row> rows) {
    Programme p;
    p.objective = std::move(objective);
    p.rows = std::move(rows);
    return p;
}

// n variables, each bounded by one row of the given kind at 1; the objective
// gains (or, for at-least rows, loses) 1 per unit of each.
Tableau one_row_per_variable(int n, Kind kind) {
    Programme p;
    for (int k = 0; k < n; ++k) {
        std::vector<double> c(static_cast<std::size_t>(n), 0.0);
        c[static_cast<std::size_t>(k)] = 1.0;
        p.rows.push_back({kind, c, 1.0});
        p.objective.push_back(kind == Kind::at_least ? -1.0 : 1.0);
    }
    return tableau_of(p);
}

// The Klee-Minty cube of dimension d: the largest-coefficient rule visits all
// 2^d vertices, 2^d - 1 pivots, before reaching the optimum 5^d.
Tableau klee_minty(int d) {
    Programme p;
    for (int i = 0; i < d; ++i) p.objective.push_back(std::pow(2.0, d - 1 - i));
    for (int i = 0; i < d; ++i) {
        std::vector<double> c(static_cast<std::size_t>(d), 0.0);
        for (int j = 0; j < i; ++j) c[static_cast<std::size_t>(j)] = std::pow(2.0, i - j + 1);
        c[static_cast<std::size_t>(i)] = 1.0;
        p.rows.push_back(at_most(c, std::pow(5.0, i + 1)));
    }
    return tableau_of(p);
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(Simplex, CountsThatDoNotAddUpAreRejectedBeforeAnyOtherCheck) {
    // The right-hand side is negative too, yet only the counts are reported.
    Tableau t = tableau_of(programme({1}, {at_most({1}, 1), at_least({1}, 0)}));
    t.a(2, 1) = -1.0;
    const std::vector<double> before = entries(t.a);
    t.m1 = 1;
    t.m2 = 0;
    EXPECT_EQ(solve(t), kSimplexBadInput);
    EXPECT_EQ(log_text(), "Error in simplex input parameters\nm /= m1 + m2 + m3\n");
    EXPECT_EQ(entries(t.a), before);
    expect_lists_untouched();
}

TEST_F(Simplex, CountsAreAddedWithoutOverflow) {
    Tableau t = tableau_of(programme({1}, {at_most({1}, 1)}));
    t.m = 0;
    t.m1 = std::numeric_limits<std::int32_t>::max();
    t.m2 = std::numeric_limits<std::int32_t>::max();
    t.m3 = 2;  // wraps to 0 in 32 bits
    EXPECT_EQ(solve(t), kSimplexBadInput);
    EXPECT_EQ(log_text(), "Error in simplex input parameters\nm /= m1 + m2 + m3\n");
}

TEST_F(Simplex, NegativeRightHandSideIsRejected) {
    Tableau t = tableau_of(programme({1, 1}, {at_most({1, 0}, 1), at_most({0, 1}, 1)}));
    t.a(3, 1) = -0.5;
    const std::vector<double> before = entries(t.a);
    EXPECT_EQ(solve(t), kSimplexBadInput);
    EXPECT_EQ(log_text(), "Error: bad simplex argument\nConstraints must be non-negative\n");
    EXPECT_EQ(entries(t.a), before);
    expect_lists_untouched();
}

TEST_F(Simplex, NegativeCountsAreRejected) {
    Tableau t = tableau_of(programme({1}, {at_least({1}, 1)}));
    t.m1 = -1;
    t.m2 = 2;
    EXPECT_EQ(solve(t), kSimplexBadInput);
    EXPECT_EQ(log_text(), "Error in simplex input parameters\nCounts must not be negative\n");
    expect_lists_untouched();

    Tableau u = tableau_of(programme({1}, {at_most({1}, 1)}));
    u.n = -1;
    EXPECT_EQ(solve(u), kSimplexBadInput);
}

TEST_F(Simplex, ProgrammeLargerThanTheFixedListsIsRejected) {
    // 101 variables.
    Programme wide;
    wide.objective.assign(101, 1.0);
    wide.rows.push_back(at_most(std::vector<double>(101, 1.0), 1.0));
    Tableau t = tableau_of(wide);
    EXPECT_EQ(solve(t), kSimplexBadInput);
    // 101 at-least constraints.
    Programme tall;
    tall.objective = {-1.0};
    for (int i = 0; i < 101; ++i) tall.rows.push_back(at_least({1.0}, 1.0));
    Tableau u = tableau_of(tall);
    EXPECT_EQ(solve(u), kSimplexBadInput);
    EXPECT_EQ(log_text(),
              "Error in simplex input parameters\nMore than 100 variables or at-least constraints\n"
              "Error in simplex input parameters\nMore than 100 variables or at-least constraints\n");
    expect_lists_untouched();
}

TEST_F(Simplex, ProgrammeFillingTheFixedListsIsSolved) {
    Programme wide;
    wide.objective.assign(100, 0.0);
    wide.objective[99] = 1.0;
    wide.rows.push_back(at_most(std::vector<double>(100, 1.0), 1.0));
    Tableau t = tableau_of(wide);
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_EQ(x(t, 100), 1.0);

    // 100 at-least rows -i x(1) >= 0, met at the origin without a pivot.
    Programme tall;
    tall.objective = {-1.0, 1.0};
    for (int i = 1; i <= 100; ++i) tall.rows.push_back(at_least({-1.0 * i, 0.0}, 0.0));
    tall.rows.push_back(at_most({0.0, 1.0}, 2.0));
    Tableau u = tableau_of(tall);
    ASSERT_EQ(u.m2, 100);
    ASSERT_EQ(solve(u), kSimplexOptimal);
    EXPECT_EQ(x(u, 1), 0.0);
    EXPECT_EQ(x(u, 2), 2.0);
    EXPECT_EQ(u.a(1, 1), 2.0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Simplex, TableauSmallerThanTheCountsIsRejected) {
    Tableau t = tableau_of(programme({1, 1}, {at_most({1, 1}, 1)}));
    t.m = t.m1 = 2;  // three rows would be needed past the objective
    EXPECT_EQ(solve(t), kSimplexBadInput);
    Tableau u = tableau_of(programme({1, 1}, {at_most({1, 1}, 1)}));
    u.n = 3;
    EXPECT_EQ(solve(u), kSimplexBadInput);
    EXPECT_EQ(log_text(),
              "Error in simplex input parameters\nTableau smaller than m + 2 rows by n + 1 columns\n"
              "Error in simplex input parameters\nTableau smaller than m + 2 rows by n + 1 columns\n");
    expect_lists_untouched();
}

TEST_F(Simplex, EntriesThatAreNotNumbersAreRejected) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Tableau t = tableau_of(programme({1}, {at_most({1}, 1)}));
    t.a(2, 1) = nan;  // a right-hand side that is no number is not negative either
    EXPECT_EQ(solve(t), kSimplexBadInput);
    Tableau u = tableau_of(programme({1, 1}, {at_most({1, 1}, 1)}));
    u.a(1, 3) = inf;
    EXPECT_EQ(solve(u), kSimplexBadInput);
    Tableau v = tableau_of(programme({1, 1}, {at_least({1, 1}, 1)}));
    v.a(2, 2) = -inf;
    EXPECT_EQ(solve(v), kSimplexBadInput);
    const std::string lines = "Error: bad simplex argument\nTableau entries must be finite numbers\n";
    EXPECT_EQ(log_text(), lines + lines + lines);
    expect_lists_untouched();
}

TEST_F(Simplex, EmptyProgrammeIsSolved) {
    Tableau t;
    t.a.create(2, 1);
    t.a(1, 1) = 4.5;
    EXPECT_EQ(solve(t), kSimplexOptimal);
    EXPECT_EQ(nonbasic.size(), 0);
    EXPECT_EQ(basic.size(), 0);
    EXPECT_EQ(t.a(1, 1), 4.5);
}

// ---------------------------------------------------------------------------
// Phases and result codes

TEST_F(Simplex, AtMostRowsOnlySkipTheFirstPhase) {
    Tableau t = tableau_of(programme({3, 5}, {at_most({1, 0}, 4), at_most({0, 2}, 12), at_most({3, 2}, 18)}));
    for (std::int32_t c = 1; c <= t.n + 1; ++c) t.a(t.m + 2, c) = 777.0;
    ASSERT_EQ(solve(t), kSimplexOptimal);
    for (std::int32_t c = 1; c <= t.n + 1; ++c) EXPECT_EQ(t.a(t.m + 2, c), 777.0);
    EXPECT_DOUBLE_EQ(t.a(1, 1), 36.0);
    EXPECT_DOUBLE_EQ(x(t, 1), 2.0);
    EXPECT_DOUBLE_EQ(x(t, 2), 6.0);
    EXPECT_EQ(nonbasic.size(), 2);
    EXPECT_EQ(basic.size(), 3);

    // An at-least row brings the first phase and its working row in.
    Tableau u = tableau_of(programme({3, 5}, {at_most({1, 0}, 4), at_most({0, 2}, 12), at_least({3, 2}, 1)}));
    for (std::int32_t c = 1; c <= u.n + 1; ++c) u.a(u.m + 2, c) = 777.0;
    ASSERT_EQ(solve(u), kSimplexOptimal);
    EXPECT_NE(u.a(u.m + 2, 1), 777.0);
}

TEST_F(Simplex, ResultCodes) {
    Tableau infeasible = tableau_of(programme({1}, {at_most({1}, 1), at_least({1}, 2)}));
    EXPECT_EQ(solve(infeasible), kSimplexInfeasible);
    Tableau unbounded = tableau_of(programme({1}, {at_least({1}, 1)}));
    EXPECT_EQ(solve(unbounded), kSimplexUnbounded);
    Tableau optimal = tableau_of(programme({1}, {at_least({1}, 1), at_most({1}, 3)}));
    EXPECT_EQ(solve(optimal), kSimplexOptimal);
    EXPECT_EQ(x(optimal, 1), 3.0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Simplex, ListsNameEveryVariableOnce) {
    // After the solve, the n non-basic and m basic names are 1..n+m exactly once.
    Tableau t = tableau_of(programme({3, 2, -1}, {at_most({1, 1, 1}, 10), at_most({2, 1, 0}, 14),
                                                  at_least({0, 1, 1}, 3), at_least({1, 0, 0}, 1),
                                                  equal({1, -1, 1}, 2)}));
    ASSERT_EQ(solve(t), kSimplexOptimal);
    std::vector<int> seen(static_cast<std::size_t>(t.n + t.m + 1), 0);
    for (std::int32_t v : nonbasic) ++seen.at(static_cast<std::size_t>(v));
    for (std::int32_t v : basic) ++seen.at(static_cast<std::size_t>(v));
    EXPECT_EQ(seen[0], 0);
    for (std::size_t v = 1; v < seen.size(); ++v) EXPECT_EQ(seen[v], 1) << "variable " << v;
}

// ---------------------------------------------------------------------------
// Choices and ties

TEST_F(Simplex, TiedObjectiveColumnsLetTheFirstListedEnter) {
    Tableau t = tableau_of(programme({1, 1}, {at_most({1, 1}, 1)}));
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_EQ(basic(1), 1);
    EXPECT_EQ(nonbasic(1), 3);
    EXPECT_EQ(nonbasic(2), 2);
    EXPECT_EQ(x(t, 1), 1.0);
}

TEST_F(Simplex, RatiosWithinTheToleranceAreDecidedColumnByColumn) {
    // Row 2's ratio exceeds row 1's by 5e-7: a tie. At column 2 row 1 gives 0
    // and row 2 gives -1, so row 2 takes x(1), although its ratio is larger.
    Tableau t = tableau_of(programme({1, 0}, {at_most({1, 0}, 1), at_most({1, 1}, 1 + 5e-7)}));
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_EQ(basic(1), 3);
    EXPECT_EQ(basic(2), 1);
    EXPECT_DOUBLE_EQ(x(t, 1), 1 + 5e-7);
}

TEST_F(Simplex, RatiosApartByMoreThanTheToleranceGoToTheSmaller) {
    Tableau t = tableau_of(programme({1, 0}, {at_most({1, 0}, 1), at_most({1, 1}, 1 + 2e-6)}));
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_EQ(basic(1), 1);
    EXPECT_EQ(basic(2), 4);
    EXPECT_EQ(x(t, 1), 1.0);
}

// ---------------------------------------------------------------------------
// Pivot limit: 50 pivots in a phase end the solve with 2.

TEST_F(Simplex, SecondPhaseOf49PivotsFinishes) {
    Tableau t = one_row_per_variable(49, Kind::at_most);
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_DOUBLE_EQ(t.a(1, 1), 49.0);
}

TEST_F(Simplex, SecondPhaseNeeding50PivotsReachesTheLimit) {
    Tableau t = one_row_per_variable(50, Kind::at_most);
    EXPECT_EQ(solve(t), kSimplexPivotLimit);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Simplex, FirstPhaseOf49PivotsFinishes) {
    Tableau t = one_row_per_variable(49, Kind::at_least);
    ASSERT_EQ(solve(t), kSimplexOptimal);
    EXPECT_DOUBLE_EQ(t.a(1, 1), -49.0);
}

TEST_F(Simplex, FirstPhaseNeeding50PivotsReachesTheLimit) {
    // The 50th pivot would complete the first phase; its result is not looked at.
    Tableau t = one_row_per_variable(50, Kind::at_least);
    EXPECT_EQ(solve(t), kSimplexPivotLimit);
}

TEST_F(Simplex, KleeMintyCubeWithinAndBeyondTheLimit) {
    Tableau five = klee_minty(5);  // 31 pivots
    ASSERT_EQ(solve(five), kSimplexOptimal);
    EXPECT_DOUBLE_EQ(five.a(1, 1), 3125.0);
    Tableau six = klee_minty(6);  // 63 pivots
    EXPECT_EQ(solve(six), kSimplexPivotLimit);
}

// ---------------------------------------------------------------------------
// Tolerance: every test compares strictly with EPS = 1e-6.

TEST_F(Simplex, ObjectiveCoefficientBelowToleranceDoesNotEnter) {
    Tableau small = tableau_of(programme({5e-7}, {at_most({1}, 10)}));
    ASSERT_EQ(solve(small), kSimplexOptimal);
    EXPECT_EQ(x(small, 1), 0.0);
    EXPECT_EQ(small.a(1, 1), 0.0);
    Tableau enough = tableau_of(programme({2e-6}, {at_most({1}, 10)}));
    ASSERT_EQ(solve(enough), kSimplexOptimal);
    EXPECT_EQ(x(enough, 1), 10.0);
}

TEST_F(Simplex, RowEntryBelowToleranceDoesNotLimit) {
    Tableau small = tableau_of(programme({1}, {at_most({5e-7}, 1)}));
    EXPECT_EQ(solve(small), kSimplexUnbounded);
    Tableau enough = tableau_of(programme({1}, {at_most({2e-6}, 1)}));
    ASSERT_EQ(solve(enough), kSimplexOptimal);
    EXPECT_DOUBLE_EQ(x(enough, 1), 5e5);
}

TEST_F(Simplex, InfeasibilityWithinToleranceIsAccepted) {
    // x(1) <= 1 and x(1) >= 1 + 5e-7: the first phase ends with the at-least
    // row 5e-7 short, which counts as met.
    Tableau close = tableau_of(programme({1}, {at_most({1}, 1), at_least({1}, 1 + 5e-7)}));
    ASSERT_EQ(solve(close), kSimplexOptimal);
    EXPECT_EQ(x(close, 1), 1.0);
    Tableau apart = tableau_of(programme({1}, {at_most({1}, 1), at_least({1}, 1 + 2e-6)}));
    EXPECT_EQ(solve(apart), kSimplexInfeasible);
}

// ---------------------------------------------------------------------------
// The three steps on their own

TEST(SimplexSteps, MaxEntryTakesTheFirstOfEqualValues) {
    Array2<double> a;
    a.create(2, 5);
    // Row 2: columns 1..4 hold 3, -7, 3, 7.
    a(2, 2) = 3.0;
    a(2, 3) = -7.0;
    a(2, 4) = 3.0;
    a(2, 5) = 7.0;
    std::int32_t column = -1;
    double value = -1.0;
    const std::int32_t order[] = {3, 1, 2, 4};
    simplex_max_entry(a, 2, order, 4, false, column, value);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(value, 7.0);
    simplex_max_entry(a, 2, order, 3, false, column, value);
    EXPECT_EQ(column, 3);  // 3 is listed before 1
    EXPECT_EQ(value, 3.0);
    // By magnitude: -7 comes before 7 in the list and 7 is not strictly larger.
    simplex_max_entry(a, 2, order, 4, true, column, value);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(value, -7.0);
    simplex_max_entry(a, 2, order, 0, false, column, value);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(value, 0.0);
}

TEST(SimplexSteps, MaxEntryIgnoresColumnsOutsideTheTableau) {
    Array2<double> a;
    a.create(2, 3);
    a(1, 2) = 1.0;
    std::int32_t column = -1;
    double value = -1.0;
    const std::int32_t bad[] = {1, 3};
    simplex_max_entry(a, 1, bad, 2, false, column, value);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(value, 0.0);
    const std::int32_t good[] = {1};
    simplex_max_entry(a, 3, good, 1, false, column, value);
    EXPECT_EQ(column, 0);
}

TEST(SimplexSteps, RatioTestSkipsEntriesAboveMinusTolerance) {
    // Column 1 entries: -5e-7 (ignored), -2 (ratio 4/2 = 2), -1 (ratio 3).
    Array2<double> a;
    a.create(5, 2);
    a(2, 1) = 0.0;
    a(2, 2) = -5e-7;
    a(3, 1) = 4.0;
    a(3, 2) = -2.0;
    a(4, 1) = 3.0;
    a(4, 2) = -1.0;
    std::int32_t ip = -1;
    simplex_ratio_test(a, 3, 1, 1, ip);
    EXPECT_EQ(ip, 2);
    a(3, 2) = 1.0;
    a(4, 2) = 0.0;
    simplex_ratio_test(a, 3, 1, 1, ip);
    EXPECT_EQ(ip, 0);
    simplex_ratio_test(a, 3, 1, 2, ip);  // no such column
    EXPECT_EQ(ip, 0);
}

TEST(SimplexSteps, RatiosExactlyTheToleranceApartAreTied) {
    // Column 1: row 1 has ratio 0, row 2 ratio 1e-6, exactly the tolerance
    // above it: a tie. Column 2 decides: row 1 gives 0, row 2 gives -1, the
    // smaller, so row 2 is chosen.
    Array2<double> a;
    a.create(4, 3);
    a(2, 1) = 0.0;
    a(2, 2) = -1.0;
    a(3, 1) = 1e-6;
    a(3, 2) = -1.0;
    a(3, 3) = -1.0;
    ASSERT_EQ(-a(3, 1) / a(3, 2) - -a(2, 1) / a(2, 2), kSimplexEps);
    std::int32_t ip = -1;
    simplex_ratio_test(a, 2, 2, 1, ip);
    EXPECT_EQ(ip, 2);
    // A hair further apart, the smaller ratio wins.
    a(3, 1) = 1.0000001e-6;
    simplex_ratio_test(a, 2, 2, 1, ip);
    EXPECT_EQ(ip, 1);
}

TEST(SimplexSteps, PivotExchangesRowAndColumn) {
    // Objective 3 x1 + 5 x2; constraint x1 + 2 x2 <= 8 (entries negated).
    Array2<double> a;
    a.create(3, 3);
    a(1, 1) = 0.0;
    a(1, 2) = 3.0;
    a(1, 3) = 5.0;
    a(2, 1) = 8.0;
    a(2, 2) = -1.0;
    a(2, 3) = -2.0;
    a(3, 1) = 1.0;
    a(3, 2) = 1.0;
    a(3, 3) = 1.0;
    simplex_pivot(a, 2, 1, 2);  // x2 into constraint 1, rows 1..2 only
    // Constraint row: x2 = 4 - x1/2 - s/2.
    EXPECT_EQ(a(2, 1), 4.0);
    EXPECT_EQ(a(2, 2), -0.5);
    EXPECT_EQ(a(2, 3), -0.5);
    // Objective: 20 + 0.5 x1 - 2.5 s.
    EXPECT_EQ(a(1, 1), 20.0);
    EXPECT_EQ(a(1, 2), 0.5);
    EXPECT_EQ(a(1, 3), -2.5);
    // Row 3 lies outside the rows pivoted.
    EXPECT_EQ(a(3, 1), 1.0);
    EXPECT_EQ(a(3, 3), 1.0);
}

}  // namespace
}  // namespace limnova::testing
