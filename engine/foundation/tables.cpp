/*
 * Interpolates in one-based paired tables and converts reservoir elevation, storage and area. Each
 * lookup brackets its value first, then returns an end row when clamped, or interpolates linearly
 * or by frustum formulas within the bracketing interval. A value that cannot be bracketed is
 * traced by report_bracket_failure and yields nullopt. The subdomain procedures find the subdomain
 * in vars.wq_subdomain, choose the method by stor_interp_method, and turn nullopt into a failed
 * record and kMissingValue. area_from_storage and layer_volume chain these calls and stop at the
 * first failed record.
 */
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine_constants.h"
#include "engine_log.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// The exponent of the conic inverse: a constant of the engine, not exactly 1/3.
constexpr double kConicExponent = 0.3333333333;
// Below this relative difference of the equivalent diameters the conic inverse
// with kConicExponent loses its accuracy (the error grows as the inverse of the
// difference); the exact cube root is used there instead.
constexpr double kNearEqualDiameters = 1.0e-4;

// Where a value falls in a table's x list.
struct Bracket {
    // The default kNone makes {} mean "no bracket".
    enum Kind { kBelow, kAbove, kInterval, kNone } kind = kNone;
    std::int32_t i = 0;  // the interval (kInterval)
};

// Clamps and searches as the engine's tables do: at or below x(1), at or above
// x(n), else the first i with x(i) < v <= x(i + 1) over the whole list. A row
// count outside 1..m (m the list's length) or an empty list brackets nothing.
Bracket bracket(const Array1<double>& x, std::int32_t n, double v) {
    const std::int32_t m = x.size();
    // n must lie within the list for x(n) to be read.
    if (m < 1 || n < 1 || n > m) return {};
    // The low end is tested first, so a one-row table gives kBelow or kAbove with i = 1 for any
    // finite v.
    if (v <= x(1)) return {Bracket::kBelow, 1};
    if (v >= x(n)) return {Bracket::kAbove, n};
    // A NaN v fails every comparison here and above, so it ends as kNone; so does a list that is
    // not ascending where v falls.
    for (std::int32_t i = 1; i <= m - 1; ++i)
        if (x(i) < v && v <= x(i + 1)) return {Bracket::kInterval, i};
    return {};
}

std::string list_line(std::string_view label, const Array1<double>& values) {
    std::string line(label);
    for (const double v : values) {
        line += ' ';
        line += format_real(v, 3);
    }
    return line;
}

// The trace of a table that cannot bracket a value: one log line, then the two
// lists and the value on standard output.
void report_bracket_failure(std::string_view message, std::string_view label1, const Array1<double>& list1,
                            std::string_view label2, const Array1<double>& list2, std::string_view value_label,
                            double value) {
    write_log_text(message);
    write_console_line(list_line(label1, list1));
    write_console_line(list_line(label2, list2));
    write_console_line(std::string(value_label) + " " + format_real(value, 3));
}

// pow of a negative base with a fractional exponent is NaN, so the sign is taken out:
// signed_power(-8, 1/3) is about -2.
double signed_power(double base, double exponent) {
    return base < 0.0 ? -std::pow(-base, exponent) : std::pow(base, exponent);
}

// Frustum storage above row (z1, v1) at z, areas a1 at z1 and a2 at z2.
double frustum_storage(double z, double z1, double z2, double v1, double a1, double a2) {
    const double dz = z - z1;
    if (a1 == a2) return v1 + a1 * dz;  // a prism
    // s is the geometric mean of the areas. Since the square root of the area is linear in
    // elevation, (√a1 + f(√a2 - √a1))² expands to the az below.
    const double s = std::sqrt(a1 * a2);
    const double f = dz / (z2 - z1);
    const double az = a1 + f * (2.0 * (s - a1) + f * (a1 + a2 - 2.0 * s));
    // a1 = 100, a2 = 400, z1 = 0, z2 = 10, v1 = 0, z = 10: s = 200, f = 1, az = 400, storage =
    // 10/3 · (100 + 400 + 200) ≈ 2333.3.
    return v1 + (dz / 3.0) * (a1 + az + std::sqrt(a1 * az));
}

// Frustum elevation at storage v above row (z1, v1); v2 is the storage at z2
// when known (NaN otherwise), used only when both areas are zero.
double frustum_elevation(double v, double z1, double z2, double v1, double v2, double a1, double a2) {
    // Diameters of circles of these areas. They vary linearly with elevation, so z - z1 = k(d -
    // d1) and storage above v1 is πk/12 · (d³ - d1³); solving gives kd = cbrt(a³ + u).
    const double d1 = 2.0 * std::sqrt(a1 / kEnginePi);
    const double d2 = 2.0 * std::sqrt(a2 / kEnginePi);
    // Equal diameters mean equal areas, where k would divide by zero.
    if (d1 == d2) {
        if (a1 > 0.0) return z1 + (v - v1) / a1;  // the prism's inverse
        // No area on either row: place the storage linearly between the rows.
        if (std::isfinite(v2) && v2 > v1) return z1 + (v - v1) * ((z2 - z1) / (v2 - v1));
        return z1;
    }
    const double k = (z2 - z1) / (d2 - d1);
    const double a = d1 * k;
    const double u = 12.0 * (v - v1) / kEnginePi * k * k;
    // For example d1 = 10 and d2 = 10.0005 are within 1e-4 · 10.0005.
    if (std::fabs(d2 - d1) <= kNearEqualDiameters * std::max(d1, d2)) {
        // Nearly a prism: the exact cube root, in a form without cancellation.
        const double root = std::cbrt(a * a * a + u);
        // root³ - a³ = u, so root - a = u / (root² + root·a + a²), which avoids subtracting two
        // nearly equal numbers.
        const double denominator = root * root + root * a + a * a;
        // The denominator is zero only when root and a are both zero.
        return denominator > 0.0 ? z1 + u / denominator : z1;
    }
    // A narrowing frustum has a negative base: its real cube root is negative.
    return z1 + signed_power(a * a * a + u, kConicExponent) - a;
}

// The same text goes to the log and into the failed record.
void fail(T_RESULT& result, const std::string& text) {
    write_log_text(text);
    set_result_error(result, text);
}

std::string sd_name(const T_WQ_SUBDOMAIN& sd) { return std::string(trim_right(sd.name)); }

// Indices are one-based, so size() is the last valid one.
const T_WQ_SUBDOMAIN* subdomain_or_fail(std::int32_t sd_idx, T_RESULT& result) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) {
        fail(result, "Elevation tables requested for subdomain index " + format_int(sd_idx) +
                         ", which does not exist");
        return nullptr;
    }
    return &vars.wq_subdomain(sd_idx);
}

double fail_bracket(T_RESULT& result, std::string_view table, const T_WQ_SUBDOMAIN& sd, std::string_view what,
                    double value) {
    fail(result, std::string(table) + " table of subdomain " + sd_name(sd) + " cannot bracket " + std::string(what) +
                     " " + format_real(value, 3));
    // Returns kMissingValue so callers can return its result directly.
    return kMissingValue;
}

}  // namespace

std::optional<double> interpolate_linear(const Array1<double>& x, const Array1<double>& y, std::int32_t n,
                                         double xin) {
    const Bracket b = bracket(x, n, xin);
    // The highest y row the result reads: i + 1 inside an interval, i at a clamp, 0 for kNone.
    const std::int32_t last_y = b.kind == Bracket::kInterval ? b.i + 1 : b.i;
    // A y list too short for that row is reported like a value that cannot be bracketed.
    if (b.kind != Bracket::kNone && last_y <= y.size()) {
        if (b.kind != Bracket::kInterval) return y(b.i);
        const std::int32_t i = b.i;
        return y(i) + (xin - x(i)) * ((y(i + 1) - y(i)) / (x(i + 1) - x(i)));
    }
    report_bracket_failure("Error in interpolate function", "x array", x, "y array", y, "xin", xin);
    return std::nullopt;
}

std::optional<double> conic_storage_from_elev(const Array1<double>& elev, const Array1<double>& stor,
                                              const Array1<double>& area, std::int32_t n, double z) {
    const Bracket b = bracket(elev, n, z);
    if (b.kind == Bracket::kBelow || b.kind == Bracket::kAbove) {
        // A clamp returns the end storage row without reading the area list.
        if (b.i <= stor.size()) return stor(b.i);
    } else if (b.kind == Bracket::kInterval) {
        const std::int32_t i = b.i;
        if (i + 1 <= stor.size() && i + 1 <= area.size())
            return frustum_storage(z, elev(i), elev(i + 1), stor(i), area(i), area(i + 1));
    }
    report_bracket_failure("Error in conic interpolate function", "elev array", elev, "stor array", stor, "elev", z);
    return std::nullopt;
}

std::optional<double> conic_elev_from_storage(const Array1<double>& elev, const Array1<double>& stor,
                                              const Array1<double>& area, std::int32_t n, double v) {
    // The inverse brackets in the storage list, so storage must ascend.
    const Bracket b = bracket(stor, n, v);
    if (b.kind == Bracket::kBelow || b.kind == Bracket::kAbove) {
        if (b.i <= elev.size()) return elev(b.i);
    } else if (b.kind == Bracket::kInterval) {
        const std::int32_t i = b.i;
        if (i + 1 <= elev.size() && i + 1 <= area.size())
            return frustum_elevation(v, elev(i), elev(i + 1), stor(i), stor(i + 1), area(i), area(i + 1));
    }
    report_bracket_failure("Error in conic interpolate function", "elev array", elev, "stor array", stor, "stor", v);
    return std::nullopt;
}

double storage_from_elev(std::int32_t sd_idx, double elevation, T_RESULT& result) {
    const T_WQ_SUBDOMAIN* sd = subdomain_or_fail(sd_idx, result);
    if (sd == nullptr) return kMissingValue;
    const T_PAIRED_DATA& es = sd->elev_storage_data;
    std::optional<double> v;
    switch (sd->stor_interp_method) {
        case 1: v = interpolate_linear(es.elev, es.param, es.n_points, elevation); break;
        case 2: v = conic_storage_from_elev(es.elev, es.param, sd->elev_area_data.param, es.n_points, elevation); break;
        // An unknown method yields 0 and a successful record.
        default: v = 0.0; break;
    }
    if (!v) return fail_bracket(result, "Elevation-storage", *sd, "elevation", elevation);
    set_result_success(result);
    return *v;
}

double elev_from_storage(std::int32_t sd_idx, double storage, T_RESULT& result) {
    const T_WQ_SUBDOMAIN* sd = subdomain_or_fail(sd_idx, result);
    if (sd == nullptr) return kMissingValue;
    const T_PAIRED_DATA& es = sd->elev_storage_data;
    std::optional<double> v;
    switch (sd->stor_interp_method) {
        // The linear inverse swaps the lists, so storage is the x list.
        case 1: v = interpolate_linear(es.param, es.elev, es.n_points, storage); break;
        case 2: v = conic_elev_from_storage(es.elev, es.param, sd->elev_area_data.param, es.n_points, storage); break;
        default: v = 0.0; break;
    }
    if (!v) return fail_bracket(result, "Elevation-storage", *sd, "storage", storage);
    set_result_success(result);
    return *v;
}

double area_from_elev(std::int32_t sd_idx, double elevation, T_RESULT& result) {
    const T_WQ_SUBDOMAIN* sd = subdomain_or_fail(sd_idx, result);
    if (sd == nullptr) return kMissingValue;
    const T_PAIRED_DATA& ea = sd->elev_area_data;
    const std::optional<double> v = interpolate_linear(ea.elev, ea.param, ea.n_points, elevation);
    if (!v) return fail_bracket(result, "Elevation-area", *sd, "elevation", elevation);
    set_result_success(result);
    return *v;
}

bool reservoir_layers_ready(const T_WQ_SUBDOMAIN& s) {
    const auto table_ready = [](const T_PAIRED_DATA& t) {
        // A table is ready with at least two rows and both lists holding exactly n_points.
        return t.n_points >= 2 && t.elev.size() == t.n_points && t.param.size() == t.n_points;
    };
    // In 64 bits so that layers + 1 cannot overflow; a reservoir has one more elevation than
    // layers, the bounds of its layers.
    const std::int64_t layers = s.nof_cells;
    return layers >= 0 && table_ready(s.elev_storage_data) && table_ready(s.elev_area_data) &&
           s.elevation.size() == layers + 1 && s.elevation_avg.size() == layers && s.layer_vol_max.size() == layers &&
           s.layer_vol_min.size() == layers && s.length.size() == layers;
}

double area_from_storage(std::int32_t sd_idx, double storage, T_RESULT& result) {
    const double elevation = elev_from_storage(sd_idx, storage, result);
    // Returns before area_from_elev could read kMissingValue as an elevation.
    if (result.failed()) return kMissingValue;
    return area_from_elev(sd_idx, elevation, result);
}

double layer_volume(std::int32_t sd_idx, std::int32_t k, T_RESULT& result) {
    const T_WQ_SUBDOMAIN* sd = subdomain_or_fail(sd_idx, result);
    if (sd == nullptr) return kMissingValue;
    if (sd->elevation.size() < 2) {
        fail(result, "Subdomain " + sd_name(*sd) + " has no layer elevations (not a reservoir with its tables set)");
        return kMissingValue;
    }
    // Layer k spans elevation(k) to elevation(k + 1), so both must exist.
    if (k < 1 || k > sd->nof_cells || k + 1 > sd->elevation.size()) {
        fail(result, "Layer " + format_int(k) + " is outside the layers of subdomain " + sd_name(*sd));
        return kMissingValue;
    }
    // Each call resets the record, so each is checked before the next: storage 500 at the top and
    // 300 at the bottom give 200.
    const double top = storage_from_elev(sd_idx, sd->elevation(k + 1), result);
    if (result.failed()) return kMissingValue;
    const double bottom = storage_from_elev(sd_idx, sd->elevation(k), result);
    if (result.failed()) return kMissingValue;
    return top - bottom;
}

bool validate_paired_table(const double* x, const double* y, std::int32_t n, std::string_view table_label,
                           T_RESULT& result) {
    const std::string label(trim_right(table_label));
    if (n < 2 || x == nullptr || y == nullptr) {
        // A negative n is reported as 0 rows.
        fail(result, label + " needs at least two rows, has " + format_int(n < 0 ? 0 : n));
        return false;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) {
            fail(result, label + " has a value that is not a finite number in row " + format_int(k + 1));
            return false;
        }
        // The negated comparison also fails equal neighbouring rows.
        if (k > 0 && !(x[k] > x[k - 1])) {
            fail(result, label + " is not strictly ascending at row " + format_int(k + 1));
            return false;
        }
    }
    return true;
}

// Strict on the left, so x equal to list(1) gives 0.
std::int32_t find_interval(double x, const Array1<double>& list) {
    for (std::int32_t i = 1; i <= list.size() - 1; ++i)
        if (list(i) < x && x <= list(i + 1)) return i;
    return 0;
}

std::int32_t find_interval_clamped(double x, const Array1<double>& list) {
    const std::int32_t m = list.size();
    if (m < 1) return 0;
    // Gives x = list(1), which find_interval misses, interval 1.
    if (x <= list(1)) return 1;
    if (x >= list(m)) return m - 1;
    return find_interval(x, list);
}

double interpolate_two_point(double x, double x1, double x2, double y1, double y2) {
    return y1 + (x - x1) * ((y2 - y1) / (x2 - x1));
}

void sort_int_ascending(Array1<std::int32_t>& list, std::int32_t n) {
    // An n of 1 or less leaves the list as it was.
    const std::int32_t count = std::min(n, list.size());
    // An exchange sort: each position takes the smallest of the entries after it, in count² / 2
    // comparisons.
    for (std::int32_t i = 1; i <= count - 1; ++i)
        for (std::int32_t j = i + 1; j <= count; ++j)
            if (list(i) > list(j)) std::swap(list(i), list(j));
}

double conic_volume_between(double z, double z1, double z2, double v1, double a1, double a2) {
    return frustum_storage(z, z1, z2, v1, a1, a2);
}

double conic_elev_between(double v, double z1, double z2, double v1, double a1, double a2) {
    // Without the storage at z2, two zero-area rows give z1.
    return frustum_elevation(v, z1, z2, v1, std::nan(""), a1, a2);
}

}  // namespace limnova
