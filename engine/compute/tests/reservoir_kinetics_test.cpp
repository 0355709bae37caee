// Reservoir kinetics with the stand-in modules ("standard" library root).
//
// The engine's exchange layout is its own: here each module is set up with
// dependent columns for every value the reservoir hands over, and the
// temperature module's pathway block is laid over those columns, so that the
// pathways the engine copies back (and the surface fluxes it logs from them)
// are exactly the values it handed to each row. The stand-ins compute from
// their columns by name:
//   Temperature.DLL: rate(Water_Temperature) = 0.5 (Air_Temperature - Water_Temperature)
//   ZODI.dll:        rate(GConstituent1) = -0.1 GConstituent1, pathway GC_Decay = 0.1 GConstituent1
// The lake: 4 layers of 2 m between 100 m and 108 m; plan area 1 ha at the
// bottom, 2 ha at 104 m, 3 ha at 108 m; three wet layers holding 30000,
// 30000 and 20000 m3 (water surface 104.8 m, surface area 2.2 ha).
#include <cstdlib>
#include <filesystem>
#include <map>

#include "compute/reservoir_kinetics.h"
#include "foundation/dynamic_library.h"
#include "foundation/kinetics_loader.h"
#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLayout;
using Lines = std::vector<std::string>;

const std::vector<std::string> kTemperatureColumns{
    "Up_SurfaceArea",       "Low_SurfaceDepth", "Volume",   "Solid",           "Sediment_Temperature",
    "Salinity",             "Velocity",         "Air_Temperature", "Solar_Radiation"};
enum Column { kUpArea = 1, kDepth, kVolume, kSolid, kTemperature, kSalinity, kVelocity, kAir, kSolar };

constexpr double kDt = 600.0;
constexpr double kAirTemperature = 25.0, kSolarRadiation = 400.0;

class ReservoirKinetics : public testing::ReservoirStepTest, public ::testing::WithParamInterface<std::int32_t> {
protected:
    void SetUp() override {
        ReservoirStepTest::SetUp();
        trace_ = log_path_.parent_path() / "trace.txt";
        ::setenv("LIMNOVA_KINETICS_TRACE", trace_.c_str(), 1);
        ::unsetenv("LIMNOVA_KINETICS_FAIL");
    }
    void TearDown() override {
        for (T_WQ_DLL* dll : {&vars.temperature_dll, &vars.nsm1_dll, &vars.gc_dll}) {
            if (dll->handle != nullptr) free_library(dll->handle);
            dll->handle = nullptr;
        }
        ::unsetenv("LIMNOVA_KINETICS_TRACE");
        ReservoirStepTest::TearDown();
    }

    // Length, area and volume of the model's units in metric units.
    double lf() const { return vars.units_system == 1 ? 0.3048 : 1.0; }
    double af() const { return vars.units_system == 1 ? 0.09290304 : 1.0; }
    double vf() const { return vars.units_system == 1 ? 0.02831685 : 1.0; }

    void build(std::int32_t units, bool lake_second = false) {
        LakeLayout layout;
        layout.units = units;
        layout.lake_second = lake_second;
        build_lake(layout);
        // The widening lake, in the host's units.
        const double su = storage_unit(), au = units == 1 ? 43560.0 : 1.0e4;
        testing::set_reservoir_tables(testing::kLakeId, {100.0, 0.0, 104.0, 60000.0 / su, 108.0, 160000.0 / su},
                                      {100.0, 1.0e4 / au, 104.0, 2.0e4 / au, 108.0, 3.0e4 / au}, 1);
        use_constituents({1, 1501, 117, 122});
        vars.cidx_id117 = 3;
        vars.cidx_id122 = 4;
        station({1.0, kAirTemperature, 10.0, kSolarRadiation, 0.3, 3.0});
        ASSERT_TRUE(allocate_light_field_arrays());
        vars.lambda0(1) = 0.4;
        vars.lambdas(1) = 0.05;
        vars.lambdam(1) = 0.02;
        vars.lambda1(1) = 0.03;
        vars.lambda2(1) = 0.06;
        lake().suspended_sediment = 12.0;
        testing::LakeLevel level;
        level.storage = 80000.0;
        level.children = {0.0, 0.0};
        set_levels(level, level);
        init_volumes();
        set_layers(1, {8.0, 12.0, 18.0, 4.0});
        set_layers(2, {10.0, 20.0, 30.0, 40.0});
        set_layers(3, {1.0, 2.0, 3.0, 4.0});
        set_layers(4, {0.5, 0.5, 1.5, 1.5});

        const std::filesystem::path params = std::filesystem::path(KINETICS_FIXTURE_DIR) / "standard" / "params";
        vars.param_file_path_temperature = fixed_text((params / "Temperature_Params.txt").string(), kLongTextLength);
        set_up_module(vars.temperature_dll, "Temperature.DLL", kTemperatureColumns, {{"Water_Temperature", 1}}, {1});
        set_up_module(vars.gc_dll, "ZODI.dll", {"Volume"}, {{"GConstituent", 1}}, {2});
        vars.temperature_in_use = vars.gc_in_use = true;
        vars.pathways_temperature = vars.pathways_gc = true;
        // Temperature: nine pathways over the dependent columns; ZODI: its own.
        vars.temperature_dll.first_pathway_col = 1;
        vars.temperature_dll.pathway_count = 9;
        vars.temperature_dll.pathway_offset = 1;
        vars.gc_dll.first_pathway_col = 5;
        vars.gc_dll.pathway_offset = 10;
        lake().c_pathway.create(4, 10);
        std::filesystem::remove(trace_);
        new_log_lines();
    }

    // Loads and initialises a stand-in with our exchange layout: the dependent
    // columns given, then value and rate of each state-variable instance,
    // derived variables, pathways.
    void set_up_module(T_WQ_DLL& dll, const char* file, const std::vector<std::string>& dependent,
                       const std::map<std::string, std::int32_t>& counts, const std::vector<std::int32_t>& cidx) {
        ASSERT_EQ(load_kinetics_library(dll, file), 0);
        ASSERT_EQ(module_initialize_dll(dll), ModuleAnswer::accepted);
        ASSERT_EQ(load_state_variables(dll), 0);
        for (T_DLL_STATE_VAR& var : dll.state_vars) {
            const auto it = counts.find(std::string(trim_right(var.name)));
            var.count = it == counts.end() ? 0 : it->second;
            ASSERT_TRUE(module_set_state_variable_count(dll, var.name, var.count));
        }
        ASSERT_TRUE(module_set_no_layer(dll, 4));
        ASSERT_TRUE(module_set_region_count(dll, 1));
        ASSERT_EQ(module_continue_initialization(dll), ModuleAnswer::accepted);
        ASSERT_EQ(load_dependent_variables(dll), 0);
        ASSERT_EQ(load_derived_variables(dll), 0);
        ASSERT_EQ(load_parameters(dll), 0);
        ASSERT_EQ(load_pathways(dll), 0);
        std::vector<std::string> names = dependent;
        for (const T_DLL_STATE_VAR& var : dll.state_vars)
            for (std::int32_t k = 1; k <= var.count; ++k) {
                const std::string instance(trim_right(var.instance_mode == 1 ? var.name : instance_name(var.name, k)));
                names.push_back(instance);
                names.push_back("Rate change in " + instance);
            }
        for (const T_DLL_VARIABLE& var : dll.derived_vars) names.emplace_back(trim_right(var.name));
        for (const T_DLL_VARIABLE& var : dll.pathways) names.emplace_back(trim_right(var.name));
        dll.dependent_var_count = static_cast<std::int32_t>(dependent.size());
        dll.a_array_names.create(names.size());
        for (std::size_t j = 0; j < names.size(); ++j) dll.a_array_names(static_cast<int>(j + 1)) = fixed_text(names[j], 64);
        dll.a_array.create(4, static_cast<int>(names.size()));
        std::string message;
        ASSERT_TRUE(module_complete_initialization(dll, message));
        dll.state_var_cidx = array1_of<std::int32_t>(cidx);
    }

    // The solids of the light field, from the region's coefficients.
    static double solids(double c117, double c122) {
        double lambda = 0.4 + 0.05 * 12.0;
        lambda += 0.02 * c122;
        lambda += 0.06 * std::pow(c117, 0.666670024394989) + 0.03 * c117;
        return (lambda - 0.4) / 0.05;
    }

    Lines trace_calls() const {
        Lines out;
        for (const std::string& line : testing::split_text_lines(testing::read_file(trace_)))
            if (line.find("|Compute") != std::string::npos) out.push_back(line);
        return out;
    }

    std::filesystem::path trace_;
};

TEST_P(ReservoirKinetics, RowsTopFirstWithLightFieldAndSurfaceFluxes) {
    build(GetParam());
    const std::int32_t s = lake_index();
    ASSERT_EQ(s, 1);
    ASSERT_EQ(reservoir_kinetics_problem(s), "");
    vars.wq_step = 5;
    const double volumes[] = {30000.0, 30000.0, 20000.0, 0.0};
    const Array2<double> before = lake().c_new;
    ASSERT_TRUE(compute_kinetics_reservoir(s, 3, volumes, kDt, 2));

    // Each module once for the three wet layers, in the compute order.
    const std::string step = "step=0.006944444444444444";
    EXPECT_EQ(trace_calls(), (Lines{"Temperature.DLL|ComputeKinetics|region=1|elapsed=15000|" + step + "|first=1|last=3|ncol=13",
                                    "Temperature.DLL|ComputeDerivedVariables|region=1|elapsed=15000|first=1|last=3|ncol=13",
                                    "ZODI.dll|ComputeKinetics|region=1|elapsed=15000|" + step + "|first=1|last=3|ncol=5",
                                    "ZODI.dll|ComputeDerivedVariables|region=1|elapsed=15000|first=1|last=3|ncol=5"}));

    // What each layer handed over (row 1 the top layer), seen in its pathways.
    const double surface_area = 22000.0 * af(), layer_area[] = {15000.0 * af(), 20000.0 * af()};
    const double depth[] = {4.8 * lf(), 2.8 * lf(), 0.8 * lf()};
    for (std::int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE("layer " + format_int(k));
        const auto& c = lake().c_pathway;
        EXPECT_DOUBLE_EQ(c(k, kUpArea), k == 3 ? surface_area : layer_area[k - 1]);
        EXPECT_NEAR(c(k, kDepth), depth[k - 1], 1e-12);
        EXPECT_DOUBLE_EQ(c(k, kVolume), volumes[k - 1] * vf());
        EXPECT_DOUBLE_EQ(c(k, kSolid), solids(before(k, 3), before(k, 4)));
        EXPECT_EQ(c(k, kTemperature), before(k, 1));
        EXPECT_EQ(c(k, kSalinity), 0.0);
        EXPECT_EQ(c(k, kVelocity), 0.0);
        EXPECT_EQ(c(k, kAir), k == 3 ? kAirTemperature : 0.0) << "weather for the top layer only";
        EXPECT_EQ(c(k, kSolar), k == 3 ? kSolarRadiation : 0.0);
        EXPECT_DOUBLE_EQ(c(k, 10), 0.1 * before(k, 2));
        // The rates came back to the layer they were handed over for.
        const double dd = kDt / 86400.0;
        EXPECT_DOUBLE_EQ(lake().c_new(k, 1), before(k, 1) + dd * 0.5 * ((k == 3 ? kAirTemperature : 0.0) - before(k, 1)));
        EXPECT_DOUBLE_EQ(lake().c_new(k, 2), before(k, 2) + dd * (-0.1 * before(k, 2)));
    }
    for (std::int32_t p = 1; p <= 10; ++p) EXPECT_EQ(lake().c_pathway(4, p), 0.0) << "dry layer";
    for (std::int32_t j = 1; j <= 4; ++j) EXPECT_EQ(lake().c_new(4, j), before(4, j)) << "dry layer";

    // The surface fluxes of the first subdomain, terajoules over the substep.
    const auto q = [&](double y) { return format_real(kDt * surface_area * y / 1e12, 8); };
    const double met = -kDt * surface_area * kAirTemperature / 1e12 +
                       kSolarRadiation * (surface_area - layer_area[1]) * kDt / 1e12;
    EXPECT_EQ(new_log_lines(), (Lines{"q_solar " + q(depth[2]), "q_latent " + q(volumes[2] * vf()),
                                      "q_sensible " + q(solids(before(3, 3), before(3, 4))), "q_lw_up " + q(before(3, 1)),
                                      "q_lw_dn " + q(0.0), "Met fluxes " + format_real(met, 8),
                                      "Met fluxes 0.00000000"}));

    // Without a solids slope the temperature module sees the suspended sediment.
    vars.lambdas(1) = 0.0;
    ASSERT_TRUE(compute_kinetics_reservoir(s, 3, volumes, kDt, 3));
    for (std::int32_t k = 1; k <= 3; ++k) EXPECT_EQ(lake().c_pathway(k, kSolid), 12.0);
}

INSTANTIATE_TEST_SUITE_P(Units, ReservoirKinetics, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                             return std::string(p.param == 1 ? "english" : "metric");
                         });

using ReservoirKineticsLog = ReservoirKinetics;

// Only the first subdomain logs surface fluxes.
TEST_F(ReservoirKineticsLog, NoFluxLinesBeyondTheFirstSubdomain) {
    build(2, true);
    ASSERT_EQ(lake_index(), 2);
    const double volumes[] = {30000.0, 30000.0, 20000.0, 0.0};
    ASSERT_TRUE(compute_kinetics_reservoir(lake_index(), 3, volumes, kDt, 1));
    EXPECT_EQ(trace_calls().size(), 4u);
    EXPECT_EQ(new_log_lines(), Lines{});
    EXPECT_EQ(lake().c_pathway(3, kAir), kAirTemperature);
}

// A top layer of 0 calls the modules for no rows and changes nothing.
TEST_F(ReservoirKineticsLog, NoWetLayerUpdatesNothing) {
    build(2);
    const double volumes[] = {30000.0, 30000.0, 20000.0, 0.0};
    const Array2<double> before = lake().c_new;
    ASSERT_TRUE(compute_kinetics_reservoir(lake_index(), 0, volumes, kDt, 1));
    const Lines calls = trace_calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[0].find("|first=1|last=0|"), std::string::npos);
    for (std::int32_t k = 1; k <= 4; ++k)
        for (std::int32_t j = 1; j <= 4; ++j) EXPECT_EQ(lake().c_new(k, j), before(k, j));
}

// A whole step calls the modules once per substep, with the step's volumes.
TEST_F(ReservoirKineticsLog, TheStepCallsTheModulesEverySubstep) {
    build(2);
    vars.wq_step = 0;
    advance_hydro_step();
    T_RESULT r;
    compute_step_reservoir(lake_index(), r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(trace_calls().size(), 4u);
    EXPECT_EQ(log_lines_starting("Met fluxes ").size(), 2u);
    EXPECT_EQ(log_lines_starting("q_solar ").size(), 1u);
}

struct Clamp {
    double value;
    std::int32_t module;
    double expected;
    bool warned;
};

TEST_F(ReservoirKineticsLog, ClampedResults) {
    const Clamp rows[] = {{101.0, 1, 100.0, false}, {101.0, 2, 101.0, false}, {-3.0, 3, 0.0, false},
                          {-INFINITY, 2, 0.0, true}, {INFINITY, 1, 100.0, true}, {INFINITY, 3, INFINITY, true}};
    new_log_lines();
    for (const Clamp& row : rows) {
        double v = row.value;
        clamp_concentration(v, 2, 5, 7, row.module);
        EXPECT_EQ(v, row.expected);
        const Lines warning{"Warning: Concentration is NaN", "SD idx: 2 WQ Constit idx: 5 Cell idx: 7"};
        EXPECT_EQ(new_log_lines(), row.warned ? warning : Lines());
    }
    double nan = std::nan("");
    clamp_concentration(nan, 1, 1, 1, 1);
    EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
}  // namespace limnova
