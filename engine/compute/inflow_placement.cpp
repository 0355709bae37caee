/*
 * Distributes an inflow of a stratified reservoir over its layers by density, and works out the
 * water that a plunging inflow entrains on the way down. place_inflow checks the indices and
 * tables, fills the layer densities through reservoir_layer_densities and picks the layer of
 * nearest density. A forced-depth entry below that layer goes to rising_mixture and returns early.
 * Otherwise plunging_plume may change the flow and the insertion layer. spread_inflow then sizes
 * the spread, and the positive weights share the flow. The per-reservoir arrays persist between
 * calls until release_placement_work frees them.
 */
#include "inflow_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "compute/kept_work.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"
#include "foundation/water_properties.h"

namespace limnova {

namespace {

// Bisection in inflow_half_thickness stops once half the bracket width falls below this, in
// elevation units.
constexpr double kConvergedHalfBracket = 0.05;
// Cap on residual evaluations in inflow_half_thickness; reaching it logs the max-iterations
// message and leaves fail at 1.
constexpr int kMaxEvaluations = 99;
// An inflow depth at or below this is no forced depth.
constexpr double kNoDepth = 1.0e-6;
// Largest mismatch between the placed flows and the inflow.
constexpr double kFlowTolerance = 0.1;
// Smallest half thickness inside a mixed layer (feet or metres).
constexpr double kMixedLayerMinHalf = 1.0;
// Metric conversions of the plunging computation (English units).
// The plunge uses standard gravity whatever the unit system.
constexpr double kStandardGravity = 9.80665;
// The plunge exponents are single-precision constants of the engine.
const double kPlungeExponent = static_cast<double>(0.2f);
// Exponent of the depth ratio that grows the plume flow from one layer to the next in
// plunging_plume.
const double kDescentExponent = static_cast<double>(1.6667f);

// Subdomain and boundary indices are 1-based, so 0 and negatives are rejected with the
// out-of-range ones.
bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }
bool is_bc(std::int32_t b) { return b >= 1 && b <= vars.boundary_condition.size(); }

std::string name_of(const std::string& fixed) { return std::string(trim_right(fixed)); }

// Layer volume averaged over the step's old and new hydro states; used as the water a layer holds
// during this step.
double mean_volume(const T_WQ_SUBDOMAIN& sd, std::int32_t k) {
    return 0.5 * (sd.hydro_old->volume(k) + sd.hydro_new->volume(k));
}

// The four lines that follow an inflow density or insertion failure.
void log_inflow_context(double tin, double rho_in, std::int32_t b, std::int32_t j) {
    write_log_text_real("Junction c ", tin);
    write_log_text_real("Rho ", rho_in);
    write_log_text_int("bcidx ", b);
    write_log_text_int("ijnct ", j);
}

// Writes the error line and then the four context lines, so every insertion failure logs the same
// five lines.
void log_no_insertion_layer(double tin, double rho_in, std::int32_t b, std::int32_t j) {
    write_log_text("Error: could not find insertation layer for inflow");
    log_inflow_context(tin, rho_in, b, j);
}

// Whether the tables of reservoir s that a placement reads hold its layers.
bool placement_tables_hold(const T_WQ_SUBDOMAIN& sd) {
    // Layers run 1..nof_cells, so elevation needs nof_cells + 1 entries (the layer faces), the
    // other lists one per layer, and area at least one.
    const std::int32_t cells = sd.nof_cells;
    return cells >= 1 && sd.elevation.size() >= cells + 1 && sd.elevation_avg.size() >= cells &&
           sd.hydro_old != nullptr && sd.hydro_new != nullptr && sd.hydro_host_1 != nullptr &&
           sd.hydro_host_2 != nullptr && sd.hydro_old->volume.size() >= cells &&
           sd.hydro_new->volume.size() >= cells && sd.hydro_host_1->volume.size() >= cells &&
           sd.hydro_host_2->volume.size() >= cells && sd.hydro_old->area.size() >= 1;
}

// The layer arrays of a reservoir's placements, kept with the reservoir
// between calls: the water temperatures and densities, the layer centres of
// the half-thickness search and the spread weights.
struct PlacementArrays {
    Array1<double> temperatures, densities, centres, weights;
};

// One static store for every reservoir; of(s) hands out reservoir s's arrays, so repeated
// placements reuse them until release_placement_work.
KeptWork<PlacementArrays>& kept_placement_arrays() {
    static KeptWork<PlacementArrays> kept;
    return kept;
}

// Everything one placement works with.
struct Placement {
    // rho binds to the reservoir's kept densities array, so filling p.rho fills that array, and
    // later steps read the same storage.
    explicit Placement(Array1<double>& densities) : rho(densities) {}

    std::int32_t s = 0;
    std::int32_t n = 0;
    std::int32_t b = 0;
    std::int32_t j = 0;
    const T_WQ_SUBDOMAIN* sd = nullptr;
    T_BOUNDARY_CONDITION* bc = nullptr;
    T_JUNCTION* jn = nullptr;
    const Array1<double>* cin = nullptr;
    Array1<double>& rho;
    double tin = 0.0;
    double rho_in = 0.0;
};

// Whether the inflow's own concentration is read from its junction (else from
// the boundary itself) by the reservoir step.
bool inflow_reads_junction(const Placement& p) {
    // Without ambient passing to the receiving element, the junction is always written. Otherwise
    // the junction is written only when the temperature is ambient with option 1; in every other
    // case the boundary's own c is written.
    if (!p.jn->ambient_to_receiving) return true;
    const T_DATA& t = p.bc->conc(vars.temperature_cidx);
    return t.is_ambient && t.ambient_option == 1;
}

// A forced-depth inflow denser than its entry layer's water above: it mixes
// into layer k0 and rises through the lighter layers above until the mixture
// meets water no denser than itself; the layers passed are homogenised.
void rising_mixture(Placement& p, double q, std::int32_t k0, Array1<double>& out) {
    const T_WQ_SUBDOMAIN& sd = *p.sd;
    const std::int32_t tc = vars.temperature_cidx;
    const std::int32_t n = p.n;
    const std::int32_t nc = vars.nof_constituents;
    // Volume of the mixture: layer k0's mean volume plus the inflow volume of one step. For
    // example, 1000 + 100 when wq_dt * q is 100.
    double v = mean_volume(sd, k0) + vars.wq_dt * q;
    // Volume-weighted temperature of the mixture. With layer k0 at 10 degrees in 1000 and inflow
    // at 20 degrees in 100, t = (10000 + 2000) / 1100, about 10.91.
    double t = (sd.c_old(k0, tc) * mean_volume(sd, k0) + p.tin * vars.wq_dt * q) / v;
    double rmix = water_density(t);
    // k0 < n is guaranteed by the caller, so layer k0 + 1 exists here.
    std::int32_t k = k0 + 1;
    if (water_density(sd.c_old(k, tc)) <= rmix) {
        // The mixture stays in layer k0; what it entrains is the inflow itself.
        out(k0) = q;
        if (p.bc->entrainment.has_entrainment)
            for (std::int32_t c = 1; c <= nc; ++c) p.bc->entrainment.c(c) = (*p.cin)(c);
        return;
    }
    // Each pass absorbs layer k into the mixture, growing its volume and updating its temperature
    // and density. The walk stops at the top layer n or at the first layer no denser than the
    // mixture.
    do {
        t = (t * v + sd.c_old(k, tc) * mean_volume(sd, k)) / (v + mean_volume(sd, k));
        v += mean_volume(sd, k);
        rmix = water_density(t);
        ++k;
    } while (k <= n && water_density(sd.c_old(k, tc)) > rmix);
    // ke is one past the last absorbed layer; it can be n + 1 when every layer up to the top was
    // absorbed.
    const std::int32_t ke = k;

    // The same subdomain as sd, taken writable because the homogenised values go back into c_old.
    T_WQ_SUBDOMAIN& sdw = vars.wq_subdomain(p.s);
    const bool to_junction = inflow_reads_junction(p);
    for (std::int32_t c = 1; c <= nc; ++c) {
        if (!vars.wq_constituent(c).flag_1) continue;
        double mass = 0.0, volume = 0.0;
        for (std::int32_t i = k0; i <= ke - 1; ++i) {
            // The homogenised concentration weights layers by the two host volumes, not by the
            // mean_volume used for the flow split below.
            const double u = 0.5 * (sd.hydro_host_1->volume(i) + sd.hydro_host_2->volume(i));
            mass += sd.c_old(i, c) * u;
            volume += u;
        }
        if (!(volume > 0.0)) continue;  // no water to mix by
        const double cmix = mass / volume;
        // Each constituent is overwritten only after its own mass and volume are summed, so the
        // order of constituents does not matter.
        for (std::int32_t i = k0; i <= ke - 1; ++i) sdw.c_old(i, c) = cmix;
        if (p.bc->entrainment.has_entrainment) p.bc->entrainment.c(c) = cmix;
        if (to_junction) p.jn->c(c) = cmix;
        else p.bc->c(c) = cmix;
    }

    // The flow is shared over layers k0..ke-1 in proportion to mean volume. If that total is zero
    // or not finite, all of it goes to k0.
    double total = 0.0;
    for (std::int32_t i = k0; i <= ke - 1; ++i) total += mean_volume(sd, i);
    if (total > 0.0 && std::isfinite(total)) {
        for (std::int32_t i = k0; i <= ke - 1; ++i)
            out(i) = (sd.hydro_old->volume(i) + sd.hydro_new->volume(i)) * q * 0.5 / total;
    } else {
        out(k0) = q;
    }
}

// The plunging plume: the inflow mixes with surface water, runs down the
// slope entraining the layers it passes and settles where it meets denser
// water. q becomes the plume's flow and ki its insertion layer (below m).
// False when the plume cannot be placed (logged).
bool plunging_plume(Placement& p, double& q, std::int32_t& ki, bool forced, double depth, std::int32_t k0,
                    std::int32_t m, Array1<double>& entr) {
    const T_WQ_SUBDOMAIN& sd = *p.sd;
    T_ENTRAINMENT& en = p.bc->entrainment;
    const std::int32_t tc = vars.temperature_cidx;
    const std::int32_t n = p.n;
    const std::int32_t nc = vars.nof_constituents;
    // units_system 1 is English. cq and cz convert flows and lengths to metric for the plume
    // formulas, and flows are divided by cq on the way back.
    const bool english = vars.units_system == 1;
    const double cq = english ? kCubicFeetToCubicMetres : 1.0;
    const double cz = english ? kFeetToMetres : 1.0;

    std::int32_t ms;
    double zs, sb;
    // A forced plume starts at the middle of layer k0. Its slope is the reservoir's elevation
    // range less the depth, divided by the junction's jnct_aux. An unforced plume starts at the
    // top layer at the surface elevation, on the stream slope.
    if (forced) {
        ms = k0;
        zs = 0.5 * (sd.elevation(k0) + sd.elevation(k0 + 1));
        const std::int32_t top = sd.nof_cells + 1;
        double zmax = sd.elevation(1), zmin = sd.elevation(1);
        for (std::int32_t i = 1; i <= top; ++i) {
            zmax = std::max(zmax, sd.elevation(i));
            zmin = std::min(zmin, sd.elevation(i));
        }
        sb = (zmax - depth - zmin) / p.jn->jnct_aux;
    } else {
        ms = n;
        zs = sd.hydro_old->res_elevation;
        sb = en.stream_slope;
    }
    const double qm = q * cq;
    // Density excess of the inflow over the start layer. It divides the plunge-depth expression,
    // so zero or a negative value gives an infinite or NaN depth, which the finiteness checks
    // below catch.
    const double drho = p.rho_in - p.rho(ms);
    const double tan_phi = std::tan(en.half_angle);
    // Plunge depth hp = (2 Q^2 / (tan^2(half_angle) g slope_factor drho / rho_in))^0.2, with Q in
    // metric units.
    const double hp = std::pow(2.0 * qm * qm / (tan_phi * tan_phi * kStandardGravity * en.slope_factor * drho / p.rho_in),
                               kPlungeExponent);
    const double r0 = en.init_mixing_ratio;
    // Initial mixing adds r0 times the inflow from the surface: with qm = 10 and r0 = 0.5, qp =
    // 15.
    const double qp = qm * (1.0 + r0);

    // Initial mixing with the surface water.
    for (std::int32_t c = 1; c <= nc; ++c)
        if (vars.wq_constituent(c).flag_1) en.c(c) = (r0 * sd.c_old(n, c) + (*p.cin)(c)) / (1.0 + r0);
    double tp = en.c(tc);
    double rp = water_density(tp);
    // qm - qp is negative, so the start layer loses the water mixed in: -5 in the example above,
    // divided by cq.
    entr(ms) += (qm - qp) / cq;

    // Descent along the slope.
    double q_prev = qp, h_prev = hp, h_last = hp;
    // The plume descends layer by layer and stops at the first layer denser than itself. If no
    // layer is denser, it runs down to layer 1.
    for (std::int32_t k = ms; k >= 1; --k) {
        if (p.rho(k) > rp) break;
        const double lk = (zs - sd.elevation(k)) * cz / sb;
        // The plume thickness grows linearly with the distance along the slope, 1.2 times the
        // entrainment coefficient per unit length, starting from hp.
        const double hk = (en.entrainment_coef * 6.0 / 5.0) * lk + hp;
        // The flow scales with the thickness ratio to the power 1.6667. The gain qk - q_prev is
        // taken from layer k as a negative entry and mixed into the plume concentrations.
        const double qk = q_prev * std::pow(hk / h_prev, kDescentExponent);
        entr(k) += (q_prev - qk) / cq;
        for (std::int32_t c = 1; c <= nc; ++c)
            if (vars.wq_constituent(c).flag_1) en.c(c) = ((qk - q_prev) * sd.c_old(k, c) + q_prev * en.c(c)) / qk;
        tp = en.c(tc);
        rp = water_density(tp);
        q_prev = qk;
        h_prev = hk;
        h_last = hk;
    }
    rp = water_density(tp);
    // The insertion layer is searched among layers 1..m only, so a forced plume settles no higher
    // than its entry layer.
    ki = find_insertion_layer(rp, p.rho, m);
    q = q_prev / cq;

    // A non-finite flow dumps the plume state and the density and temperature profile of layers
    // 1..m before the failure below.
    if (!std::isfinite(q)) {
        write_log_text_real("Error in entrainment logic ", q);
        write_log_text_real("flow ", q);
        write_log_text_real("delta_rho ", drho);
        write_log_text_real("hu ", h_last);
        write_log_text_real("temp_u ", tp);
        write_log_text_real("entrainment ", en.entrainment_coef);
        write_log_text_real("slope ", sb);
        write_log_text_real("Fp2 ", en.slope_factor);
        write_log_text_real("hp ", hp);
        write_log_text_real("Qp ", qp);
        write_log_text_int("k_insert ", ki);
        write_log_text_real("rho_in ", rp);
        for (std::int32_t k = 1; k <= m; ++k) {
            write_log_text_int("k ", k);
            write_log_text_real("rho_z(k) ", p.rho(k));
            write_log_text_real("T(k) ", sd.c_old(k, tc));
        }
    }
    // A plume whose flow or density is not a number has no level to settle at.
    if (!std::isfinite(q) || !std::isfinite(rp) || ki < 1) {
        log_no_insertion_layer(p.tin, rp, p.b, p.j);
        return false;
    }
    return true;
}

// The half thicknesses of the spread of an inflow q inserted at layer ki
// below layer m, and its weights. False after a half-thickness failure.
bool spread_inflow(Placement& p, double q, std::int32_t ki, std::int32_t m, Array1<double>& w) {
    const T_WQ_SUBDOMAIN& sd = *p.sd;
    const Array1<double>& rho = p.rho;
    const Array1<double>& zavg = sd.elevation_avg;
    // Neighbouring layers whose densities differ by no more than this tolerance count as one mixed
    // layer.
    const double tol = sd.mixed_layer_tolerance;
    // A zero or negative envelope means no cap on either half thickness.
    const double env = sd.inflow_envelope_half_height > 0.0 ? sd.inflow_envelope_half_height
                                                             : std::numeric_limits<double>::max();
    // The top of the surface mixed layer, then of the bottom mixed layer.
    std::int32_t kt = m;
    while (kt > 1 && !(std::fabs(rho(kt - 1) - rho(kt)) > tol)) --kt;
    double hu, hl;
    // An insertion inside that block spreads from layer ki's centre up to layer m's centre and
    // down to layer kt's centre. Each half is at least kMixedLayerMinHalf and at most env.
    if (ki >= kt) {
        hu = std::min(std::max(zavg(m) - zavg(ki), kMixedLayerMinHalf), env);
        hl = std::min(std::max(zavg(ki) - zavg(kt), kMixedLayerMinHalf), env);
    } else {
        // kb ends at the highest layer of the well-mixed block that rises from layer 1; an
        // insertion inside it gets halves widened by 1.0.
        std::int32_t kb = 1;
        while (kb < m && !(std::fabs(rho(kb + 1) - rho(kb)) > tol)) ++kb;
        if (ki <= kb) {
            hu = std::min(std::max(zavg(kb) - zavg(ki) + 1.0, kMixedLayerMinHalf), env);
            hl = std::min(std::max(zavg(ki) - zavg(1) + 1.0, kMixedLayerMinHalf), env);
        } else {
            // An insertion in stratified water solves for each half thickness by bisection, first
            // upward and then downward.
            std::int32_t fail = 0;
            double h = 0.0;
            inflow_half_thickness(p.s, ki, rho, q, p.jn->jnct_aux, m, +1, h, fail);
            if (fail != 0) return false;
            hu = std::min(h, env);
            inflow_half_thickness(p.s, ki, rho, q, p.jn->jnct_aux, m, -1, h, fail);
            if (fail != 0) return false;
            hl = std::min(h, env);
        }
    }
    std::int32_t fail = 0;
    // Both sides use the (1 - x)^2 shape, and the spread is centred on layer ki's centre
    // elevation.
    layer_spread_weights(p.s, zavg(ki), rho, hl, hu, m, false, false, w, fail);
    return fail == 0;
}

}  // namespace

void release_placement_work() { kept_placement_arrays().release(); }

bool reservoir_layer_densities(std::int32_t s, std::int32_t n_active, Array1<double>& rho) {
    if (!is_sd(s)) return false;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t cells = sd.nof_cells;
    const std::int32_t tc = vars.temperature_cidx;
    if (cells < 1 || tc < 1 || sd.c_old.extent1() < cells || sd.c_old.extent2() < tc) return false;
    Array1<double>& temps = kept_placement_arrays().of(s).temperatures;
    // Temperatures are copied into the kept array of reservoir s, so this call and later ones for
    // the same reservoir share storage.
    temps.create(static_cast<std::size_t>(cells));
    for (std::int32_t k = 1; k <= cells; ++k) temps(k) = sd.c_old(k, tc);
    rho.create(static_cast<std::size_t>(cells));
    water_density_array(rho, temps);
    // n_active is clamped to 0..cells. A layer in that range whose temperature is not above 0, NaN
    // included, gets water_density's value.
    const std::int32_t active = std::clamp(n_active, 0, cells);
    for (std::int32_t k = 1; k <= active; ++k)
        if (!(temps(k) > 0.0)) rho(k) = water_density(temps(k));
    return true;
}

// Layers are numbered upward, so 1 is the densest end and n the lightest. With rho = 1000.0,
// 999.7, 999.2 and r = 999.6, the gaps are 0.4, 0.1 and 0.4, and layer 2 is returned.
std::int32_t find_insertion_layer(double r, const Array1<double>& rho, std::int32_t n) {
    if (n < 1 || n > rho.size()) return -2;
    if (r < rho(n)) return n;
    if (r > rho(1)) return 1;
    // The strict < keeps the lowest of equally near layers. A NaN r never beats the starting gap,
    // so it yields -2.
    double best = 10000.0;
    std::int32_t layer = -2;
    for (std::int32_t k = 1; k <= n; ++k) {
        const double d = std::fabs(r - rho(k));
        if (d < best) {
            best = d;
            layer = k;
        }
    }
    return layer;
}

// Positive when the flow term p / ax exceeds the buoyancy term at trial thickness c, which makes
// the bisection raise its lower bound.
double inflow_half_thickness_residual(double p, double ax, double c, double g, double rho_k, double rz) {
    return p / ax - c * std::sqrt(c) * std::sqrt(g * std::fabs(rho_k - rz) / rho_k);
}

void inflow_half_thickness(std::int32_t s, std::int32_t k, const Array1<double>& rho, double q, double len,
                           std::int32_t n, std::int32_t dir, double& h, std::int32_t& fail) {
    // fail is set to 1 first, so every early return reports failure.
    fail = 1;
    const auto give_up = [](bool max_iterations) {
        write_log_text("Error in calculation of half inflow thickness");
        if (max_iterations) write_log_text("Max iterations reached without convergence");
        write_log_text("Stopping compute");
    };
    if (!is_sd(s)) {
        give_up(false);
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const Array1<double>& zavg = sd.elevation_avg;
    if (n < 1 || n > sd.nof_cells || k < 1 || k > n || rho.size() < n || zavg.size() < n || sd.hydro_old == nullptr ||
        sd.hydro_old->area.size() < std::max<std::int32_t>(n - 1, 1)) {
        give_up(false);
        return;
    }
    // The layer centres 1..n, the list in which a trial elevation is placed.
    Array1<double>& centres = kept_placement_arrays().of(s).centres;
    // Room for every layer, whichever count of them holds water.
    centres.reserve(static_cast<std::size_t>(sd.nof_cells));
    centres.create(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i) centres(i) = zavg(i);

    double b = 0.0;
    // The bracket runs from 0 to the distance between layer k's centre and the top centre (dir +1)
    // or the bottom centre (dir -1).
    double a = dir > 0 ? std::fabs(zavg(k) - zavg(n)) : std::fabs(zavg(k) - zavg(1));
    const double p = kEngineHalfPi * q * len;
    for (int evaluation = 1; evaluation <= kMaxEvaluations; ++evaluation) {
        const double c = (a + b) * 0.5;
        const double z = dir * c + zavg(k);
        const std::optional<double> rz = interpolate_linear(zavg, rho, n, z);
        if (!rz) {
            give_up(false);
            return;
        }
        // The layer index is kept at 2 or above, so the area read is of layer 1 or higher.
        const std::int32_t layer = std::max<std::int32_t>(find_interval_clamped(z, centres), 2);
        const double ax = sd.hydro_old->area(layer - 1);
        const double f = inflow_half_thickness_residual(p, ax, c, vars.gravity, rho(k), *rz);
        // Convergence is tested before the bracket moves. A bracket of 10 halves to 0.078 by the
        // eighth evaluation, which returns its midpoint. A NaN bracket never converges and uses up
        // all the evaluations.
        if ((a - b) * 0.5 < kConvergedHalfBracket) {
            h = c;
            fail = 0;
            return;
        }
        if (f > 0.0) b = c;
        else a = c;
    }
    give_up(true);
}

void layer_spread_weights(std::int32_t s, double z0, const Array1<double>& rho, double hl, double hu, std::int32_t n,
                          bool shape_low, bool shape_up, Array1<double>& w, std::int32_t& fail) {
    fail = 1;
    // All of w is zeroed first, so layers beyond the spread, or on a failed call, keep 0.
    for (double& v : w) v = 0.0;
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const Array1<double>& zavg = sd.elevation_avg;
    if (n < 1 || n > sd.nof_cells || rho.size() < n || zavg.size() < n || w.size() < n ||
        sd.elevation.size() < sd.nof_cells + 1)
        return;
    // The density at the centre and at both ends of the spread must lie within the interpolation
    // range, or the call fails.
    const std::optional<double> r0 = interpolate_linear(zavg, rho, n, z0);
    const std::optional<double> rl = interpolate_linear(zavg, rho, n, z0 - hl);
    const std::optional<double> ru = interpolate_linear(zavg, rho, n, z0 + hu);
    if (!r0 || !rl || !ru) return;

    // Layers 1..top lie below z0, top + 1..n above.
    std::int32_t top = std::min(find_interval_clamped(z0, sd.elevation), n);
    // After this step layers 1..top have centres at or below z0, and top + 1..n lie above it.
    if (top >= 1 && !(z0 > zavg(top))) --top;

    const auto weight = [&](std::int32_t i, double half, double r_end, bool shape) -> std::optional<double> {
        double x = std::fabs(zavg(i) - z0) / half;
        // The first layer beyond the half thickness stops the walk on that side, so layers farther
        // out stay 0.
        if (x > 1.0) return std::nullopt;
        // Below a 0.1 density difference across the half, the weight is the plain (1 - x^2)^2,
        // with no density scaling.
        if (std::fabs(*r0 - r_end) < 0.1) return (1.0 - x * x) * (1.0 - x * x);
        // Otherwise x is scaled by the layer's density difference. With x = 0.5 and differences
        // 0.2 over 0.4, x becomes 0.25 and the (1 - x)^2 weight is 0.5625. A scaled x above 1
        // makes the 1 - x^2 shape negative.
        x = x * std::fabs(*r0 - rho(i)) / std::fabs(*r0 - r_end);
        return shape ? 1.0 - x * x : (1.0 - x) * (1.0 - x);
    };
    for (std::int32_t i = top; i >= 1; --i) {
        const std::optional<double> v = weight(i, hl, *rl, shape_low);
        if (!v) break;
        w(i) = *v;
    }
    for (std::int32_t i = top + 1; i <= n; ++i) {
        const std::optional<double> v = weight(i, hu, *ru, shape_up);
        if (!v) break;
        w(i) = *v;
    }
    fail = 0;
}

void place_inflow_by_volume(std::int32_t s, std::int32_t n, double q, Array1<double>& out, std::int32_t& fail) {
    fail = 1;
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (n < 1 || n > sd.nof_cells || out.size() < n || sd.hydro_old == nullptr || sd.hydro_new == nullptr ||
        sd.hydro_old->volume.size() < n || sd.hydro_new->volume.size() < n)
        return;
    double total = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) total += mean_volume(sd, k);
    if (total > 0.0 && std::isfinite(total)) {
        for (std::int32_t k = 1; k <= n; ++k)
            out(k) = (0.5 * q) * (sd.hydro_old->volume(k) + sd.hydro_new->volume(k)) / total;
    } else {
        // Layers without water: the inflow enters the top layer.
        for (std::int32_t k = 1; k <= n; ++k) out(k) = 0.0;
        out(n) = q;
    }
    fail = 0;
}

void place_inflow(std::int32_t s, std::int32_t n, std::int32_t b, double q, const Array1<double>& cin,
                  Array1<double>& out, Array1<double>& entr, std::int32_t& fail) {
    fail = 1;
    // out is cleared before any check, so every failure leaves it all zero.
    for (double& v : out) v = 0.0;
    const std::int32_t nc = vars.nof_constituents;
    const std::int32_t tc = vars.temperature_cidx;
    if (!is_sd(s) || !is_bc(b) || tc < 1 || tc > nc || cin.size() < nc) {
        write_log_line("Error: inflow placement for subdomain index " + format_int(s) + ", boundary index " +
                       format_int(b) + " names no reservoir inflow with a water temperature");
        return;
    }
    PlacementArrays& arrays = kept_placement_arrays().of(s);
    Placement p(arrays.densities);
    p.s = s;
    p.n = n;
    p.b = b;
    p.sd = &vars.wq_subdomain(s);
    p.bc = &vars.boundary_condition(b);
    p.cin = &cin;
    const T_WQ_SUBDOMAIN& sd = *p.sd;
    const std::int32_t cells = sd.nof_cells;
    if (!placement_tables_hold(sd) || n < 1 || n > cells || out.size() < cells || entr.size() < cells ||
        sd.c_old.extent1() < cells || sd.c_old.extent2() < nc) {
        write_log_line("Error: reservoir " + name_of(sd.name) + " cannot take an inflow into " + format_int(n) +
                       " of its " + format_int(cells) + " layers");
        return;
    }
    p.tin = cin(tc);
    // Only an exact zero flow returns early, with success and an empty out.
    if (q == 0.0) {
        fail = 0;
        return;
    }
    p.rho_in = water_density(p.tin);
    p.j = find_upstream_jnct_of_bc(s, b);
    if (p.rho_in < 0.0 || !std::isfinite(p.rho_in)) {
        write_log_text("Error: negative inflow density");
        log_inflow_context(p.tin, p.rho_in, b, p.j);
        return;
    }
    if (p.j < 1 || p.j > vars.junction.size()) {
        write_log_line("Error: no junction upstream of reservoir " + name_of(sd.name) + " brings boundary " +
                       name_of(p.bc->name));
        return;
    }
    p.jn = &vars.junction(p.j);
    T_ENTRAINMENT& en = p.bc->entrainment;
    if (p.jn->c.size() < nc || p.bc->c.size() < nc || p.bc->conc.size() < tc ||
        (en.has_entrainment && en.c.size() < nc)) {
        write_log_line("Error: inflow " + name_of(p.bc->name) + " of reservoir " + name_of(sd.name) +
                       " has no concentrations to carry");
        return;
    }
    if (!reservoir_layer_densities(s, n, p.rho)) return;

    std::int32_t ki = find_insertion_layer(p.rho_in, p.rho, n);
    if (ki < 1) {
        log_no_insertion_layer(p.tin, p.rho_in, b, p.j);
        return;
    }

    // Forced inflow depth.
    const double depth = p.bc->inflow_depth;
    const bool forced = depth > kNoDepth;
    std::int32_t k0 = n;
    if (forced) {
        // A forced depth is also recorded as the subdomain's surface mix depth, before any later
        // failure.
        vars.wq_subdomain(s).surface_mix_depth = depth;
        // k0 is the layer holding the elevation depth below the old surface.
        k0 = find_interval_clamped(sd.hydro_old->res_elevation - depth, sd.elevation);
        if (k0 < 1) {
            log_no_insertion_layer(p.tin, p.rho_in, b, p.j);
            return;
        }
        // Entry below the density-matched layer, but not at the top, is handled entirely by
        // rising_mixture, which skips entrainment, spreading and the flow check.
        if (k0 < ki && k0 < n) {
            rising_mixture(p, q, k0, out);
            fail = 0;
            return;
        }
        k0 = std::min(k0, n);  // no deeper than the layers that hold water
    }
    const std::int32_t m = forced ? k0 : n;

    double flow = q;
    if (en.has_entrainment) {
        // An insertion at the top layer needs no plume, and the entrained concentrations are the
        // inflow's own.
        if (ki >= n) {
            write_log_text_int("Still using entrainment just going to top layer ", b);
            for (std::int32_t c = 1; c <= nc; ++c) en.c(c) = cin(c);
        } else if (!plunging_plume(p, flow, ki, forced, depth, k0, m, entr)) {
            return;
        }
    }

    Array1<double>& w = arrays.weights;
    w.create(static_cast<std::size_t>(cells));
    if (!spread_inflow(p, flow, ki, m, w)) return;
    double total = 0.0;
    // Only positive weights among layers 1..m share the flow, so negative weights from
    // layer_spread_weights are dropped.
    for (std::int32_t k = 1; k <= m; ++k)
        if (w(k) > 0.0) total += w(k);
    if (total > 0.0 && std::isfinite(total)) {
        for (std::int32_t k = 1; k <= m; ++k)
            if (w(k) > 0.0) out(k) += w(k) / total * flow;
    } else {
        write_log_line("Warning: no spread weights for the inflow of boundary " + format_int(b) +
                       ", flow placed in layer " + format_int(ki));
        out(ki) += flow;
    }

    // With entrainment the placed flow is the plume flow rather than q, so the flow-mismatch check
    // applies only when the reservoir's uses_entrainment flag is off.
    if (!sd.uses_entrainment) {
        double placed = 0.0;
        for (const double v : out) placed += v;
        if (std::fabs(placed - q) > kFlowTolerance) {
            write_log_text("Error: total distributed flows do not match inflow");
            write_log_text2("Subdomain: ", name_of(sd.name));
            write_log_text2("Boundary: ", name_of(p.bc->name));
            write_log_text_real("Sum distributed flows: ", placed);
            write_log_text_real("Total inflow: ", q);
            write_log_text("Layer, flow");
            for (std::int32_t k = 1; k <= cells; ++k) write_log_int_real(k, out(k));
            return;
        }
    }
    fail = 0;
}

}  // namespace limnova
