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

void compute_rates(const Row& row, std::int32_t region) {
    const double water = row.get("Water_Temperature");
    const double air = row.get("Air_Temperature");
    const bool hold = integer_parameter("hold_temperature", 0, region, 0) == 1;
    const double rate = hold ? 0.0 : real_parameter("k_relax", 0, region, 0.5) * (air - water);
    row.set("Rate change in Water_Temperature", rate);
    row.set("Heat_Relaxation", rate);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    row.set("Temperature_Excess", row.get("Water_Temperature") - row.get("Air_Temperature"));
}

}  // namespace standin
