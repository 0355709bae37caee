// The engine's linear-programming solver: a two-phase simplex method on a dense
// tableau, used by the control-device flow optimisation.
//
// The problem: maximise an objective of the non-negative variables x(1)..x(n)
// under m constraints, given in three groups in this order: m1 at-most
// constraints, m2 at-least constraints and m3 equalities (m = m1 + m2 + m3).
//
// The tableau a has at least m + 2 rows and n + 1 columns (one-based, row index
// varying fastest; its extents are those of the array):
//   row 1        the objective: a(1, 1) its constant, a(1, k + 1) the
//                coefficient of x(k);
//   row i + 1    constraint i: a(i + 1, 1) its right-hand side (not negative)
//                and a(i + 1, k + 1) the NEGATED coefficient of x(k), so that
//                the constraint reads sum over k of -a(i + 1, k + 1) x(k)
//                <=, >= or = a(i + 1, 1);
//   row m + 2    working space of the first phase.
// Variable n + i is the slack, surplus or artificial variable of constraint i.
//
// On return the tableau is the final tableau: a(1, 1) is the objective's value
// and, for each constraint row i, basic_var(i) names the variable that is basic
// in that row; when basic_var(i) <= n, x(basic_var(i)) = a(i + 1, 1). Every
// variable of 1..n not listed in basic_var is 0. nonbasic_var(k) names the
// variable of column k + 1.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"

namespace limnova {

// Result codes of solve_simplex.
constexpr std::int32_t kSimplexOptimal = 0;
constexpr std::int32_t kSimplexUnbounded = 1;
constexpr std::int32_t kSimplexInfeasible = -1;
constexpr std::int32_t kSimplexPivotLimit = 2;
constexpr std::int32_t kSimplexBadInput = -9999;

// Tolerance of every comparison the solver makes.
constexpr double kSimplexEps = 1e-6;
// Pivots allowed in each of the two phases.
constexpr std::int32_t kSimplexMaxPivots = 50;
// Size of the solver's fixed lists: at most this many variables and this many
// at-least constraints.
constexpr std::int32_t kSimplexListMax = 100;

// Solves the problem held in the tableau a (see above).
//
// result_code: 0 optimum found; 1 objective unbounded; -1 no feasible solution;
// 2 pivot limit (50 pivots in one phase) reached; -9999 bad input. Bad input
// writes two lines to the engine log and leaves the tableau and both lists
// unchanged:
//   m /= m1 + m2 + m3                 "Error in simplex input parameters",
//                                     "m /= m1 + m2 + m3" (checked first);
//   a negative count, more than 100 variables or at-least constraints, or a
//   tableau smaller than m + 2 rows by n + 1 columns
//                                     "Error in simplex input parameters" and a
//                                     line naming the fault;
//   a negative right-hand side        "Error: bad simplex argument",
//                                     "Constraints must be non-negative";
//   an entry of rows 1 to m + 1 that is not a finite number
//                                     "Error: bad simplex argument",
//                                     "Tableau entries must be finite numbers".
// Otherwise nonbasic_var is created with n entries and basic_var with m, and
// nothing is logged. After a result other than 0 the tableau and the lists are
// as the last pivot left them.
void solve_simplex(Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t m1, std::int32_t m2,
                   std::int32_t m3, std::int32_t& result_code, Array1<std::int32_t>& nonbasic_var,
                   Array1<std::int32_t>& basic_var);

// The three steps of the method, as solve_simplex performs them.

// Column selection: over the first `count` columns of `columns`, the column
// whose entry in tableau row `row` (a(row, column + 1)) is largest, or largest
// in magnitude when `by_magnitude`; ties go to the column listed first. value is
// the entry held, with its sign. An empty list gives column 0 and value 0.
void simplex_max_entry(const Array2<double>& a, std::int32_t row, const std::int32_t* columns,
                       std::int32_t count, bool by_magnitude, std::int32_t& column, double& value);

// Ratio test: the constraint row (1..m) that limits entering column kp, or 0
// when no row has an entry below -EPS in that column. Ratios within EPS of the
// smallest are ties, decided column by column (the smaller value wins at the
// first column where the two rows differ by more than EPS).
void simplex_ratio_test(const Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t kp,
                        std::int32_t& ip);

// Exchange step at constraint row ip and column kp over tableau rows 1..rows.
void simplex_pivot(Array2<double>& a, std::int32_t rows, std::int32_t ip, std::int32_t kp);

}  // namespace limnova
