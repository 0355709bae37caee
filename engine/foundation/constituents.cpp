/*
 * Sorts the model's constituents into three kinetics modules by id range, then sets up each module
 * in use, working through the shared vars. init_wq_constituents must run first: it sets the in-use
 * flags that init_kinetics_libraries reads, records the indices of selected ids, and reads each
 * module's library description. For each module in use, init_kinetics_library loads the library
 * and counts how many constituents map onto each state variable. It then lays out and names the
 * exchange array's columns (dependent variables, a value and a rate column per instance, derived
 * variables, pathways) and maps each instance back to a constituent index. A failing step returns
 * at once.
 */
#include "constituents.h"

#include <algorithm>
#include <array>
#include <string>

#include "allocation.h"
#include "engine_log.h"
#include "kinetics_description.h"
#include "kinetics_loader.h"
#include "kinetics_parameters.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_right(text)); }

// Compares after trim_right on both names, so trailing characters that trim_right removes do not
// matter.
bool same_name(std::string_view a, std::string_view b) { return trim_right(a) == trim_right(b); }

// The references bind to fields of vars, so reading info or param_path through a slot reads the
// global itself; in_use is copied when module_slots is called.
struct ModuleSlot {
    bool in_use;
    const char* file_name;
    const std::string& param_path;
    T_WQ_LIBRARY_INFO& info;
};

// The modules in set-up order.
std::array<ModuleSlot, 3> module_slots() {
    return {ModuleSlot{vars.temperature_in_use, "Temperature.DLL", vars.param_file_path_temperature,
                       vars.temperature_lib_info},
            ModuleSlot{vars.nsm1_in_use, "DAZO.DLL", vars.param_file_path_nsm1, vars.nsm1_lib_info},
            ModuleSlot{vars.gc_in_use, "ZODI.dll", vars.param_file_path_gc, vars.gc_lib_info}};
}

// Any id outside the temperature and nsm1 ranges falls to the gc description; init_wq_constituents
// has already refused ids of no module before this is used.
T_WQ_LIBRARY_INFO& description_of(std::int32_t id) {
    if (is_temperature_constituent_id(id)) return vars.temperature_lib_info;
    if (is_nsm1_constituent_id(id)) return vars.nsm1_lib_info;
    return vars.gc_lib_info;
}

// Notes what constituent id i stands for; false for an id of no module.
bool classify_constituent(std::int32_t i, std::int32_t id) {
    // Ranges: 1..100 temperature, 101..300 nsm1, 301..700 gc. A repeated special id overwrites its
    // index, so the last such constituent wins; for example, id 117 at position 4 sets nsm1_in_use
    // and cidx_id117 = 4.
    if (is_temperature_constituent_id(id)) {
        vars.temperature_in_use = true;
        if (id == 1) {
            vars.temperature_present = true;
            vars.temperature_cidx = i;
        }
        if (id == 2) vars.cidx_id2 = i;
    } else if (is_nsm1_constituent_id(id)) {
        vars.nsm1_in_use = true;
        if (id == 117) vars.cidx_id117 = i;
        if (id == 122) vars.cidx_id122 = i;
    } else if (is_gc_constituent_id(id)) {
        vars.gc_in_use = true;
        if (id == 301) {
            vars.gc301_present = true;
            vars.cidx_id301 = i;
        }
    } else {
        return false;
    }
    return true;
}

void log_variable(const T_DLL_VARIABLE& v) {
    write_log_text(trimmed(v.long_name) + ", " + trimmed(v.name) + ", " + trimmed(v.units));
}

// Counts the model constituents that map onto each state variable; returns the
// number of instances over all of them.
std::int32_t map_state_variables(T_WQ_DLL& dll) {
    // Counts are reset so that a repeated call does not accumulate. A constituent whose base name
    // matches several state variables counts toward each of them, and its lib_index ends at the
    // last match.
    for (auto& s : dll.state_vars) s.count = 0;
    for (auto& c : vars.wq_constituent) {
        const std::string base = base_name(c.name);
        for (std::int32_t k = 1; k <= dll.state_vars.size(); ++k) {
            if (!same_name(dll.state_vars(k).name, base)) continue;
            dll.state_vars(k).count += 1;
            c.lib_index = k;
        }
    }
    write_log_text("State variable, Count");
    std::int32_t total = 0;
    for (const auto& s : dll.state_vars) {
        module_set_state_variable_count(dll, s.name, s.count);
        write_log_text(trimmed(s.name) + ", " + format_int(s.count));
        total += s.count;
    }
    return total;
}

// Column names in exchange-array order; positions not named stay blank.
void name_columns(T_WQ_DLL& dll, bool output_pathways) {
    std::int32_t next = 1;
    auto add = [&](std::string_view name) {
        // next keeps advancing past the end of the name list, so extra columns are dropped instead
        // of written out of range.
        if (next <= dll.a_array_names.size()) dll.a_array_names(next) = fixed_text(name, kModuleNameLength);
        ++next;
    };
    for (const auto& d : dll.dependent_vars)
        add(d.find("Suspended_Solid") != std::string::npos ? trimmed(d) + "1" : d);
    for (const auto& s : dll.state_vars) {
        if (s.count <= 0) continue;
        // With instance_mode 1 a state variable gets a single value and rate pair under its plain
        // name; otherwise it gets one pair per instance, named by instance_name.
        const std::int32_t instances = s.instance_mode == 1 ? 1 : s.count;
        for (std::int32_t k = 1; k <= instances; ++k) {
            const std::string name = s.instance_mode == 1 ? s.name : instance_name(s.name, k);
            add(name);
            add("Rate change in " + trimmed(name));
        }
    }
    for (const auto& d : dll.derived_vars) add(d.name);
    if (output_pathways)
        for (const auto& p : dll.pathways) add(p.name);
}

// The constituent of every state-variable instance, found by the name of its
// value column; false when a column names no constituent.
bool map_instances(T_WQ_DLL& dll) {
    for (std::int32_t k = 1; k <= dll.state_var_cidx.size(); ++k) {
        // Instance k's value column follows the dependent columns and k - 1 value and rate pairs:
        // with 3 dependent variables, instance 2 is column 6.
        const std::int32_t column = dll.dependent_var_count + 2 * k - 1;
        if (column > dll.a_array_names.size()) return false;
        std::int32_t found = 0;
        for (std::int32_t c = 1; c <= vars.nof_constituents && found == 0; ++c)
            if (same_name(get_kinetics_constituent_name(c), dll.a_array_names(column))) found = c;
        if (found == 0) return false;
        dll.state_var_cidx(k) = found;
    }
    return true;
}

// Whether a list reader succeeded; a count the module got wrong becomes the
// failure text (other failures keep the record's stage text).
bool list_loaded(const T_WQ_DLL& dll, std::int32_t status, T_RESULT& result) {
    // A nonzero status with no refused_answer leaves result untouched, so it keeps the stage text
    // set earlier.
    if (status == 0) return true;
    if (!dll.refused_answer.empty()) set_result_error(result, dll.refused_answer);
    return false;
}

}  // namespace

bool is_temperature_constituent_id(std::int32_t id) { return id >= 1 && id <= 100; }
bool is_nsm1_constituent_id(std::int32_t id) { return id >= 101 && id <= 300; }
bool is_gc_constituent_id(std::int32_t id) { return id >= 301 && id <= 700; }

void init_wq_constituents(T_RESULT& result) {
    vars.temperature_in_use = vars.nsm1_in_use = vars.gc_in_use = false;
    vars.temperature_present = vars.gc301_present = false;
    // -1 marks an index whose id has not been seen; classify_constituent replaces it.
    vars.temperature_cidx = vars.cidx_id2 = vars.cidx_id301 = vars.cidx_id117 = vars.cidx_id122 = -1;
    set_result_context(result, "Initializing WQ constituents");
    for (std::int32_t i = 1; i <= vars.wq_constituent.size(); ++i) {
        const std::int32_t id = vars.wq_constituent(i).id;
        // The first id outside all three ranges stops initialization with an error naming that id.
        if (classify_constituent(i, id)) continue;
        const std::string text = "Global constituent index " + format_int(id) + " not found";
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    write_log_text(" ");
    for (const auto& m : module_slots())
        if (m.in_use) write_log_text2("Using WQ DLL: ", m.file_name);
    // Descriptions are read in module order, and the first failure stops before any constituent is
    // given library information.
    for (const auto& m : module_slots()) {
        if (!m.in_use) continue;
        read_wq_library_info(trim_right(m.param_path), m.info, result);
        if (result.failed()) return;
    }
    if (vars.wq_constituent.empty()) return;  // the record keeps its stage text
    for (std::int32_t i = 1; i <= vars.wq_constituent.size(); ++i) {
        set_constituent_library_info(i, description_of(vars.wq_constituent(i).id), result);
        if (result.failed()) return;
    }
    write_log_text(" ");
    write_log_text("Modeling the following water quality constituents:");
    for (const auto& c : vars.wq_constituent) write_log_text(trim_right(c.name));
}

void init_kinetics_libraries(T_RESULT& result) {
    // Modules are set up in the fixed order temperature, nsm1, gc, which also fixes each module's
    // pathway offset, since nof_pathways accumulates across these calls.
    if (vars.temperature_in_use) {
        init_kinetics_library(vars.temperature_dll, "Temperature.DLL", vars.pathways_temperature, result);
        if (result.failed()) return;
    }
    if (vars.nsm1_in_use) {
        init_kinetics_library(vars.nsm1_dll, "DAZO.DLL", vars.pathways_nsm1, result);
        if (result.failed()) return;
    }
    if (vars.gc_in_use) init_kinetics_library(vars.gc_dll, "ZODI.dll", vars.pathways_gc, result);
}

void init_kinetics_library(T_WQ_DLL& dll, std::string_view file_name, bool output_pathways, T_RESULT& result) {
    const std::string name = trimmed(file_name);
    set_result_context(result, "Initializing dll: " + name);
    write_log_text(" ");
    // A failure to load or initialize the library returns without an error text; the result keeps
    // the context set above.
    if (load_kinetics_library(dll, name) != 0) return;
    if (module_initialize_dll(dll) != ModuleAnswer::accepted) return;
    if (!list_loaded(dll, load_state_variables(dll), result)) return;
    for (const auto& s : dll.state_vars)
        write_log_text(trimmed(s.long_name) + ", " + trimmed(s.name) + ", " + trimmed(s.units));
    const std::int32_t instances = map_state_variables(dll);
    // The module receives the layer and region counts before continue_initialization; a refusal
    // there is reported as derived variables, parameters and pathways not added.
    module_set_no_layer(dll, vars.max_nof_layers);
    module_set_region_count(dll, vars.nof_wq_regions);
    if (name == "DAZO.DLL") {
        // Both are optional procedures: a module without them is not asked.
        module_set_solid_count(dll, 1);
        module_set_sed_flux_on_off(dll, 0);
    }
    if (module_continue_initialization(dll) != ModuleAnswer::accepted) {
        const std::string text = "Derived variables, parameters, and pathways are not added correctly for DLL " + name;
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    if (!list_loaded(dll, load_dependent_variables(dll), result)) return;
    for (const auto& d : dll.dependent_vars) write_log_text(trim_right(d));
    if (!list_loaded(dll, load_derived_variables(dll), result)) return;
    for (const auto& d : dll.derived_vars) log_variable(d);
    if (!list_loaded(dll, load_parameters(dll), result)) return;
    for (const auto& p : dll.parameters) write_log_text(trimmed(p.name) + ", " + trimmed(p.group));
    if (!list_loaded(dll, load_pathways(dll), result)) return;
    for (const auto& p : dll.pathways) log_variable(p);

    // Worked example: 3 dependent variables and state counts 2 and 1 give 3 + 6 = 9. For DAZO with
    // derived_vars_on, first_derived_col is then 10, and 4 derived variables bring the total to
    // 13. With pathways output and 5 pathways, first_pathway_col is 14 and the total is 18.
    // Negative counts count as 0.
    std::int32_t columns = dll.dependent_var_count;
    for (const auto& s : dll.state_vars) columns += 2 * std::max(s.count, 0);
    if (name == "DAZO.DLL" && vars.derived_vars_on) {
        dll.derived_offset = 1;
        vars.nof_derived_vars = dll.derived_var_count;
        dll.first_derived_col = columns + 1;
    }
    columns += dll.derived_var_count;
    if (output_pathways) {
        dll.first_pathway_col = columns + 1;
        columns += dll.pathway_count;
        // pathway_offset is this module's first position in the model-wide pathway list.
        dll.pathway_offset = vars.nof_pathways + 1;
        vars.nof_pathways += dll.pathway_count;
    }
    // a_array has a row per layer up to max_nof_layers, and state_var_cidx has one entry per
    // instance counted by map_state_variables. The allocator has already reported any creation
    // failure, so this just returns.
    if (!allocate_records(dll.a_array_names, columns, "a_array_names") ||
        !allocate_array_real_2d(dll.a_array, vars.max_nof_layers, columns, "a_array") ||
        !allocate_array_int_1d(dll.state_var_cidx, instances, "dll % state_var_cidx"))
        return;
    // Names start blank at full width so that positions name_columns does not fill stay blank.
    for (auto& n : dll.a_array_names) n = std::string(kModuleNameLength, ' ');
    name_columns(dll, output_pathways);
    write_log_text("DLL variable array names:");
    for (std::int32_t i = 1; i <= dll.a_array_names.size(); ++i)
        write_log_text_int_text2(" ", i, ": ", trim_right(dll.a_array_names(i)));
    // A value column that names no constituent stops set-up here without an error text.
    if (!map_instances(dll)) return;
    write_log_text("DLL cidx mapping:");
    for (std::int32_t k = 1; k <= dll.state_var_cidx.size(); ++k) write_log_int2(k, dll.state_var_cidx(k));
    std::string message;
    module_complete_initialization(dll, message);
    write_log_text("DLL Initialization Completed");
    write_log_text2("DLL Message: ", trim_right(message));
    // Pathway indices are passed to the module by name, only after it has completed
    // initialization.
    for (const auto& p : dll.pathways) module_set_pathway_index(dll, p.name);
    set_result_success(result);
}

}  // namespace limnova
