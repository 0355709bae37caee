/*
 * Chooses the flows through the inlet levels of a withdrawal device so that the flow-weighted
 * quality of the blended release comes as close as it can to a target. optimize_tcd_flows drives a
 * fixed-point loop. compute_inlet_wq estimates each inlet's quality by drawing its trial flow from
 * the stratified layers through distribute_outflow. compute_tcd_lp_flows then sets up and solves a
 * linear program for new flows at those qualities. The qualities are computed again at the new
 * flows, and the loop stops when the predicted and recomputed releases agree or the flows settle.
 * For a four-gate device, the gate indexes are checked and gate-group equality rows are added to
 * the program.
 */
#include "tcd_optimization.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "compute/lp_solver.h"
#include "compute/selective_withdrawal.h"
#include "foundation/engine_log.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// After this many solve-and-recheck rounds, optimize_tcd_flows settles for the round whose release
// deviated least from its prediction.
constexpr int kMaxIterations = 10;

// Writes a failure text to the log as its 400-character line and stores it.
void fail(const std::string& text, T_RESULT& result) {
    write_log_text(fixed_text(text, kLongTextLength));
    set_result_error(result, text);
}

// One record of values: up to 20 a line, each "  " and the value in 9 positions.
void log_values(const std::vector<double>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += "  " + format_real_field(values[i], 9, 3);
        // A line is written after every 20th value and after the last one, so 45 values give lines
        // of 20, 20 and 5.
        if ((i + 1) % 20 == 0 || i + 1 == values.size()) {
            write_log_text(line);
            line.clear();
        }
    }
}

// Adds one constraint row (coefficients of e and q(1..P), kept as the solver
// wants them: negated) with its right-hand side.
void set_row(Array2<double>& a, std::int32_t row, double rhs, double e, const std::vector<double>& q) {
    // Column 1 holds the right-hand side, column 2 the deviation variable e and columns 3 onward
    // q(1..P). This is the column layout that compute_tcd_lp_flows reads back when it decodes
    // basic variable v as column v + 1.
    a(row, 1) = rhs;
    a(row, 2) = -e;
    for (std::size_t j = 0; j < q.size(); ++j) a(row, static_cast<std::int32_t>(j) + 3) = -q[j];
}

// The equality rows of a four-gate device's gate groups: a(q1) - 2 q2 + q3 = 0
// for a full group, q1 - q2 = 0 for the middle or upper group whose third gate
// is not usable. A group decides by one gate whether it takes part; a row
// that would name a gate beyond the usable levels (gates listed out of order)
// is left out, as for a group whose deciding gate is not usable.
std::vector<std::vector<double>> gate_equalities(const T_TCD& t, std::int32_t usable,
                                                 const std::vector<double>& min_flows) {
    std::vector<std::vector<double>> rows;
    // Gates outside 1..usable are treated as absent. This covers both unsubmerged levels and gate
    // indexes that exceed the usable count.
    auto usable_gate = [&](std::int32_t g) { return g >= 1 && g <= usable; };
    auto present = [&](std::int32_t g) {
        return usable_gate(g) && min_flows[static_cast<std::size_t>(g - 1)] > 1e-6;
    };
    // If any term names an unusable gate, the whole row is dropped rather than written with that
    // term missing.
    auto row = [&](std::initializer_list<std::pair<std::int32_t, double>> terms) {
        for (const auto& term : terms)
            if (!usable_gate(term.first)) return;
        std::vector<double> q(static_cast<std::size_t>(usable), 0.0);
        for (const auto& [g, w] : terms) q[static_cast<std::size_t>(g - 1)] += w;
        rows.push_back(q);
    };
    if (present(t.side_gates[3])) row({{t.side_gates[0], 1.0}, {t.side_gates[1], -2.0}, {t.side_gates[2], 1.0}});
    if (present(t.lower_gates[2])) row({{t.lower_gates[0], 1.0}, {t.lower_gates[1], -2.0}, {t.lower_gates[2], 1.0}});
    for (const auto* g : {&t.middle_gates, &t.upper_gates}) {
        const auto& gates = *g;
        // When the third gate is usable, the group is tied linearly as q1 - 2 q2 + q3 = 0.
        // Otherwise, if the second gate is present, only the first two gates are made equal.
        if (gates[2] <= usable && present(gates[2])) row({{gates[0], 1.0}, {gates[1], -2.0}, {gates[2], 1.0}});
        else if (gates[2] > usable && present(gates[1])) row({{gates[0], 1.0}, {gates[1], -1.0}});
    }
    return rows;
}

double release_quality(const std::vector<double>& flows, const std::vector<double>& qualities, std::int32_t usable) {
    double mass = 0.0, flow = 0.0;
    for (std::int32_t j = 0; j < usable; ++j) {
        mass += flows[static_cast<std::size_t>(j)] * qualities[static_cast<std::size_t>(j)];
        flow += flows[static_cast<std::size_t>(j)];
    }
    // This is the flow-weighted mean: flows 10 and 30 at qualities 8 and 12 give (80 + 360) / 40 =
    // 11.
    return mass / flow;
}

}  // namespace

const char* simplex_failure(std::int32_t code) {
    switch (code) {
        case kSimplexInfeasible: return "Simplex fail: no solution";
        case kSimplexUnbounded: return "Simplex fail: unbounded problem";
        case kSimplexBadInput: return "Simplex fail: simplex method error";
        case kSimplexPivotLimit: return "Simplex fail: reached maximum iterations";
        default: return "Simplex fail";
    }
}

double rms_difference(const std::vector<double>& a, const std::vector<double>& b, std::int32_t n) {
    // -1 marks an empty count or vectors shorter than n, since a real RMS is never negative.
    if (n < 1 || a.size() < static_cast<std::size_t>(n) || b.size() < static_cast<std::size_t>(n)) return -1.0;
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double d = a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)];
        sum += d * d;
    }
    // For example, a = {2, 4}, b = {1, 2} and n = 2 give sqrt((1 + 4) / 2) ≈ 1.58.
    return std::sqrt(sum / n);
}

void check_four_gate_indexes(std::int32_t, std::int32_t, const T_TCD& t, T_RESULT& result) {
    const struct {
        const std::int32_t* gates;
        int count;
        const char* text;
    } groups[] = {{t.upper_gates.data(), 3, "Shasta upper gate index out of bounds: "},
                  {t.middle_gates.data(), 3, "Shasta middle gate index out of bounds: "},
                  {t.lower_gates.data(), 3, "Shasta lower gate index out of bounds: "},
                  {t.side_gates.data(), 4, "Shasta side gate index out of bounds: "}};
    // Only the first gate outside 1..nof_inlets is reported, named by its group and its 1-based
    // position in that group.
    for (const auto& g : groups)
        for (int k = 0; k < g.count; ++k)
            if (g.gates[k] < 1 || g.gates[k] > t.nof_inlets) {
                fail(g.text + format_int(k + 1), result);
                return;
            }
    set_result_success(result);
}

void compute_inlet_wq(std::int32_t sd, std::int32_t device, std::int32_t c, std::int32_t& usable,
                      std::int32_t active_layers, const std::vector<double>& flows, std::vector<double>& qualities,
                      T_RESULT& result) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const T_TCD& t = s.tcd(device);
    Array1<double> layer_flows;
    layer_flows.create(static_cast<std::size_t>(std::max(s.nof_cells, 1)));
    for (std::int32_t g = 1; g <= usable; ++g) {
        // The array is zeroed for each gate because distribute_outflow only reduces the layers it
        // draws from. Without this, an earlier gate's draw would leak into this gate's mass.
        std::fill(layer_flows.begin(), layer_flows.end(), 0.0);
        const double q = flows[static_cast<std::size_t>(g - 1)];
        double quality = 0.0;
        // A flow under 0.1 gets no withdrawal zone. The gate takes the concentration of its own
        // layer, clamped into the concentration array's layer range.
        if (q < 0.1) {
            const std::int32_t k = std::clamp(t.k_layer(g), 1, s.c_new.extent1());
            quality = s.c_new(k, c);
        } else {
            T_RESULT withdrawal;
            distribute_outflow(sd, active_layers, q, t.elev(g), false, 0.0, layer_flows, withdrawal);
            if (withdrawal.failed()) {
                write_log_text(trim_right(get_result_message(withdrawal)));
                fail("Distributing outflow in compute_inlet_wq for inlet " + format_int(g), result);
                return;
            }
            double mass = 0.0;
            for (std::int32_t k = 1; k <= layer_flows.size() && k <= s.c_new.extent1(); ++k)
                mass += s.c_new(k, c) * layer_flows(k);
            // The drawn layers' entries are negative and sum to -q, so dividing the mass by -q
            // gives the withdrawal-weighted concentration.
            quality = mass / -q;
        }
        if (!std::isfinite(quality)) {
            if (g == 1) {
                fail("NaN predicted for WQCD quality at inlet 1", result);
                return;
            }
            // A non-finite quality past gate 1 shrinks the caller's usable count to the gates
            // before it. Entries for later gates are left as they were.
            usable = g - 1;
            break;
        }
        qualities[static_cast<std::size_t>(g - 1)] = quality;
    }
    set_result_success(result);
}

void compute_tcd_lp_flows(std::int32_t sd, std::int32_t device, std::int32_t usable, const std::vector<double>& elevations,
                          const std::vector<double>& min_flows, const std::vector<double>& max_flows,
                          const std::vector<double>& qualities, double total_flow, double target,
                          std::vector<double>& flows, double& release, T_RESULT& result, SimplexSolver solver) {
    const T_TCD& t = vars.wq_subdomain(sd).tcd(device);
    // The offset lifts the deviation variable so that it stays nonnegative. It must exceed any
    // deviation of the release from the target that is expected.
    const double scale = target < 100.0 ? 100.0 : 1000.0;
    const auto P = static_cast<std::size_t>(usable);
    const double span = elevations[P - 1] - elevations[0];
    std::vector<double> weight(P), d_over_q(P), ones(P, 1.0);
    for (std::size_t j = 0; j < P; ++j) {
        // Equal first and last elevations leave every level the same weight.
        weight[j] = span != 0.0 ? (elevations[P - 1] - elevations[j]) / span : 0.0;
        // With the total-flow equality forcing the flows to sum to total_flow, sum(d_over_q * q)
        // is exactly the flow-weighted release quality.
        d_over_q[j] = qualities[j] / total_flow;
    }
    std::vector<std::vector<double>> gates;
    if (t.is_four_gate) {
        check_four_gate_indexes(sd, device, t, result);
        if (result.failed()) return;
        gates = gate_equalities(t, usable, min_flows);
    }
    // The variables are e followed by one flow per usable level. The first usable + 2 rows are
    // upper bounds, the next usable rows are lower bounds, and the final equalities rows are the
    // gate rows plus the total-flow row.
    const auto n = usable + 1;
    const auto equalities = static_cast<std::int32_t>(gates.size()) + 1;
    const std::int32_t m = 2 * usable + 2 + equalities;
    Array2<double> a;
    a.create(m + 2, n + 1);
    a(1, 1) = 0.0;
    a(1, 2) = 1.0;
    // The objective row reads e - 0.00001 * sum(weight * q). The weighted term is small enough to
    // decide only between flow sets whose e values are nearly equal.
    for (std::size_t j = 0; j < P; ++j) a(1, static_cast<std::int32_t>(j) + 3) = -0.00001 * weight[j];
    std::int32_t row = 2;
    std::vector<double> negated(P);
    for (std::size_t j = 0; j < P; ++j) negated[j] = -d_over_q[j];
    // These two rows give release ≤ target + (scale - e) and release ≥ target - (scale - e), so
    // the band around the target narrows as e grows. For example, with target 12 (scale 100) and
    // release 10, the rows give e ≤ 98 and e ≤ 102, leaving e = 98 and a deviation of 2.
    set_row(a, row++, scale + target, 1.0, d_over_q);
    set_row(a, row++, scale - target, 1.0, negated);
    for (std::size_t j = 0; j < P; ++j) {
        std::vector<double> unit(P, 0.0);
        unit[j] = 1.0;
        set_row(a, row + static_cast<std::int32_t>(j), max_flows[j], 0.0, unit);
        set_row(a, row + usable + static_cast<std::int32_t>(j), min_flows[j], 0.0, unit);
    }
    row += 2 * usable;
    for (const auto& g : gates) set_row(a, row++, 0.0, 0.0, g);
    set_row(a, row, total_flow, 0.0, ones);
    std::int32_t code = 0;
    Array1<std::int32_t> nonbasic, basic;
    solver(a, m, n, usable + 2, usable, equalities, code, nonbasic, basic);
    if (code == kSimplexOptimal) set_result_success(result);
    else fail(simplex_failure(code), result);
    // The flows are cleared before the basis is read, so a failed solve still leaves zeros rather
    // than the caller's old values.
    std::fill(flows.begin(), flows.begin() + static_cast<std::ptrdiff_t>(P), 0.0);
    // The list of basic variables is read no further than the constraint rows
    // (solve_simplex gives m entries, or none after rejecting its input).
    for (std::int32_t i = 1; i <= std::min(basic.size(), m); ++i) {
        const std::int32_t v = basic(i);
        // Basic variable 1 is e. Variables 2..n map to flows 0..P-1, with their values in the
        // right-hand-side column of the following row.
        if (v >= 2 && v <= n) flows[static_cast<std::size_t>(v - 2)] = a(i + 1, 1);
    }
    release = 0.0;
    // The predicted release uses the qualities given for the trial flows, not qualities recomputed
    // at the new flows.
    for (std::size_t j = 0; j < P; ++j) release += flows[j] / total_flow * qualities[j];
}

void optimize_tcd_flows(std::int32_t sd, std::int32_t device, std::int32_t c, std::int32_t n,
                        const std::vector<double>& min_flows, const std::vector<double>& max_flows, double total_flow,
                        double target, std::vector<double>& flows, T_RESULT& result, SimplexSolver solver) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    T_TCD& t = s.tcd(device);
    // Missing values mark the outputs until a path below overwrites them.
    std::fill(flows.begin(), flows.end(), kMissingValue);
    t.opt_release_wq = kMissingValue;
    std::vector<double> qualities(static_cast<std::size_t>(n), 0.0);
    if (total_flow < 1e-6) {
        std::fill(flows.begin(), flows.end(), 0.0);
        write_log_text("Warning: optimization called with zero flow");
        set_result_success(result);
        return;
    }
    const std::int32_t layers = std::min(s.hydro_old->nof_active_layers, s.hydro_new->nof_active_layers);
    // -1 for the active-layer count means WQ compute has not begun.
    if (layers == -1) {
        fail("Optimization called before WQ compute started", result);
        return;
    }
    std::int32_t usable = 0;
    while (usable < n && t.k_layer(usable + 1) < layers) ++usable;
    if (usable == 0) {
        fail("No WQCD inlets submerged", result);
        return;
    }
    if (usable == 1) {
        std::fill(flows.begin(), flows.end(), 0.0);
        // With a single usable level, all the flow goes through it, capped at its maximum. No
        // program is solved.
        flows[0] = std::min(total_flow, max_flows[0]);
        compute_inlet_wq(sd, device, c, usable, layers, flows, qualities, result);
        if (result.failed()) return;
        t.opt_release_wq = qualities[0];
        set_result_success(result);
        return;
    }
    std::vector<double> previous(static_cast<std::size_t>(n), 0.0), trial(static_cast<std::size_t>(n), 0.0);
    std::vector<double> elevations(t.elev.begin(), t.elev.begin() + n), best;
    const Array1<double>& host = s.hydro_host_2->tcd_flows(device).flow;
    for (std::int32_t j = 1; j <= usable; ++j) {
        const double q = j <= host.size() ? host(j) : 0.0;
        // The host's flows seed the first quality estimate. A floor of 1.0 keeps each level above
        // the 0.1 threshold, so each level gets a withdrawal-zone estimate.
        trial[static_cast<std::size_t>(j - 1)] = q >= 1.0 ? q : 1.0;  // NaN also becomes 1.0
    }
    double best_deviation = 1e6, best_quality = 0.0;
    for (int iteration = 1;; ++iteration) {
        // The qualities depend on the flows through the withdrawal zones, so they are estimated at
        // the trial flows before the program fixes new ones.
        compute_inlet_wq(sd, device, c, usable, layers, trial, qualities, result);
        if (result.failed()) return;
        std::fill(flows.begin(), flows.end(), 0.0);
        double predicted = 0.0;
        compute_tcd_lp_flows(sd, device, usable, elevations, min_flows, max_flows, qualities, total_flow, target, flows,
                             predicted, result, solver);
        if (result.failed()) {
            write_log_text("Fail");
            for (const std::vector<double>* values : {&min_flows, &max_flows, static_cast<const std::vector<double>*>(&qualities), static_cast<const std::vector<double>*>(&flows)})
                log_values(*values);
            return;
        }
        // The qualities are recomputed at the program's flows. This may also shrink usable, as in
        // compute_inlet_wq.
        compute_inlet_wq(sd, device, c, usable, layers, flows, qualities, result);
        if (result.failed()) return;
        const double release = release_quality(flows, qualities, usable);
        t.opt_release_wq = release;
        const double deviation = std::fabs(release - predicted);
        // The loop stops when the prediction matches the recomputed release within 0.02, or when
        // the flows moved by an RMS under 1.0 since the last round. In the first round, that
        // comparison is against all zeros.
        if (deviation < 0.02 || rms_difference(flows, previous, usable) < 1.0) {
            set_result_success(result);
            return;
        }
        if (deviation < best_deviation) {
            best_deviation = deviation;
            best = flows;
            best_quality = release;
        }
        if (iteration == kMaxIterations) {
            // If no round has been recorded as best, the last computed flows are kept.
            if (!best.empty()) flows = best;
            t.opt_release_wq = best_quality;
            set_result_success(result);
            return;
        }
        // The next trial uses this round's flows, and previous keeps them for the RMS test.
        std::copy(flows.begin(), flows.begin() + usable, trial.begin());
        previous = flows;
    }
}

}  // namespace limnova
