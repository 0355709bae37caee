/*
 * Loads a kinetics module as a shared library, binds its exported procedures into a T_WQ_DLL
 * record, and calls through those pointers. load_kinetics_library looks for the library two
 * folders above the temperature parameter file, trying lib and then x64. It stops at the first
 * required procedure that is missing, then binds SetSolidCount and SetSedFluxOnOff only if
 * present. The list readers ask the module for counts and records of variables, parameters and
 * pathways, filling 1-based arrays. The set-up wrappers record each accepted parameter setting in
 * dll.settings for replay, the compute calls look up their procedure on first use and check bounds
 * on every call, and unloading clears every pointer. Texts cross the module boundary as
 * blank-padded buffers whose lengths are passed after the pointers.
 */
#include "kinetics_loader.h"

#include <string>

#include "allocation.h"
#include "engine_log.h"
#include "kinetics_description.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Status codes returned by the load, list, compute and unload functions: zero means success, and
// any failure has already been logged.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailed = 1;

using kinetics_abi::length_t;

// A text a module wrote into a buffer, as a blank-padded field of `width`
// characters (a module that ends its text with a NUL gets blanks after it).
std::string module_text(const std::string& buffer, std::size_t width) {
    // The buffer's size is widened to the signed 64-bit length the host text reader takes; width
    // is the field length kept in the result.
    return fixed_text_from_host(buffer.data(), static_cast<std::int64_t>(buffer.size()), width);
}

// Buffers are filled with blanks so that a module writing fewer characters than the length leaves
// a blank tail, which trim_right and the fixed-width readers treat as padding.
std::string blank_buffer(std::size_t length) { return std::string(length, ' '); }

// dll_name is stored as a fixed-width field; the trimmed form is what goes into file paths and log
// lines.
std::string trimmed_name(const T_WQ_DLL& dll) { return std::string(trim_right(dll.dll_name)); }

// Looks `name` up in the loaded module; logs `missing_text` when it is absent.
template <class Proc>
Proc look_up(const T_WQ_DLL& dll, const char* name, std::string_view missing_text) {
    // A null result means the module does not export the name; callers test for null and return
    // kFailed, so the log line is the only record of which name was missing.
    const auto proc = procedure_cast<Proc>(find_library_procedure(dll.handle, name));
    if (proc == nullptr) write_log_text(missing_text);
    return proc;
}

// The slot is overwritten even when the lookup fails, so a failed bind leaves it null; the
// module_* wrappers below test these slots and report not_bound or false rather than calling
// through null.
template <class Proc>
bool bind(const T_WQ_DLL& dll, const char* name, std::string_view missing_text, Proc& slot) {
    slot = look_up<Proc>(dll, name, missing_text);
    return slot != nullptr;
}

// Binds Title, Author or Version into proc_text and calls it at once.
bool bind_and_call_text(T_WQ_DLL& dll, const char* name, std::string& field, std::string_view label) {
    // Title, Author and Version are all bound into the same proc_text slot, so after all three
    // succeed it holds Version's procedure. The module may fill kLongTextLength characters, but
    // only the first kModuleNameLength are kept in the field.
    if (!bind(dll, name, std::string("Error: looking up function ") + name, dll.proc_text)) return false;
    std::string buffer = blank_buffer(kinetics_abi::kLongTextLength);
    dll.proc_text(buffer.data(), buffer.size());
    field = module_text(buffer, kModuleNameLength);
    write_log_text2(label, trim_right(field));
    return true;
}

// Called before every load and after every unload, so no pointer into a freed library survives.
// Because module_layer_count returns to 0, exchange_array_holds passes its layer test until
// SetNoLayer has been called again.
void forget_module_procedures(T_WQ_DLL& dll) {
    dll.handle = nullptr;
    dll.proc_text = nullptr;
    dll.p_set_region_count = nullptr;
    dll.p_set_no_layer = nullptr;
    dll.p_set_solid_count = nullptr;
    dll.p_set_sed_flux_on_off = nullptr;
    dll.p_initialize_dll = nullptr;
    dll.p_continue_initialization = nullptr;
    dll.p_set_state_variable_count = nullptr;
    dll.p_parameter_is_group = nullptr;
    dll.p_parameter_is_real = nullptr;
    dll.p_parameter_is_integer = nullptr;
    dll.p_set_real_parameter = nullptr;
    dll.p_set_real_parameter_one_region = nullptr;
    dll.p_set_integer_parameter = nullptr;
    dll.p_complete_initialization = nullptr;
    dll.p_set_pathway_index = nullptr;
    dll.compute_kinetics_found = nullptr;
    dll.compute_derived_variables_found = nullptr;
    dll.module_region_count = 0;
    dll.module_layer_count = 0;
}

// Tries one module file; logs "Loading " or "Error: Loading " with the name,
// then the file name.
LibraryHandle try_library_file(const std::string& name, const std::string& file) {
    // Both attempts log their result, so a load that succeeds from x64 shows an "Error: Loading"
    // line for the lib path followed by a "Loading" line for the x64 path.
    const LibraryHandle handle = load_library(file);
    write_log_text2(handle != nullptr ? "Loading " : "Error: Loading ", name);
    write_log_text(file);
    return handle;
}

// The text "rows and columns passed lie inside a_array" (and inside the layer
// count the module was given), so the module cannot write past the array.
bool exchange_array_holds(const T_WQ_DLL& dll, std::int32_t first_row, std::int32_t last_row,
                          std::int32_t column_count) {
    const Array2<double>& a = dll.a_array;
    // An array that is unallocated or empty refuses every call, including a call that passes no
    // rows and no columns.
    if (!a.allocated() || a.count() == 0) return false;
    if (column_count < 0 || column_count > a.extent2()) return false;
    // Rows are 1-based. With extent1 equal to 10, rows 1 to 10 pass, while 0 to 5 or 3 to 11 fail.
    // An empty range, where first_row is greater than last_row, skips the row test.
    if (first_row <= last_row && (first_row < 1 || last_row > a.extent1())) return false;
    // The module may have been told a layer count larger than the rows it is given; it must still
    // fit in the array's first extent.
    return dll.module_layer_count <= a.extent1();
}

// Asks the module for the length of one of its lists. A count outside 0 to
// kMaxModuleListLength is refused: it is logged and kept in the record's
// refused_answer for the caller's failure text, and nothing is read after it.
bool module_count(T_WQ_DLL& dll, CountProc count, std::string_view procedure, std::int32_t& n) {
    // Example: a module answering -1 is refused, the text naming the procedure is left in
    // refused_answer, and n is reset to 0 so the caller never allocates from that answer.
    n = count();
    if (n >= 0 && n <= kMaxModuleListLength) return true;
    dll.refused_answer = "Kinetics module " + trimmed_name(dll) + ": " + std::string(procedure) + " returned " +
                         format_int(n) + ", not a count from 0 to " + format_int(kMaxModuleListLength);
    write_log_text("Error: " + dll.refused_answer);
    n = 0;
    return false;
}

void log_outside_exchange_array(const T_WQ_DLL& dll, std::string_view procedure) {
    // Called only after exchange_array_holds has refused the call, before kFailed is returned and
    // before the module is called.
    write_log_text4("Error: ", procedure, " rows or columns outside the exchange array of ", trimmed_name(dll));
}

}  // namespace

// Returns the folder two levels above the file. For example, "/data/run/temp/param.txt" gives the
// folder "/data/run/temp" and the root "/data/run". With "/temp/param.txt", the second cut finds
// the slash at position 0 and yields an empty view, so the function returns false.
bool kinetics_library_root(std::string_view temperature_param_path, std::string& root) {
    const auto cut = [](std::string_view path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos || slash == 0 ? std::string_view() : path.substr(0, slash);
    };
    const std::string_view folder = cut(trim_right(temperature_param_path));
    const std::string_view up = cut(folder);
    if (up.empty()) return false;
    root.assign(up);
    return true;
}

std::int32_t load_kinetics_library(T_WQ_DLL& dll, std::string_view file_name) {
    // A module already loaded in this record is freed first, so reloading never leaks a library
    // handle.
    if (dll.handle != nullptr) unload_kinetics_library(dll);
    forget_module_procedures(dll);
    // Clearing settings means a newly loaded module starts with no recorded parameter settings;
    // give_module_settings_again is the way to hand older ones over.
    dll.refused_answer.clear();
    dll.settings.clear();
    dll.dll_name = fixed_text(trim_right(file_name), kModuleNameLength);
    const std::string name = trimmed_name(dll);

    std::string root;
    // vars is the shared model state; the temperature parameter path decides the library folder
    // for every module, not only the temperature one.
    if (!kinetics_library_root(vars.param_file_path_temperature, root)) {
        write_log_text2("Error: Loading ", name);
        write_log_text2("No library folder in temperature parameter file path: ",
                        trim_right(vars.param_file_path_temperature));
        return kFailed;
    }
    // "lib" and "x64" are the same length, so checking lib_file's length also covers x64_file.
    const std::string lib_file = root + "/lib/" + name;
    const std::string x64_file = root + "/x64/" + name;
    if (lib_file.size() > kMaxLibraryFileName) {
        write_log_text2("Error: Loading ", name);
        write_log_text2("Library file name longer than 399 characters: ", lib_file);
        return kFailed;
    }
    LibraryHandle handle = try_library_file(name, lib_file);
    if (handle == nullptr) handle = try_library_file(name, x64_file);
    // The handle is stored even when null, so the record shows that nothing is loaded.
    dll.handle = handle;
    if (handle == nullptr) return kFailed;

    // The && chain short-circuits. The first missing procedure logs its own error and stops the
    // rest, leaving their slots null as forget_module_procedures set them. The library stays in
    // dll.handle, and the next load or unload frees it.
    const bool bound =
        bind_and_call_text(dll, "Title", dll.title, "Title: ") &&
        bind_and_call_text(dll, "Author", dll.author, "Author: ") &&
        bind_and_call_text(dll, "Version", dll.version, "Version: ") &&
        bind(dll, "SetRegionCount", "Error: looking up subroutine SetRegionCount", dll.p_set_region_count) &&
        bind(dll, "SetStateVariableCount", "Error: looking up subroutine SetStateVariableCount",
             dll.p_set_state_variable_count) &&
        bind(dll, "SetNoLayer", "Error: looking up subroutine SetNoLayer", dll.p_set_no_layer) &&
        bind(dll, "InitializeDLL", "Error: looking up function InitializeDLL", dll.p_initialize_dll) &&
        bind(dll, "ContinueInitialization", "Error: looking up function ContinueInitialization",
             dll.p_continue_initialization) &&
        bind(dll, "CompleteInitialization", "Error: looking up subroutine CompleteInitialization",
             dll.p_complete_initialization) &&
        bind(dll, "SetRealParameter", "Error: looking up function SetRealParameter", dll.p_set_real_parameter) &&
        bind(dll, "SetRealParameterOneRegion", "Error: looking up function SetRealParameterOneRegion",
             dll.p_set_real_parameter_one_region) &&
        bind(dll, "SetIntegerParameter", "Error: looking up function SetIntegerParameter",
             dll.p_set_integer_parameter) &&
        bind(dll, "SetPathwayIndex", "Error: looking up subroutine SetPathwayIndex", dll.p_set_pathway_index);
    if (!bound) return kFailed;

    // Optional procedures: if they are absent, no error is logged and loading still succeeds, and
    // module_set_solid_count and module_set_sed_flux_on_off later return false.
    dll.p_set_solid_count = procedure_cast<IntegerSettingProc>(find_library_procedure(dll.handle, "SetSolidCount"));
    if (dll.p_set_solid_count != nullptr) write_log_text("Loaded subroutine SetSolidCount");
    dll.p_set_sed_flux_on_off =
        procedure_cast<IntegerSettingProc>(find_library_procedure(dll.handle, "SetSedFluxOnOff"));
    if (dll.p_set_sed_flux_on_off != nullptr) write_log_text("Loaded subroutine SetSedFluxOnOff");

    write_log_text("Successfully loaded procedure pointers");
    return kOk;
}

// ---------------------------------------------------------------------------
// List readers

std::int32_t load_state_variables(T_WQ_DLL& dll) {
    // Both procedures are looked up before the count is asked for, so a module lacking either
    // fails without changing the existing list.
    const auto count = look_up<CountProc>(dll, "StateVariableCount", "Error: looking up function StateVariableCount");
    if (count == nullptr) return kFailed;
    const auto data =
        look_up<StateVariableDataProc>(dll, "StateVariableData", "Error: looking up subroutine StateVariableData");
    if (data == nullptr) return kFailed;
    std::int32_t n = 0;
    if (!module_count(dll, count, "StateVariableCount", n)) return kFailed;
    // The count is stored before allocation; if allocation fails, state_var_count no longer
    // matches state_vars.
    dll.state_var_count = n;
    // The previous list is dropped first, so a second call replaces it rather than appending to
    // it.
    dll.state_vars.release();
    if (!allocate_records(dll.state_vars, n, "dll % state_vars")) return kFailed;
    // Indices run from 1 to match the records' 1-based indexing; i is passed by address as the
    // module's item number.
    for (std::int32_t i = 1; i <= n; ++i) {
        std::string name = blank_buffer(kModuleNameLength), units = blank_buffer(kModuleNameLength);
        std::string long_name = blank_buffer(kModuleLongTextLength);
        T_DLL_STATE_VAR& var = dll.state_vars(i);
        // The three integers are written by the module straight into the record, while the texts
        // go through padded buffers.
        data(&i, name.data(), units.data(), long_name.data(), &var.aux_int_1, &var.instance_mode, &var.aux_int_3,
             name.size(), units.size(), long_name.size());
        var.name = module_text(name, kModuleNameLength);
        var.units = module_text(units, kModuleNameLength);
        var.long_name = module_text(long_name, kModuleLongTextLength);
    }
    write_log_text("Successfully loaded state variables");
    return kOk;
}

std::int32_t load_dependent_variables(T_WQ_DLL& dll) {
    const auto count =
        look_up<CountProc>(dll, "DependentVariableCount", "Error: looking up function DependentVariableCount");
    if (count == nullptr) return kFailed;
    const auto data = look_up<DependentVariableDataProc>(dll, "DependentVariableData",
                                                         "Error: looking up subroutine DependentVariableData");
    if (data == nullptr) return kFailed;
    std::int32_t n = 0;
    if (!module_count(dll, count, "DependentVariableCount", n)) return kFailed;
    dll.dependent_var_count = n;
    dll.dependent_vars.release();
    if (!allocate_records(dll.dependent_vars, n, "dll % dependent_vars")) return kFailed;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::string name = blank_buffer(kModuleNameLength);
        // Dependent variables carry only a name, stored as a plain string per index.
        data(&i, name.data(), name.size());
        dll.dependent_vars(i) = module_text(name, kModuleNameLength);
    }
    write_log_text("Successfully loaded dependent variables");
    return kOk;
}

std::int32_t load_derived_variables(T_WQ_DLL& dll) {
    const auto count =
        look_up<CountProc>(dll, "DerivedVariableCount", "Error: looking up function DerivedVariableCount");
    if (count == nullptr) return kFailed;
    const auto data = look_up<DerivedVariableDataProc>(dll, "DerivedVariableData",
                                                       "Error: looking up subroutine DerivedVariableData");
    if (data == nullptr) return kFailed;
    std::int32_t n = 0;
    if (!module_count(dll, count, "DerivedVariableCount", n)) return kFailed;
    dll.derived_var_count = n;
    dll.derived_vars.release();
    if (!allocate_records(dll.derived_vars, n, "dll % derived_vars")) return kFailed;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::string name = blank_buffer(kModuleNameLength), units = blank_buffer(kModuleNameLength);
        std::string long_name = blank_buffer(kModuleLongTextLength);
        // Units and long name are read back with the same widths as the state variables.
        data(&i, name.data(), units.data(), long_name.data(), name.size(), units.size(), long_name.size());
        T_DLL_VARIABLE& var = dll.derived_vars(i);
        var.name = module_text(name, kModuleNameLength);
        var.units = module_text(units, kModuleNameLength);
        var.long_name = module_text(long_name, kModuleLongTextLength);
    }
    write_log_text("Successfully loaded derived variables");
    return kOk;
}

std::int32_t load_parameters(T_WQ_DLL& dll) {
    const auto count = look_up<CountProc>(dll, "ParameterCount", "Error: looking up function ParameterCount");
    if (count == nullptr) return kFailed;
    // The three kind-test procedures are kept in the record, but the three data readers stay local
    // to this call.
    if (!bind(dll, "ParameterIsGroup", "Error: looking up function ParameterIsGroup", dll.p_parameter_is_group) ||
        !bind(dll, "ParameterIsReal", "Error: looking up function ParameterIsReal", dll.p_parameter_is_real) ||
        !bind(dll, "ParameterIsInteger", "Error: looking up function ParameterIsInteger",
              dll.p_parameter_is_integer))
        return kFailed;
    const auto group_data =
        look_up<GroupParameterDataProc>(dll, "GroupParameterData", "Error: looking up function GroupParameterData");
    if (group_data == nullptr) return kFailed;
    const auto real_data =
        look_up<RealParameterDataProc>(dll, "RealParameterData", "Error: looking up function RealParameterData");
    if (real_data == nullptr) return kFailed;
    const auto integer_data = look_up<IntegerParameterDataProc>(dll, "IntegerParameterData",
                                                                "Error: looking up function IntegerParameterData");
    if (integer_data == nullptr) return kFailed;

    std::int32_t n = 0;
    if (!module_count(dll, count, "ParameterCount", n)) return kFailed;
    dll.parameter_count = n;
    dll.parameters.release();
    if (!allocate_records(dll.parameters, n, "dll % parameters")) return kFailed;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::string name = blank_buffer(kModuleNameLength), group = blank_buffer(kModuleNameLength);
        std::string text = blank_buffer(kModuleNameLength);
        std::string long_1 = blank_buffer(kModuleLongTextLength), long_2 = blank_buffer(kModuleLongTextLength);
        T_DLL_PARAMETER& parameter = dll.parameters(i);
        // A group entry keeps a blank name and its group text only when the module accepts the
        // request. If the module refuses, the record keeps its allocated default, and the loop
        // moves on without asking whether the entry is real or integer.
        if (module_flag(dll.p_parameter_is_group(&i))) {
            if (module_flag(group_data(&i, group.data(), text.data(), group.size(), text.size()))) {
                parameter.name = blank_buffer(kModuleNameLength);
                parameter.group = module_text(group, kModuleNameLength);
            }
            continue;
        }
        // The kinds are tested in order (group, real, integer). An entry that is none of them, or
        // whose data call is refused, keeps its allocated default record.
        bool stored = false;
        if (module_flag(dll.p_parameter_is_real(&i))) {
            // Seven zeroed floats receive the module's real values; these values, the description
            // text and the long text are read but not kept, and only name and group are stored.
            float values[7] = {};
            stored = module_flag(real_data(&i, name.data(), group.data(), text.data(), &values[0], &values[1],
                                           &values[2], &values[3], &values[4], &values[5], &values[6],
                                           long_1.data(), name.size(), group.size(), text.size(), long_1.size()));
        } else if (module_flag(dll.p_parameter_is_integer(&i))) {
            // The integer value and both long texts are likewise discarded after the call.
            std::int32_t value = 0;
            stored = module_flag(integer_data(&i, name.data(), group.data(), &value, long_1.data(), long_2.data(),
                                              name.size(), group.size(), long_1.size(), long_2.size()));
        }
        if (stored) {
            parameter.name = module_text(name, kModuleNameLength);
            parameter.group = module_text(group, kModuleNameLength);
        }
    }
    write_log_text("Successfully loaded parameters");
    return kOk;
}

std::int32_t load_pathways(T_WQ_DLL& dll) {
    const auto count = look_up<CountProc>(dll, "PathwayCount", "Error: looking up function PathwayCount");
    if (count == nullptr) return kFailed;
    const auto data = look_up<PathwayDataProc>(dll, "PathwayData", "Error: looking up subroutine PathwayData");
    if (data == nullptr) return kFailed;
    std::int32_t n = 0;
    if (!module_count(dll, count, "PathwayCount", n)) return kFailed;
    dll.pathway_count = n;
    dll.pathways.release();
    if (!allocate_records(dll.pathways, n, "dll % pathways")) return kFailed;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::string name = blank_buffer(kModuleNameLength), units = blank_buffer(kModuleNameLength);
        std::string long_name = blank_buffer(kModuleLongTextLength);
        std::string text_1 = blank_buffer(kModuleNameLength), text_2 = blank_buffer(kModuleNameLength);
        // text_1 and text_2 are filled by the module but not stored; only name, units and long
        // name are kept per pathway.
        data(&i, name.data(), units.data(), long_name.data(), text_1.data(), text_2.data(), name.size(),
             units.size(), long_name.size(), text_1.size(), text_2.size());
        T_DLL_VARIABLE& var = dll.pathways(i);
        var.name = module_text(name, kModuleNameLength);
        var.units = module_text(units, kModuleNameLength);
        var.long_name = module_text(long_name, kModuleLongTextLength);
    }
    write_log_text("Successfully loaded pathways");
    return kOk;
}

// ---------------------------------------------------------------------------
// Compute calls

std::int32_t call_compute_kinetics(T_WQ_DLL& dll, std::int32_t region, double elapsed_seconds, double step_days,
                                   std::int32_t first_row, std::int32_t last_row, std::int32_t column_count) {
    // The procedure is looked up on the first call and cached in the record.
    // forget_module_procedures clears it, so a reloaded module is looked up again.
    if (dll.compute_kinetics_found == nullptr) {
        dll.compute_kinetics_found =
            look_up<ComputeKineticsProc>(dll, "ComputeKinetics", "Error: looking up subroutine ComputeKinetics");
        if (dll.compute_kinetics_found == nullptr) return kFailed;
    }
    // The bounds are checked on every call, because a_array or the layer count may change between
    // calls.
    if (!exchange_array_holds(dll, first_row, last_row, column_count)) {
        log_outside_exchange_array(dll, "ComputeKinetics");
        return kFailed;
    }
    // The arguments are passed by address, as the module expects; these are this function's own
    // copies, so the module cannot change the caller's values.
    dll.compute_kinetics_found(&region, &elapsed_seconds, &step_days, &first_row, &last_row, &column_count,
                               dll.a_array.data());
    return kOk;
}

std::int32_t call_compute_derived_variables(T_WQ_DLL& dll, std::int32_t region, double elapsed_seconds,
                                            std::int32_t first_row, std::int32_t last_row,
                                            std::int32_t column_count) {
    // Same lazy lookup and caching as ComputeKinetics, but without a time step argument.
    if (dll.compute_derived_variables_found == nullptr) {
        dll.compute_derived_variables_found = look_up<ComputeDerivedVariablesProc>(
            dll, "ComputeDerivedVariables", "Error: looking up subroutine ComputeDerivedVariables");
        if (dll.compute_derived_variables_found == nullptr) return kFailed;
    }
    if (!exchange_array_holds(dll, first_row, last_row, column_count)) {
        log_outside_exchange_array(dll, "ComputeDerivedVariables");
        return kFailed;
    }
    // The module reads and writes a_array in place through its data pointer.
    dll.compute_derived_variables_found(&region, &elapsed_seconds, &first_row, &last_row, &column_count,
                                        dll.a_array.data());
    return kOk;
}

// The exchange array's data pointer is taken once, at construction, so it refers to the array as
// allocated at that moment.
ModuleTurnCalls::ModuleTurnCalls(T_WQ_DLL& dll, std::int32_t first_row, std::int32_t last_row,
                                 std::int32_t column_count)
    : dll_(&dll), first_row_(first_row), last_row_(last_row), column_count_(column_count),
      a_array_(dll.a_array.data()) {
    // The cached procedures are copied only when the bounds hold. They are whatever the compute
    // calls above last cached, which is null if neither has run since the module was loaded.
    if (!exchange_array_holds(dll, first_row, last_row, column_count)) return;
    kinetics_ = dll.compute_kinetics_found;
    derived_ = dll.compute_derived_variables_found;
}

// ---------------------------------------------------------------------------
// Unloading

std::int32_t unload_kinetics_library(T_WQ_DLL& dll) {
    // The name is taken before anything else, for the log lines; forget_module_procedures leaves
    // dll_name in place.
    const std::string name = trimmed_name(dll);
    write_log_text2("Unloading dll ", name);
    // A status of 0 from free_library counts as failure here. The procedure pointers are forgotten
    // whatever the status.
    const int status = free_library(dll.handle);
    forget_module_procedures(dll);
    write_log_text_int("Free status: ", status);
    if (status == 0) {
        write_log_text2("Error: fail in unloading", name);
        return kFailed;
    }
    return kOk;
}

void release_kinetics_modules(T_RESULT& /*result*/) {
    struct Module {
        bool in_use;
        T_WQ_DLL& dll;
        T_WQ_LIBRARY_INFO& info;
    };
    // One entry for each of the three module slots in vars. The references make every release act
    // on the shared records themselves.
    const Module modules[] = {
        {vars.temperature_in_use, vars.temperature_dll, vars.temperature_lib_info},
        {vars.nsm1_in_use, vars.nsm1_dll, vars.nsm1_lib_info},
        {vars.gc_in_use, vars.gc_dll, vars.gc_lib_info},
    };
    for (const Module& m : modules) {
        // Unused slots are skipped entirely, so their arrays and library info stay untouched.
        if (!m.in_use) continue;
        // The exchange arrays and column index are released before the library is unloaded.
        m.dll.a_array_names.release();
        m.dll.a_array.release();
        m.dll.state_var_cidx.release();
        unload_kinetics_library(m.dll);
        release_wq_library_info(m.info);
    }
}

// ---------------------------------------------------------------------------
// Instance names

std::string instance_name(std::string_view base, std::int32_t number) {
    // Example: base "CBOD" and number 12 give "CBOD12", padded to kModuleNameLength. A number
    // whose text has more than 8 characters, such as 123456789, becomes eight asterisks.
    std::string digits = format_int(number);
    if (digits.size() > 8) digits.assign(8, '*');  // the number's field holds 8 characters
    return fixed_text(std::string(trim_right(base)) + digits, kModuleNameLength);
}

std::string base_name(std::string_view name) {
    const std::string_view trimmed = trim_right(name);
    // Only names starting with "CBOD" or "GConstituent" have a numeric suffix removed; every other
    // name is returned padded and unchanged.
    const bool numbered = trimmed.substr(0, 4) == "CBOD" || name.substr(0, 12) == "GConstituent";
    if (numbered && trimmed.size() >= 2) {
        // The longest tail is tried first: three characters, then two, then one. For "CBOD123",
        // the three-character tail "123" reads as an integer, giving "CBOD". The loop ends after
        // one because the unsigned counter then reaches 0.
        for (std::size_t digits = 3; digits >= 1; --digits) {
            if (trimmed.size() < digits) continue;
            if (is_integer_text(trimmed.substr(trimmed.size() - digits)))
                return fixed_text(trimmed.substr(0, trimmed.size() - digits), kModuleNameLength);
        }
    }
    return fixed_text(name, kModuleNameLength);
}

bool is_integer_text(std::string_view text) {
    std::int32_t value = 0;
    // Only the success of read_leading_integer matters here; the value it reads is discarded.
    return read_leading_integer(text, value);
}

// ---------------------------------------------------------------------------
// Calls through the bound set-up procedures

namespace {

ModuleAnswer answer(kinetics_abi::flag_result value) {
    // Folds the module's flag into accepted or refused; not_bound is decided by the callers before
    // any call is made.
    return module_flag(value) ? ModuleAnswer::accepted : ModuleAnswer::refused;
}

// The column names as one block of 64-character texts.
std::string column_name_block(const T_WQ_DLL& dll) {
    std::string block;
    // Names are concatenated without separators, one fixed field each. Three names make a block of
    // three times kModuleNameLength characters, and the module splits the block using the name
    // length passed with it.
    block.reserve(static_cast<std::size_t>(dll.a_array_names.size()) * kModuleNameLength);
    for (const std::string& name : dll.a_array_names) block += fixed_text(name, kModuleNameLength);
    return block;
}

}  // namespace

ModuleAnswer module_initialize_dll(T_WQ_DLL& dll) {
    // not_bound separates a procedure that was never bound from a module that refused the call.
    if (dll.p_initialize_dll == nullptr) return ModuleAnswer::not_bound;
    return answer(dll.p_initialize_dll());
}

ModuleAnswer module_continue_initialization(T_WQ_DLL& dll) {
    if (dll.p_continue_initialization == nullptr) return ModuleAnswer::not_bound;
    return answer(dll.p_continue_initialization());
}

bool module_set_state_variable_count(T_WQ_DLL& dll, std::string_view name, std::int32_t count) {
    if (dll.p_set_state_variable_count == nullptr) return false;
    // The text is passed as a pointer plus a separate length, so no terminating NUL is relied on.
    const std::string text(name);
    dll.p_set_state_variable_count(text.data(), &count, text.size());
    return true;
}

bool module_set_no_layer(T_WQ_DLL& dll, std::int32_t layer_count) {
    if (dll.p_set_no_layer == nullptr) return false;
    dll.p_set_no_layer(&layer_count);
    // The layer count is recorded only after the module has been given it, and
    // exchange_array_holds then checks it against the array's rows.
    dll.module_layer_count = layer_count;
    return true;
}

bool module_set_region_count(T_WQ_DLL& dll, std::int32_t region_count) {
    if (dll.p_set_region_count == nullptr) return false;
    dll.p_set_region_count(&region_count);
    // The recorded region count is the minimum value count that the real and integer parameter
    // setters require.
    dll.module_region_count = region_count;
    return true;
}

bool module_set_solid_count(T_WQ_DLL& dll, std::int32_t solid_count) {
    if (dll.p_set_solid_count == nullptr) return false;
    dll.p_set_solid_count(&solid_count);
    return true;
}

bool module_set_sed_flux_on_off(T_WQ_DLL& dll, std::int32_t sed_flux_on) {
    if (dll.p_set_sed_flux_on_off == nullptr) return false;
    dll.p_set_sed_flux_on_off(&sed_flux_on);
    return true;
}

bool module_complete_initialization(T_WQ_DLL& dll, std::string& message) {
    if (dll.p_complete_initialization == nullptr) return false;
    const std::string names = column_name_block(dll);
    // The count passed is the number of names, which matches the number of fields in the block.
    const std::int32_t column_count = dll.a_array_names.size();
    std::string buffer = blank_buffer(kinetics_abi::kLongTextLength);
    dll.p_complete_initialization(&column_count, names.data(), buffer.data(), kinetics_abi::kNameLength,
                                  buffer.size());
    // The module's reply is kept up to kModuleLongTextLength characters.
    message = module_text(buffer, kModuleLongTextLength);
    return true;
}

bool module_set_pathway_index(T_WQ_DLL& dll, std::string_view pathway_name) {
    if (dll.p_set_pathway_index == nullptr) return false;
    const std::string names = column_name_block(dll);
    const std::int32_t column_count = dll.a_array_names.size();
    const std::string pathway(pathway_name);
    // The module receives every column name along with the pathway's name, so it can find the
    // pathway's column itself.
    dll.p_set_pathway_index(&column_count, names.data(), pathway.data(), kinetics_abi::kNameLength, pathway.size());
    return true;
}

ModuleAnswer module_set_real_parameter(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                       std::string_view name, const double* values, std::int32_t count) {
    if (dll.p_set_real_parameter == nullptr) return ModuleAnswer::not_bound;
    // The module reads one value per region but is not told count. For example, with
    // module_region_count 4 and count 3, the call is refused without the module being called.
    if (values == nullptr || count < dll.module_region_count) return ModuleAnswer::refused;
    const std::string group_text(group), name_text(name);
    const ModuleAnswer a = answer(dll.p_set_real_parameter(group_text.data(), &group_index, name_text.data(), values,
                                                           group_text.size(), name_text.size()));
    if (a == ModuleAnswer::accepted) {
        // Only accepted settings are recorded, with their values copied, so a replay repeats
        // exactly what the module took, in the same order.
        dll.settings.push_back({T_MODULE_SETTING::Kind::real, group_text, group_index, name_text, 0,
                                 std::vector<double>(values, values + count), {}});
    }
    return a;
}

ModuleAnswer module_set_real_parameter_one_region(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                                  std::string_view name, std::int32_t region, double value) {
    // This setter has no count check, since it passes a single value for one region.
    if (dll.p_set_real_parameter_one_region == nullptr) return ModuleAnswer::not_bound;
    const std::string group_text(group), name_text(name);
    const ModuleAnswer a = answer(dll.p_set_real_parameter_one_region(
        group_text.data(), &group_index, name_text.data(), &region, &value, group_text.size(), name_text.size()));
    if (a == ModuleAnswer::accepted) {
        dll.settings.push_back({T_MODULE_SETTING::Kind::real_one_region, group_text, group_index, name_text, region,
                                 {value}, {}});
    }
    return a;
}

ModuleAnswer module_set_integer_parameter(T_WQ_DLL& dll, std::string_view group, std::int32_t group_index,
                                          std::string_view name, const std::int32_t* values, std::int32_t count) {
    if (dll.p_set_integer_parameter == nullptr) return ModuleAnswer::not_bound;
    if (values == nullptr || count < dll.module_region_count) return ModuleAnswer::refused;
    const std::string group_text(group), name_text(name);
    const ModuleAnswer a = answer(dll.p_set_integer_parameter(group_text.data(), &group_index, name_text.data(),
                                                              values, group_text.size(), name_text.size()));
    if (a == ModuleAnswer::accepted) {
        dll.settings.push_back({T_MODULE_SETTING::Kind::integer, group_text, group_index, name_text, 0, {},
                                 std::vector<std::int32_t>(values, values + count)});
    }
    return a;
}

void give_module_settings_again(T_WQ_DLL& dll, const std::vector<T_MODULE_SETTING>& settings) {
    // Replays through the same wrappers, so each accepted setting is recorded again in
    // dll.settings and refusals are ignored. Because load_kinetics_library clears dll.settings, a
    // list kept from before a reload can be passed here to give the new module the same values.
    for (const T_MODULE_SETTING& s : settings) {
        // n is the length of whichever vector the kind fills. Integer settings keep reals empty,
        // and the other kinds keep integers empty.
        const auto n = static_cast<std::int32_t>(s.kind == T_MODULE_SETTING::Kind::integer ? s.integers.size()
                                                                                             : s.reals.size());
        switch (s.kind) {
        case T_MODULE_SETTING::Kind::real:
            module_set_real_parameter(dll, s.group, s.group_index, s.name, s.reals.data(), n);
            break;
        case T_MODULE_SETTING::Kind::real_one_region:
            // A real_one_region record built by module_set_real_parameter_one_region always holds
            // exactly one value, so front() reads that value.
            module_set_real_parameter_one_region(dll, s.group, s.group_index, s.name, s.region, s.reals.front());
            break;
        case T_MODULE_SETTING::Kind::integer:
            module_set_integer_parameter(dll, s.group, s.group_index, s.name, s.integers.data(), n);
            break;
        }
    }
}

}  // namespace limnova
