// Stand-in "ZODI.dll" (general constituents): Salinity is a conservative
// tracer; each general constituent instance k decays at decay_rate per day
// (group "General Constituent", group index k; 0.1 unless set):
//   rate(Salinity) = 0;  rate(GConstituentk) = -decay_k * GConstituentk
//   pathway GC_Decay = sum_k decay_k * GConstituentk; derived GC_Total = sum_k GConstituentk
#include "standin_module.h"

namespace standin {

const Spec& spec() {
    using Kind = Parameter::Kind;
    static const Spec s{
        "ZODI.dll",
        "General Constituent stand-in module",
        "Orvanta native team",
        "1.0.0",
        {{"Salinity", "ppt", "Salinity", 1}, {"GConstituent", "mg/L", "General constituent", 0}},
        {"Water_Temperature", "Volume"},
        {{"GC_Total", "mg/L", "General constituents of all instances"}},
        {{Kind::group, "", "General Constituent"}, {Kind::real, "decay_rate", "General Constituent"}},
        {{"GC_Decay", "mg/L/d", "Decay of the general constituents"}},
    };
    return s;
}

void compute_rates(const Row& row, std::int32_t region) {
    row.set("Rate change in Salinity", 0.0);
    double decay = 0.0;
    for (std::int32_t k = 1; k <= instance_count("GConstituent"); ++k) {
        const std::string name = instance_column("GConstituent", k);
        const double rate = real_parameter("decay_rate", k, region, 0.1) * row.get(name);
        row.set("Rate change in " + name, -rate);
        decay += rate;
    }
    row.set("GC_Decay", decay);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    double total = 0.0;
    for (std::int32_t k = 1; k <= instance_count("GConstituent"); ++k)
        total += row.get(instance_column("GConstituent", k));
    row.set("GC_Total", total);
}

}  // namespace standin
