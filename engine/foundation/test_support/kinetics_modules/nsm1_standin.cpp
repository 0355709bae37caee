// Stand-in "DAZO.DLL" (the engine's NSM1 module): each carbonaceous BOD
// instance k decays at kbod per day (group "Carbonaceous BOD", group index k;
// 0.2 unless set) and the oxygen it takes leaves dissolved oxygen (DOX):
//   rate(CBODk) = -kbod_k * CBODk;  rate(DOX) = -sum_k kbod_k * CBODk
//   pathway CBOD_Oxidation = sum_k kbod_k * CBODk; derived Total_CBOD = sum_k CBODk
// It has the optional SetSolidCount and SetSedFluxOnOff.
#include "standin_module.h"

namespace standin {

const Spec& spec() {
    using Kind = Parameter::Kind;
    static const Spec s{
        "DAZO.DLL",
        "NSM1 stand-in module",
        "Orvanta native team",
        "1.0.0",
        {{"DOX", "mg/L", "Dissolved oxygen", 1}, {"CBOD", "mg/L", "Carbonaceous BOD", 0}},
        {"Water_Temperature", "Suspended_Solid"},
        {{"Total_CBOD", "mg/L", "Carbonaceous BOD of all instances"}},
        {{Kind::group, "", "DAZO Global"},
         {Kind::real, "lambda0", "DAZO Global"},
         {Kind::real, "lambdas", "DAZO Global"},
         {Kind::real, "lambdam", "DAZO Global"},
         {Kind::real, "lambda1", "DAZO Global"},
         {Kind::real, "lambda2", "DAZO Global"},
         {Kind::integer, "sed_flux_option", "DAZO Global"},
         {Kind::group, "", "Carbonaceous BOD"},
         {Kind::real, "kbod", "Carbonaceous BOD"}},
        {{"CBOD_Oxidation", "mg/L/d", "Oxygen taken by carbonaceous BOD decay"}},
    };
    return s;
}

void compute_rates(const Row& row, std::int32_t region) {
    double oxidation = 0.0;
    for (std::int32_t k = 1; k <= instance_count("CBOD"); ++k) {
        const std::string name = instance_column("CBOD", k);
        const double rate = real_parameter("kbod", k, region, 0.2) * row.get(name);
        row.set("Rate change in " + name, -rate);
        oxidation += rate;
    }
    row.set("Rate change in DOX", -oxidation);
    row.set("CBOD_Oxidation", oxidation);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    double total = 0.0;
    for (std::int32_t k = 1; k <= instance_count("CBOD"); ++k) total += row.get(instance_column("CBOD", k));
    row.set("Total_CBOD", total);
}

}  // namespace standin
