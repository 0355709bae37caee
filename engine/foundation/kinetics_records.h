// The engine's records of the kinetics modules: what a module's
// parameter-description file says (T_WQ_LIBRARY_INFO) and the loaded module
// itself (T_WQ_DLL). The model holds one of each per module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arrays.h"
#include "dynamic_library.h"
#include "kinetics_interface.h"

namespace limnova {

constexpr int kLibraryNameLength = 80;      // names in a parameter-description file
constexpr int kModuleNameLength = 64;       // names exchanged with a module
constexpr int kModuleLongTextLength = 256;  // long texts exchanged with a module

// A module's parameter-description file. Entry k of a list describes the k-th
// line of its section. A count keeps the value read (even when 0 or negative);
// after a complete reading every list of a section holds max(count, 0)
// entries. After a failed reading a list may be shorter than its count, so
// walk the lists by their size. Until a file is read the counts are 0 and the
// lists absent.
struct T_WQ_LIBRARY_INFO {
    std::int32_t nof_lib_constituents = 0;
    std::int32_t nof_lib_parameters = 0;
    std::int32_t nof_lib_options = 0;
    std::int32_t nof_lib_groups = 0;
    Array1<std::int32_t> constituent_id;
    Array1<std::int32_t> parameter_id;
    Array1<std::int32_t> option_id;
    Array1<std::int32_t> group_id;
    Array1<std::int32_t> parameter_group_id;
    Array1<std::int32_t> option_group_id;
    Array1<std::string> constituent_name;          // 80 characters each
    Array1<std::string> constituent_display_name;  // 80 characters each
    Array1<std::string> parameter_name;            // 80 characters each
    Array1<std::string> option_name;               // 80 characters each
    Array1<std::string> group_name;                // 80 characters each
    Array1<flag_t> constituent_flag_1;
    Array1<flag_t> constituent_flag_2;
    Array1<flag_t> constituent_flag_3;
};

// One state variable of a module, as StateVariableData returns it.
struct T_DLL_STATE_VAR {
    std::string name = std::string(kModuleNameLength, ' ');
    std::string long_name = std::string(kModuleLongTextLength, ' ');
    std::string units = std::string(kModuleNameLength, ' ');
    std::int32_t aux_int_1 = 0;
    std::int32_t instance_mode = 0;  // 1: one unnumbered instance
    std::int32_t aux_int_3 = 0;
    std::int32_t count = 0;  // model constituents mapped onto the variable
};

// One derived variable or pathway of a module.
struct T_DLL_VARIABLE {
    std::string name = std::string(kModuleNameLength, ' ');
    std::string long_name = std::string(kModuleLongTextLength, ' ');
    std::string units = std::string(kModuleNameLength, ' ');
};

// One parameter (name and group) or parameter group (blank name).
struct T_DLL_PARAMETER {
    std::string name = std::string(kModuleNameLength, ' ');
    std::string group = std::string(kModuleNameLength, ' ');
};

// A parameter setting a module accepted after its set-up. A module set up
// again (when a refused constituent list puts the previous one back) is
// given its settings again, in order, so it holds what it held before.
struct T_MODULE_SETTING {
    enum class Kind { real, real_one_region, integer };
    Kind kind = Kind::real;
    std::string group;
    std::int32_t group_index = 0;
    std::string name;
    std::int32_t region = 0;  // real_one_region only
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
};

// One kinetics module: its lists, its bound procedures and its exchange array.
// A procedure pointer is null until bound and again once the module is
// unloaded; a null handle means no module is loaded.
struct T_WQ_DLL {
    std::int32_t state_var_count = 0;
    Array1<T_DLL_STATE_VAR> state_vars;
    std::int32_t dependent_var_count = 0;
    Array1<std::string> dependent_vars;  // 64 characters each
    std::int32_t derived_var_count = 0;
    Array1<T_DLL_VARIABLE> derived_vars;
    std::int32_t parameter_count = 0;
    Array1<T_DLL_PARAMETER> parameters;
    std::int32_t pathway_count = 0;
    Array1<T_DLL_VARIABLE> pathways;
    std::string dll_name = std::string(kModuleNameLength, ' ');
    std::string title = std::string(kModuleNameLength, ' ');
    std::string author = std::string(kModuleNameLength, ' ');
    std::string version = std::string(kModuleNameLength, ' ');
    TextProc proc_text = nullptr;
    IntegerSettingProc p_set_region_count = nullptr;
    IntegerSettingProc p_set_no_layer = nullptr;
    IntegerSettingProc p_set_solid_count = nullptr;      // optional
    IntegerSettingProc p_set_sed_flux_on_off = nullptr;  // optional
    FlagProc p_initialize_dll = nullptr;
    FlagProc p_continue_initialization = nullptr;
    SetStateVariableCountProc p_set_state_variable_count = nullptr;
    ParameterKindProc p_parameter_is_group = nullptr;
    ParameterKindProc p_parameter_is_real = nullptr;
    ParameterKindProc p_parameter_is_integer = nullptr;
    SetRealParameterProc p_set_real_parameter = nullptr;
    SetRealParameterOneRegionProc p_set_real_parameter_one_region = nullptr;
    SetIntegerParameterProc p_set_integer_parameter = nullptr;
    CompleteInitializationProc p_complete_initialization = nullptr;
    SetPathwayIndexProc p_set_pathway_index = nullptr;
    LibraryHandle handle = nullptr;
    Array2<double> a_array;               // (layer, column)
    Array1<std::string> a_array_names;    // 64 characters each, in column order
    Array1<std::int32_t> state_var_cidx;  // constituent index of each state-variable instance
    std::int32_t first_pathway_col = 0;
    std::int32_t pathway_offset = 0;
    std::int32_t first_derived_col = 0;
    std::int32_t derived_offset = 0;

    // ComputeKinetics and ComputeDerivedVariables, kept after their first
    // successful lookup in the loaded module.
    ComputeKineticsProc compute_kinetics_found = nullptr;
    ComputeDerivedVariablesProc compute_derived_variables_found = nullptr;
    // The region and layer counts last given to the loaded module (through
    // module_set_region_count and module_set_no_layer); 0 when not given.
    std::int32_t module_region_count = 0;
    std::int32_t module_layer_count = 0;
    // What the loader refused of the module's answers since it was loaded (a
    // list count out of range), as a failure text; empty when nothing was.
    std::string refused_answer;
    // The settings the loaded module accepted since it was loaded.
    std::vector<T_MODULE_SETTING> settings;
};

}  // namespace limnova
