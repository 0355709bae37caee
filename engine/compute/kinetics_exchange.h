// How the reach and reservoir kinetics fill a module's exchange array and take
// its results back, worked out once per module turn: which dependent-variable
// columns the engine writes and from which value, and where each state
// variable's value and rate lie in the exchange array and in c_new. A row is
// then written and read without looking at a column name or checking a bound.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/kinetics_records.h"

namespace limnova {

// The values of one cell or layer that dependent-variable columns receive,
// indexed by CellValue.
enum CellValue : std::size_t {
    kUpSurfaceArea,
    kDepth,
    kVolume,
    kVelocity,
    kShearVelocity,
    kWaterTemperature,
    kSalinity,
    kSolids,
    kCellValueCount,
};
using CellValues = std::array<double, kCellValueCount>;

// The values of a cell or layer, shear velocity (a tenth of the velocity)
// included.
inline CellValues cell_values(double up_surface_area, double depth, double volume, double velocity,
                              double water_temperature, double salinity, double solids) {
    return {up_surface_area, depth, volume, velocity, 0.1 * velocity, water_temperature, salinity, solids};
}

// Logs that constituent i of cell or layer k of subdomain s is not a finite
// number ("Warning: Concentration is NaN" and the indexes).
void log_nonfinite_concentration(std::int32_t s, std::int32_t i, std::int32_t k);

// A module's result for constituent i of cell or layer k of subdomain s: a
// value that is not a finite number is reported; then a value below 0 becomes
// 0 and, for module 1 (temperature), one above 100 becomes 100. A NaN passes
// both unchanged.
inline void clamp_concentration(double& v, std::int32_t s, std::int32_t i, std::int32_t k, std::int32_t module) {
    if (!std::isfinite(v)) log_nonfinite_concentration(s, i, k);
    if (v < 0.0) v = 0.0;
    if (module == 1 && v > 100.0) v = 100.0;
}

// Whether a dependent-variable column of this name receives a weather value.
bool is_weather_column(std::string_view name);

// Whether `station` names a meteorological station with all six variables.
bool is_station(std::int32_t station);

// The station's weather values of the step, by variable code 1..6 (index 0
// unused; all 0 for no station).
std::array<double, 7> weather_of(std::int32_t station);

// The dependent-variable columns of a module that the engine writes, found by
// their names: the first min(dependent_var_count, column names, columns)
// columns whose name the engine knows.
class DependentColumns {
public:
    // `weather`: the station's values of the step, or null when there is no
    // station (the weather columns are then never written).
    void plan(const T_WQ_DLL& dll, const std::array<double, 7>* weather);
    // True when the module asks for a weather column.
    bool asks_for_weather() const { return asks_for_weather_; }
    // Writes the columns of one row (`row` points at its first column); the
    // weather columns only with `with_weather`.
    void write(double* row, const CellValues& v, bool with_weather) const {
        for (const FromCell& c : from_cell_) row[c.offset] = v[c.value];
        if (with_weather)
            for (const Fixed& c : weather_) row[c.offset] = c.value;
    }

private:
    struct FromCell {
        std::size_t offset;  // of the column from the row's first element
        CellValue value;
    };
    struct Fixed {
        std::size_t offset;
        double value;
    };
    std::vector<FromCell> from_cell_;
    std::vector<Fixed> weather_;
    bool asks_for_weather_ = false;
};

// The state variables of a module: instance k's value goes to column
// dependent_var_count + 2k - 1 of the exchange array, its rate comes back in
// the next column. Instances whose constituent or columns lie outside c_new or
// the exchange array are left out (an instance whose value column exists and
// whose rate column does not is loaded and not updated).
class StateColumns {
public:
    void plan(const T_WQ_DLL& dll, Array2<double>& c_new);
    // Copies the concentrations of `cell` into its row.
    void load(double* row, std::int32_t cell) const {
        const double* c = c_ + (cell - 1);
        for (const Instance& k : loaded_) row[k.value_offset] = c[k.c_offset];
    }
    // Adds the rates of the row over `step_days` to the concentrations of
    // `cell`, in instance order, each through clamp_concentration (subdomain
    // `sd_idx`, module number `module`).
    void update(const double* row, std::int32_t cell, double step_days, std::int32_t sd_idx,
                std::int32_t module) const {
        double* c = c_ + (cell - 1);
        for (const Instance& k : updated_) {
            double v = c[k.c_offset] + step_days * row[k.rate_offset];
            clamp_concentration(v, sd_idx, k.constituent, cell, module);
            c[k.c_offset] = v;
        }
    }

private:
    struct Instance {
        std::size_t c_offset;  // of the constituent's column of c_new
        std::int32_t constituent;
        std::size_t value_offset, rate_offset;  // of the columns from the row's first element
    };
    std::vector<Instance> loaded_, updated_;
    double* c_ = nullptr;
};

}  // namespace limnova
