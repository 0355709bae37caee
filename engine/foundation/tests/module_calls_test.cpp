// Round trips through the stand-in modules: the engine sets a module up and
// calls it, the module's call trace shows what arrived (values and hidden text
// lengths), and the exchange array shows what came back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/kinetics_loader.h"
#include "kinetics_test_support.h"

namespace limnova {
namespace {

using testing::fixture_root;
using Lines = std::vector<std::string>;

// A module set up the way the constituent set-up does it, with the given
// instance count per state variable and the columns in their usual order.
void set_up_module(T_WQ_DLL& dll, const char* file, std::int32_t layers, std::int32_t regions,
                   const std::map<std::string, std::int32_t>& counts) {
    // The set-up runs in a fixed order: load, initialize, read state variables, set counts, layers
    // and regions, continue, then read the dependent, derived, parameter and pathway lists. An
    // ASSERT failure here leaves only this helper, not the calling test.
    ASSERT_EQ(load_kinetics_library(dll, file), 0);
    ASSERT_EQ(module_initialize_dll(dll), ModuleAnswer::accepted);
    ASSERT_EQ(load_state_variables(dll), 0);
    for (T_DLL_STATE_VAR& var : dll.state_vars) {
        // Names are stored padded, so they are trimmed before lookup. A variable missing from
        // counts gets 0 instances, and every count, zero included, is still passed to the module.
        const auto it = counts.find(std::string(trim_right(var.name)));
        var.count = it == counts.end() ? 0 : it->second;
        ASSERT_TRUE(module_set_state_variable_count(dll, var.name, var.count));
    }
    ASSERT_TRUE(module_set_no_layer(dll, layers));
    ASSERT_TRUE(module_set_region_count(dll, regions));
    // These two results are not asserted, since a module may lack the procedures; for
    // Temperature.DLL both return false.
    module_set_solid_count(dll, 1);
    module_set_sed_flux_on_off(dll, 0);
    ASSERT_EQ(module_continue_initialization(dll), ModuleAnswer::accepted);
    ASSERT_EQ(load_dependent_variables(dll), 0);
    ASSERT_EQ(load_derived_variables(dll), 0);
    ASSERT_EQ(load_parameters(dll), 0);
    ASSERT_EQ(load_pathways(dll), 0);

    // Columns go in this order: dependent variables; then, for each state variable instance, its
    // value and its rate column; then derived variables; then pathways. Salinity 1 and
    // GConstituent 2 in ZODI.dll give Water_Temperature, Volume, Salinity and its rate,
    // GConstituent1 and its rate, GConstituent2 and its rate, GC_Total and GC_Decay, which makes
    // 10 columns.
    std::vector<std::string> names;
    for (const std::string& name : dll.dependent_vars) names.push_back(name);
    for (const T_DLL_STATE_VAR& var : dll.state_vars) {
        for (std::int32_t k = 1; k <= var.count; ++k) {
            // With instance_mode 1 the plain name is used. Otherwise instance_name builds
            // per-instance names such as GConstituent1 and GConstituent2.
            const std::string instance = var.instance_mode == 1 ? var.name : instance_name(var.name, k);
            names.push_back(instance);
            names.push_back("Rate change in " + std::string(trim_right(instance)));
        }
    }
    for (const T_DLL_VARIABLE& var : dll.derived_vars) names.push_back(var.name);
    for (const T_DLL_VARIABLE& var : dll.pathways) names.push_back(var.name);
    dll.a_array_names.create(names.size());
    // Stored 1-based and padded to 64, matching the names_len=64 that the module trace reports.
    for (std::size_t j = 0; j < names.size(); ++j) dll.a_array_names(static_cast<int>(j + 1)) = fixed_text(names[j], 64);
    // One row per layer and one column per name.
    dll.a_array.create(layers, static_cast<int>(names.size()));

    std::string message;
    ASSERT_TRUE(module_complete_initialization(dll, message));
    // The message comes back at 256 characters, the message_len the module sees, and reports the
    // column count.
    EXPECT_EQ(message.size(), 256u);
    EXPECT_NE(message.find("stand-in ready with " + format_int(static_cast<std::int64_t>(names.size())) + " columns"),
              std::string::npos);
    // Pathways are registered only after CompleteInitialization, as the trace order shows.
    for (const T_DLL_VARIABLE& var : dll.pathways) ASSERT_TRUE(module_set_pathway_index(dll, var.name));
}

// Linear search over the trimmed column names. An unknown name records a non-fatal failure and
// returns column 1, so the test goes on without indexing out of range.
int column(const T_WQ_DLL& dll, const std::string& name) {
    for (int j = 1; j <= dll.a_array_names.size(); ++j)
        if (trim_right(dll.a_array_names(j)) == name) return j;
    ADD_FAILURE() << "no column " << name;
    return 1;
}

// A trace line without its real values (their form is the module's own).
std::string without_reals(const std::string& line) {
    // Splits on '|' and replaces the values of the real-valued keys with '*'. For example,
    // 'ComputeKinetics|region=1|elapsed=3600' becomes 'ComputeKinetics|region=1|elapsed=*', so
    // traces compare equal however the module formats doubles.
    std::string out;
    std::size_t start = 0;
    // The <= bound keeps a trailing empty field. For 'a|', the second pass starts at 2 and copies
    // an empty field, then start becomes 3 and the loop ends.
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find('|', start), line.size());
        const std::string field = line.substr(start, end - start);
        const std::string key = field.substr(0, field.find('='));
        // A field without '=' is its own key, such as 'Title', and is copied whole.
        const bool real = key == "values" || key == "value" || key == "elapsed" || key == "step";
        out += (start > 0 ? "|" : "") + (real ? key + "=*" : field);
        start = end + 1;
    }
    return out;
}

using KineticsModuleCalls = testing::KineticsTest;

// Runs the same set-up, parameters and compute calls against a C++ and a Fortran build of
// ZODI.dll, and expects the same results and the same trace from both.
TEST_F(KineticsModuleCalls, GeneralConstituentModulesInCppAndFortranAgree) {
    const std::string group = fixed_text("General Constituent", 64);
    const struct {
        const char* root;
        const char* title;
        const char* version;
    } modules[] = {{"standard", "General Constituent stand-in module", "1.0.0"},
                   {"fortran", "General Constituent module in Fortran", "1.0.0 (gfortran)"}};
    for (const auto& [root, title, version] : modules) {
        SCOPED_TRACE(root);
        use_root(fixture_root(root));
        T_WQ_DLL& dll = vars.gc_dll;
        // 3 layers, 2 regions, one Salinity and two GConstituent instances, giving 10 columns.
        set_up_module(dll, "ZODI.dll", 3, 2, {{"Salinity", 1}, {"GConstituent", 2}});
        const Lines log = new_log_lines();
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(Lines(log.begin() + 2, log.begin() + 5),
                  (Lines{std::string("Title: ") + title, "Author: Orvanta native team",
                         std::string("Version: ") + version}));
        const std::int32_t ncol = dll.a_array_names.size();
        ASSERT_EQ(ncol, 10);

        // Rates: instance 2 for both regions with its name at its own length, then a
        // theta, then instance 1 in region 2 only.
        const double k2[] = {0.3, 0.6};
        const double theta[] = {1.047, -9999.0};
        EXPECT_EQ(module_set_real_parameter(dll, group, 2, "decay_rate_rc20", k2, 2), ModuleAnswer::accepted);
        EXPECT_EQ(module_set_real_parameter(dll, group, 2, "decay_rate_theta", theta, 2), ModuleAnswer::accepted);
        // Sets instance 1's rate for region 2 only. The name is padded to 64, so the trace shows
        // name_len=64, against 15 and 16 for the plain literals above.
        EXPECT_EQ(module_set_real_parameter_one_region(dll, group, 1, fixed_text("decay_rate", 64), 2, 0.05),
                  ModuleAnswer::accepted);
        // An unknown name is refused, yet it still reaches the module, as its trace line shows.
        EXPECT_EQ(module_set_real_parameter(dll, group, 1, "unknown", k2, 2), ModuleAnswer::refused);

        // Before each region's calls the inputs are rewritten: Salinity 5r, GConstituent1 10r and
        // GConstituent2 100r for row r.
        for (std::int32_t region : {1, 2}) {
            for (int r = 1; r <= 3; ++r) {
                dll.a_array(r, column(dll, "Salinity")) = 5.0 * r;
                dll.a_array(r, column(dll, "GConstituent1")) = 10.0 * r;
                dll.a_array(r, column(dll, "GConstituent2")) = 100.0 * r;
            }
            ASSERT_EQ(call_compute_kinetics(dll, region, 3600.0, 0.25, 1, 3, ncol), 0);
            ASSERT_EQ(call_compute_derived_variables(dll, region, 3600.0, 1, 3, ncol), 0);
            // Instance 1 uses 0.1 in region 1 and the 0.05 set above in region 2; the expected
            // values contain no theta term.
            const double k1 = region == 1 ? 0.1 : 0.05;
            for (int r = 1; r <= 3; ++r) {
                SCOPED_TRACE("region " + format_int(region) + " row " + format_int(r));
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "Rate change in Salinity")), 0.0);
                // Worked for region 2, row 3: instance 1 changes by -0.05*30 = -1.5 and instance 2
                // by -0.6*300 = -180. That gives GC_Decay 181.5 and GC_Total 330, which excludes
                // Salinity.
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "Rate change in GConstituent1")), -k1 * 10.0 * r);
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "Rate change in GConstituent2")),
                                 -k2[region - 1] * 100.0 * r);
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "GC_Decay")),
                                 k1 * 10.0 * r + k2[region - 1] * 100.0 * r);
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "GC_Total")), 110.0 * r);
                EXPECT_DOUBLE_EQ(dll.a_array(r, column(dll, "Salinity")), 5.0 * r);  // values stay
            }
        }

        Lines trace;
        for (const std::string& line : new_trace_lines()) {
            // Lines holding 'Data|' or '|ParameterIs' are left out, and the rest lose their real
            // values before comparison.
            const bool data_call = line.find("Data|") != std::string::npos || line.find("|ParameterIs") != std::string::npos;
            if (!data_call) trace.push_back(without_reals(line));
        }
        const std::string names =
            "Water_Temperature;Volume;Salinity;Rate change in Salinity;GConstituent1;Rate change in GConstituent1;"
            "GConstituent2;Rate change in GConstituent2;GC_Total;GC_Decay";
        // Neither SetSolidCount nor SetSedFluxOnOff appears here although set_up_module calls
        // both. Each name_len is the hidden length passed with its text.
        EXPECT_EQ(trace, (Lines{
                             "ZODI.dll|Title|text_len=256",
                             "ZODI.dll|Author|text_len=256",
                             "ZODI.dll|Version|text_len=256",
                             "ZODI.dll|InitializeDLL",
                             "ZODI.dll|StateVariableCount",
                             "ZODI.dll|SetStateVariableCount|name=[Salinity]|count=1|name_len=64",
                             "ZODI.dll|SetStateVariableCount|name=[GConstituent]|count=2|name_len=64",
                             "ZODI.dll|SetNoLayer|layers=3",
                             "ZODI.dll|SetRegionCount|regions=2",
                             "ZODI.dll|ContinueInitialization",
                             "ZODI.dll|DependentVariableCount",
                             "ZODI.dll|DerivedVariableCount",
                             "ZODI.dll|ParameterCount",
                             "ZODI.dll|PathwayCount",
                             "ZODI.dll|CompleteInitialization|ncol=10|names=[" + names + "]|names_len=64|message_len=256",
                             "ZODI.dll|SetPathwayIndex|ncol=10|pathway=[GC_Decay]|names_len=64|pathway_len=64",
                             "ZODI.dll|SetRealParameter|group=[General Constituent]|group_index=2|name=[decay_rate_rc20]"
                             "|values=*|group_len=64|name_len=15",
                             "ZODI.dll|SetRealParameter|group=[General Constituent]|group_index=2|name=[decay_rate_theta]"
                             "|values=*|group_len=64|name_len=16",
                             "ZODI.dll|SetRealParameterOneRegion|group=[General Constituent]|group_index=1"
                             "|name=[decay_rate]|region=2|value=*|group_len=64|name_len=64",
                             "ZODI.dll|SetRealParameter|group=[General Constituent]|group_index=1|name=[unknown]"
                             "|values=*|group_len=64|name_len=7",
                             "ZODI.dll|ComputeKinetics|region=1|elapsed=*|step=*|first=1|last=3|ncol=10",
                             "ZODI.dll|ComputeDerivedVariables|region=1|elapsed=*|first=1|last=3|ncol=10",
                             "ZODI.dll|ComputeKinetics|region=2|elapsed=*|step=*|first=1|last=3|ncol=10",
                             "ZODI.dll|ComputeDerivedVariables|region=2|elapsed=*|first=1|last=3|ncol=10",
                         }));
        EXPECT_EQ(unload_kinetics_library(dll), 0);
        new_log_lines();
    }
}

// Real and integer arrays reach the module unchanged, and the step 1/96 keeps full precision,
// tracing as 0.010416666666666666.
TEST_F(KineticsModuleCalls, RealValuesArriveAsPassed) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    set_up_module(dll, "Temperature.DLL", 2, 3, {{"Water_Temperature", 1}});
    // Discards the set-up trace so only the three calls below are compared.
    new_trace_lines();
    const double values[] = {0.25, -9999.0, 1e-300};
    EXPECT_EQ(module_set_real_parameter(dll, fixed_text("Temperature Global", 64), 1, "k_relax_rc20", values, 3),
              ModuleAnswer::accepted);
    const std::int32_t flags[] = {1, 0, -5};
    EXPECT_EQ(module_set_integer_parameter(dll, fixed_text("Temperature Global", 64), 1,
                                           fixed_text("hold_temperature", 64), flags, 3),
              ModuleAnswer::accepted);
    // Region 3, row 2 only, with the column count of 6 taken from the names array.
    ASSERT_EQ(call_compute_kinetics(dll, 3, 7200.5, 1.0 / 96.0, 2, 2, dll.a_array_names.size()), 0);
    EXPECT_EQ(new_trace_lines(),
              (Lines{"Temperature.DLL|SetRealParameter|group=[Temperature Global]|group_index=1|name=[k_relax_rc20]"
                     "|values=[0.25;-9999;1e-300]|group_len=64|name_len=12",
                     "Temperature.DLL|SetIntegerParameter|group=[Temperature Global]|group_index=1"
                     "|name=[hold_temperature]|values=[1;0;-5]|group_len=64|name_len=64",
                     "Temperature.DLL|ComputeKinetics|region=3|elapsed=7200.5|step=0.010416666666666666|first=2"
                     "|last=2|ncol=6"}));
}

// The rate is k times air minus water. In region 1, k=0.25 gives row 1 0.25*(20-10)=2.5 and row 2
// 0.25*(20-30)=-2.5. Region 2's k=0.75 gives 7.5 for row 1, and Temperature_Excess for row 2 is
// 30-20 = 10.
TEST_F(KineticsModuleCalls, TemperatureRelaxesTowardsTheAirOrHolds) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    set_up_module(dll, "Temperature.DLL", 2, 2, {{"Water_Temperature", 1}});
    const std::int32_t ncol = dll.a_array_names.size();
    ASSERT_EQ(ncol, 6);
    const std::string group = fixed_text("Temperature Global", 64);
    const double k[] = {0.25, 0.75};
    ASSERT_EQ(module_set_real_parameter(dll, group, 1, fixed_text("k_relax", 64), k, 2), ModuleAnswer::accepted);

    // Rewrites both rows before each call so every run starts from water 10 and 30 with air 20.
    const auto run = [&](std::int32_t region) {
        dll.a_array(1, column(dll, "Water_Temperature")) = 10.0;
        dll.a_array(1, column(dll, "Air_Temperature")) = 20.0;
        dll.a_array(2, column(dll, "Water_Temperature")) = 30.0;
        dll.a_array(2, column(dll, "Air_Temperature")) = 20.0;
        ASSERT_EQ(call_compute_kinetics(dll, region, 0.0, 1.0, 1, 2, ncol), 0);
        ASSERT_EQ(call_compute_derived_variables(dll, region, 0.0, 1, 2, ncol), 0);
    };
    const int rate = column(dll, "Rate change in Water_Temperature");
    run(1);
    EXPECT_DOUBLE_EQ(dll.a_array(1, rate), 2.5);
    EXPECT_DOUBLE_EQ(dll.a_array(2, rate), -2.5);
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "Heat_Relaxation")), 2.5);
    EXPECT_DOUBLE_EQ(dll.a_array(2, column(dll, "Temperature_Excess")), 10.0);
    run(2);
    EXPECT_DOUBLE_EQ(dll.a_array(1, rate), 7.5);

    // A hold flag of 1 for region 1 zeroes its rate, while region 2, with flag 0, keeps 7.5.
    const std::int32_t hold[] = {1, 0};
    ASSERT_EQ(module_set_integer_parameter(dll, group, 1, fixed_text("hold_temperature", 64), hold, 2),
              ModuleAnswer::accepted);
    run(1);
    EXPECT_DOUBLE_EQ(dll.a_array(1, rate), 0.0);
    run(2);
    EXPECT_DOUBLE_EQ(dll.a_array(1, rate), 7.5);
}

// CBOD1 5 at kbod 0.4 and CBOD2 10 at the default 0.2 each lose 2.0. DOX falls by their sum, 4.0,
// which CBOD_Oxidation reports, and Total_CBOD is 5+10.
TEST_F(KineticsModuleCalls, Nsm1OxygenFollowsTheCbodInstances) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.nsm1_dll;
    new_trace_lines();
    set_up_module(dll, "DAZO.DLL", 1, 1, {{"DOX", 1}, {"CBOD", 2}});
    const Lines setup = new_trace_lines();
    // For this module the two optional calls must appear next to each other somewhere in the
    // set-up trace.
    const Lines optional = {"DAZO.DLL|SetSolidCount|solids=1", "DAZO.DLL|SetSedFluxOnOff|on=0"};
    EXPECT_NE(std::search(setup.begin(), setup.end(), optional.begin(), optional.end()), setup.end());

    const double kbod[] = {0.4};
    // Only instance 1 gets kbod.
    ASSERT_EQ(module_set_real_parameter(dll, fixed_text("Carbonaceous BOD", 64), 1, fixed_text("kbod", 64), kbod, 1),
              ModuleAnswer::accepted);
    dll.a_array(1, column(dll, "CBOD1")) = 5.0;
    dll.a_array(1, column(dll, "CBOD2")) = 10.0;
    dll.a_array(1, column(dll, "DOX")) = 8.0;
    const std::int32_t ncol = dll.a_array_names.size();
    ASSERT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 1, ncol), 0);
    ASSERT_EQ(call_compute_derived_variables(dll, 1, 0.0, 1, 1, ncol), 0);
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "Rate change in CBOD1")), -2.0);
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "Rate change in CBOD2")), -2.0);  // default 0.2 per day
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "Rate change in DOX")), -4.0);
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "CBOD_Oxidation")), 4.0);
    EXPECT_DOUBLE_EQ(dll.a_array(1, column(dll, "Total_CBOD")), 15.0);
}

TEST_F(KineticsModuleCalls, SetUpFailuresOfTheModule) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    // A switch naming another module's InitializeDLL leaves Temperature.DLL accepted.
    fail_procedures("ZODI.dll:InitializeDLL");
    EXPECT_EQ(module_initialize_dll(dll), ModuleAnswer::accepted);
    // After this list, InitializeDLL, ContinueInitialization and SetRealParameter are all refused
    // for this module.
    fail_procedures("InitializeDLL,Temperature.DLL:ContinueInitialization,SetRealParameter");
    EXPECT_EQ(module_initialize_dll(dll), ModuleAnswer::refused);
    EXPECT_EQ(module_continue_initialization(dll), ModuleAnswer::refused);
    // Two regions match the two values passed, so the refusal below comes from the switch and not
    // from a value count.
    ASSERT_TRUE(module_set_region_count(dll, 2));
    const double values[] = {1.0, 2.0};
    EXPECT_EQ(module_set_real_parameter(dll, "g", 1, "k_relax", values, 2), ModuleAnswer::refused);
}

TEST_F(KineticsModuleCalls, FortranModuleFailureSwitch) {
    use_root(fixture_root("fortran"));
    T_WQ_DLL& dll = vars.gc_dll;
    ASSERT_EQ(load_kinetics_library(dll, "ZODI.dll"), 0);
    // The switch works on the Fortran build too, and one naming DAZO.DLL does not affect ZODI.dll.
    fail_procedures("ZODI.dll:InitializeDLL,ContinueInitialization");
    EXPECT_EQ(module_initialize_dll(dll), ModuleAnswer::refused);
    EXPECT_EQ(module_continue_initialization(dll), ModuleAnswer::refused);
    fail_procedures("DAZO.DLL:InitializeDLL");
    EXPECT_EQ(module_initialize_dll(dll), ModuleAnswer::accepted);
}

TEST_F(KineticsModuleCalls, CallsThatCannotReachAModule) {
    // A default T_WQ_DLL is bound to no module: calls answer not_bound or false, and the message
    // is left untouched.
    T_WQ_DLL none;
    const double values[] = {1.0};
    const std::int32_t flags[] = {1};
    std::string message = "unchanged";
    EXPECT_EQ(module_initialize_dll(none), ModuleAnswer::not_bound);
    EXPECT_EQ(module_continue_initialization(none), ModuleAnswer::not_bound);
    EXPECT_EQ(module_set_real_parameter(none, "g", 1, "n", values, 1), ModuleAnswer::not_bound);
    EXPECT_EQ(module_set_real_parameter_one_region(none, "g", 1, "n", 1, 1.0), ModuleAnswer::not_bound);
    EXPECT_EQ(module_set_integer_parameter(none, "g", 1, "n", flags, 1), ModuleAnswer::not_bound);
    EXPECT_FALSE(module_set_state_variable_count(none, "n", 1));
    EXPECT_FALSE(module_set_no_layer(none, 1));
    EXPECT_FALSE(module_set_region_count(none, 1));
    EXPECT_FALSE(module_complete_initialization(none, message));
    EXPECT_EQ(message, "unchanged");
    EXPECT_FALSE(module_set_pathway_index(none, "p"));

    // A module without the optional procedures, and too few values for its regions.
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    // Two regions with one value each, so both parameter sets are refused. The empty trace shows
    // that neither they nor the missing optional procedures reach the module.
    ASSERT_TRUE(module_set_region_count(dll, 2));
    new_trace_lines();
    EXPECT_FALSE(module_set_solid_count(dll, 1));
    EXPECT_FALSE(module_set_sed_flux_on_off(dll, 0));
    EXPECT_EQ(module_set_real_parameter(dll, "g", 1, "k_relax", values, 1), ModuleAnswer::refused);
    EXPECT_EQ(module_set_integer_parameter(dll, "g", 1, "hold_temperature", flags, 1), ModuleAnswer::refused);
    EXPECT_EQ(new_trace_lines(), Lines{});
}

TEST_F(KineticsModuleCalls, ComputeCallsOutsideTheExchangeArrayAreRefused) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.gc_dll;
    set_up_module(dll, "ZODI.dll", 2, 1, {{"Salinity", 1}});
    const std::int32_t ncol = dll.a_array_names.size();
    new_trace_lines();
    new_log_lines();
    const std::string line = "Error: ComputeKinetics rows or columns outside the exchange array of ZODI.dll";
    // A call is refused when rows 1-3 exceed the 2 layers, when the first row is 0, or when the
    // column count is ncol+1 or -1. Each refusal writes one log line and makes no module call.
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 3, ncol), 1);
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 0, 1, ncol), 1);
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 1, ncol + 1), 1);
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 1, -1), 1);
    EXPECT_EQ(call_compute_derived_variables(dll, 1, 0.0, 2, 3, ncol), 1);
    // After release even an in-range call is refused.
    dll.a_array.release();
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 1, ncol), 1);
    EXPECT_EQ(new_log_lines(),
              (Lines{line, line, line, line,
                     "Error: ComputeDerivedVariables rows or columns outside the exchange array of ZODI.dll", line}));
    EXPECT_EQ(new_trace_lines(), Lines{});
}

}  // namespace
}  // namespace limnova
