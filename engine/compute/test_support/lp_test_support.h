// Test support for the linear-programming solver: programmes written the
// ordinary way, our solver run on them, and two reference solvers (brute-force
// vertex enumeration and GLPK's exact simplex).
#pragma once

#include <glpk.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/lp_solver.h"
#include "foundation/arrays.h"

namespace limnova::testing {

enum class Kind { at_most, at_least, equal };

struct Row {
    Kind kind;
    std::vector<double> coef;
    double rhs;
};

// Maximise constant + objective . x over x >= 0 under the rows.
struct Programme {
    std::string name;
    std::vector<double> objective;
    std::vector<Row> rows;
    double constant = 0.0;
};

struct Outcome {
    std::int32_t status = kSimplexBadInput;  // the solver's result codes: 0, 1 or -1
    double value = 0.0;                      // objective at the optimum
    std::vector<double> x;
};

inline Row at_most(std::vector<double> coef, double rhs) { return {Kind::at_most, std::move(coef), rhs}; }
inline Row at_least(std::vector<double> coef, double rhs) { return {Kind::at_least, std::move(coef), rhs}; }
inline Row equal(std::vector<double> coef, double rhs) { return {Kind::equal, std::move(coef), rhs}; }

inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
    return s;
}

// A row with a non-negative right-hand side: a negative one is multiplied by -1
// (which turns at-most into at-least and back).
inline Row normalised(Row row) {
    if (row.rhs >= 0.0) return row;
    for (double& v : row.coef) v = -v;
    row.rhs = -row.rhs;
    if (row.kind == Kind::at_most) row.kind = Kind::at_least;
    else if (row.kind == Kind::at_least) row.kind = Kind::at_most;
    return row;
}

// The solver's input: rows grouped as at-most, at-least, equalities.
struct Tableau {
    Array2<double> a;
    std::int32_t m = 0, n = 0, m1 = 0, m2 = 0, m3 = 0;
};

inline Tableau tableau_of(const Programme& p) {
    Tableau t;
    t.n = static_cast<std::int32_t>(p.objective.size());
    std::vector<Row> rows;
    for (Kind kind : {Kind::at_most, Kind::at_least, Kind::equal}) {
        for (const Row& r : p.rows) {
            Row nr = normalised(r);
            if (nr.kind != kind) continue;
            rows.push_back(nr);
            (kind == Kind::at_most ? t.m1 : kind == Kind::at_least ? t.m2 : t.m3) += 1;
        }
    }
    t.m = static_cast<std::int32_t>(rows.size());
    t.a.create(t.m + 2, t.n + 1);
    t.a(1, 1) = p.constant;
    for (std::int32_t k = 1; k <= t.n; ++k) t.a(1, k + 1) = p.objective[static_cast<std::size_t>(k - 1)];
    for (std::int32_t i = 1; i <= t.m; ++i) {
        const Row& r = rows[static_cast<std::size_t>(i - 1)];
        t.a(i + 1, 1) = r.rhs;
        for (std::int32_t k = 1; k <= t.n; ++k) t.a(i + 1, k + 1) = -r.coef[static_cast<std::size_t>(k - 1)];
    }
    return t;
}

// Our solver. On an optimum, x is read through basic_var and value is a(1, 1).
inline Outcome solve_ours(const Programme& p) {
    Tableau t = tableau_of(p);
    Array1<std::int32_t> nonbasic, basic;
    Outcome out;
    solve_simplex(t.a, t.m, t.n, t.m1, t.m2, t.m3, out.status, nonbasic, basic);
    out.x.assign(static_cast<std::size_t>(t.n), 0.0);
    if (out.status == kSimplexOptimal) {
        for (std::int32_t i = 1; i <= t.m; ++i) {
            if (basic(i) <= t.n) out.x[static_cast<std::size_t>(basic(i) - 1)] = t.a(i + 1, 1);
        }
        out.value = t.a(1, 1);
    }
    return out;
}

// GLPK's simplex, finished by its exact (rational) simplex.
inline Outcome solve_glpk(const Programme& p) {
    glp_term_out(GLP_OFF);
    glp_prob* lp = glp_create_prob();
    glp_set_obj_dir(lp, GLP_MAX);
    const int n = static_cast<int>(p.objective.size());
    const int m = static_cast<int>(p.rows.size());
    glp_add_cols(lp, n);
    for (int k = 1; k <= n; ++k) {
        glp_set_col_bnds(lp, k, GLP_LO, 0.0, 0.0);
        glp_set_obj_coef(lp, k, p.objective[static_cast<std::size_t>(k - 1)]);
    }
    glp_set_obj_coef(lp, 0, p.constant);
    std::vector<int> ia{0}, ja{0};
    std::vector<double> ar{0.0};
    // GLPK refuses a problem without rows: give it one free row of zeros.
    glp_add_rows(lp, m > 0 ? m : 1);
    if (m == 0) glp_set_row_bnds(lp, 1, GLP_FR, 0.0, 0.0);
    for (int i = 1; i <= m; ++i) {
        const Row& r = p.rows[static_cast<std::size_t>(i - 1)];
        const int type = r.kind == Kind::at_most ? GLP_UP : r.kind == Kind::at_least ? GLP_LO : GLP_FX;
        glp_set_row_bnds(lp, i, type, r.rhs, r.rhs);
        for (int k = 1; k <= n; ++k) {
            const double v = r.coef[static_cast<std::size_t>(k - 1)];
            if (v == 0.0) continue;
            ia.push_back(i);
            ja.push_back(k);
            ar.push_back(v);
        }
    }
    glp_load_matrix(lp, static_cast<int>(ar.size()) - 1, ia.data(), ja.data(), ar.data());
    glp_smcp parm;
    glp_init_smcp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    parm.presolve = GLP_OFF;
    Outcome out;
    if (glp_simplex(lp, &parm) == 0 && glp_exact(lp, &parm) == 0) {
        switch (glp_get_status(lp)) {
        case GLP_OPT: out.status = kSimplexOptimal; break;
        case GLP_NOFEAS: out.status = kSimplexInfeasible; break;
        case GLP_UNBND: out.status = kSimplexUnbounded; break;
        default: break;
        }
    }
    out.x.assign(static_cast<std::size_t>(n), 0.0);
    if (out.status == kSimplexOptimal) {
        out.value = glp_get_obj_val(lp);
        for (int k = 1; k <= n; ++k) out.x[static_cast<std::size_t>(k - 1)] = glp_get_col_prim(lp, k);
    }
    glp_delete_prob(lp);
    return out;
}

// Whether x >= 0 satisfies every row within tol (relative to the row's size).
inline bool satisfies(const Programme& p, const std::vector<double>& x, double tol) {
    for (double v : x) {
        if (v < -tol) return false;
    }
    for (const Row& r : p.rows) {
        const double lhs = dot(r.coef, x);
        const double scale = 1.0 + std::fabs(r.rhs) + std::fabs(lhs);
        if (r.kind != Kind::at_least && lhs > r.rhs + tol * scale) return false;
        if (r.kind != Kind::at_most && lhs < r.rhs - tol * scale) return false;
    }
    return true;
}

// The control-device programme for levels with predicted qualities d, min and
// max flows, total flow q and target tv, weights from the elevations; variables
// e, q(1)..q(P). `gates` are extra equalities over the level flows.
inline Programme device_programme(const std::string& name, const std::vector<double>& d, const std::vector<double>& lo,
                           const std::vector<double>& hi, const std::vector<double>& elev, double q, double tv,
                           const std::vector<std::vector<double>>& gates = {}) {
    const std::size_t levels = d.size();
    const double s = tv < 100.0 ? 100.0 : 1000.0;
    Programme p;
    p.name = name;
    p.objective.push_back(1.0);
    for (std::size_t j = 0; j < levels; ++j) {
        const double w = (elev[levels - 1] - elev[j]) / (elev[levels - 1] - elev[0]);
        p.objective.push_back(-0.00001 * w);
    }
    auto level_row = [&](double e_coef, double sign) {
        std::vector<double> c{e_coef};
        for (double dj : d) c.push_back(sign * dj / q);
        return c;
    };
    p.rows.push_back(at_most(level_row(1.0, 1.0), s + tv));
    p.rows.push_back(at_most(level_row(1.0, -1.0), s - tv));
    for (std::size_t j = 0; j < levels; ++j) {
        std::vector<double> c(levels + 1, 0.0);
        c[j + 1] = 1.0;
        p.rows.push_back(at_most(c, hi[j]));
    }
    for (std::size_t j = 0; j < levels; ++j) {
        std::vector<double> c(levels + 1, 0.0);
        c[j + 1] = 1.0;
        p.rows.push_back(at_least(c, lo[j]));
    }
    for (const auto& g : gates) {
        std::vector<double> c{0.0};
        c.insert(c.end(), g.begin(), g.end());
        p.rows.push_back(equal(c, 0.0));
    }
    std::vector<double> total(levels + 1, 1.0);
    total[0] = 0.0;
    p.rows.push_back(equal(total, q));
    return p;
}

namespace detail {

// Solves the square system s z = t by Gaussian elimination with partial
// pivoting; false when the system is (numerically) singular.
inline bool solve_square(std::vector<std::vector<double>> s, std::vector<double> t, std::vector<double>& z) {
    const std::size_t n = t.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t best = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(s[r][c]) > std::fabs(s[best][c])) best = r;
        }
        if (std::fabs(s[best][c]) < 1e-12) return false;
        std::swap(s[best], s[c]);
        std::swap(t[best], t[c]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = s[r][c] / s[c][c];
            for (std::size_t k = c; k < n; ++k) s[r][k] -= f * s[c][k];
            t[r] -= f * t[c];
        }
    }
    z.assign(n, 0.0);
    for (std::size_t c = n; c-- > 0;) {
        double v = t[c];
        for (std::size_t k = c + 1; k < n; ++k) v -= s[c][k] * z[k];
        z[c] = v / s[c][c];
    }
    return true;
}

// The best vertex of the polyhedron: every choice of n of its hyperplanes
// (rows and x(k) = 0) that meet in one feasible point.
inline bool best_vertex(const Programme& p, double& best, std::vector<double>& arg) {
    const std::size_t n = p.objective.size();
    const std::size_t m = p.rows.size();
    bool found = false;
    if (n == 0) {
        arg.clear();
        best = p.constant;
        return satisfies(p, arg, 1e-9);
    }
    std::vector<std::size_t> pick(n);
    for (std::size_t k = 0; k < n; ++k) pick[k] = k;
    const std::size_t total = m + n;
    if (total < n) return false;
    for (;;) {
        std::vector<std::vector<double>> s(n, std::vector<double>(n, 0.0));
        std::vector<double> t(n, 0.0);
        for (std::size_t r = 0; r < n; ++r) {
            if (pick[r] < m) {
                s[r] = p.rows[pick[r]].coef;
                t[r] = p.rows[pick[r]].rhs;
            } else {
                s[r][pick[r] - m] = 1.0;
            }
        }
        std::vector<double> z;
        if (solve_square(s, t, z) && satisfies(p, z, 1e-9)) {
            const double v = p.constant + dot(p.objective, z);
            if (!found || v > best) {
                best = v;
                arg = z;
            }
            found = true;
        }
        // Next combination of n out of total.
        std::size_t k = n;
        while (k > 0 && pick[k - 1] == total - n + (k - 1)) --k;
        if (k == 0) break;
        ++pick[k - 1];
        for (std::size_t j = k; j < n; ++j) pick[j] = pick[j - 1] + 1;
    }
    return found;
}

}  // namespace detail

// Brute force: with every variable non-negative, a feasible polyhedron has a
// vertex, and the objective is unbounded exactly when some direction d >= 0 of
// the recession cone (rows made homogeneous), scaled to sum d = 1, raises it.
inline Outcome solve_by_vertices(const Programme& p) {
    Outcome out;
    if (!detail::best_vertex(p, out.value, out.x)) {
        out.status = kSimplexInfeasible;
        return out;
    }
    Programme cone;
    cone.objective = p.objective;
    for (const Row& r : p.rows) cone.rows.push_back({r.kind, r.coef, 0.0});
    cone.rows.push_back(equal(std::vector<double>(p.objective.size(), 1.0), 1.0));
    double rise = 0.0;
    std::vector<double> direction;
    if (!p.objective.empty() && detail::best_vertex(cone, rise, direction) && rise > 1e-9) {
        out.status = kSimplexUnbounded;
        return out;
    }
    out.status = kSimplexOptimal;
    return out;
}

}  // namespace limnova::testing
