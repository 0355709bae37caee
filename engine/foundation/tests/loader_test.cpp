/*
 * Tests the kinetics module loader: looking for a library under <root>/lib and then <root>/x64,
 * reading the Title, Author and Version texts, binding procedures in a fixed order with optional
 * ones logged when present, the readers that fill the variable, parameter and pathway lists,
 * compute calls that look up their procedure on every call, and unloading. The KineticsTest
 * fixture supplies prepared module roots, use_root, and fail_procedures, which makes named
 * procedures fail or return given counts. new_log_lines and new_trace_lines are called to discard
 * earlier output, so each check sees only what the step under test adds. Trace lines record each
 * call into a module along with the buffer lengths the engine hands it.
 */
#include "foundation/kinetics_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kinetics_test_support.h"

namespace limnova {
namespace {

using testing::fixture_root;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

using KineticsLoader = testing::KineticsTest;

// Exactly 64 characters, so it fills the author field with no padding and is compared as it
// stands.
const std::string kTemperatureAuthor64 = "Orvanta native team, stand-in for the water temperature kinetics";

// The identification lines the temperature module produces, in the order the loader logs them.
Lines temperature_identification() {
    return {"Title: Temperature stand-in module", "Author: " + kTemperatureAuthor64, "Version: 1.0.0"};
}

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(KineticsLoader, LoadsFromLibAndBindsEveryProcedure) {
    const fs::path root = fixture_root("standard");
    use_root(root);
    T_WQ_DLL& dll = vars.temperature_dll;
    // The 65 trailing blanks are not part of the name: the log line has none, and dll_name is
    // padded back to 64.
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL" + std::string(65, ' ')), 0);
    EXPECT_EQ(new_log_lines(), concat(concat({"Loading Temperature.DLL", (root / "lib/Temperature.DLL").string()},
                                             temperature_identification()),
                                      {"Successfully loaded procedure pointers"}));
    EXPECT_EQ(dll.dll_name, fixed_text("Temperature.DLL", 64));
    EXPECT_EQ(dll.title, fixed_text("Temperature stand-in module", 64));
    EXPECT_EQ(dll.author, kTemperatureAuthor64);
    EXPECT_EQ(dll.version, fixed_text("1.0.0", 64));
    EXPECT_NE(dll.handle, nullptr);
    for (const void* p : {(void*)dll.p_set_region_count, (void*)dll.p_set_no_layer, (void*)dll.p_initialize_dll,
                          (void*)dll.p_continue_initialization, (void*)dll.p_set_state_variable_count,
                          (void*)dll.p_set_real_parameter, (void*)dll.p_set_real_parameter_one_region,
                          (void*)dll.p_set_integer_parameter, (void*)dll.p_complete_initialization,
                          (void*)dll.p_set_pathway_index, (void*)dll.proc_text})
        EXPECT_NE(p, nullptr);
    // The temperature module lacks both optional procedures, and their pointers stay null without
    // any log line.
    EXPECT_EQ(dll.p_set_solid_count, nullptr);
    EXPECT_EQ(dll.p_set_sed_flux_on_off, nullptr);
    // Each identification function is handed a 256-character buffer.
    EXPECT_EQ(new_trace_lines(), (Lines{"Temperature.DLL|Title|text_len=256", "Temperature.DLL|Author|text_len=256",
                                        "Temperature.DLL|Version|text_len=256"}));
}

// The DAZO module exports both optional procedures, and each one found adds a "Loaded subroutine"
// line before the final success line.
TEST_F(KineticsLoader, OptionalProceduresOfTheNsm1Module) {
    const fs::path root = fixture_root("standard");
    use_root(root);
    T_WQ_DLL& dll = vars.nsm1_dll;
    ASSERT_EQ(load_kinetics_library(dll, "DAZO.DLL"), 0);
    EXPECT_EQ(new_log_lines(),
              (Lines{"Loading DAZO.DLL", (root / "lib/DAZO.DLL").string(), "Title: NSM1 stand-in module",
                     "Author: Orvanta native team", "Version: 1.0.0", "Loaded subroutine SetSolidCount",
                     "Loaded subroutine SetSedFluxOnOff", "Successfully loaded procedure pointers"}));
    EXPECT_NE(dll.p_set_solid_count, nullptr);
    EXPECT_NE(dll.p_set_sed_flux_on_off, nullptr);
}

TEST_F(KineticsLoader, FallsBackToX64) {
    const fs::path root = fixture_root("fallback");
    use_root(root);
    ASSERT_EQ(load_kinetics_library(vars.gc_dll, "ZODI.dll"), 0);
    // A failed attempt in lib logs an error line with the path, and the search then goes on to
    // x64.
    EXPECT_EQ(new_log_lines(),
              (Lines{"Error: Loading ZODI.dll", (root / "lib/ZODI.dll").string(), "Loading ZODI.dll",
                     (root / "x64/ZODI.dll").string(), "Title: General Constituent stand-in module",
                     "Author: Orvanta native team", "Version: 1.0.0", "Successfully loaded procedure pointers"}));
}

TEST_F(KineticsLoader, FileInLibThatIsNoLibraryFallsBackToX64) {
    const fs::path root = log_path_.parent_path() / "root";
    fs::create_directories(root / "lib");
    fs::create_directories(root / "x64");
    // The file exists but is not a loadable library, and this is handled like a missing file.
    std::ofstream(root / "lib/Temperature.DLL") << "not a library\n";
    fs::copy_file(fixture_root("standard") / "lib/Temperature.DLL", root / "x64/Temperature.DLL");
    use_root(root);
    ASSERT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 0);
    EXPECT_EQ(new_log_lines(),
              concat(concat({"Error: Loading Temperature.DLL", (root / "lib/Temperature.DLL").string(),
                             "Loading Temperature.DLL", (root / "x64/Temperature.DLL").string()},
                            temperature_identification()),
                     {"Successfully loaded procedure pointers"}));
}

TEST_F(KineticsLoader, NoModuleInEitherFolder) {
    const fs::path root = log_path_.parent_path();
    use_root(root);
    EXPECT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 1);
    EXPECT_EQ(new_log_lines(),
              (Lines{"Error: Loading Temperature.DLL", (root / "lib/Temperature.DLL").string(),
                     "Error: Loading Temperature.DLL", (root / "x64/Temperature.DLL").string()}));
    // After both folders fail, the record keeps no handle and no procedure pointer.
    EXPECT_EQ(vars.temperature_dll.handle, nullptr);
    EXPECT_EQ(vars.temperature_dll.proc_text, nullptr);
}

// The file name and the folder above it are cut away, and trailing blanks are ignored. A root must
// remain: "/params/Temperature.txt" leaves only the leading slash and is refused. In
// "a//Temperature.txt" the empty folder between the slashes is the one cut, leaving "a". On
// refusal the output string keeps its old value.
TEST(KineticsLibraryRoot, CutsTwoFolders) {
    const struct {
        const char* path;
        const char* root;  // null: refused
    } cases[] = {
        {"/data/run/params/Temperature.txt", "/data/run"},
        {"/data/run/params/Temperature.txt   ", "/data/run"},
        {"run/params/Temperature.txt", "run"},
        {"a//Temperature.txt", "a"},
        {"/params/Temperature.txt", nullptr},
        {"params/Temperature.txt", nullptr},
        {"Temperature.txt", nullptr},
        {"//Temperature.txt", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string root = "unchanged";
        EXPECT_EQ(kinetics_library_root(c.path, root), c.root != nullptr) << c.path;
        EXPECT_EQ(root, c.root != nullptr ? c.root : "unchanged") << c.path;
    }
}

TEST_F(KineticsLoader, PathWithoutALibraryFolderIsRefused) {
    // The temperature module's root comes from param_file_path_temperature. With only one folder
    // in the path, no root can be cut and no file is tried.
    vars.param_file_path_temperature = fixed_text("params/Temperature.txt", kLongTextLength);
    EXPECT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 1);
    EXPECT_EQ(new_log_lines(), (Lines{"Error: Loading Temperature.DLL",
                                      "No library folder in temperature parameter file path: params/Temperature.txt"}));
    EXPECT_EQ(vars.temperature_dll.handle, nullptr);
}

TEST_F(KineticsLoader, FileNamesLongerThan399CharactersAreRefused) {
    // "<root>/lib/Temperature.DLL" adds 20 characters to the root.
    const std::string root_379 = "/" + std::string(378, 'r');
    vars.param_file_path_temperature = fixed_text(root_379 + "/p/T.txt", kLongTextLength);
    EXPECT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 1);
    // 379 + 20 = 399 characters is within the limit, so both folders are tried and each fails for
    // lack of a file.
    EXPECT_EQ(new_log_lines(), (Lines{"Error: Loading Temperature.DLL", root_379 + "/lib/Temperature.DLL",
                                      "Error: Loading Temperature.DLL", root_379 + "/x64/Temperature.DLL"}));

    const std::string root_380 = root_379 + "r";
    vars.param_file_path_temperature = fixed_text(root_380 + "/p/T.txt", kLongTextLength);
    EXPECT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 1);
    // At 400 characters the name is refused before any load, and x64 is not tried.
    EXPECT_EQ(new_log_lines(), (Lines{"Error: Loading Temperature.DLL",
                                      "Library file name longer than 399 characters: " + root_380 +
                                          "/lib/Temperature.DLL"}));
}

// The bound procedures in binding order, with their texts when missing.
const std::vector<std::pair<std::string, std::string>> kBound = {
    {"Title", "Error: looking up function Title"},
    {"Author", "Error: looking up function Author"},
    {"Version", "Error: looking up function Version"},
    {"SetRegionCount", "Error: looking up subroutine SetRegionCount"},
    {"SetStateVariableCount", "Error: looking up subroutine SetStateVariableCount"},
    {"SetNoLayer", "Error: looking up subroutine SetNoLayer"},
    {"InitializeDLL", "Error: looking up function InitializeDLL"},
    {"ContinueInitialization", "Error: looking up function ContinueInitialization"},
    {"CompleteInitialization", "Error: looking up subroutine CompleteInitialization"},
    {"SetRealParameter", "Error: looking up function SetRealParameter"},
    {"SetRealParameterOneRegion", "Error: looking up function SetRealParameterOneRegion"},
    {"SetIntegerParameter", "Error: looking up function SetIntegerParameter"},
    {"SetPathwayIndex", "Error: looking up subroutine SetPathwayIndex"},
};

TEST_F(KineticsLoader, MissingBoundProcedureStopsTheBinding) {
    const Lines identification = temperature_identification();
    // Each root missing/<name> holds a temperature module without that one procedure, so the loop
    // walks the binding order and stops at each point in turn.
    for (std::size_t m = 0; m < kBound.size(); ++m) {
        SCOPED_TRACE(kBound[m].first);
        const fs::path root = fixture_root("missing/" + kBound[m].first);
        use_root(root);
        T_WQ_DLL& dll = vars.temperature_dll;
        EXPECT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 1);
        Lines expected = {"Loading Temperature.DLL", (root / "lib/Temperature.DLL").string()};
        // Identification lines appear only for the functions bound before the missing one. With
        // Author missing (m = 1), only the Title line is expected; from SetRegionCount onward, all
        // three are.
        for (std::size_t j = 0; j < std::min<std::size_t>(m, 3); ++j) expected.push_back(identification[j]);
        expected.push_back(kBound[m].second);
        EXPECT_EQ(new_log_lines(), expected);
        // Nothing after the missing procedure is bound; the module stays loaded.
        EXPECT_NE(dll.handle, nullptr);
        // SetPathwayIndex is bound last, so it is null whichever procedure is missing.
        EXPECT_EQ(dll.p_set_pathway_index, nullptr);
        if (m < 3) {
            EXPECT_EQ(dll.p_set_region_count, nullptr);
        }
        // The handle is kept after a failed binding, so unloading succeeds and the next pass
        // starts clean.
        EXPECT_EQ(unload_kinetics_library(dll), 0);
        new_log_lines();
    }
}

TEST_F(KineticsLoader, ModuleWithoutSetNoLayerHasCalledItsIdentificationFirst) {
    use_root(fixture_root("missing/SetNoLayer"));
    EXPECT_EQ(load_kinetics_library(vars.temperature_dll, "Temperature.DLL"), 1);
    // Title, Author and Version were already called before the missing SetNoLayer ended the
    // binding.
    EXPECT_EQ(new_trace_lines(), (Lines{"Temperature.DLL|Title|text_len=256", "Temperature.DLL|Author|text_len=256",
                                        "Temperature.DLL|Version|text_len=256"}));
}

// The list procedures are not bound at load, so loading succeeds, and each reader fails on its
// lookup before calling into the module: the trace stays empty.
TEST_F(KineticsLoader, MissingListProceduresFailTheirReaderBeforeAnyCall) {
    const struct {
        const char* procedure;
        std::int32_t (*reader)(T_WQ_DLL&);
        const char* text;
    } cases[] = {
        {"StateVariableCount", load_state_variables, "Error: looking up function StateVariableCount"},
        {"StateVariableData", load_state_variables, "Error: looking up subroutine StateVariableData"},
        {"DependentVariableCount", load_dependent_variables, "Error: looking up function DependentVariableCount"},
        {"DependentVariableData", load_dependent_variables, "Error: looking up subroutine DependentVariableData"},
        {"DerivedVariableCount", load_derived_variables, "Error: looking up function DerivedVariableCount"},
        {"DerivedVariableData", load_derived_variables, "Error: looking up subroutine DerivedVariableData"},
        {"ParameterCount", load_parameters, "Error: looking up function ParameterCount"},
        {"ParameterIsGroup", load_parameters, "Error: looking up function ParameterIsGroup"},
        {"ParameterIsReal", load_parameters, "Error: looking up function ParameterIsReal"},
        {"ParameterIsInteger", load_parameters, "Error: looking up function ParameterIsInteger"},
        {"GroupParameterData", load_parameters, "Error: looking up function GroupParameterData"},
        {"RealParameterData", load_parameters, "Error: looking up function RealParameterData"},
        {"IntegerParameterData", load_parameters, "Error: looking up function IntegerParameterData"},
        {"PathwayCount", load_pathways, "Error: looking up function PathwayCount"},
        {"PathwayData", load_pathways, "Error: looking up subroutine PathwayData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        use_root(fixture_root(std::string("missing/") + c.procedure));
        T_WQ_DLL& dll = vars.temperature_dll;
        ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
        new_log_lines();
        new_trace_lines();
        EXPECT_EQ(c.reader(dll), 1);
        EXPECT_EQ(new_log_lines(), Lines{c.text});
        EXPECT_EQ(new_trace_lines(), Lines{});
        unload_kinetics_library(dll);
        new_log_lines();
    }
}

TEST_F(KineticsLoader, MissingComputeProceduresAreLoggedAtEveryCall) {
    for (const char* missing : {"ComputeKinetics", "ComputeDerivedVariables"}) {
        SCOPED_TRACE(missing);
        use_root(fixture_root(std::string("missing/") + missing));
        T_WQ_DLL& dll = vars.temperature_dll;
        ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
        dll.a_array.create(1, 1);
        new_log_lines();
        const std::string line = std::string("Error: looking up subroutine ") + missing;
        // Two calls give two identical error lines, so a missing compute procedure is looked up
        // again on every call and not remembered.
        for (int call = 0; call < 2; ++call) {
            const std::int32_t status = std::string(missing) == "ComputeKinetics"
                                            ? call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 1, 1)
                                            : call_compute_derived_variables(dll, 1, 0.0, 1, 1, 1);
            EXPECT_EQ(status, 1);
        }
        EXPECT_EQ(new_log_lines(), (Lines{line, line}));
        unload_kinetics_library(dll);
        new_log_lines();
    }
}

TEST_F(KineticsLoader, ListReadersFillTheRecord) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.nsm1_dll;
    ASSERT_EQ(load_kinetics_library(dll, "DAZO.DLL"), 0);
    new_log_lines();
    new_trace_lines();
    EXPECT_EQ(load_state_variables(dll), 0);
    EXPECT_EQ(load_dependent_variables(dll), 0);
    EXPECT_EQ(load_derived_variables(dll), 0);
    EXPECT_EQ(load_parameters(dll), 0);
    EXPECT_EQ(load_pathways(dll), 0);
    EXPECT_EQ(new_log_lines(),
              (Lines{"Successfully loaded state variables", "Successfully loaded dependent variables",
                     "Successfully loaded derived variables", "Successfully loaded parameters",
                     "Successfully loaded pathways"}));

    ASSERT_EQ(dll.state_var_count, 2);
    EXPECT_EQ(dll.state_vars(1).name, fixed_text("DOX", 64));
    EXPECT_EQ(dll.state_vars(1).units, fixed_text("mg/L", 64));
    EXPECT_EQ(dll.state_vars(1).long_name, fixed_text("Dissolved oxygen", 256));
    EXPECT_EQ(dll.state_vars(1).instance_mode, 1);
    EXPECT_EQ(dll.state_vars(2).name, fixed_text("CBOD", 64));
    EXPECT_EQ(dll.state_vars(2).aux_int_1, 2);
    EXPECT_EQ(dll.state_vars(2).instance_mode, 0);
    ASSERT_EQ(dll.dependent_var_count, 2);
    EXPECT_EQ(dll.dependent_vars(2), fixed_text("Suspended_Solid", 64));
    ASSERT_EQ(dll.derived_var_count, 1);
    EXPECT_EQ(dll.derived_vars(1).name, fixed_text("Total_CBOD", 64));
    EXPECT_EQ(dll.derived_vars(1).long_name, fixed_text("Carbonaceous BOD of all instances", 256));
    ASSERT_EQ(dll.parameter_count, 9);
    // Parameter 1 is a group entry: its group is set and its name stays blank.
    EXPECT_EQ(dll.parameters(1).name, std::string(64, ' '));
    EXPECT_EQ(dll.parameters(1).group, fixed_text("DAZO Global", 64));
    EXPECT_EQ(dll.parameters(7).name, fixed_text("sed_flux_option", 64));
    EXPECT_EQ(dll.parameters(9).name, fixed_text("kbod", 64));
    EXPECT_EQ(dll.parameters(9).group, fixed_text("Carbonaceous BOD", 64));
    ASSERT_EQ(dll.pathway_count, 1);
    EXPECT_EQ(dll.pathways(1).name, fixed_text("CBOD_Oxidation", 64));
    EXPECT_EQ(dll.pathways(1).units, fixed_text("mg/L/d", 64));

    // The hidden lengths of every text the engine hands over.
    const Lines trace = new_trace_lines();
    const Lines expected_calls = {
        "DAZO.DLL|StateVariableData|i=1|name_len=64|units_len=64|long_name_len=256",
        "DAZO.DLL|DependentVariableData|i=1|name_len=64",
        "DAZO.DLL|DerivedVariableData|i=1|name_len=64|units_len=64|long_name_len=256",
        "DAZO.DLL|GroupParameterData|i=1|group_len=64|text_len=64",
        "DAZO.DLL|RealParameterData|i=2|name_len=64|group_len=64|text_len=64|long_text_len=256",
        "DAZO.DLL|IntegerParameterData|i=7|name_len=64|group_len=64|long_text_1_len=256|long_text_2_len=256",
        "DAZO.DLL|PathwayData|i=1|name_len=64|units_len=64|long_name_len=256|text_1_len=64|text_2_len=64",
    };
    for (const std::string& call : expected_calls)
        EXPECT_NE(std::find(trace.begin(), trace.end(), call), trace.end()) << call;
    // Each parameter is asked its kind in the order group, real, integer.
    const Lines integer_kind = {"DAZO.DLL|ParameterIsGroup|i=7", "DAZO.DLL|ParameterIsReal|i=7",
                                "DAZO.DLL|ParameterIsInteger|i=7"};
    // std::search needs the three kind questions for parameter 7 to be adjacent and in this order.
    EXPECT_NE(std::search(trace.begin(), trace.end(), integer_kind.begin(), integer_kind.end()), trace.end());
}

TEST_F(KineticsLoader, CountsOutsideTheirRangeFailTheReaderAndKeepTheList) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    ASSERT_EQ(load_pathways(dll), 0);
    ASSERT_EQ(load_state_variables(dll), 0);
    struct Row {
        const char* procedure;
        std::int32_t (*reader)(T_WQ_DLL&);
        const char* answer;
    };
    const Row rows[] = {
        {"PathwayCount", load_pathways, "-1"},
        {"StateVariableCount", load_state_variables, "=2147483647"},
        {"DependentVariableCount", load_dependent_variables, "=-2147483648"},
        {"DerivedVariableCount", load_derived_variables, "=100001"},
        {"ParameterCount", load_parameters, "-1"},
    };
    for (const Row& row : rows) {
        // An answer starting with "=" both names the count returned and is appended to the switch.
        // Otherwise the failing procedure returns -1, e.g. "=100001" gives the switch
        // "Temperature.DLL:DerivedVariableCount=100001".
        const std::string answer = row.answer[0] == '=' ? std::string(row.answer + 1) : "-1";
        fail_procedures(std::string("Temperature.DLL:") + row.procedure + (row.answer[0] == '=' ? row.answer : ""));
        new_log_lines();
        EXPECT_EQ(row.reader(dll), 1) << row.procedure;
        const std::string text = std::string("Kinetics module Temperature.DLL: ") + row.procedure + " returned " +
                                 answer + ", not a count from 0 to 100000";
        EXPECT_EQ(dll.refused_answer, text);
        // The refusal text is kept in refused_answer and also logged with an "Error: " prefix.
        EXPECT_EQ(new_log_lines(), Lines{"Error: " + text});
    }
    // The lists read before keep their entries and their counts.
    EXPECT_EQ(dll.pathway_count, dll.pathways.size());
    // The state variable count of 1 comes from the read before the refusal.
    EXPECT_EQ(dll.state_var_count, 1);
    EXPECT_EQ(dll.state_vars.size(), 1);
    // Loading the module again forgets what was refused.
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    EXPECT_TRUE(dll.refused_answer.empty());
}

TEST_F(KineticsLoader, ZeroCountsGiveEmptyListsAndRefusedDataKeepsEmptyEntries) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    // A switch with no module name, such as "PathwayCount=0", applies to the temperature module as
    // well.
    fail_procedures("PathwayCount=0,Temperature.DLL:RealParameterData,DAZO.DLL:StateVariableCount");
    EXPECT_EQ(load_pathways(dll), 0);
    EXPECT_EQ(dll.pathway_count, 0);
    // A count of 0 still leaves the list allocated, with size 0.
    EXPECT_TRUE(dll.pathways.allocated());
    EXPECT_EQ(dll.pathways.size(), 0);
    EXPECT_EQ(load_state_variables(dll), 0);  // the switch names another module
    EXPECT_EQ(dll.state_var_count, 1);
    EXPECT_EQ(load_parameters(dll), 0);
    ASSERT_EQ(dll.parameter_count, 5);
    EXPECT_EQ(dll.parameters(1).group, fixed_text("Temperature Global", 64));
    // A refused data call leaves that entry blank while the reader still succeeds and sets no
    // refused_answer.
    EXPECT_EQ(dll.parameters(2).name, std::string(64, ' '));  // a real parameter: refused
    EXPECT_EQ(dll.parameters(2).group, std::string(64, ' '));
    EXPECT_EQ(dll.parameters(5).name, fixed_text("hold_temperature", 64));
    EXPECT_TRUE(dll.refused_answer.empty());
}

TEST_F(KineticsLoader, UnloadLinesAndASecondUnload) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    dll.a_array.create(1, 1);
    // A successful compute call before the unload shows that the unload also resets the compute
    // lookup recorded in compute_kinetics_found.
    ASSERT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 0, 0), 0);
    new_log_lines();
    EXPECT_EQ(unload_kinetics_library(dll), 0);
    EXPECT_EQ(new_log_lines(), (Lines{"Unloading dll Temperature.DLL", "Free status: 1"}));
    EXPECT_EQ(dll.handle, nullptr);
    EXPECT_EQ(dll.p_set_pathway_index, nullptr);
    EXPECT_EQ(dll.compute_kinetics_found, nullptr);
    // Nothing left to free: the platform is not called and the failure is logged.
    EXPECT_EQ(unload_kinetics_library(dll), 1);
    EXPECT_EQ(new_log_lines(),
              (Lines{"Unloading dll Temperature.DLL", "Free status: 0", "Error: fail in unloadingTemperature.DLL"}));
    // With no module, the compute call finds nothing.
    EXPECT_EQ(call_compute_kinetics(dll, 1, 0.0, 1.0, 1, 0, 0), 1);
    EXPECT_EQ(new_log_lines(), Lines{"Error: looking up subroutine ComputeKinetics"});
}

TEST_F(KineticsLoader, LoadingAgainUnloadsTheEarlierModule) {
    use_root(fixture_root("standard"));
    T_WQ_DLL& dll = vars.temperature_dll;
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    new_log_lines();
    use_root(fixture_root("fallback"));
    ASSERT_EQ(load_kinetics_library(dll, "Temperature.DLL"), 0);
    const Lines log = new_log_lines();
    ASSERT_GE(log.size(), 3u);
    // Loading again first unloads the earlier module. The fallback root has no Temperature.DLL in
    // lib, so the search's first error line follows the unload.
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
              (Lines{"Unloading dll Temperature.DLL", "Free status: 1", "Error: Loading Temperature.DLL"}));
}

TEST_F(KineticsLoader, TeardownReleasesTheModulesInUse) {
    use_root(fixture_root("standard"));
    // Only modules flagged as in use are released. nsm1 is not in use and was never loaded, and it
    // adds no lines.
    vars.temperature_in_use = true;
    vars.nsm1_in_use = false;
    vars.gc_in_use = true;
    for (auto [dll, name] : {std::pair{&vars.temperature_dll, "Temperature.DLL"}, std::pair{&vars.gc_dll, "ZODI.dll"}}) {
        ASSERT_EQ(load_kinetics_library(*dll, name), 0);
        dll->a_array.create(2, 3);
        dll->a_array_names.create(3);
        dll->state_var_cidx.create(1);
    }
    vars.temperature_lib_info.constituent_id.create(2);
    vars.temperature_lib_info.nof_lib_constituents = 2;
    vars.gc_lib_info.group_name.create(1);
    new_log_lines();

    T_RESULT result;
    set_result_context(result, "Finalizing compute");
    release_kinetics_modules(result);
    EXPECT_EQ(new_log_lines(), (Lines{"Unloading dll Temperature.DLL", "Free status: 1", "Unloading dll ZODI.dll",
                                      "Free status: 1"}));
    // The result carries the context set before the call.
    EXPECT_EQ(std::string(result.text()), "RIDizava error: Finalizing compute");
    for (const T_WQ_DLL* dll : {&vars.temperature_dll, &vars.gc_dll}) {
        EXPECT_EQ(dll->handle, nullptr);
        EXPECT_FALSE(dll->a_array.allocated());
        EXPECT_FALSE(dll->a_array_names.allocated());
        EXPECT_FALSE(dll->state_var_cidx.allocated());
    }
    EXPECT_FALSE(vars.temperature_lib_info.constituent_id.allocated());
    // The constituent array is freed, but the count beside it keeps its value.
    EXPECT_EQ(vars.temperature_lib_info.nof_lib_constituents, 2);
    EXPECT_FALSE(vars.gc_lib_info.group_name.allocated());

    // A second teardown finds nothing to free and says so.
    release_kinetics_modules(result);
    EXPECT_EQ(new_log_lines(),
              (Lines{"Unloading dll Temperature.DLL", "Free status: 0", "Error: fail in unloadingTemperature.DLL",
                     "Unloading dll ZODI.dll", "Free status: 0", "Error: fail in unloadingZODI.dll"}));
}

TEST(KineticsInstanceNames, Table) {
    const struct {
        const char* base;
        std::int32_t number;
        const char* name;
    } instances[] = {
        {"CBOD", 12, "CBOD12"},
        {"GConstituent   ", 3, "GConstituent3"},
        {"X", 12345678, "X12345678"},
        {"X", 123456789, "X********"},
        {"X", -1234567, "X-1234567"},
    };
    for (const auto& c : instances) EXPECT_EQ(instance_name(c.base, c.number), fixed_text(c.name, 64)) << c.name;
    EXPECT_EQ(instance_name(std::string(70, 'y'), 1), std::string(64, 'y'));

    const struct {
        const char* name;
        const char* base;
    } bases[] = {
        {"CBOD12", "CBOD"},
        {"CBOD1234", "CBOD1"},
        {"CBOD", "CBOD"},
        {"GConstituent3", "GConstituent"},
        {"GConstituent100   ", "GConstituent"},
        {"GConstituentA", "GConstituentA"},
        {"Salinity", "Salinity"},
        {"DOX12", "DOX12"},
        {"Water_Temperature", "Water_Temperature"},
    };
    for (const auto& c : bases) EXPECT_EQ(base_name(c.name), fixed_text(c.base, 64)) << c.name;

    // Surrounding blanks are accepted, while any other character refuses the text.
    EXPECT_TRUE(is_integer_text(" 42 "));
    EXPECT_FALSE(is_integer_text("4x"));
}

}  // namespace
}  // namespace limnova
