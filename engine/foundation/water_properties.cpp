/*
 * Computes water properties from closed-form formulas and keeps no state. Fresh-water density
 * comes from a fifth-degree polynomial, and saline density adds salinity terms on top of it.
 * Oxygen saturation combines a base solubility with vapour-pressure, pressure and salinity
 * factors. The density polynomial is summed term by term for single values and in nested form for
 * arrays, so the two results may differ in the last bit.
 */
#include "water_properties.h"

#include <algorithm>
#include <cmath>

namespace limnova {

namespace {

// Pure-water coefficients, constant term first.
constexpr double kD0 = 999.842594;
constexpr double kD1 = 0.06793952;
constexpr double kD2 = -0.00909529;
constexpr double kD3 = 0.0001001685;
constexpr double kD4 = -1.120083e-6;
constexpr double kD5 = 6.536332e-9;

// Nested (Horner) evaluation uses five multiply-adds. The rounding order differs from
// water_density.
double water_density_nested(double t) { return ((((kD5 * t + kD4) * t + kD3) * t + kD2) * t + kD1) * t + kD0; }

}  // namespace

double water_density(double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t2 * t2;
    // t4 is formed as t2*t2, not t3*t, which fixes the rounding of that term.
    const double t5 = t4 * t;
    // The engine sums the terms in this order: constant, T^2 .. T^5, then T.
    return kD0 + kD2 * t2 + kD3 * t3 + kD4 * t4 + kD5 * t5 + kD1 * t;
}

bool water_density_array(Array1<double>& out, const Array1<double>& temperatures) {
    // The check runs before any write. A longer out is allowed, and its entries past the
    // temperature count stay as they were.
    if (out.size() < temperatures.size()) return false;
    for (int i = 1; i <= temperatures.size(); ++i) {
        const double t = temperatures(i);
        // NaN fails the comparison, so it gives 0 just as 0 and negative temperatures do.
        out(i) = t > 0.0 ? water_density_nested(t) : 0.0;
    }
    return true;
}

double do_saturation(double t, double p, double s) {
    const double tk = t + 273.15;
    const double pwv = std::exp(11.8571 - 3840.7 / tk - 216961.0 / (tk * tk));
    const double theta = 0.000975 - 1.426e-5 * t + 6.436e-8 * t * t;
    const double tk2 = tk * tk;
    const double c0 = std::exp(-139.3441 + 157570.1 / tk - 66423080.0 / tk2 + 1.2438e10 / (tk2 * tk) -
                               8.621949e11 / (tk2 * tk2));
    // A salinity of 0 makes the exponent 0, so fs is exactly 1.
    const double fs = std::exp(-s * (0.017674 - 10.754 / tk + 2140.7 / tk2));
    // At p = 1 the pressure factors cancel and c = c0 * fs. When pwv exceeds p, (1 - pwv/p) turns
    // negative and the max below returns 0.
    const double c = c0 * p * (1.0 - pwv / p) * (1.0 - theta * p) / ((1.0 - pwv) * (1.0 - theta)) * fs;
    return std::max(c, 0.0);
}

double water_density_salinity(double t, double s) {
    const double t2 = t * t;
    // s^1.5 for the salinity term.
    const double s15 = s * std::sqrt(s);
    // With s = 0 every added term is zero, so the result equals water_density(t).
    return water_density(t) + s * (0.824493 - 0.0040899 * t + 7.6438e-5 * t2 - 8.2467e-7 * t2 * t + 5.3875e-9 * t2 * t2) +
           s15 * (-0.00572466 + 0.00010227 * t - 1.6546e-6 * t2) + 0.00048314 * s * s;
}

}  // namespace limnova
