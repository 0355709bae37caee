#include "lp_solver.h"

#include <array>
#include <cmath>

#include "foundation/engine_log.h"

namespace limnova {

namespace {

// Column 1 holds the objective's value and the right-hand sides; column k + 1
// belongs to the variable named by nonbasic_var(k), row i + 1 to constraint i.
constexpr std::int32_t kConstantColumn = 1;

bool fits(const Array2<double>& a, std::int32_t rows, std::int32_t columns) {
    return rows >= 0 && columns >= 0 && rows <= a.extent1() && columns <= a.extent2();
}

void reject(text_t first, text_t second, std::int32_t& result_code) {
    result_code = kSimplexBadInput;
    write_log_text(first);
    write_log_text(second);
}

// The first-phase pivot's bookkeeping for the variable that leaves row ip, and
// the exchange of the two variables' names.
void after_first_phase_pivot(Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t m1,
                             std::int32_t m2, std::int32_t ip, std::int32_t kp,
                             std::array<std::int32_t, kSimplexListMax>& candidates, std::int32_t& ncand,
                             std::array<bool, kSimplexListMax>& surplus_pending,
                             Array1<std::int32_t>& nonbasic_var, Array1<std::int32_t>& basic_var) {
    const std::int32_t leaving = basic_var(ip);
    if (leaving > n + m1 + m2) {
        // An equality's artificial variable never returns: its column leaves the list.
        for (std::int32_t k = 0; k < ncand; ++k) {
            if (candidates[static_cast<std::size_t>(k)] != kp) continue;
            for (std::int32_t j = k + 1; j < ncand; ++j)
                candidates[static_cast<std::size_t>(j - 1)] = candidates[static_cast<std::size_t>(j)];
            --ncand;
            break;
        }
    } else if (leaving > n + m1) {
        const std::size_t flag = static_cast<std::size_t>(leaving - m1 - n - 1);
        if (surplus_pending[flag]) {
            // The at-least constraint's artificial has left; its column now
            // stands for the surplus variable.
            surplus_pending[flag] = false;
            a(m + 2, kp + 1) += 1.0;
            for (std::int32_t r = 1; r <= m + 2; ++r) a(r, kp + 1) = -a(r, kp + 1);
        }
    }
    const std::int32_t entering = nonbasic_var(kp);
    nonbasic_var(kp) = leaving;
    basic_var(ip) = entering;
}

}  // namespace

void simplex_max_entry(const Array2<double>& a, std::int32_t row, const std::int32_t* columns,
                       std::int32_t count, bool by_magnitude, std::int32_t& column, double& value) {
    column = 0;
    value = 0.0;
    if (columns == nullptr || count < 1 || row < 1 || row > a.extent1()) return;
    for (std::int32_t k = 0; k < count; ++k) {
        if (columns[k] < 1 || columns[k] + 1 > a.extent2()) {
            column = 0;
            value = 0.0;
            return;
        }
    }
    column = columns[0];
    value = a(row, column + 1);
    for (std::int32_t k = 1; k < count; ++k) {
        const double entry = a(row, columns[k] + 1);
        const bool better = by_magnitude ? std::fabs(entry) > std::fabs(value) : entry > value;
        if (better) {
            column = columns[k];
            value = entry;
        }
    }
}

void simplex_ratio_test(const Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t kp,
                        std::int32_t& ip) {
    ip = 0;
    if (m < 1 || n < 1 || kp < 1 || kp > n || !fits(a, m + 1, n + 1)) return;
    double q1 = 0.0;
    for (std::int32_t i = 1; i <= m; ++i) {
        const double pivot = a(i + 1, kp + 1);
        if (!(pivot < -kSimplexEps)) continue;
        const double q = -a(i + 1, kConstantColumn) / pivot;
        if (ip == 0 || q < q1) {
            ip = i;
            q1 = q;
        } else if (q - q1 <= kSimplexEps) {
            // Tied ratios: the row whose entries, column by column, are smaller
            // at the first clear difference.
            double held = 0.0;
            double candidate = 0.0;
            for (std::int32_t k = 1; k <= n; ++k) {
                held = -a(ip + 1, k + 1) / a(ip + 1, kp + 1);
                candidate = -a(i + 1, k + 1) / pivot;
                if (std::fabs(candidate - held) > kSimplexEps) break;
            }
            if (candidate < held) ip = i;
        }
    }
}

void simplex_pivot(Array2<double>& a, std::int32_t rows, std::int32_t ip, std::int32_t kp) {
    const std::int32_t columns = a.extent2();
    if (rows < 1 || rows > a.extent1() || ip < 1 || ip + 1 > rows || kp < 1 || kp + 1 > columns) return;
    const std::int32_t prow = ip + 1;
    const std::int32_t pcol = kp + 1;
    const double p = a(prow, pcol);
    for (std::int32_t r = 1; r <= rows; ++r) {
        if (r == prow) continue;
        a(r, pcol) /= p;
        const double factor = a(r, pcol);
        for (std::int32_t c = 1; c <= columns; ++c) {
            if (c != pcol) a(r, c) -= a(prow, c) * factor;
        }
    }
    for (std::int32_t c = 1; c <= columns; ++c) {
        if (c != pcol) a(prow, c) = -a(prow, c) / p;
    }
    a(prow, pcol) = 1.0 / p;
}

void solve_simplex(Array2<double>& a, std::int32_t m, std::int32_t n, std::int32_t m1, std::int32_t m2,
                   std::int32_t m3, std::int32_t& result_code, Array1<std::int32_t>& nonbasic_var,
                   Array1<std::int32_t>& basic_var) {
    // 1. Input checks; nothing is changed when one fails.
    if (static_cast<std::int64_t>(m) != static_cast<std::int64_t>(m1) + m2 + m3) {
        reject("Error in simplex input parameters", "m /= m1 + m2 + m3", result_code);
        return;
    }
    if (n < 0 || m1 < 0 || m2 < 0 || m3 < 0) {
        reject("Error in simplex input parameters", "Counts must not be negative", result_code);
        return;
    }
    if (n > kSimplexListMax || m2 > kSimplexListMax) {
        reject("Error in simplex input parameters", "More than 100 variables or at-least constraints",
               result_code);
        return;
    }
    if (static_cast<std::int64_t>(m) + 2 > a.extent1() || n + 1 > a.extent2()) {
        reject("Error in simplex input parameters", "Tableau smaller than m + 2 rows by n + 1 columns",
               result_code);
        return;
    }
    for (std::int32_t i = 1; i <= m; ++i) {
        if (a(i + 1, kConstantColumn) < 0.0) {
            reject("Error: bad simplex argument", "Constraints must be non-negative", result_code);
            return;
        }
    }
    for (std::int32_t c = 1; c <= n + 1; ++c) {
        for (std::int32_t r = 1; r <= m + 1; ++r) {
            if (!std::isfinite(a(r, c))) {
                reject("Error: bad simplex argument", "Tableau entries must be finite numbers", result_code);
                return;
            }
        }
    }

    // 2, 3. Every variable non-basic in its own column, every constraint's own
    // variable basic in its row.
    std::array<std::int32_t, kSimplexListMax> candidates{};
    std::int32_t ncand = n;
    nonbasic_var.create(static_cast<std::size_t>(n));
    basic_var.create(static_cast<std::size_t>(m));
    for (std::int32_t k = 1; k <= n; ++k) {
        candidates[static_cast<std::size_t>(k - 1)] = k;
        nonbasic_var(k) = k;
    }
    for (std::int32_t i = 1; i <= m; ++i) basic_var(i) = n + i;

    // 4-6. First phase: drive the artificial variables out, maximising minus
    // their sum in row m + 2.
    if (m2 + m3 > 0) {
        std::array<bool, kSimplexListMax> surplus_pending{};
        for (std::int32_t i = 0; i < m2; ++i) surplus_pending[static_cast<std::size_t>(i)] = true;
        for (std::int32_t c = 1; c <= n + 1; ++c) {
            double sum = 0.0;
            for (std::int32_t i = m1 + 1; i <= m; ++i) sum += a(i + 1, c);
            a(m + 2, c) = -sum;
        }
        std::int32_t pivots = 0;
        for (;;) {
            std::int32_t kp = 0;
            double v = 0.0;
            simplex_max_entry(a, m + 2, candidates.data(), ncand, false, kp, v);
            std::int32_t ip = 0;
            if (v < kSimplexEps && a(m + 2, kConstantColumn) < -kSimplexEps) {
                result_code = kSimplexInfeasible;
                return;
            }
            if (v < kSimplexEps && a(m + 2, kConstantColumn) < kSimplexEps) {
                // Feasible. An equality whose artificial variable is still basic
                // (at zero) gives way to the column whose entry in its row is
                // largest in magnitude, when that entry is clearly non-zero,
                // whatever its sign: the pivot is degenerate, so a negative
                // entry serves as well as a positive one. Left basic, the
                // artificial could be raised by a pivot of the second phase
                // and the equality would no longer hold.
                bool exchanged = false;
                for (std::int32_t row = m1 + m2 + 1; row <= m; ++row) {
                    if (basic_var(row) != row + n) continue;
                    std::int32_t column = 0;
                    double held = 0.0;
                    simplex_max_entry(a, row + 1, candidates.data(), ncand, true, column, held);
                    if (std::fabs(held) > kSimplexEps) {
                        ip = row;
                        kp = column;
                        simplex_pivot(a, m + 2, ip, kp);
                        exchanged = true;
                        break;
                    }
                }
                if (!exchanged) {
                    // At-least constraints whose artificial never left: their
                    // row now expresses the surplus variable.
                    for (std::int32_t i = m1 + 1; i <= m1 + m2; ++i) {
                        if (!surplus_pending[static_cast<std::size_t>(i - m1 - 1)]) continue;
                        for (std::int32_t c = 1; c <= n + 1; ++c) a(i + 1, c) = -a(i + 1, c);
                    }
                    break;
                }
            } else {
                simplex_ratio_test(a, m, n, kp, ip);
                if (ip == 0) {
                    result_code = kSimplexInfeasible;
                    return;
                }
                simplex_pivot(a, m + 2, ip, kp);
            }
            after_first_phase_pivot(a, m, n, m1, m2, ip, kp, candidates, ncand, surplus_pending, nonbasic_var,
                                    basic_var);
            if (++pivots >= kSimplexMaxPivots) {
                result_code = kSimplexPivotLimit;
                return;
            }
        }
    }

    // 7. Second phase: maximise the objective of row 1.
    std::int32_t pivots = 0;
    for (;;) {
        std::int32_t kp = 0;
        double v = 0.0;
        simplex_max_entry(a, 1, candidates.data(), ncand, false, kp, v);
        if (v < kSimplexEps) {
            result_code = kSimplexOptimal;
            return;
        }
        std::int32_t ip = 0;
        simplex_ratio_test(a, m, n, kp, ip);
        if (ip == 0) {
            result_code = kSimplexUnbounded;
            return;
        }
        simplex_pivot(a, m + 1, ip, kp);
        const std::int32_t entering = nonbasic_var(kp);
        nonbasic_var(kp) = basic_var(ip);
        basic_var(ip) = entering;
        if (++pivots >= kSimplexMaxPivots) {
            result_code = kSimplexPivotLimit;
            return;
        }
    }
}

}  // namespace limnova
