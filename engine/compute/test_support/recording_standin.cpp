// Recording stand-in "Temperature.DLL" for the reach kinetics tests: it asks
// for every dependent variable the engine fills and appends each row it is
// given to the call trace (LIMNOVA_KINETICS_TRACE, when on), before the generic
// module's ComputeKinetics line:
//   Temperature.DLL|Row|<column>=<value>|...
// in the order of its dependent variables, values in their shortest form.
// The water temperature holds (rate 0); pathway Heat_Relaxation = 0.
#include <charconv>
#include <iterator>
#include <string>

#include "standin_module.h"

namespace standin {

namespace {

const char* const kRecorded[] = {
    "Up_SurfaceArea",
    "Low_SurfaceDepth",
    "Volume",
    "Solid",
    "Velocity",
    "Shear_Velocity",
    "Water_Temperature",
    "Sediment_Temperature",
    "Salinity",
    "Solar_Radiation",
    "Wind_Speed",
    "Atmospheric_Pressure",
    "Air_Temperature",
    "Cloud_Cover",
    "Vapor_Pressure",
};

std::string shortest(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace

const Spec& spec() {
    using Kind = Parameter::Kind;
    static const Spec s{
        "Temperature.DLL",
        "Recording temperature stand-in module",
        "Orvanta native team",
        "1.0.0",
        {{"Water_Temperature", "deg C", "Water temperature", 1}},
        {std::begin(kRecorded), std::end(kRecorded)},
        {{"Temperature_Excess", "deg C", "Water temperature above air temperature"}},
        {{Kind::group, "", "Temperature Global"},
         {Kind::real, "lambda0", "Temperature Global"},
         {Kind::real, "lambdas", "Temperature Global"},
         {Kind::real, "k_relax", "Temperature Global"},
         {Kind::integer, "hold_temperature", "Temperature Global"}},
        {{"Heat_Relaxation", "deg C/d", "Temperature change towards the air temperature"}},
    };
    return s;
}

namespace {

struct Bound {
    Column recorded[std::size(kRecorded)] = {};
    Column water = kNoColumn, air = kNoColumn, rate = kNoColumn, relaxation = kNoColumn, excess = kNoColumn;
} bound;

}  // namespace

void bind() {
    for (std::size_t i = 0; i < std::size(kRecorded); ++i) bound.recorded[i] = column_of(kRecorded[i]);
    bound.water = column_of("Water_Temperature");
    bound.air = column_of("Air_Temperature");
    bound.rate = column_of("Rate change in Water_Temperature");
    bound.relaxation = column_of("Heat_Relaxation");
    bound.excess = column_of("Temperature_Excess");
}

void compute_rates(const Row& row, std::int32_t /*region*/) {
    if (tracing()) {
        std::string line = "Temperature.DLL|Row";
        for (std::size_t i = 0; i < std::size(kRecorded); ++i)
            line += std::string("|") + kRecorded[i] + "=" + shortest(row.get(bound.recorded[i]));
        trace_line(line);
    }
    row.set(bound.rate, 0.0);
    row.set(bound.relaxation, 0.0);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    row.set(bound.excess, row.get(bound.water) - row.get(bound.air));
}

}  // namespace standin
