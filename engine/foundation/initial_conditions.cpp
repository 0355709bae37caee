/*
 * Places a constituent's starting concentrations into a subdomain's old, new and saved
 * concentration arrays, and sets the dispersion coefficients along a reach. Reaches take values
 * interpolated between boundary values at their two ends by each cell's midpoint distance;
 * reservoirs take a profile interpolated at each layer's mean elevation, and depth profiles are
 * first turned into elevation profiles using the newest hydro record's surface. Each setter checks
 * its inputs and target arrays before writing, logs a refusal and records it in the result, so a
 * refused setter call leaves the concentrations as they were. The light-field arrays are sized
 * here too, one value per water-quality region.
 */
#include "initial_conditions.h"

#include <cmath>
#include <string>
#include <vector>

#include "allocation.h"
#include "engine_log.h"
#include "model.h"
#include "tables.h"
#include "text.h"

namespace limnova {

namespace {

// Values of the constituent whose id equals this constant are raised to at least kFloorValue
// whenever an initial value is stored.
constexpr std::int32_t kFlooredConstituentId = 118;
constexpr double kFloorValue = 0.001;

void fail(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

std::string sd_name(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

// Subdomain and constituent indices are 1-based; a constituent must lie within both the declared
// count and the table.
bool valid_subdomain(std::int32_t sd_idx) { return sd_idx >= 1 && sd_idx <= vars.wq_subdomain.size(); }

bool valid_constituent(std::int32_t cidx) {
    return cidx >= 1 && cidx <= vars.nof_constituents && cidx <= vars.wq_constituent.size();
}

bool constituent_or_fail(std::int32_t cidx, T_RESULT& result) {
    if (valid_constituent(cidx)) return true;
    fail(result, "Constituent index " + format_int(cidx) + " does not exist");
    return false;
}

// Whether the subdomain's concentration arrays hold constituent cidx for all
// its cells, with the seven save slots.
bool holds_concentrations(const T_WQ_SUBDOMAIN& sd, std::int32_t cidx) {
    const std::int32_t n = sd.nof_cells;
    // A negative cell count is refused; each array must reach n cells and column cidx, and the
    // save array every save slot, so the writes below stay in range.
    return n >= 0 && sd.c_old.extent1() >= n && sd.c_old.extent2() >= cidx && sd.c_new.extent1() >= n &&
           sd.c_new.extent2() >= cidx && sd.c_hold.extent1() >= n && sd.c_hold.extent2() >= cidx &&
           sd.c_hold.extent3() >= kSaveSlots;
}

bool concentrations_or_fail(const T_WQ_SUBDOMAIN& sd, std::int32_t cidx, T_RESULT& result) {
    if (holds_concentrations(sd, cidx)) return true;
    fail(result, "Concentration arrays of subdomain " + sd_name(sd) + " do not hold constituent index " +
                     format_int(cidx) + " for its cells");
    return false;
}

double floored(std::int32_t cidx, double value) {
    // Example: a computed 0.0002 for that constituent is stored as 0.001, while 0.5, or any value
    // of another constituent, passes unchanged.
    return vars.wq_constituent(cidx).id == kFlooredConstituentId && value < kFloorValue ? kFloorValue : value;
}

void store_initial_value(T_WQ_SUBDOMAIN& sd, std::int32_t k, std::int32_t cidx, double value) {
    // Old, new and every save slot get the same value, so all copies of the state start equal.
    sd.c_old(k, cidx) = value;
    sd.c_new(k, cidx) = value;
    for (std::int32_t s = 1; s <= kSaveSlots; ++s) sd.c_hold(k, cidx, s) = value;
}

bool all_finite(const Array1<double>& values) {
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

std::string constituent_name(std::int32_t cidx) { return std::string(trim_right(vars.wq_constituent(cidx).name)); }

}  // namespace

bool allocate_light_field_arrays() {
    const std::int32_t n = vars.nof_wq_regions;
    // Each allocation runs before ok is read, so all five arrays are attempted even after one
    // failed; the result is false if any failed.
    bool ok = allocate_array_real_1d(vars.lambda0, n, "lambda0");
    ok = allocate_array_real_1d(vars.lambdas, n, "lambdas") && ok;
    ok = allocate_array_real_1d(vars.lambdam, n, "lambdam") && ok;
    ok = allocate_array_real_1d(vars.lambda1, n, "lambda1") && ok;
    ok = allocate_array_real_1d(vars.lambda2, n, "lambda2") && ok;
    return ok;
}

void init_reach_dispersion_coefs(std::int32_t sd_idx, double du, double dd, T_RESULT& result) {
    if (!valid_subdomain(sd_idx)) {
        fail(result, "Reach dispersion coefficients requested for subdomain index " + format_int(sd_idx) +
                         ", which does not exist");
        return;
    }
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(sd_idx);
    set_result_context(result, "Initializing reach dispersion coefficients for reach " + sd_name(sd));
    const std::int32_t n = sd.nof_cells;
    // Only n-1 coefficients are written, one per face between neighbouring cells, so the table
    // must hold that many; a reach of one cell or none passes and gets none.
    if (n < 0 || sd.length.size() < n || (n >= 2 && sd.reach_dispersion_coef.size() < n - 1)) {
        fail(result, "Subdomain " + sd_name(sd) + " has no dispersion coefficients for its " + format_int(n) +
                         " cells (not a reach with its geometry set)");
        return;
    }
    std::vector<double> distance(static_cast<std::size_t>(n));
    double s = 0.0;
    // distance[i-1] is the cumulative length up to the far end of cell i, counted from cell 1, and
    // s ends as the total length.
    for (std::int32_t i = 1; i <= n; ++i) {
        s += sd.length(i);
        distance[static_cast<std::size_t>(i - 1)] = s;
    }
    // A zero or non-finite total would make the fractions below meaningless, so it is refused
    // whenever there is a face to place.
    if (n >= 2 && !(std::isfinite(s) && s != 0.0)) {
        fail(result, "Reach " + sd_name(sd) + " has a total length of " + format_real(s, 3) +
                         ": dispersion coefficients cannot be placed along it");
        return;
    }
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        // Example: lengths 100, 300 and 600 give s = 1000 and fractions 0.1 and 0.4 for the two
        // faces, passed to interpolate_two_point with the end points (0, du) and (1, dd).
        const double f = distance[static_cast<std::size_t>(i - 1)] / s;
        sd.reach_dispersion_coef(i) = interpolate_two_point(f, 0.0, 1.0, du, dd);
    }
    set_result_success(result);
}

void set_initial_concentration_reaches(std::int32_t cidx, const Array1<std::int32_t>& bc_idx,
                                       const Array1<double>& values, T_RESULT& result) {
    if (!constituent_or_fail(cidx, result)) return;
    // The heading lines are logged before any check, so a refused call still leaves them in the
    // log.
    write_log_text(" ");
    write_log_text("Setting initial concentration for all reaches");
    write_log_text2("Constituent: ", constituent_name(cidx));
    set_result_context(result, "Setting initial concentration for all reaches");
    // values(i) belongs to boundary bc_idx(i), so both lists must have the same length.
    if (bc_idx.size() != values.size()) {
        fail(result, "Initial reach values: " + format_int(bc_idx.size()) + " boundaries but " +
                         format_int(values.size()) + " values");
        return;
    }
    if (!all_finite(values)) {
        fail(result, "Initial reach values: a value is not a finite number");
        return;
    }
    const std::int32_t nof_sd = vars.wq_subdomain.size();
    // Check every reach first, so that a refused call changes nothing.
    for (std::int32_t r = 1; r <= nof_sd; ++r) {
        const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(r);
        if (sd.sd_type != 1) continue;
        // Every reach needs a length for each cell, read by the midpoint fractions below; one bad
        // reach refuses the whole call.
        if (sd.length.size() < sd.nof_cells) {
            fail(result, "Reach " + sd_name(sd) + " has no cell lengths for its " + format_int(sd.nof_cells) +
                             " cells");
            return;
        }
        if (!concentrations_or_fail(sd, cidx, result)) return;
    }
    const std::int32_t nof_bc = vars.boundary_condition.size();
    for (std::int32_t r = 1; r <= nof_sd; ++r) {
        T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(r);
        if (sd.sd_type != 1) continue;
        double up = 0.0;
        double down = 0.0;
        bool have_up = false;
        bool have_down = false;
        // The first listed boundary whose downstream element is this reach gives the upstream
        // value, and the first whose upstream element is the reach gives the downstream value; an
        // end no listed boundary reaches keeps 0.
        for (std::int32_t i = 1; i <= bc_idx.size(); ++i) {
            const std::int32_t b = bc_idx(i);
            if (b < 1 || b > nof_bc) continue;  // an id no boundary has
            const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
            if (!have_up && bc.ds_elem_idx == r) {
                up = values(i);
                have_up = true;
            }
            if (!have_down && bc.us_elem_idx == r) {
                down = values(i);
                have_down = true;
            }
        }
        write_log_text2("  Reach: ", sd_name(sd));
        write_log_text_real("    Upstream Val: ", up);
        write_log_text_real("    Downstream Val: ", down);
        double total = 0.0;
        for (std::int32_t k = 1; k <= sd.nof_cells; ++k) total += sd.length(k);
        // A reach without length takes the mean of its two end values.
        const bool has_length = std::isfinite(total) && total != 0.0;
        double before = 0.0;
        for (std::int32_t k = 1; k <= sd.nof_cells; ++k) {
            // f is the fraction of the total length at the cell's midpoint. Example: lengths 100
            // and 300 with up 10 and down 2 give f = 0.125 and 0.625, so the cells get 9.0 and
            // 5.0.
            const double f = has_length ? (before + sd.length(k) / 2.0) / total : 0.5;
            before += sd.length(k);
            store_initial_value(sd, k, cidx, floored(cidx, (1.0 - f) * up + f * down));
        }
    }
    set_result_success(result);
}

void set_initial_concentration_reservoir(std::int32_t sd_idx, std::int32_t cidx, const Array1<double>& x,
                                         const Array1<double>& values, T_RESULT& result) {
    if (!valid_subdomain(sd_idx)) {
        fail(result, "Initial profile given for subdomain index " + format_int(sd_idx) + ", which does not exist");
        return;
    }
    if (!constituent_or_fail(cidx, result)) return;
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(sd_idx);
    const std::string name = sd_name(sd);
    write_log_text(" ");
    write_log_text2("Setting initial concentration for reservoir: ", name);
    write_log_text2("Constituent: ", constituent_name(cidx));
    write_log_text("Cell, Elev, Val");
    set_result_context(result, "Setting initial concentration for reservoir: " + name);
    // Only method 1 is accepted; 2 and any other value fail, each with its own message.
    if (vars.ic_method_reservoir != 1) {
        const std::string text = fixed_text(vars.ic_method_reservoir == 2
                                                ? "Laplace interpolation for reservoirs not supported yet"
                                                : "Interpolation method for reservoirs not supported yet",
                                            kLongTextLength);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // A profile needs at least one point and exactly one value per elevation.
    if (x.size() < 1 || x.size() != values.size()) {
        fail(result, "Initial profile for reservoir " + name + " has " + format_int(x.size()) + " elevations and " +
                         format_int(values.size()) + " values");
        return;
    }
    if (!all_finite(x) || !all_finite(values)) {
        fail(result, "Initial profile for reservoir " + name + " holds a value that is not a finite number");
        return;
    }
    const std::int32_t n = sd.nof_cells;
    // Layers are read at elevation_avg, so each cell needs one.
    if (n < 0 || sd.elevation_avg.size() < n) {
        fail(result, "Subdomain " + name + " has no layer elevations (not a reservoir with its tables set)");
        return;
    }
    if (!concentrations_or_fail(sd, cidx, result)) return;
    std::vector<double> layer_values(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) {
        const double z = sd.elevation_avg(k);
        // interpolate_linear gives no value when the profile cannot bracket z; the whole call then
        // fails before anything is stored.
        const std::optional<double> v = interpolate_linear(x, values, x.size(), z);
        if (!v) {
            fail(result, "Initial profile for reservoir " + name + " cannot bracket elevation " + format_real(z, 3));
            return;
        }
        layer_values[static_cast<std::size_t>(k - 1)] = floored(cidx, *v);
    }
    // Values are stored only after every layer was computed, so a failure above leaves the
    // concentrations unchanged; the logged value is the floored one.
    for (std::int32_t k = 1; k <= n; ++k) {
        const double v = layer_values[static_cast<std::size_t>(k - 1)];
        store_initial_value(sd, k, cidx, v);
        write_log_int_real2(k, sd.elevation_avg(k), v);
    }
    set_result_success(result);
}

void update_initial_conditions_reservoirs(T_RESULT& result) {
    set_result_context(result, "Updating initial conditions for all reservoirs");
    for (std::int32_t sd_idx = 1; sd_idx <= vars.wq_subdomain.size(); ++sd_idx) {
        const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(sd_idx);
        // Profile c is applied as constituent index c; only profiles given by depth are handled
        // here.
        for (std::int32_t c = 1; c <= sd.ic_profile.size(); ++c) {
            const T_INITIAL_CONDITION& ic = sd.ic_profile(c);
            if (!ic.by_depth) continue;
            // The surface elevation comes from the newest hydro record, which create_hydro_arrays
            // points at; without it depths cannot be converted.
            if (sd.hydro_new == nullptr) {
                fail(result, "Reservoir " + sd_name(sd) + " has no water surface for its depth profiles");
                return;
            }
            const std::int32_t m = ic.profile.n_points;
            if (m < 0 || ic.profile.elev.size() < m || ic.profile.param.size() < m) {
                fail(result, "Depth profile of reservoir " + sd_name(sd) + " holds fewer rows than its " +
                                 format_int(m) + " points");
                return;
            }
            // Depths ascending from the surface become elevations ascending
            // from the bottom.
            const double surface = sd.hydro_new->res_elevation;
            Array1<double> x;
            Array1<double> v;
            x.create(static_cast<std::size_t>(m));
            v.create(static_cast<std::size_t>(m));
            for (std::int32_t k = 1; k <= m; ++k) {
                // Example: surface 100 and depths 0, 5, 20 give x = 80, 95, 100, with the values
                // taken in the same reversed order.
                x(k) = surface - ic.profile.elev(m + 1 - k);
                v(k) = ic.profile.param(m + 1 - k);
            }
            // Each profile is stored as soon as it is reached, so a later failure leaves earlier
            // profiles applied while the result holds that failure.
            set_initial_concentration_reservoir(sd_idx, c, x, v, result);
            if (result.failed()) return;
        }
    }
    set_result_success(result);
}

}  // namespace limnova
