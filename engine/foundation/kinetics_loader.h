// The kinetics-module loader: finds a module file, loads it, binds its set-up
// procedures, reads its lists, calls its compute procedures for the compute
// step and unloads it at the end of a run. It writes its progress and every
// failure to the compute log and never touches a result record (except the
// teardown, which keeps the caller's).
//
// Statuses are 0 for success and 1 for failure.
//
// Module files are looked for in the library root: the temperature module's
// parameter-file path (`param_file_path_temperature`) cut at its last "/" (its
// folder) and again (one level up); the file is tried as <root>/lib/<name>,
// then as <root>/x64/<name>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kinetics_records.h"
#include "result.h"

namespace limnova {

// Longest module file name handed to the platform loader, in characters.
constexpr std::size_t kMaxLibraryFileName = 399;

// The library root of a temperature parameter-file path; false when a cut
// leaves nothing (a path with fewer than two folders to cut).
bool kinetics_library_root(std::string_view temperature_param_path, std::string& root);

// Loads the module file `file_name` ("Temperature.DLL", "DAZO.DLL",
// "ZODI.dll") from the library root and binds its set-up procedures; calls and
// logs Title, Author and Version. A module still loaded in the record is
// unloaded first.
std::int32_t load_kinetics_library(T_WQ_DLL& dll, std::string_view file_name);

// Longest list a module may describe (state, dependent and derived variables,
// parameters, pathways); a longer or negative count fails the list's reader.
constexpr std::int32_t kMaxModuleListLength = 100000;

// The list readers: each asks the module for its count and entries and
// replaces the record's list. A count the module gets wrong fails the reader
// and is described in the record's refused_answer.
std::int32_t load_state_variables(T_WQ_DLL& dll);
std::int32_t load_dependent_variables(T_WQ_DLL& dll);
std::int32_t load_derived_variables(T_WQ_DLL& dll);
std::int32_t load_parameters(T_WQ_DLL& dll);
std::int32_t load_pathways(T_WQ_DLL& dll);

// Calls ComputeKinetics / ComputeDerivedVariables with the record's a_array;
// status 1 (and a log line at every call) when the module lacks the procedure,
// or when the rows or columns passed lie outside a_array.
std::int32_t call_compute_kinetics(T_WQ_DLL& dll, std::int32_t region, double elapsed_seconds, double step_days,
                                   std::int32_t first_row, std::int32_t last_row, std::int32_t column_count);
std::int32_t call_compute_derived_variables(T_WQ_DLL& dll, std::int32_t region, double elapsed_seconds,
                                            std::int32_t first_row, std::int32_t last_row,
                                            std::int32_t column_count);

// The calls of one module turn of a compute step: ComputeKinetics and
// ComputeDerivedVariables over the same rows and columns of the module's
// a_array, call after call. What cannot change between the calls is settled
// once, here: when both the procedure was found before and the rows and
// columns lie inside a_array, a call goes straight to the module. Otherwise
// each call takes call_compute_kinetics / call_compute_derived_variables,
// which look the procedure up and log what is missing or outside, call by
// call, exactly as a single call would.
class ModuleTurnCalls {
public:
    ModuleTurnCalls(T_WQ_DLL& dll, std::int32_t first_row, std::int32_t last_row, std::int32_t column_count);

    void compute_kinetics(std::int32_t region, double elapsed_seconds, double step_days) {
        std::int32_t first = first_row_, last = last_row_, columns = column_count_;
        if (kinetics_ != nullptr)
            kinetics_(&region, &elapsed_seconds, &step_days, &first, &last, &columns, a_array_);
        else
            call_compute_kinetics(*dll_, region, elapsed_seconds, step_days, first, last, columns);
    }
    void compute_derived_variables(std::int32_t region, double elapsed_seconds) {
        std::int32_t first = first_row_, last = last_row_, columns = column_count_;
        if (derived_ != nullptr)
            derived_(&region, &elapsed_seconds, &first, &last, &columns, a_array_);
        else
            call_compute_derived_variables(*dll_, region, elapsed_seconds, first, last, columns);
    }

private:
    T_WQ_DLL* dll_;
    std::int32_t first_row_, last_row_, column_count_;
    ComputeKineticsProc kinetics_ = nullptr;
    ComputeDerivedVariablesProc derived_ = nullptr;
    double* a_array_;
};

// Frees the module and forgets its handle and procedures (so a second unload
// only logs its failure); status 1 when the platform refuses, or when no
// module is loaded.
std::int32_t unload_kinetics_library(T_WQ_DLL& dll);

// End of a run, before the model is released: for each module in use
// (temperature, NSM1, general constituents), releases its exchange array,
// column names and constituent map, unloads it and releases its description
// record. Releasing cannot fail here: the result record keeps what the caller
// set.
void release_kinetics_modules(T_RESULT& result);

// Numbered instances: "CBOD" and 12 give "CBOD12" (64 characters).
std::string instance_name(std::string_view base, std::int32_t number);
// The module variable a constituent name stands for: "CBOD12" gives "CBOD",
// "GConstituent3" gives "GConstituent", any other name itself (64 characters).
std::string base_name(std::string_view name);
// True when the text reads as an integer.
bool is_integer_text(std::string_view text);

// ---------------------------------------------------------------------------
// Calls through the bound set-up procedures. Texts are passed with exactly the
// length of the view given (a 64-character name, or a trimmed name with a
// suffix). A procedure that is not bound (no module loaded, or an optional one
// the module lacks) is not called.

enum class ModuleAnswer { not_bound, refused, accepted };

ModuleAnswer module_initialize_dll(T_WQ_DLL& dll);
ModuleAnswer module_continue_initialization(T_WQ_DLL& dll);
// Each returns false when the procedure is not bound.
bool module_set_state_variable_count(T_WQ_DLL& dll, std::string_view name, std::int32_t count);
bool module_set_no_layer(T_WQ_DLL& dll, std::int32_t layer_count);
bool module_set_region_count(T_WQ_DLL& dll, std::int32_t region_count);
bool module_set_solid_count(T_WQ_DLL& dll, std::int32_t solid_count);
bool module_set_sed_flux_on_off(T_WQ_DLL& dll, std::int32_t sed_flux_on);
// CompleteInitialization with the record's column names (a_array_names); the
// module's 256-character message comes back in `message`.
bool module_complete_initialization(T_WQ_DLL& dll, std::string& message);
// SetPathwayIndex with the record's column names and one pathway name.
bool module_set_pathway_index(T_WQ_DLL& dll, std::string_view pathway_name);
// Parameters: `values` holds one value per region, `count` of them. A count
// below the region count given to the module (module_set_region_count) is
// refused without a call, so the module never reads past the values.
ModuleAnswer module_set_real_parameter(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                       std::string_view name, const double* values, std::int32_t count);
ModuleAnswer module_set_real_parameter_one_region(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                                  std::string_view name, std::int32_t region, double value);
ModuleAnswer module_set_integer_parameter(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                          std::string_view name, const std::int32_t* values, std::int32_t count);
// Gives a module set up again the settings its earlier set-up had accepted,
// in the order they came (each accepted one is recorded again).
void give_module_settings_again(T_WQ_DLL& dll, const std::vector<T_MODULE_SETTING>& settings);

}  // namespace limnova
