// Stand-in "Temperature.DLL": water temperature relaxes towards the air
// temperature at k_relax per day (0.5 unless set), or holds when the integer
// parameter hold_temperature is 1.
//   rate = k_relax * (Air_Temperature - Water_Temperature)
//   pathway Heat_Relaxation = rate; derived Temperature_Excess = Tw - Ta
#include "standin_module.h"

namespace standin {

const Spec& spec() {
    using Kind = Parameter::Kind;
    static const Spec s{
        "Temperature.DLL",
        "Temperature stand-in module",
        // Longer than the 64 characters the engine keeps.
        "Orvanta native team, stand-in for the water temperature kinetics module",
        "1.0.0",
        {{"Water_Temperature", "deg C", "Water temperature", 1}},
        {"Air_Temperature", "Solar_Radiation"},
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
    Column water = kNoColumn, air = kNoColumn, rate = kNoColumn, relaxation = kNoColumn, excess = kNoColumn;
    RegionValues<double> k_relax;
    RegionValues<bool> hold;
} bound;

}  // namespace

void bind() {
    bound.water = column_of("Water_Temperature");
    bound.air = column_of("Air_Temperature");
    bound.rate = column_of("Rate change in Water_Temperature");
    bound.relaxation = column_of("Heat_Relaxation");
    bound.excess = column_of("Temperature_Excess");
    const std::int32_t regions = region_span();
    bound.k_relax.resolve(regions, 0.5, [](std::int32_t r) { return real_parameter("k_relax", 0, r, 0.5); });
    bound.hold.resolve(regions, false, [](std::int32_t r) { return integer_parameter("hold_temperature", 0, r, 0) == 1; });
}

void compute_rates(const Row& row, std::int32_t region) {
    const double water = row.get(bound.water);
    const double air = row.get(bound.air);
    const double rate = bound.hold(region) ? 0.0 : bound.k_relax(region) * (air - water);
    row.set(bound.rate, rate);
    row.set(bound.relaxation, rate);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    row.set(bound.excess, row.get(bound.water) - row.get(bound.air));
}

}  // namespace standin
