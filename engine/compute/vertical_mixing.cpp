/*
 * Computes the vertical transport terms of one reservoir subdomain, whose layers are numbered from
 * the bottom with interface k between layers k and k + 1: interface flows and velocities,
 * dispersion coefficients by one of three methods, the substep count, and convective mixing of
 * density inversions. The first two write into the old-level hydro record, and the substep count
 * reads the flow and dispersion stored there, so it gives the step's count only after both have
 * run. Each reporting call sets its result context from the reservoir name once the subdomain
 * index is valid; failures write a log line and mark the result. Mixing and the stability checks
 * read temperatures from c_new, diffusion reads c_old, and mixing copies c_new into c_old when it
 * ends.
 */
#include "vertical_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compute/hydro_stepping.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"
#include "foundation/water_properties.h"

namespace limnova {

namespace {

// Interface flows through smaller areas give no velocity.
constexpr double kMinVelocityArea = 0.001;
// Density differences (kg/m3) that count as an inversion.
constexpr double kInversion = 1.0e-6;
// The wind method looks for the strongest stratification below this depth.
constexpr double kWindSearchDepth = 10.0;
// The wind method takes the strongest gradient's depth as the mixing depth only when that gradient
// reaches this value; weaker stratification leaves the whole water depth.
constexpr double kSmallestGradient = 1.0e-6;
// Munk and Anderson: the calmest wind (m/s), the stored drag factor and the
// thinnest top layer whose bottom interface is mixed.
constexpr double kCalmWind = 0.1;
// Used as given in the friction velocity of the Munk and Anderson method.
constexpr double kDragFactor = 0.0006239999999999999;
constexpr double kThinTopLayer = 1.0;
// The meteorological variable read as wind speed; a station must hold at least this many variables
// to be used.
constexpr std::int32_t kWindSpeedVar = 6;
// Width to which the substep failure message is padded before it is logged and stored in the
// result.
constexpr std::size_t kMessageWidth = 400;

// Subdomain indices are 1-based.
bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }

std::string name_of(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

bool has_hydro(const T_WQ_SUBDOMAIN& sd) { return sd.hydro_old != nullptr && sd.hydro_new != nullptr; }

// The layer count of the two hydro levels, limited to the reservoir's layers.
std::int32_t active_min(const T_WQ_SUBDOMAIN& sd) {
    // Diffusion uses the smaller count so coefficients exist only where both levels have layers;
    // the flows and the substep count use the larger one. Negative counts clamp to 0 and counts
    // past the reservoir's cells to nof_cells.
    return std::clamp(std::min(sd.hydro_old->nof_active_layers, sd.hydro_new->nof_active_layers), 0, sd.nof_cells);
}
std::int32_t active_max(const T_WQ_SUBDOMAIN& sd) {
    return std::clamp(std::max(sd.hydro_old->nof_active_layers, sd.hydro_new->nof_active_layers), 0, sd.nof_cells);
}

// Writes the text to the log and marks the result failed with the same text.
void fail_with(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

// Water temperatures are modelled and the subdomain holds them.
bool temperatures_held(const T_WQ_SUBDOMAIN& sd, const Array2<double>& c) {
    // False when no constituent is temperature (index below 1) or the table cannot hold that
    // column for every cell, which lets callers skip density work instead of reading past the
    // table.
    const std::int32_t tc = vars.temperature_cidx;
    return tc >= 1 && c.extent1() >= sd.nof_cells && c.extent2() >= tc;
}

// Callers check that the temperature column exists before calling.
double density_of(const Array2<double>& c, std::int32_t k) { return water_density(c(k, vars.temperature_cidx)); }

// The station whose wind a reservoir reads, or 0 when it has none that holds
// a wind speed.
std::int32_t wind_station(const T_WQ_SUBDOMAIN& sd) {
    const std::int32_t m = sd.met_station_idx;
    // Rejects indices outside the station list and stations whose variable list stops before the
    // wind speed.
    if (m < 1 || m > vars.met_station.size() || vars.met_station(m).var.size() < kWindSpeedVar) return 0;
    return m;
}

// The line of `stable`: true when layer k is lighter than layer k + 1 by more
// than the inversion margin.
bool lighter_than_above(const T_WQ_SUBDOMAIN& sd, std::int32_t k) {
    // Layer k + 1 sits above layer k, so true marks an inversion; differences within 1e-6 kg/m3 do
    // not count.
    return density_of(sd.c_new, k) - density_of(sd.c_new, k + 1) < -kInversion;
}

// The active-layer count a stability check may walk.
std::int32_t checked_layers(const T_WQ_SUBDOMAIN& sd, std::int32_t n_active) {
    // Gives 0 without modelled temperatures, so the checks walk no layers and find nothing
    // unstable.
    if (!vars.temperature_present || !temperatures_held(sd, sd.c_new)) return 0;
    return std::clamp(n_active, 0, sd.nof_cells);
}

}  // namespace

double step_res_value_a(std::int32_t s) {
    if (!is_sd(s) || !has_hydro(vars.wq_subdomain(s))) return 0.0;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    return hydro_step_value(sd.hydro_old->res_value_a, sd.hydro_new->res_value_a);
}

// The res_value_b counterpart, with the same 0 for an unknown subdomain or missing hydro records.
double step_res_value_b(std::int32_t s) {
    if (!is_sd(s) || !has_hydro(vars.wq_subdomain(s))) return 0.0;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    return hydro_step_value(sd.hydro_old->res_value_b, sd.hydro_new->res_value_b);
}

namespace {

// Whether the per-face and entrainment layer flows cover the reservoir's
// layers and boundary faces; otherwise fails with "<context><name>: ...".
bool layer_flows_cover(const T_WQ_SUBDOMAIN& sd, const Array2<double>& bface_layer_flow,
                       const Array1<double>& entrain_layer_flow, std::string_view context, T_RESULT& result) {
    // Requires hydro records, at least one layer, a nonnegative face count, a face table with a
    // row per layer and a column per boundary face, and an entrainment entry per layer; the loops
    // of both callers index these tables without further checks.
    const std::int32_t cells = sd.nof_cells;
    const std::int32_t faces = sd.nof_boundary_faces;
    if (has_hydro(sd) && cells >= 1 && faces >= 0 && bface_layer_flow.extent1() >= cells &&
        bface_layer_flow.extent2() >= faces && entrain_layer_flow.size() >= cells)
        return true;
    fail_with(result,
              std::string(context) + name_of(sd) + ": the layer flows do not cover its layers and boundary faces");
    return false;
}

}  // namespace

// Interface flows are a running sum from the bottom: interface k carries the net gain of layers
// 1..k from boundary faces and entrainment, less the step value of res_value_a, taken once at
// interface 1, so positive flow is upward. For example face gains 0.5, 2, -1 per layer,
// entrainment -0.3 at layer 2 and a step value 0.3 give 0.2, 1.9, 0.9. Velocity is flow divided by
// the interface area.
void compute_vertical_flows(std::int32_t s, const Array2<double>& bface_layer_flow,
                            const Array1<double>& entrain_layer_flow, T_RESULT& result) {
    if (!is_sd(s)) {
        fail_with(result, "Computing vertical velocities: subdomain index " + format_int(s) + " names no reservoir");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_context_named(result, "Computing vertical velocities, reservoir: ", trim_right(sd.name));
    if (!layer_flows_cover(sd, bface_layer_flow, entrain_layer_flow, "Computing vertical velocities, reservoir: ",
                           result))
        return;
    const std::int32_t faces = sd.nof_boundary_faces;
    T_HYDRO& h = *vars.wq_subdomain(s).hydro_old;
    // n active layers have n - 1 interfaces between them; interfaces above `top` are not computed.
    const std::int32_t top = active_max(sd) - 1;  // interfaces 2..top follow the first
    // Interface 1 is written even with a single active layer, so every table needs at least one
    // entry.
    const std::int32_t needed = std::max(top, 1);
    if (h.flow.size() < needed || h.velocity.size() < needed || h.area.size() < needed) {
        fail_with(result, "Computing vertical velocities, reservoir: " + name_of(sd) + ": its hydro record has " +
                              format_int(h.flow.size()) + " interfaces for " + format_int(needed));
        return;
    }
    const double qa = step_res_value_a(s);
    // Clears every interface first so those above `top` read zero rather than values from an
    // earlier call.
    for (double& v : h.flow) v = 0.0;
    for (double& v : h.velocity) v = 0.0;
    // Areas at or below the minimum give zero velocity instead of dividing by a tiny or zero area.
    const auto velocity = [&](std::int32_t k, double u) { return h.area(k) > kMinVelocityArea ? u / h.area(k) : 0.0; };

    double boundary = 0.0;
    for (std::int32_t f = 1; f <= faces; ++f) boundary += bface_layer_flow(1, f);
    double u = boundary - qa + entrain_layer_flow(1);
    h.flow(1) = u;
    h.velocity(1) = velocity(1, u);
    for (std::int32_t k = 2; k <= top; ++k) {
        double gain = 0.0;
        for (std::int32_t f = 1; f <= faces; ++f) gain += bface_layer_flow(k, f);
        u = u + gain + entrain_layer_flow(k);
        h.flow(k) = u;
        h.velocity(k) = velocity(k, u);
    }
    set_result_success(result);
}

// Derives a2 so that a2 × ecrit^a3 equals a1, which makes the stability method's power law meet a1
// exactly at the threshold; when ecrit or a1 is at or below the tiny threshold the logarithms are
// not taken and a2 is 0.
void set_stability_parameters(T_WQ_SUBDOMAIN& sd, double ecrit, double a1, double a3) {
    sd.stab_ecrit = ecrit;
    sd.stab_a1 = a1;
    sd.stab_a3 = a3;
    // The threshold is the single-precision value nearest 1e-10.
    constexpr double kTiny = 1.000000013351432e-10;
    sd.stab_a2 = ecrit > kTiny && a1 > kTiny ? std::pow(10.0, std::log10(a1) - a3 * std::log10(ecrit)) : 0.0;
}

// Fills old-level dispersion for interfaces between layers active at both levels; all other
// entries stay zero. An unknown method or fewer than two layers leaves all zeros and still reports
// success.
void compute_vertical_diffusion(std::int32_t s, T_RESULT& result) {
    if (!is_sd(s)) {
        fail_with(result, "Computing vertical diffusion: subdomain index " + format_int(s) + " names no reservoir");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_context_named(result, "Computing vertical diffusion, reservoir: ", trim_right(sd.name));
    if (!has_hydro(sd)) {
        fail_with(result, "Computing vertical diffusion, reservoir: " + name_of(sd) + ": no hydro records");
        return;
    }
    T_HYDRO& h = *vars.wq_subdomain(s).hydro_old;
    for (double& v : h.dispersion) v = 0.0;
    const std::int32_t cells = sd.nof_cells;
    const std::int32_t n_active = active_min(sd);
    if (cells <= 1 || n_active <= 1) {
        set_result_success(result);
        return;
    }
    const std::int32_t interfaces = n_active - 1;
    const bool temperature = vars.temperature_present;
    // The temperature column is required only when temperatures are modelled; without them no
    // method reads densities.
    if (h.dispersion.size() < interfaces || sd.elevation.size() < cells + 1 || sd.length.size() < cells ||
        (temperature && !temperatures_held(sd, sd.c_old))) {
        fail_with(result, "Computing vertical diffusion, reservoir: " + name_of(sd) +
                              ": its layer tables do not cover " + format_int(n_active) + " layers");
        return;
    }

    // The surface is the mean of the old and new water levels; depth(k) runs from it down to
    // elevation(k + 1), the interface between layers k and k + 1, and dz(k) is the distance
    // between the centres of those two layers.
    const double es = 0.5 * (sd.hydro_old->res_elevation + sd.hydro_new->res_elevation);
    const auto depth = [&](std::int32_t k) { return es - sd.elevation(k + 1); };
    const auto dz = [&](std::int32_t k) { return 0.5 * (sd.length(k) + sd.length(k + 1)); };
    // Positive when the lower layer is denser, that is, for stable stratification.
    const auto gradient = [&](std::int32_t k) {
        return (density_of(sd.c_old, k) - density_of(sd.c_old, k + 1)) / dz(k);
    };
    // The surface-mixing floor and the general floor, in this order.
    const auto surface_limit = [&](double value, std::int32_t k) {
        return sd.surface_mix_depth > 0.0 && depth(k) < sd.surface_mix_depth ? std::max(value, sd.surface_mix_dz)
                                                                             : value;
    };
    const auto floor_limit = [&](double value) { return sd.min_dz > 0.0 ? std::max(value, sd.min_dz) : value; };
    const auto both_limits = [&](double value, std::int32_t k) { return floor_limit(surface_limit(value, k)); };

    switch (sd.vert_diff_method) {
        case 1:  // stability
            for (std::int32_t k = 1; k <= interfaces; ++k) {
                if (!temperature) {
                    h.dispersion(k) = sd.stab_a1;
                    continue;
                }
                // The density gradient divided by 1000 is compared with stab_ecrit: at or below it
                // the full a1 applies, above it the power law is taken, but never more than a1.
                const double e = gradient(k) * 0.001;
                const double value =
                    e > sd.stab_ecrit ? std::min(sd.stab_a1, sd.stab_a2 * std::pow(e, sd.stab_a3)) : sd.stab_a1;
                h.dispersion(k) = both_limits(value, k);
            }
            break;
        case 2: {  // wind
            // The whole water depth serves as mixing depth unless the search below finds a strong
            // enough gradient.
            double mixing_depth = es - sd.elevation(1);
            if (temperature) {
                // With more than two layers the uppermost interface is left out of the search.
                const std::int32_t last = n_active > 2 ? n_active - 2 : n_active - 1;
                double strongest = 0.0, strongest_depth = 0.0;
                for (std::int32_t k = 1; k <= last; ++k) {
                    // Depth falls as k rises, so once an interface is shallower than the search
                    // depth all those above are too; in a 30 m column of 1 m layers the search
                    // covers depths 29 down to 10.
                    if (depth(k) < kWindSearchDepth) break;
                    const double g = gradient(k);
                    if (g > strongest) {
                        strongest = g;
                        strongest_depth = depth(k);
                    }
                }
                if (strongest >= kSmallestGradient) mixing_depth = strongest_depth;
            }
            // Without a station index every interface takes wind_dz_min, and neither the floors
            // nor the cap apply.
            if (sd.met_station_idx <= 0) {
                for (std::int32_t k = 1; k <= interfaces; ++k) h.dispersion(k) = sd.wind_dz_min;
                break;
            }
            const std::int32_t station = wind_station(sd);
            // An index that names no usable station stops here without success; the coefficients
            // stay at the cleared zeros.
            if (station == 0) {
                write_log_text_int("Error: no meteorological station with a wind speed for station index ",
                                   sd.met_station_idx);
                return;  // the record keeps the context
            }
            const double wind = met_var_value(station, kWindSpeedVar);
            for (std::int32_t k = 1; k <= interfaces; ++k) {
                const double d = depth(k);
                // The coefficient decays exponentially over the mixing depth; the surface floor
                // comes next, then the cap wind_dz_max, then min_dz, so min_dz can exceed the cap
                // while the surface floor cannot (a 1e-2 floor under a 2.5e-3 cap yields 2.5e-3).
                double value = sd.wind_a1 * wind * std::exp(-sd.wind_az * d / mixing_depth) + sd.wind_dz_min;
                value = surface_limit(value, k);
                value = std::min(value, sd.wind_dz_max);
                h.dispersion(k) = floor_limit(value);
            }
            break;
        }
        case 3: {  // Munk and Anderson
            if (!temperature) {
                for (std::int32_t k = 1; k <= interfaces; ++k) h.dispersion(k) = sd.ma_dzmin;
                break;
            }
            const std::int32_t station = wind_station(sd);
            if (station == 0) {
                write_log_text_int("Error: no meteorological station with a wind speed for station index ",
                                   sd.met_station_idx);
                return;  // the record keeps the context
            }
            double wind = met_var_value(station, kWindSpeedVar);
            // The negated comparison also replaces a NaN wind by the calm value.
            if (!(wind > kCalmWind)) wind = kCalmWind;
            double shear = std::sqrt(std::pow(wind, 0.44) * kDragFactor * wind * wind / 1000.0);
            // Under units_system 1 the shear is divided by the feet conversion constant.
            if (vars.units_system == 1) shear /= kFeetToMetres;
            // elevation(n_active) is the bottom of the top active layer; when that layer is
            // thinner than 1 the interface below it is skipped and keeps zero, so with five layers
            // and a 0.5 thick top layer interface 4 stays zero.
            const std::int32_t last = es - sd.elevation(n_active) < kThinTopLayer ? n_active - 2 : n_active - 1;
            for (std::int32_t k = 1; k <= last; ++k) {
                const double d = depth(k);
                // Negative gradients count as zero, giving Ri = 0 and the unreduced coefficient
                // ma_c × shear; for a fixed gradient Ri grows with the square of the depth.
                const double ri = (std::max(gradient(k), 0.0) / 1000.0 * vars.gravity) / (shear * shear / (d * d));
                const double value = std::max(sd.ma_dzmin, sd.ma_c * shear / std::pow(sd.ma_a * ri + 1.0, sd.ma_b));
                h.dispersion(k) = both_limits(value, k);
            }
            break;
        }
        // Unknown methods leave the zeros and report success.
        default:
            break;
    }
    set_result_success(result);
}

// The count is the ceiling of the largest per-layer sum of Courant number (outflow × dt / volume)
// and the diffusion numbers D dt / dz² of the layer's interfaces, raised to at least the change in
// active-layer count between the two levels.
void compute_substeps_reservoir(std::int32_t s, const Array2<double>& bface_layer_flow,
                                const Array1<double>& entrain_layer_flow, std::int32_t& nsub, T_RESULT& result) {
    // Cleared first so every failure leaves 0.
    nsub = 0;
    if (!is_sd(s)) {
        fail_with(result, "Computing substeps: subdomain index " + format_int(s) + " names no reservoir");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_context_named(result, "Computing substeps, reservoir: ", trim_right(sd.name));
    const std::int32_t cells = sd.nof_cells;
    const std::int32_t faces = sd.nof_boundary_faces;
    if (!layer_flows_cover(sd, bface_layer_flow, entrain_layer_flow, "Computing substeps, reservoir: ", result))
        return;
    const T_HYDRO& h = *sd.hydro_old;
    const std::int32_t n_active = active_max(sd);
    const std::int32_t interfaces = std::max(n_active, 1);
    if (h.volume.size() < n_active || (n_active >= 1 && cells > 1 && sd.length.size() < cells) ||
        h.flow.size() < std::min(interfaces, cells - 1) || h.dispersion.size() < std::min(interfaces, cells - 1)) {
        fail_with(result, "Computing substeps, reservoir: " + name_of(sd) + ": its hydro record does not cover " +
                              format_int(n_active) + " layers");
        return;
    }
    const double dt = vars.wq_dt;
    const auto dz = [&](std::int32_t k) { return 0.5 * (sd.length(k) + sd.length(k + 1)); };
    // The diffusion number of interface k (none where there is no diffusion).
    const auto diffusion = [&](std::int32_t k) {
        const double d = h.dispersion(k);
        return d != 0.0 ? d * dt / (dz(k) * dz(k)) : 0.0;
    };
    double cmax = 0.0;
    bool formed = true;
    // A layer's outflow adds downward flow through interface k - 1, upward flow through interface
    // k (absent for the top cell) and every negative face term.
    for (std::int32_t k = 1; k <= n_active; ++k) {
        // A flow that is not a number gives no count (it passes no sign test).
        double outflow = 0.0;
        if (k >= 2) {
            if (h.flow(k - 1) < 0.0) outflow += -h.flow(k - 1);
            if (std::isnan(h.flow(k - 1))) formed = false;
        }
        if (k < cells) {
            if (h.flow(k) > 0.0) outflow += h.flow(k);
            if (std::isnan(h.flow(k))) formed = false;
        }
        for (std::int32_t f = 1; f <= faces; ++f) {
            const double q = entrain_layer_flow(k) + bface_layer_flow(k, f);
            if (q < 0.0) outflow += -q;
            if (std::isnan(q)) formed = false;
        }
        // A layer without water at the start of the step has nothing to pass on.
        double c = h.volume(k) > 0.0 ? std::fabs(outflow) * dt / h.volume(k) : 0.0;
        // Both neighbouring interfaces' diffusion numbers are added; a 1e-4 coefficient over 1 m
        // with dt 3600 adds 0.36 for each.
        if (k >= 2) c += diffusion(k - 1);
        if (k < cells) c += diffusion(k);
        // Infinite or NaN sums mark the count as not formed instead of entering the maximum.
        if (!std::isfinite(c)) formed = false;
        else cmax = std::max(cmax, c);
    }
    const double count = std::ceil(cmax);
    // Taken in 64 bits so the difference of the two 32-bit counts cannot overflow.
    const std::int64_t change =
        std::llabs(static_cast<std::int64_t>(sd.hydro_new->nof_active_layers) - sd.hydro_old->nof_active_layers);
    // A count that cannot be formed (a flow or a Courant number that is not a
    // finite number) fails as a negative count does; so does a count past the
    // engine's limit, which would keep the step running for hours.
    if (!formed || !(count <= static_cast<double>(kMostSubsteps)) || change > kMostSubsteps) {
        const std::string text =
            fixed_text("Calculated number of substeps < 0, Reservoir: " + name_of(sd), kMessageWidth);
        write_log_line(text);
        set_result_error(result, text);
        return;
    }
    // With still water, a shift from one to three active layers yields 2.
    nsub = static_cast<std::int32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(count), change));
    set_result_success(result);
}

// Reads c_new only and reports whether any pair of layers up to n_active inverts; it scans every
// interface rather than stopping at the first.
void check_profile_stability(std::int32_t s, std::int32_t n_active, bool& unstable) {
    unstable = false;
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t n = checked_layers(sd, n_active);
    for (std::int32_t k = n - 1; k >= 1; --k)
        if (lighter_than_above(sd, k)) unstable = true;
}

// Walks from the top active layer down; at each inversion it grows a block downward from layer i,
// mixing temperature by volume, until the next layer below is no lighter than the mixture or layer
// 1 is reached. Every constituent in the block then takes its volume-weighted mean, so each
// constituent's mass is kept, and the walk continues below the block. Only temperature decides the
// block's extent.
void mix_unstable_layers(std::int32_t s, std::int32_t n_active, const Array1<double>& vol) {
    if (!vars.res_thermal_mixing || !vars.temperature_present || !is_sd(s)) return;
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = vars.nof_constituents;
    const std::int32_t tc = vars.temperature_cidx;
    // c_old must be at least as large as c_new because the whole of c_new is copied into it at the
    // end.
    if (!temperatures_held(sd, sd.c_new) || sd.c_new.extent2() < nc || sd.c_old.extent1() < sd.c_new.extent1() ||
        sd.c_old.extent2() < sd.c_new.extent2())
        return;
    // Layers beyond the volume list are not mixed.
    const std::int32_t n = std::min({checked_layers(sd, n_active), vol.size()});
    std::int32_t i = n;
    while (i >= 1) {
        if (i > 1 && density_of(sd.c_new, i - 1) - density_of(sd.c_new, i) < -kInversion) {
            // Mix downward from layer i until the layer below is no lighter
            // than the mixture.
            double t = sd.c_new(i, tc);
            double vs = vol(i);
            std::int32_t j = i - 1;
            for (;; --j) {
                // Empty layers (combined volume 0) leave the mixture temperature unchanged instead
                // of dividing by zero.
                if (vs + vol(j) > 0.0) t = (t * vs + sd.c_new(j, tc) * vol(j)) / (vs + vol(j));
                vs += vol(j);
                // The stop test uses the density of the mixed temperature, not a mean of
                // densities.
                if (j == 1 || water_density(sd.c_new(j - 1, tc)) - water_density(t) >= -kInversion) break;
            }
            const std::int32_t l = j;
            // A block with no volume keeps its concentrations.
            if (vs > 0.0) {
                for (std::int32_t c = 1; c <= nc; ++c) {
                    double mass = 0.0;
                    for (std::int32_t k = l; k <= i; ++k) mass += sd.c_new(k, c) * vol(k);
                    const double mixed = mass / vs;
                    for (std::int32_t k = l; k <= i; ++k) sd.c_new(k, c) = mixed;
                }
            }
            // Resumes just below the block; the block is not rechecked against mixtures formed
            // later below it, so an inversion may remain for another call.
            i = l - 1;
        } else {
            i = i - 1;
        }
    }
    // Copied over the whole table, also when nothing was mixed, so both levels hold the mixed
    // profile.
    for (std::int32_t c = 1; c <= sd.c_new.extent2(); ++c)
        for (std::int32_t k = 1; k <= sd.c_new.extent1(); ++k) sd.c_old(k, c) = sd.c_new(k, c);
}

// Logs each active layer from the top with its temperature and density, writing "Problem here"
// after layer k's row when it is lighter than layer k + 1; without temperatures it writes nothing
// and leaves unstable false.
void dump_profile_stability(std::int32_t s, std::int32_t n_active, bool& unstable) {
    unstable = false;
    if (!vars.temperature_present || !is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (!temperatures_held(sd, sd.c_new)) return;
    const std::int32_t n = checked_layers(sd, n_active);
    write_log_text("Layer, temp, dens");
    for (std::int32_t k = n; k >= 1; --k) {
        const double t = sd.c_new(k, vars.temperature_cidx);
        write_log_line(format_int(k) + ", " + format_real(t, 8) + ", " + format_real(water_density(t), 8));
        if (k < n && lighter_than_above(sd, k)) {
            unstable = true;
            write_log_text("Problem here");
        }
    }
}

// Chooses the logging dump or the quiet check; both set `unstable` from the same pairs of layers.
void check_profile_stability_logged(std::int32_t s, std::int32_t n_active, bool& unstable, bool log) {
    if (log) dump_profile_stability(s, n_active, unstable);
    else check_profile_stability(s, n_active, unstable);
}

}  // namespace limnova
