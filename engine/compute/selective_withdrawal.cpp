/*
 * Spreads an outlet's flow over a reservoir's layers by selective withdrawal and subtracts each
 * layer's share from a layer-flow array. distribute_outflow is the entry point: without water
 * temperature it splits the flow by mean layer volume, otherwise it takes layer densities, decides
 * for each side of the outlet whether the withdrawal zone reaches that boundary, and finds the
 * upper and lower zone limits with the free, interference, theoretical or weir search. All four
 * searches use one bisection over a residual. The zone is then shaped and capped, turned into
 * layer weights, and the flow is divided by the normalised positive weights. Densities and weights
 * stay with each reservoir between calls until release_withdrawal_work.
 */
#include "selective_withdrawal.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "compute/hydro_stepping.h"
#include "compute/inflow_placement.h"
#include "compute/kept_work.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"
#include "foundation/water_properties.h"

namespace limnova {

namespace {

// A search has converged when half its bracket is below this (feet or metres).
constexpr double kConvergedHalfBracket = 0.05;
// Evaluations after which a search gives up.
constexpr int kMaxEvaluations = 99;
// Below this density difference the theoretical zone is unbounded.
constexpr double kUnboundedDensityDifference = 0.1;
// 1 / (2 pi) with the engine's pi, and the factor of the interference residual.
constexpr double kInverseTwoPi = 0.15915829272368617;
constexpr double kInterferenceFactor = 0.125;

// The one reservoir whose lower layers are left to a second intake: an outlet
// above 740 draws nothing from below elevation 735.
constexpr std::string_view kRudavudName = "Rudavud";
constexpr double kRudavudOutletAbove = 740.0;
constexpr double kRudavudFloor = 735.0;

// The first log line of a failed search; the weir search also writes the interference line.
constexpr std::string_view kFreeError = "Error in calculation of free limit of withdrawal zone";
constexpr std::string_view kInterferenceError = "Error in calculation of limit of withdrawal zone with interference";
constexpr std::string_view kTheoreticalError = "Error in calculation of theoretical limit of withdrawal zone";

// Subdomain indexes run from 1, so 0 or anything past the list names no reservoir.
bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }

// The layer densities and withdrawal weights of a reservoir's outflows, kept
// with the reservoir between calls.
struct WithdrawalArrays {
    Array1<double> densities, weights;
};

// The function-local static is built on first use; of(s) hands out the pair kept for reservoir s.
KeptWork<WithdrawalArrays>& kept_withdrawal_arrays() {
    static KeptWork<WithdrawalArrays> kept;
    return kept;
}

std::string name_of(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

// Any name containing the text matches, and only outlets strictly above 740; an outlet at exactly
// 740 draws from the whole column.
bool rudavud_rule(const T_WQ_SUBDOMAIN& sd, double z) {
    return sd.name.find(kRudavudName) != std::string::npos && z > kRudavudOutletAbove;
}

// The layer holding elevation 735 (the Rudavud floor).
std::int32_t floor_layer(const T_WQ_SUBDOMAIN& sd) {
    // The max keeps the result at layer 1 or above.
    return std::max<std::int32_t>(find_interval_clamped(kRudavudFloor, sd.elevation), 1);
}

// The tables the searches read exist for layers 1..n of the density list.
bool search_tables_hold(std::int32_t s, const Array1<double>& rho, std::int32_t n) {
    // The searches read elevation_avg(1..n), rho(1..n) and elevation(1..nof_cells + 1), so each
    // table must be that long and n must be an active layer.
    if (!is_sd(s)) return false;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    return n >= 1 && n <= sd.nof_cells && rho.size() >= n && sd.elevation_avg.size() >= n &&
           sd.elevation.size() >= sd.nof_cells + 1;
}

// Writes the search's error line, the iteration line when the 99 evaluations ran out, and the stop
// line.
void log_search_failure(std::string_view error_line, bool max_iterations) {
    write_log_text(error_line);
    if (max_iterations) write_log_text("Max iterations reached without convergence");
    write_log_text("Stopping compute");
}

// The density at elevation z, linear between the layer centres 1..n.
std::optional<double> density_at(const T_WQ_SUBDOMAIN& sd, const Array1<double>& rho, std::int32_t n, double z) {
    return interpolate_linear(sd.elevation_avg, rho, n, z);
}

// The bisection shared by the searches: halves [lo, hi] until half the
// bracket that the midpoint m was taken from is below 0.05, moving up when
// residual(m) > 0. Status 0 with m, or 1 after 99 evaluations (or a density
// that cannot be interpolated), logged.
template <class Residual>
std::int32_t bisect(double lo, double hi, std::string_view error_line, Residual&& residual, double& m_out) {
    // Convergence is tested before the residual is evaluated. Example: [0, 0.4] with residuals all
    // positive evaluates m = 0.2, 0.3 and 0.35, then returns 0.375 once the half bracket is 0.025.
    // A bracket narrower than 0.1 returns its midpoint without any evaluation.
    for (int evaluation = 1; evaluation <= kMaxEvaluations; ++evaluation) {
        const double m = (lo + hi) * 0.5;
        if ((hi - lo) * 0.5 < kConvergedHalfBracket) {
            m_out = m;
            return kWithdrawalConverged;
        }
        const std::optional<double> r = residual(m);
        if (!r) {
            log_search_failure(error_line, false);
            return kWithdrawalFailed;
        }
        // A positive residual means a zone of that size passes less than q, so the limit lies
        // farther out; a zero residual moves down.
        if (*r > 0.0) lo = m;
        else hi = m;
    }
    log_search_failure(error_line, true);
    return kWithdrawalFailed;
}

// The layer holding z, limited to layers 1..n.
std::int32_t layer_holding(const T_WQ_SUBDOMAIN& sd, double z, std::int32_t n) {
    return std::clamp<std::int32_t>(find_interval_clamped(z, sd.elevation), 1, n);
}

// An outlet flow that no weight can place is taken from the layer holding the
// outlet (within layers 1..n), so that the water never leaves without its mass.
void draw_from_outlet_layer(const T_WQ_SUBDOMAIN& sd, std::int32_t n, double q, double z, Array1<double>& out) {
    const std::int32_t k = layer_holding(sd, z, n);
    write_log_line("Warning: no withdrawal weights for the outlet at elevation " + format_real(z, 3) +
                   " of reservoir " + name_of(sd) + ", flow taken from layer " + format_int(k));
    // The outflow is subtracted from whatever out already holds, so several outlets add up in one
    // array.
    out(k) -= q;
}

// Logs the text and records it as the result's error.
void fail_outflow(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

}  // namespace

// The callers pass c = pi, so this is q − m³·N, with N the buoyancy frequency of the density
// difference over m. Example: rho0 1000, rhom 999, g 9.81, m 10 gives N ≈ 0.0313 and m³·N ≈ 31.3;
// with q = 20 the residual is about −11.3, so the search moves down.
double free_limit_residual(double q, double c, double m, double rho0, double rhom, double g) {
    return q - c * m * m * m * std::sqrt(std::fabs(rho0 - rhom) * (g / rho0) / m) / kEnginePi;
}

double interference_limit_residual(double q, double c, double m, double d0, double rho_b, double rhom, double rho0,
                                   double g) {
    // x is the share of the zone height m taken by the outlet's distance d0 to the boundary layer.
    // The bracketed factor scales the free-zone flow, and the density difference is taken against
    // the boundary layer.
    const double x = d0 / m;
    const double h = x / (1.0 - x);
    const double hp = (1.0 + h) * 0.5;
    return q - (c / kEnginePi) * m * m * m *
                   ((std::sin(kEnginePi * h) * kInverseTwoPi + hp) * kInterferenceFactor / (hp * hp * hp)) *
                   std::sqrt(std::fabs(rho_b - rhom) * (g / rho0) / m);
}

// e is the head above the outlet plus the depth m below it. The coefficients switch at e / t = 2.
// Example: t 2 and m 1 give e 3 and r 1.5, so a = 0.7 and b = 0.78, and the first factor is 0.7 −
// 1.17 = −0.47.
double weir_limit_residual(double q, double m, double t, double spill_length, double rho0, double rhom, double g) {
    const double e = t + m;
    const double r = e / t;
    const double a = r < 2.0 ? 0.7 : 0.0;
    const double b = r < 2.0 ? 0.78 : 0.54;
    return (a - b * r) * std::sqrt(std::fabs(rho0 - rhom) * g / rho0 * e) + q / (e * spill_length);
}

// The buoyancy frequency of a density difference drho across a distance d.
double buoyancy_term(double g, double drho, double rho, double d) { return std::sqrt(g * drho / (rho * d)); }

// Gives total · sin²(π/2 · hl / total). Example: hl 2 and hu 6 give 8 · sin²(22.5°) ≈ 1.17. Equal
// halves stay unchanged: 4 and 4 give 8 · 0.5 = 4.
double zone_lower_share(double hl, double hu) {
    const double total = hu + hl;
    const double s = std::sin(kEngineHalfPi * hl / total);
    return total * s * s;
}

void free_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z, double c,
                           std::int32_t n, std::int32_t dir, double& h, std::int32_t& status) {
    if (!search_tables_hold(s, rho, n)) {
        log_search_failure(kFreeError, false);
        status = kWithdrawalFailed;
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const double g = vars.gravity;
    double d;
    // Upward, the bracket reaches the top layer centre. Downward, it reaches elevation 735 under
    // the Rudavud rule, else the bottom layer centre.
    if (dir > 0) d = std::fabs(sd.elevation_avg(n) - z);
    else if (rudavud_rule(sd, z)) d = z - kRudavudFloor;
    else d = std::fabs(sd.elevation_avg(1) - z);
    status = bisect(0.0, d, kFreeError,
                    [&](double m) -> std::optional<double> {
                        // m is measured from the outlet, with dir giving the side.
                        const std::optional<double> rhom = density_at(sd, rho, n, z + dir * m);
                        if (!rhom) return std::nullopt;
                        return free_limit_residual(q, c, m, rho0, *rhom, g);
                    },
                    h);
}

void interference_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                                   double c, std::int32_t n, std::int32_t dir, double& h, std::int32_t& status) {
    if (!search_tables_hold(s, rho, n)) {
        log_search_failure(kInterferenceError, false);
        status = kWithdrawalFailed;
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const double g = vars.gravity;
    const bool rudavud = rudavud_rule(sd, z);
    // The boundary layer that the zone reaches: the top layer when the lower
    // limit is sought, else the bottom layer (or the one at the Rudavud floor).
    std::int32_t kb = dir < 0 ? n : (rudavud ? floor_layer(sd) : 1);
    kb = std::min(kb, n);
    // d0 is the outlet's distance from the boundary layer centre. d1 spans the whole column, or
    // from the top layer centre down to 735.
    const double d0 = std::fabs(sd.elevation_avg(kb) - z);
    const double d1 = rudavud ? std::fabs(sd.elevation_avg(n) - kRudavudFloor)
                              : std::fabs(sd.elevation_avg(n) - sd.elevation_avg(1));
    const double rho_b = rho(kb);
    double m = 0.0;
    status = bisect(d0, d1, kInterferenceError,
                    [&](double mm) -> std::optional<double> {
                        // This m is measured from the boundary layer centre through the outlet to
                        // the sought side.
                        const std::optional<double> rhom = density_at(sd, rho, n, sd.elevation_avg(kb) + dir * mm);
                        if (!rhom) return std::nullopt;
                        return interference_limit_residual(q, c, mm, d0, rho_b, *rhom, rho0, g);
                    },
                    m);
    // Taking away the outlet's distance d0 leaves the limit's distance from the outlet.
    if (status == kWithdrawalConverged) h = m - d0;
}

void theoretical_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                                  double c, std::int32_t n, std::int32_t dir, double& h, std::int32_t& status) {
    if (!search_tables_hold(s, rho, n)) {
        log_search_failure(kTheoreticalError, false);
        status = kWithdrawalFailed;
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const double g = vars.gravity;
    const std::int32_t ke = dir > 0 ? n : 1;
    const double de = std::fabs(sd.elevation_avg(ke) - z);
    h = de;
    // Below 0.1 the zone is reported unbounded, with h left at the distance de to the end layer.
    const double drho = std::fabs(rho0 - rho(ke));
    if (drho < kUnboundedDensityDifference) {
        status = kWithdrawalUnbounded;
        return;
    }
    // The squared buoyancy frequency of the mean gradient between the outlet
    // and the end layer.
    const double n2 = (drho / de) * (g / rho0);
    const auto residual = [&](double m) { return q - c * m * m * m * std::sqrt(n2) / kEnginePi; };
    // The column height plus de, the largest zone the search brackets.
    const double hmax = sd.elevation(sd.nof_cells + 1) - sd.elevation(1) + de;
    // A zone of height hmax that still passes less than q leaves the limit unbounded, with h = de.
    if (!(residual(hmax) < 0.0)) {
        status = kWithdrawalUnbounded;
        return;
    }
    status = bisect(de, hmax, kTheoreticalError, [&](double m) -> std::optional<double> { return residual(m); }, h);
}

void weir_withdrawal_limit(std::int32_t s, double rho0, const Array1<double>& rho, double q, double z,
                           std::int32_t n, double spill_length, double& h, std::int32_t& status) {
    // The weir search needs the step's old and new hydro states for the water surface.
    if (!search_tables_hold(s, rho, n) || vars.wq_subdomain(s).hydro_old == nullptr ||
        vars.wq_subdomain(s).hydro_new == nullptr) {
        log_search_failure(kInterferenceError, false);
        status = kWithdrawalFailed;
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const double g = vars.gravity;
    const double es = hydro_step_value(sd.hydro_old->res_elevation, sd.hydro_new->res_elevation);
    // The head above the outlet, zero when the outlet lies above the surface.
    const double t = std::max(es - z, 0.0);
    // Searches downward from the crest to the bottom layer centre.
    status = bisect(0.0, z - sd.elevation_avg(1), kInterferenceError,
                    [&](double m) -> std::optional<double> {
                        const std::optional<double> rhom = density_at(sd, rho, n, z - m);
                        if (!rhom) return std::nullopt;
                        return weir_limit_residual(q, m, t, spill_length, rho0, *rhom, g);
                    },
                    h);
}

// Frees the densities and weights that distribute_outflow keeps.
void release_withdrawal_work() { kept_withdrawal_arrays().release(); }

void distribute_outflow(std::int32_t s, std::int32_t n, double q, double z, bool spillway, double spill_length,
                        Array1<double>& out, T_RESULT& result) {
    if (!is_sd(s)) {
        fail_outflow(result, "Distributing outflow: subdomain index " + format_int(s) + " names no reservoir");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_context_named(result, "Distributing outflow for reservoir ", trim_right(sd.name));
    // A zero flow succeeds before any check and leaves out untouched.
    if (q == 0.0) {
        set_result_success(result);
        return;
    }
    if (!std::isfinite(q) || !std::isfinite(z)) {
        fail_outflow(result, "Distributing outflow for reservoir " + name_of(sd) + ": outlet flow " +
                                 format_real(q, 3) + " at elevation " + format_real(z, 3) + " is not a finite number");
        return;
    }
    // A single layer flow takes the whole outflow, without reading n.
    if (out.size() == 1) {
        out(1) -= q;
        set_result_success(result);
        return;
    }
    const std::int32_t cells = sd.nof_cells;
    if (n < 1 || n > cells || out.size() < n || sd.elevation.size() < cells + 1 || sd.elevation_avg.size() < cells ||
        sd.hydro_old == nullptr || sd.hydro_new == nullptr || sd.hydro_old->volume.size() < n ||
        sd.hydro_new->volume.size() < n) {
        fail_outflow(result, "Distributing outflow for reservoir " + name_of(sd) + ": layer count " + format_int(n) +
                                 " does not fit its " + format_int(cells) + " layers and " + format_int(out.size()) +
                                 " layer flows");
        return;
    }

    if (!vars.temperature_present) {
        double total = 0.0;
        // Example: mean volumes 100 and 300 with q 8 take 2 from layer 1 and 6 from layer 2.
        for (std::int32_t k = 1; k <= n; ++k) total += 0.5 * (sd.hydro_old->volume(k) + sd.hydro_new->volume(k));
        if (total > 0.0 && std::isfinite(total)) {
            for (std::int32_t k = 1; k <= n; ++k)
                out(k) -= q * (0.5 * (sd.hydro_old->volume(k) + sd.hydro_new->volume(k))) / total;
        } else {
            draw_from_outlet_layer(sd, n, q, z, out);
        }
        set_result_success(result);
        return;
    }

    // Reuses the reservoir's kept arrays, so the densities and weights are rebuilt in place on
    // every call.
    WithdrawalArrays& arrays = kept_withdrawal_arrays().of(s);
    Array1<double>& rho = arrays.densities;
    if (!reservoir_layer_densities(s, n, rho)) {
        fail_outflow(result,
                     "Distributing outflow for reservoir " + name_of(sd) + ": no water temperatures to weigh by");
        return;
    }
    const std::optional<double> rho0_at = density_at(sd, rho, n, z);
    if (!rho0_at) {
        write_log_text("Stopping compute");
        return;
    }
    const double rho0 = *rho0_at;
    const double g = vars.gravity;
    const double pi = kEnginePi;
    const bool rudavud = rudavud_rule(sd, z);
    // Under the Rudavud rule, the layer at 735 stands in for the bottom layer.
    const std::int32_t k735 = rudavud ? floor_layer(sd) : 1;

    double hu = 0.0, hl = 0.0;
    bool up_int = false, low_int = false;
    bool up_unbounded = false, low_unbounded = false;
    std::int32_t status = kWithdrawalConverged;
    if (!spillway) {
        const std::int32_t tc = vars.temperature_cidx;
        // Whether a zone that stops at distance d (where the density is rho_e)
        // is too thin to pass q.
        const auto passes_beyond = [&](double d, double rho_e) {
            // This reduces to q − d³·N. A positive value means a zone reaching distance d still
            // passes less than q, so it meets that boundary and the interference search is used on
            // the other side.
            return q - (d * pi * d * d * std::sqrt((g / rho0) * std::fabs(rho0 - rho_e) / d)) / pi > 0.0;
        };
        up_int = passes_beyond(sd.elevation_avg(n) - z, water_density(sd.c_old(n, tc)));
        low_int = rudavud ? passes_beyond(z - kRudavudFloor, water_density(sd.c_old(k735, tc)))
                          : passes_beyond(z - sd.elevation_avg(1), water_density(sd.c_old(1, tc)));
        // An unbounded limit counts as success but sets the side's flag, which later skips the
        // shaping.
        const auto theoretical = [&](std::int32_t dir, double& h, bool& unbounded) {
            theoretical_withdrawal_limit(s, rho0, rho, q, z, pi, n, dir, h, status);
            if (status == kWithdrawalUnbounded) {
                unbounded = true;
                status = kWithdrawalConverged;
            }
        };
        // Neither side reaching its boundary gives two free searches. One side reaching it gives
        // interference on the other side and the theoretical limit on the reaching side. Both
        // reaching gives theoretical limits on both sides.
        if (!low_int && !up_int) {
            free_withdrawal_limit(s, rho0, rho, q, z, pi, n, +1, hu, status);
            if (status == kWithdrawalFailed) return;
            free_withdrawal_limit(s, rho0, rho, q, z, pi, n, -1, hl, status);
        } else if (!low_int && up_int) {
            interference_withdrawal_limit(s, rho0, rho, q, z, pi, n, -1, hl, status);
            if (status == kWithdrawalFailed) return;
            theoretical(+1, hu, up_unbounded);
        } else if (low_int && !up_int) {
            interference_withdrawal_limit(s, rho0, rho, q, z, pi, n, +1, hu, status);
            if (status == kWithdrawalFailed) return;
            theoretical(-1, hl, low_unbounded);
        } else {
            theoretical(+1, hu, up_unbounded);
            if (status == kWithdrawalFailed) return;
            theoretical(-1, hl, low_unbounded);
        }
        if (status == kWithdrawalFailed) return;
    } else {
        const double es = hydro_step_value(sd.hydro_old->res_elevation, sd.hydro_new->res_elevation);
        const double head = std::max(es - z, 0.0);
        double depth = 0.0;
        weir_withdrawal_limit(s, rho0, rho, q, z, n, spill_length, depth, status);
        if (status == kWithdrawalFailed) return;
        // The lower limit is the weir depth plus half the head; the upper half is half the head,
        // and the surface counts as a reached upper boundary.
        hl = depth + 0.5 * head;
        hu = 0.5 * head;
        up_int = true;
        low_int = false;
    }

    // Shaping: the zone keeps its limits z - hl and z + hu; its centre moves
    // toward the thinner side. A zone of no height keeps its halves.
    double hl_shaped = hl, hu_shaped = hu;
    // Skipped when either limit is unbounded or the zone has no height.
    if (!up_unbounded && !low_unbounded && hu + hl > 0.0) {
        hl_shaped = zone_lower_share(hl, hu);
        hu_shaped = (hu + hl) - hl_shaped;
    }
    // Keeps the lower limit z − hl fixed. Example: hl 2 and hu 6 shape to 1.17 and 6.83, so zc = z
    // − 0.83 and the upper limit stays at z + 6.
    const double zc = z - hl + hl_shaped;
    const double envelope = sd.outflow_envelope_half_height;
    // Applied after the centre is placed, so a positive envelope can only pull the limits in
    // toward zc.
    if (envelope > 0.0) {
        hu_shaped = std::min(hu_shaped, envelope);
        hl_shaped = std::min(hl_shaped, envelope);
    }

    Array1<double>& w = arrays.weights;
    // The weights cover every layer of the reservoir, and layer_spread_weights fills them; a
    // nonzero fail ends the call here.
    w.create(static_cast<std::size_t>(cells));
    std::int32_t fail = 0;
    layer_spread_weights(s, zc, rho, hl_shaped, hu_shaped, n, low_int, up_int, w, fail);
    if (fail != 0) return;

    // Under the Rudavud rule the layers below 735 take no share.
    const std::int32_t k0 = rudavud ? k735 : 1;
    double total = 0.0;
    for (std::int32_t k = k0; k <= n; ++k)
        if (w(k) > 0.0) total += w(k);
    // Only positive weights count. Example: weights 0, 1 and 3 with q 8 take 2 from the second
    // layer and 6 from the third.
    if (total > 0.0 && std::isfinite(total)) {
        for (std::int32_t k = k0; k <= n; ++k)
            if (w(k) > 0.0) out(k) -= q * w(k) / total;
    } else {
        draw_from_outlet_layer(sd, n, q, z, out);
    }
    set_result_success(result);
}

}  // namespace limnova
