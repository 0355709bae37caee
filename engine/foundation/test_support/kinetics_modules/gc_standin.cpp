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

namespace {

struct Bound {
    Column salinity_rate = kNoColumn, decay = kNoColumn, total = kNoColumn;
    std::vector<Instance> instances;  // parameter: decay_rate
} bound;

}  // namespace

void bind() {
    bound.salinity_rate = column_of("Rate change in Salinity");
    bound.decay = column_of("GC_Decay");
    bound.total = column_of("GC_Total");
    bound.instances = bind_instances("GConstituent", "decay_rate", 0.1);
}

void compute_rates(const Row& row, std::int32_t region) {
    row.set(bound.salinity_rate, 0.0);
    double decay = 0.0;
    for (const Instance& instance : bound.instances) {
        const double rate = instance.parameter(region) * row.get(instance.value);
        row.set(instance.rate, -rate);
        decay += rate;
    }
    row.set(bound.decay, decay);
}

void compute_derived(const Row& row, std::int32_t /*region*/) {
    double total = 0.0;
    for (const Instance& instance : bound.instances) total += row.get(instance.value);
    row.set(bound.total, total);
}

}  // namespace standin
