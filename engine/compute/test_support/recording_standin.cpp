// Recording stand-in "Temperature.DLL" for the reach kinetics tests: it asks
// for every dependent variable the engine fills and appends each row it is
// given to the call trace (LIMNOVA_KINETICS_TRACE), before the generic
// module's ComputeKinetics line:
//   Temperature.DLL|Row|<column>=<value>|...
// in the order of its dependent variables, values in their shortest form.
// The water temperature holds (rate 0); pathway Heat_Relaxation = 0.
#include <charconv>
#include <cstdio>
#include <cstdlib>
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

void compute_rates(const Row& row, std::int32_t /*region*/) {
    std::string line = "Temperature.DLL|Row";
    for (const char* name : kRecorded) line += std::string("|") + name + "=" + shortest(row.get(name));
    const char* path = std::getenv("LIMNOVA_KINETICS_TRACE");
    if (path != nullptr && *path != '\0') {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    row.set("Rate change in Water_Temperature", 0.0);
    row.set("Heat_Relaxation", 0.0);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    row.set("Temperature_Excess", row.get("Water_Temperature") - row.get("Air_Temperature"));
}

}  // namespace standin
