/*
 * Works out, once per module turn, how the exchange array of a kinetics module is filled and read.
 * Column names are matched to a cell value or a station weather code, and column numbers become
 * offsets within the array. Each state variable gets a value column, a rate column and its column
 * of c_new. DependentColumns::plan and StateColumns::plan must run before write, load or update,
 * which use only the stored offsets. Weather values are copied when the plan is made, so weather
 * for a new step needs a new plan.
 */
#include "kinetics_exchange.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "compute/hydro_stepping.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Lower bound applied to the wind speed written into a weather column.
constexpr double kLeastWindSpeed = 0.1;

// What a dependent-variable column receives: a value of the cell, or a
// weather value by its station variable code.
struct ColumnSource {
    bool weather;
    std::size_t index;  // a CellValue, or a station variable code
};

bool column_source(std::string_view name, ColumnSource& source) {
    // Names are matched exactly after the caller trims trailing blanks. Sediment_Temperature also
    // receives the water temperature.
    static const std::pair<std::string_view, ColumnSource> kColumns[] = {
        {"Up_SurfaceArea", {false, kUpSurfaceArea}},
        {"Low_SurfaceDepth", {false, kDepth}},
        {"Volume", {false, kVolume}},
        {"Solid", {false, kSolids}},
        {"Velocity", {false, kVelocity}},
        {"Shear_Velocity", {false, kShearVelocity}},
        {"Water_Temperature", {false, kWaterTemperature}},
        {"Sediment_Temperature", {false, kWaterTemperature}},
        {"Salinity", {false, kSalinity}},
        {"Solar_Radiation", {true, 4}},
        {"Wind_Speed", {true, 6}},
        {"Atmospheric_Pressure", {true, 1}},
        {"Air_Temperature", {true, 2}},
        {"Cloud_Cover", {true, 5}},
        {"Vapor_Pressure", {true, 3}},
    };
    for (const auto& [text, s] : kColumns)
        if (name == text) {
            source = s;
            return true;
        }
    return false;
}

// The exchange array holds each column as one run of extent1 elements. With extent1 = 50, column 3
// starts 100 elements after the row's first element.
std::size_t column_offset(const T_WQ_DLL& dll, std::int32_t column) {
    return static_cast<std::size_t>(column - 1) * static_cast<std::size_t>(dll.a_array.extent1());
}

}  // namespace

bool is_weather_column(std::string_view name) {
    ColumnSource source{};
    return column_source(name, source) && source.weather;
}

bool is_station(std::int32_t m) {
    // Stations are one-based, and one with fewer than six variables counts as none.
    return m >= 1 && m <= vars.met_station.size() && vars.met_station(m).var.size() >= 6;
}

std::array<double, 7> weather_of(std::int32_t station) {
    std::array<double, 7> w{};
    if (!is_station(station)) return w;
    for (std::int32_t code = 1; code <= 6; ++code) w[static_cast<std::size_t>(code)] = met_var_value(station, code);
    return w;
}

void DependentColumns::plan(const T_WQ_DLL& dll, const std::array<double, 7>* weather) {
    from_cell_.clear();
    weather_.clear();
    asks_for_weather_ = false;
    // Reading stops at the shortest of the count, the names and the array's columns, so no index
    // runs past any of them.
    const std::int32_t n = std::min({dll.dependent_var_count, dll.a_array_names.size(), dll.a_array.extent2()});
    for (std::int32_t i = 1; i <= n; ++i) {
        ColumnSource source{};
        if (!column_source(trim_right(dll.a_array_names(i)), source)) continue;
        const std::size_t offset = column_offset(dll, i);
        if (!source.weather) {
            from_cell_.push_back({offset, static_cast<CellValue>(source.index)});
            continue;
        }
        asks_for_weather_ = true;
        // Without a station, the column is still flagged as asking for weather, but it is never
        // written.
        if (weather == nullptr) continue;
        const double value = (*weather)[source.index];
        weather_.push_back({offset, source.index == 6 ? std::max(value, kLeastWindSpeed) : value});
    }
}

void StateColumns::plan(const T_WQ_DLL& dll, Array2<double>& c_new) {
    loaded_.clear();
    updated_.clear();
    c_ = c_new.data();
    const std::int32_t columns = dll.a_array.extent2();
    for (std::int32_t k = 1; k <= dll.state_var_cidx.size(); ++k) {
        const std::int32_t i = dll.state_var_cidx(k);
        // With dependent_var_count 4, instance k = 2 has its value in column 7 and its rate in
        // column 8.
        const std::int32_t value_column = dll.dependent_var_count + 2 * k - 1;
        if (i < 1 || i > c_new.extent2() || value_column < 1 || value_column > columns) continue;
        const Instance instance{static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(c_new.extent1()), i,
                                column_offset(dll, value_column), column_offset(dll, value_column + 1)};
        loaded_.push_back(instance);
        // A rate column past the last column leaves the instance loaded but never updated.
        if (value_column + 1 <= columns) updated_.push_back(instance);
    }
}

void log_nonfinite_concentration(std::int32_t s, std::int32_t i, std::int32_t k) {
    write_log_text("Warning: Concentration is NaN");
    write_log_text_int_text_int_text_int("SD idx: ", s, " WQ Constit idx: ", i, " Cell idx: ", k);
}

}  // namespace limnova
