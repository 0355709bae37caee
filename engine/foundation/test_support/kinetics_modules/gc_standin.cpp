// Stand-in "ZODI.dll" (general constituents): Salinity is a conservative
// tracer; each general constituent instance k decays at decay_rate per day
// (group "General Constituent", group index k; 0.1 unless set):
//   rate(Salinity) = 0;  rate(GConstituentk) = -decay_k * GConstituentk
//   pathway GC_Decay = sum_k decay_k * GConstituentk; derived GC_Total = sum_k GConstituentk
#include "standin_module.h"

#include <algorithm>
#include <string>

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

struct Instance {
    Column value = kNoColumn, rate = kNoColumn;
    RegionValues<double> decay;
};

struct Bound {
    Column salinity_rate = kNoColumn, decay = kNoColumn, total = kNoColumn;
    std::vector<Instance> instances;
} bound;

}  // namespace

void bind() {
    bound.salinity_rate = column_of("Rate change in Salinity");
    bound.decay = column_of("GC_Decay");
    bound.total = column_of("GC_Total");
    const std::int32_t regions = region_span();
    bound.instances.assign(static_cast<std::size_t>(std::max(instance_count("GConstituent"), 0)), Instance{});
    for (std::size_t i = 0; i < bound.instances.size(); ++i) {
        const auto k = static_cast<std::int32_t>(i + 1);
        const std::string name = instance_column("GConstituent", k);
        Instance& instance = bound.instances[i];
        instance.value = column_of(name);
        instance.rate = column_of("Rate change in " + name);
        instance.decay.resolve(regions, 0.1, [k](std::int32_t r) { return real_parameter("decay_rate", k, r, 0.1); });
    }
}

void compute_rates(const Row& row, std::int32_t region) {
    row.set(bound.salinity_rate, 0.0);
    double decay = 0.0;
    for (const Instance& instance : bound.instances) {
        const double rate = instance.decay(region) * row.get(instance.value);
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
