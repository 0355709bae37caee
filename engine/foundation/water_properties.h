// Physical properties of water for the reservoir computations.
//
// Pure functions: no state, no log. Temperature in deg C, density in kg/m3,
// pressure in atm, dissolved oxygen in mg/L, salinity in parts per thousand.
#pragma once

#include "arrays.h"

namespace limnova {

// Density of fresh water at temperature t (the pure-water polynomial of the
// UNESCO 1981 one-atmosphere equation of state).
double water_density(double t);

// For every position i of `temperatures`: out(i) = water_density at
// temperatures(i) when that temperature is above 0, else 0 (a NaN gives 0 as
// well). The polynomial is evaluated in nested form, so a value may differ
// from water_density in the last bit. Returns false and writes nothing when
// `out` is shorter than `temperatures`.
bool water_density_array(Array1<double>& out, const Array1<double>& temperatures);

// Dissolved-oxygen saturation at temperature t, pressure p and salinity s
// (Benson and Krause, with the salinity and pressure corrections of Standard
// Methods); never below 0. A pressure of 0 is outside the formula's domain.
double do_saturation(double t, double p, double s);

// Density of saline water at one atmosphere.
double water_density_salinity(double t, double s);

}  // namespace limnova
