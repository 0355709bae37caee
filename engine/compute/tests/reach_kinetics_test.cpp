// Reach kinetics with the stand-in modules: the decaying general constituent
// follows the discrete decay law, the recording module's trace shows the
// metric values, face velocities and weather handed over, the modules run in
// the order Temperature, ZODI, DAZO, and the state update's cap and floor.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "foundation/dynamic_library.h"
#include "foundation/kinetics_loader.h"
#include "compute/reach_kinetics.h"
#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::kInflowBc;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The key=value fields of a trace line.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');) {
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos) out[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return out;
}

double real_field(const std::map<std::string, std::string>& f, const std::string& key) {
    const auto it = f.find(key);
    EXPECT_NE(it, f.end()) << key;
    return it == f.end() ? std::nan("") : std::stod(it->second);
}

class ReachKinetics : public testing::ReachTest {
protected:
    void SetUp() override {
        ReachTest::SetUp();
        vars.max_nof_layers = 1;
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
        ReachTest::TearDown();
    }
    // Modules from library root `root` for the constituents `ids`.
    void use_modules(const std::string& root, const std::vector<std::int32_t>& ids) {
        const std::filesystem::path params = std::filesystem::path(KINETICS_FIXTURE_DIR) / root / "params";
        vars.param_file_path_temperature = fixed_text((params / "Temperature_Params.txt").string(), kLongTextLength);
        vars.param_file_path_nsm1 = fixed_text((params / "NSM1_Params.txt").string(), kLongTextLength);
        vars.param_file_path_gc = fixed_text((params / "GC_Params.txt").string(), kLongTextLength);
        testing::use_module_constituents(ids);
    }
    void station(const std::vector<double>& values) { testing::set_met_station(5, 1, values); }
    std::vector<std::string> trace_lines(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& line : lines_of(testing::read_file(trace_)))
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    std::filesystem::path trace_;
};

// A closed reach (water moves between its cells only) holding a uniform
// general constituent: every substep the module's rate -k c is added over the
// substep, c <- c + dt (-k c), and nothing else changes it.
TEST_F(ReachKinetics, ClosedReachDecaysByTheDiscreteLaw) {
    vars.wq_dt = vars.hydro_dt = 60.0;
    build_chain({{5, 100.0}});
    use_modules("standard", {302});
    ASSERT_TRUE(vars.gc_in_use);
    // Faces 1..4 internal, 5 inflow, 6 outflow: no water enters or leaves.
    for (std::int32_t target : {1, 2})
        set_level(1, target, {1.0, 1.0, 1.0, 1.0, 0.0, 0.0}, std::vector<double>(6, 100.0),
                  std::vector<double>(6, 10.0));
    init_volumes();
    set_column(1, 1, std::vector<double>(5, 8.0));
    double expected = 8.0;
    const double dd = 60.0 / 86400.0;
    for (std::int32_t n = 0; n < 25; ++n) {
        run_steps(n, 1);
        expected = expected + dd * (-(0.1 * expected));
        for (const double c : column(1, 1)) ASSERT_NEAR(c, expected, 1e-13 * expected) << "step " << n;
    }
    EXPECT_LT(expected, 8.0 * (1.0 - 24 * 0.1 * dd));
    EXPECT_EQ(trace_lines("ZODI.dll|ComputeKinetics").size(), 25u * 5u);
}

TEST_F(ReachKinetics, TheTraceShowsMetricValuesVelocitiesAndWeatherInModuleOrder) {
    vars.units_system = 1;
    build_chain({{3, 100.0}});
    use_modules("reach_recording", {1, 301, 101});
    station({1.0, 15.0, 10.0, 200.0, 0.5, 0.05});
    sd(1).suspended_sediment = 25.0;
    // Faces 1, 2 internal, 3 inflow, 4 outflow (feet, cubic feet per second).
    const std::vector<double> q{10.0, 12.0, 8.0, 14.0}, a{20.0, 30.0, 16.0, 20.0}, w{4.0, 5.0, 4.0, 5.0};
    for (std::int32_t target : {1, 2}) set_level(1, target, q, a, w);
    set_boundary_flow(kInflowBc, 8.0);
    for (std::int32_t j = 1; j <= 3; ++j) bc(kInflowBc).conc(j).value = 12.0;
    init_volumes();
    for (std::int32_t j = 1; j <= 3; ++j) set_column(1, j, std::vector<double>(3, 12.0));
    std::filesystem::remove(trace_);
    run_steps(0, 1);
    EXPECT_EQ(log_lines_with("Computing reach: Reach 1, Number of substeps 4").size(), 1u);

    // Four substeps of 150 s, each: three cells of Temperature.DLL, then of
    // ZODI.dll, then of DAZO.DLL.
    const auto calls = trace_lines("|ComputeKinetics|");
    ASSERT_EQ(calls.size(), 36u);
    const char* order[] = {"Temperature.DLL", "ZODI.dll", "DAZO.DLL"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].substr(0, calls[i].find('|')), order[(i / 3) % 3]) << i;
        const auto f = fields(calls[i]);
        const std::size_t substep = i / 9 + 1;
        EXPECT_EQ(real_field(f, "elapsed"), -600.0 + (substep - 1) * 150.0) << "seconds, from the step before";
        EXPECT_EQ(real_field(f, "step"), 150.0 / 86400.0) << "days";
        EXPECT_EQ(f.at("region"), "1");
        EXPECT_EQ(f.at("first"), "1");
        EXPECT_EQ(f.at("last"), "1");
    }
    EXPECT_EQ(trace_lines("|ComputeDerivedVariables|").size(), 36u);

    const auto rows = trace_lines("Temperature.DLL|Row|");
    ASSERT_EQ(rows.size(), 12u);
    const double ft = 0.3048, ft2 = 0.09290304, ft3 = 0.02831685;
    // Per cell: its faces (depth), surface width mean x length, the velocity of
    // face c (the last cell: face c + 1), the volume at the end of substep 1.
    const double depth[] = {0.5 * (4.0 + 5.0), 0.5 * (5.0 + 6.0), 0.5 * (6.0 + 4.0)};
    const double area[] = {0.5 * (4.0 + 4.0) * 100.0, 0.5 * (4.0 + 5.0) * 100.0, 0.5 * (5.0 + 5.0) * 100.0};
    const double velocity[] = {10.0 / 20.0, 12.0 / 30.0, 14.0 / 20.0};
    const double volume[] = {1800.0 - 150.0 * 2.0, 2500.0 - 150.0 * 2.0, 2500.0 - 150.0 * 2.0};
    for (int c = 0; c < 3; ++c) {
        const auto f = fields(rows[static_cast<std::size_t>(c)]);
        EXPECT_DOUBLE_EQ(real_field(f, "Low_SurfaceDepth"), depth[c] * ft) << c;
        EXPECT_DOUBLE_EQ(real_field(f, "Up_SurfaceArea"), area[c] * ft2) << c;
        EXPECT_DOUBLE_EQ(real_field(f, "Velocity"), velocity[c] * ft) << c;
        EXPECT_DOUBLE_EQ(real_field(f, "Shear_Velocity"), 0.1 * velocity[c] * ft) << c;
        EXPECT_DOUBLE_EQ(real_field(f, "Volume"), volume[c] * ft3) << c;
        EXPECT_NEAR(real_field(f, "Water_Temperature"), 12.0, 1e-12) << c;
        EXPECT_EQ(real_field(f, "Sediment_Temperature"), real_field(f, "Water_Temperature"));
        EXPECT_NEAR(real_field(f, "Salinity"), 12.0, 1e-12) << c;
        EXPECT_EQ(real_field(f, "Solid"), 25.0);
        EXPECT_EQ(real_field(f, "Atmospheric_Pressure"), 1.0);
        EXPECT_EQ(real_field(f, "Air_Temperature"), 15.0);
        EXPECT_EQ(real_field(f, "Vapor_Pressure"), 10.0);
        EXPECT_EQ(real_field(f, "Solar_Radiation"), 200.0);
        EXPECT_EQ(real_field(f, "Cloud_Cover"), 0.5);
        EXPECT_EQ(real_field(f, "Wind_Speed"), 0.1) << "at least 0.1";
    }
}

TEST_F(ReachKinetics, TemperatureIsCappedAtHundredAndEveryValueFlooredAtZero) {
    vars.pathways_temperature = true;
    build_chain({{3, 100.0}});
    use_modules("standard", {1});
    station({1.0, 20.0, 10.0, 200.0, 0.5, 2.0});
    set_uniform_hydro(1, 10.0, 20.0, 5.0);
    set_boundary_flow(kInflowBc, 10.0);
    bc(kInflowBc).conc(1).value = 12.0;
    init_volumes();
    set_column(1, 1, std::vector<double>(3, 12.0));
    run_steps(0, 1);
    // Relaxation towards the air at 0.5 per day over 3 substeps of 200 s.
    const double dd = 200.0 / 86400.0;
    EXPECT_GT(sd(1).c_new(2, 1), 12.0);
    EXPECT_LT(sd(1).c_new(2, 1), 12.0 + 3 * dd * 0.5 * 8.0 + 1e-9);
    EXPECT_GT(sd(1).c_pathway(2, 1), 0.0) << "the module's pathway is stored";
    vars.met_station(1).var(2).value = 1e7;
    run_steps(1, 1);
    for (const double c : column(1, 1)) EXPECT_EQ(c, 100.0);
    vars.met_station(1).var(2).value = -1e7;
    run_steps(2, 1);
    for (const double c : column(1, 1)) EXPECT_EQ(c, 0.0);
}

// Procedures installed in place of the temperature module's compute
// procedures: ComputeKinetics records the column `watched` of the row it is
// given, ComputeDerivedVariables writes the number of its call there.
struct InstalledModule {
    static inline std::int32_t watched = 0;  // zero-based column
    static inline std::int32_t derived_calls = 0;
    static inline std::vector<double> seen;
    static void kinetics(const std::int32_t*, const double*, const double*, const std::int32_t*, const std::int32_t*,
                         const std::int32_t*, double* a_array) {
        seen.push_back(a_array[watched]);
    }
    static void derived(const std::int32_t*, const double*, const std::int32_t*, const std::int32_t*,
                        const std::int32_t*, double* a_array) {
        a_array[watched] = ++derived_calls;
    }
};

class ReachKineticsCalls : public ReachKinetics {
protected:
    // Three cells of which the last is 0.009 m deep, the temperature module
    // only, its pathways output; the step has three substeps.
    void SetUp() override {
        ReachKinetics::SetUp();
        vars.pathways_temperature = true;
        build_chain({{3, 100.0}});
        use_modules("standard", {1});
        station({1.0, 30.0, 10.0, 200.0, 0.5, 2.0});
        set_uniform_hydro(1, 10.0, 20.0, 5.0);
        set_boundary_flow(kInflowBc, 10.0);
        bc(kInflowBc).conc(1).value = 10.0;
        init_volumes();
        set_column(1, 1, std::vector<double>(3, 10.0));
        vars.wq_step = 0;
        advance_hydro_step();
        // Cell 3 (faces 2 and 4) is 0.009 m deep; cell 2 (faces 1 and 2) is not.
        sd(1).hydro_new->depth(2) = 0.009;
        sd(1).hydro_new->depth(4) = 0.009;
        std::filesystem::remove(trace_);
    }
    void step() {
        T_RESULT r;
        compute_step_junction(1, r);
        ASSERT_EQ(r.flag, 0);
        COMPUTE_STEP_REACH(1, r);
        ASSERT_EQ(r.flag, 0);
    }
    static constexpr std::size_t kWetCellSubsteps = 2 * 3;
};

TEST_F(ReachKineticsCalls, ShallowCellsAreSkipped) {
    step();
    EXPECT_GT(sd(1).c_new(2, 1), 10.0);
    EXPECT_GT(sd(1).c_pathway(2, 1), 0.0);
    EXPECT_EQ(sd(1).c_pathway(3, 1), 0.0) << "a skipped cell's pathways stay as they are";
    EXPECT_EQ(trace_lines("Temperature.DLL|ComputeKinetics").size(), kWetCellSubsteps);
}

// The exchange array is cleared when a module's turn begins, not between
// cells: a column the engine does not write reaches the next cell with what
// the module left in it.
TEST_F(ReachKineticsCalls, TheExchangeArrayCarriesOverFromCellToCell) {
    T_WQ_DLL& dll = vars.temperature_dll;
    std::int32_t excess = 0;
    for (std::int32_t i = 1; i <= dll.a_array_names.size(); ++i)
        if (trim_right(dll.a_array_names(i)) == "Temperature_Excess") excess = i;
    ASSERT_GT(excess, dll.dependent_var_count);
    InstalledModule::watched = excess - 1;
    InstalledModule::derived_calls = 0;
    InstalledModule::seen.clear();
    dll.compute_kinetics_found = InstalledModule::kinetics;
    dll.compute_derived_variables_found = InstalledModule::derived;
    step();
    // Per substep the two wet cells: the first sees the cleared array, the
    // second what the derived call of the first left.
    EXPECT_EQ(InstalledModule::seen, (std::vector<double>{0.0, 1.0, 0.0, 3.0, 0.0, 5.0}));
}

// A call the module cannot take is logged at every cell, as a single call is;
// the other procedure is still called and the step goes on.
TEST_F(ReachKineticsCalls, CallsTheModuleCannotTakeAreLoggedPerCell) {
    struct Case {
        const char* name;
        void (*spoil)(T_WQ_DLL&);
        std::vector<std::string> lines;  // logged at every wet cell of every substep
        std::size_t kinetics_calls, derived_calls;
    };
    // Without the module's handle a procedure not found before is not found.
    const Case cases[] = {
        {"ComputeKinetics missing",
         [](T_WQ_DLL& dll) {
             dll.compute_derived_variables_found =
                 procedure_cast<ComputeDerivedVariablesProc>(find_library_procedure(dll.handle, "ComputeDerivedVariables"));
             dll.handle = nullptr;
         },
         {"Error: looking up subroutine ComputeKinetics"}, 0, kWetCellSubsteps},
        {"ComputeDerivedVariables missing",
         [](T_WQ_DLL& dll) {
             dll.compute_kinetics_found =
                 procedure_cast<ComputeKineticsProc>(find_library_procedure(dll.handle, "ComputeKinetics"));
             dll.handle = nullptr;
         },
         {"Error: looking up subroutine ComputeDerivedVariables"}, kWetCellSubsteps, 0},
        {"more layers given to the module than rows",
         [](T_WQ_DLL& dll) { dll.module_layer_count = dll.a_array.extent1() + 1; },
         {"Error: ComputeKinetics rows or columns outside the exchange array of Temperature.DLL",
          "Error: ComputeDerivedVariables rows or columns outside the exchange array of Temperature.DLL"},
         0, 0},
    };
    T_WQ_DLL& dll = vars.temperature_dll;
    const LibraryHandle handle = dll.handle;
    const std::int32_t layers = dll.module_layer_count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(trace_);
        const std::size_t logged_before = log_lines_with("Error: ").size();
        dll.compute_kinetics_found = nullptr;
        dll.compute_derived_variables_found = nullptr;
        c.spoil(dll);
        step();
        for (const std::string& line : c.lines) EXPECT_EQ(log_lines_with(line).size(), kWetCellSubsteps) << line;
        EXPECT_EQ(log_lines_with("Error: ").size() - logged_before, c.lines.size() * kWetCellSubsteps);
        EXPECT_EQ(trace_lines("Temperature.DLL|ComputeKinetics").size(), c.kinetics_calls);
        EXPECT_EQ(trace_lines("Temperature.DLL|ComputeDerivedVariables").size(), c.derived_calls);
        dll.handle = handle;
        dll.module_layer_count = layers;
    }
}

TEST_F(ReachKinetics, DependentColumnsAreWrittenByName) {
    T_WQ_DLL dll;
    const char* names[] = {"Up_SurfaceArea",
                           "Low_SurfaceDepth",
                           "Volume",
                           "Solid",
                           "Velocity",
                           "Shear_Velocity",
                           "Water_Temperature",
                           "Sediment_Temperature",
                           "Salinity",
                           "Suspended_Solid1",
                           "Wind_Speed",
                           "Air_Temperature"};
    dll.dependent_var_count = 12;
    dll.a_array_names.create(12);
    for (int i = 0; i < 12; ++i) dll.a_array_names(i + 1) = fixed_text(names[i], 64);
    dll.a_array.create(2, 12);
    dll.a_array(2, 10) = -1.0;
    fill_dependent_variables(dll, 0, 2, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, true);
    const double expected[] = {1.0, 2.0, 3.0, 7.0, 4.0, 0.4, 5.0, 5.0, 6.0, -1.0, 0.0, 0.0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(dll.a_array(2, i + 1), expected[i]) << names[i];
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(dll.a_array(1, i), 0.0) << "other rows untouched";
    fill_dependent_variables(dll, 0, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, true);  // no such row: nothing
}

}  // namespace
}  // namespace limnova
