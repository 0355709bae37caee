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

namespace {

struct Bound {
    Column dox_rate = kNoColumn, oxidation = kNoColumn, total = kNoColumn;
    std::vector<Instance> instances;  // parameter: kbod
} bound;

}  // namespace

void bind() {
    bound.dox_rate = column_of("Rate change in DOX");
    bound.oxidation = column_of("CBOD_Oxidation");
    bound.total = column_of("Total_CBOD");
    bound.instances = bind_instances("CBOD", "kbod", 0.2);
}

void compute_rates(const Row& row, std::int32_t region) {
    double oxidation = 0.0;
    for (const Instance& instance : bound.instances) {
        const double rate = instance.parameter(region) * row.get(instance.value);
        row.set(instance.rate, -rate);
        oxidation += rate;
    }
    row.set(bound.dox_rate, -oxidation);
    row.set(bound.oxidation, oxidation);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    double total = 0.0;
    for (const Instance& instance : bound.instances) total += row.get(instance.value);
    row.set(bound.total, total);
}

}  // namespace standin
