// Kinetics libraries, constituents and parameters; the pathway and
// derived-variable outputs.
#include <algorithm>
#include <cstring>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/allocation.h"
#include "foundation/concentration_arrays.h"
#include "foundation/constituents.h"
#include "foundation/engine_log.h"
#include "foundation/kinetics_loader.h"
#include "foundation/kinetics_parameters.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Bytes of a host text: at most `count`, stopping at its end.
std::size_t host_length(const char* text, std::int32_t count) {
    // A null text or a count of zero or less gives 0. memchr looks at no more than `count` bytes,
    // so a host buffer without a terminator is not read past its end. For example, "ab\0cd" with
    // count 5 gives 2, and "abcd" with count 2 gives 2.
    if (text == nullptr || count <= 0) return 0;
    const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(count));
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                          : static_cast<std::size_t>(count);
}

// The number of values given must equal vars.nof_wq_regions. On a mismatch the text is written to
// the log and set as the result error, and the caller is expected to stop.
bool region_count_matches(std::int32_t id, std::size_t n, T_RESULT& result) {
    if (static_cast<std::int64_t>(n) == vars.nof_wq_regions) return true;
    const std::string text = "Size of parameter array != number of WQ regions, Parameter idx: " + format_int(id) +
                             " Size of value array: " + format_int(static_cast<std::int64_t>(n)) +
                             "Number of WQ regions: " + format_int(vars.nof_wq_regions);
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

// Copies the accepted light-field parameters into the engine's per-region arrays.
void keep_light_field_values(std::int32_t id, const std::vector<double>& values) {
    // Only ids 10, 11, 102, 103 and 104 have an engine-side copy. Every other id maps to nullptr
    // and nothing is kept.
    Array1<double>* target = id == 10    ? &vars.lambda0
                             : id == 11  ? &vars.lambdas
                             : id == 102 ? &vars.lambdam
                             : id == 103 ? &vars.lambda1
                             : id == 104 ? &vars.lambda2
                                         : nullptr;
    if (target == nullptr) return;
    // The arrays are indexed from 1, and the loop stops at the shorter of the array and the
    // values. For example, with 3 regions, values[0..2] land in (*target)(1..3).
    for (std::int32_t r = 1; r <= target->size() && r <= static_cast<std::int32_t>(values.size()); ++r)
        (*target)(r) = values[static_cast<std::size_t>(r - 1)];
}

// A text as the getters hand it over: cut to fit a buffer of `length` bytes
// together with its terminator.
std::string fit_buffer(std::string_view text, std::int32_t length) {
    // One byte of `length` is reserved for the terminator, and a length of zero or less leaves no
    // room. For example, "temperature" with length 5 becomes "temp".
    const std::size_t room = length > 0 ? static_cast<std::size_t>(length) - 1 : 0;
    return std::string(text.substr(0, std::min(room, text.size())));
}

// `k` is a zero-based index across the pathways of the modules in the order temperature, gc, nsm1.
// A module counts only while it is in use and its pathway switch is on. For example, if
// temperature has 4 pathways and gc has 3, k = 5 skips temperature (k becomes 1) and gives gc's
// pathways(2).
const T_DLL_VARIABLE* pathway_at(std::int32_t k) {
    struct Source {
        bool on;
        const T_WQ_DLL& dll;
    };
    const Source sources[] = {{vars.temperature_in_use && vars.pathways_temperature, vars.temperature_dll},
                              {vars.gc_in_use && vars.pathways_gc, vars.gc_dll},
                              {vars.nsm1_in_use && vars.pathways_nsm1, vars.nsm1_dll}};
    // A negative index, or one past all the active modules' pathways, yields nullptr. Callers
    // treat that as an empty text.
    if (k < 0) return nullptr;
    for (const auto& s : sources) {
        if (!s.on) continue;
        // The pathway arrays are indexed from 1, hence k + 1.
        if (k < s.dll.pathways.size()) return &s.dll.pathways(k + 1);
        k -= s.dll.pathways.size();
    }
    return nullptr;
}

// Used by the derived-variable getters: without NSM1 there is no derived-variable table to read.
bool require_nsm1(T_RESULT& result) {
    if (vars.nsm1_in_use) return true;
    const std::string text = "NSM1 library is not active. Needed for derived variable output.";
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

// The constituent table of the ids, with what their modules' descriptions say of them.
void describe_constituents(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    // The count is stored before allocation. If either allocation fails, the function returns
    // before init_wq_constituents, and the caller sees only what `result` holds.
    const auto n = static_cast<std::int32_t>(ids.size());
    vars.nof_constituents = n;
    write_log_text(" ");
    write_log_text_int("Number of water quality constituents: ", n);
    if (!allocate_records(vars.wq_constituent, n, "wq_constituent") ||
        !allocate_array_int_1d(vars.wqc_id_map, n, "wqc_id_map"))
        return;
    // The host's zero-based list fills the one-based id map. Each constituent record takes the
    // same id, in the same order.
    for (std::int32_t i = 1; i <= n; ++i) {
        vars.wqc_id_map(i) = ids[static_cast<std::size_t>(i - 1)];
        vars.wq_constituent(i).id = vars.wqc_id_map(i);
    }
    // This runs after the table and the map are filled, because it describes the entries just
    // stored.
    init_wq_constituents(result);
}

// What a constituent list decides, apart from the modules themselves.
struct KineticsSetup {
    std::int32_t nof_constituents;
    Array1<T_WQ_CONSTITUENT> wq_constituent;
    Array1<std::int32_t> wqc_id_map;
    bool temperature_in_use, nsm1_in_use, gc_in_use, temperature_present, gc301_present;
    std::int32_t temperature_cidx, cidx_id2, cidx_id301, cidx_id117, cidx_id122;
    T_WQ_LIBRARY_INFO temperature_lib_info, nsm1_lib_info, gc_lib_info;
    std::int32_t nof_pathways, nof_derived_vars;
    // The output switches each module was set up with, and the settings it accepted since.
    bool temperature_pathways, nsm1_pathways, gc_pathways, derived_vars;
    std::vector<T_MODULE_SETTING> temperature_settings, nsm1_settings, gc_settings;
    Model::ModuleSetUp module_set_up;
};

// The output switches are taken from what the modules were actually set up with: a nonzero first
// pathway column or derived offset. They are not taken from vars.pathways_*, which the host may
// have changed since. That way a rebuild reproduces the same columns and offsets.
KineticsSetup current_kinetics_setup() {
    return {vars.nof_constituents,     vars.wq_constituent,       vars.wqc_id_map,
            vars.temperature_in_use,   vars.nsm1_in_use,          vars.gc_in_use,
            vars.temperature_present,  vars.gc301_present,        vars.temperature_cidx,
            vars.cidx_id2,             vars.cidx_id301,           vars.cidx_id117,
            vars.cidx_id122,           vars.temperature_lib_info, vars.nsm1_lib_info,
            vars.gc_lib_info,          vars.nof_pathways,         vars.nof_derived_vars,
            vars.temperature_dll.first_pathway_col != 0,
            vars.nsm1_dll.first_pathway_col != 0,
            vars.gc_dll.first_pathway_col != 0,
            vars.nsm1_dll.derived_offset != 0,
            vars.temperature_dll.settings,
            vars.nsm1_dll.settings,
            vars.gc_dll.settings,
            vars.module_set_up};
}

// What modules set up now would be set up with: the parameter-file paths the
// host has given and the model's layer and region counts.
Model::ModuleSetUp current_module_set_up() {
    // The field order is temperature, nsm1, gc, layers, regions, the same order use_module_set_up
    // reads them in.
    return {vars.param_file_path_temperature, vars.param_file_path_nsm1, vars.param_file_path_gc,
            vars.max_nof_layers, vars.nof_wq_regions};
}

// Taken by value, so the paths can be moved into the model.
void use_module_set_up(Model::ModuleSetUp set_up) {
    vars.param_file_path_temperature = std::move(set_up.temperature);
    vars.param_file_path_nsm1 = std::move(set_up.nsm1);
    vars.param_file_path_gc = std::move(set_up.gc);
    vars.max_nof_layers = set_up.layers;
    vars.nof_wq_regions = set_up.regions;
}

// Puts the previous constituent list back. When the failed list had reached
// its modules, the modules it loaded are unloaded and those of the previous
// list are set up again as they were (from the parameter files, for the
// layer and region counts and with the output switches they had), so their
// procedures, columns, rows and offsets match the model's arrays again. The
// paths and counts the model has now stay the model's for the next list.
void put_back_kinetics_setup(KineticsSetup&& s, bool modules_touched) {
    // The table, flags, indices and library info are always restored, whether or not the modules
    // were touched.
    vars.nof_constituents = s.nof_constituents;
    vars.wq_constituent = std::move(s.wq_constituent);
    vars.wqc_id_map = std::move(s.wqc_id_map);
    vars.temperature_in_use = s.temperature_in_use;
    vars.nsm1_in_use = s.nsm1_in_use;
    vars.gc_in_use = s.gc_in_use;
    vars.temperature_present = s.temperature_present;
    vars.gc301_present = s.gc301_present;
    vars.temperature_cidx = s.temperature_cidx;
    vars.cidx_id2 = s.cidx_id2;
    vars.cidx_id301 = s.cidx_id301;
    vars.cidx_id117 = s.cidx_id117;
    vars.cidx_id122 = s.cidx_id122;
    vars.temperature_lib_info = std::move(s.temperature_lib_info);
    vars.nsm1_lib_info = std::move(s.nsm1_lib_info);
    vars.gc_lib_info = std::move(s.gc_lib_info);
    // Without modules_touched, only describe_constituents had run, and the loaded modules still
    // match the previous list.
    if (modules_touched) {
        // A null handle means that module was never loaded, so there is nothing to unload.
        for (T_WQ_DLL* dll : {&vars.temperature_dll, &vars.nsm1_dll, &vars.gc_dll})
            if (dll->handle != nullptr) unload_kinetics_library(*dll);
        vars.temperature_dll = T_WQ_DLL{};
        vars.nsm1_dll = T_WQ_DLL{};
        vars.gc_dll = T_WQ_DLL{};
        // The host's current switches are saved here. The snapshot's switches are installed for
        // the rebuild, and the saved ones are put back afterwards so the host's later choices stay
        // in force.
        const bool switches[] = {vars.pathways_temperature, vars.pathways_nsm1, vars.pathways_gc,
                                 vars.derived_vars_on};
        vars.pathways_temperature = s.temperature_pathways;
        vars.pathways_nsm1 = s.nsm1_pathways;
        vars.pathways_gc = s.gc_pathways;
        vars.derived_vars_on = s.derived_vars;
        // Zeroed because each module set-up adds its outputs to these counts. The snapshot's
        // counts overwrite them at the end anyway.
        vars.nof_pathways = 0;
        vars.nof_derived_vars = 0;
        T_RESULT again;
        // The current paths and counts are swapped out for the ones the previous list was set up
        // with, only for the duration of init_kinetics_libraries. They are then swapped back in.
        Model::ModuleSetUp now = current_module_set_up();
        use_module_set_up(s.module_set_up);
        init_kinetics_libraries(again);
        use_module_set_up(std::move(now));
        // The rebuild's own failure is only logged. The caller's `result` keeps the failure that
        // caused the put-back.
        if (again.failed()) write_log_text("The modules of the previous constituent list could not be set up again");
        // Settings the modules had accepted after their set-up are given again, so the rebuilt
        // modules match their state before the failed list.
        give_module_settings_again(vars.temperature_dll, s.temperature_settings);
        give_module_settings_again(vars.nsm1_dll, s.nsm1_settings);
        give_module_settings_again(vars.gc_dll, s.gc_settings);
        vars.pathways_temperature = switches[0];
        vars.pathways_nsm1 = switches[1];
        vars.pathways_gc = switches[2];
        vars.derived_vars_on = switches[3];
    }
    // These values apply in both branches, so the counts always return to the previous list's
    // values.
    vars.nof_pathways = s.nof_pathways;
    vars.nof_derived_vars = s.nof_derived_vars;
}

}  // namespace

void set_param_file_path(const char* library, std::int32_t library_length, const char* path,
                         std::int32_t path_length, T_RESULT& result) {
    init_result(result);
    // The limit is checked on the bytes before any terminator, and only then is the text padded to
    // the fixed length.
    const std::size_t path_bytes = host_length(path, path_length);
    if (path_bytes > static_cast<std::size_t>(kLongTextLength)) {
        set_result_error(result, "Parameter file path longer than 400 characters");
        return;
    }
    const std::string lib = fixed_text_from_host(library, library_length, kLongTextLength);
    // A null path is treated as empty text.
    const std::string file = fixed_text(std::string_view(path != nullptr ? path : "", path_bytes), kLongTextLength);
    write_log_text(" ");
    write_log_text("Setting parameter file path");
    write_log_text2("Library: ", trim_right(lib));
    write_log_text2("Path: ", trim_right(file));
    // The library name is compared after trailing padding is trimmed. An unrecognised name changes
    // no path, yet the call still reports success.
    const std::string_view name = trim_right(lib);
    std::string* target = name == "Temperature"                             ? &vars.param_file_path_temperature
                          : name == "NSM1"                                  ? &vars.param_file_path_nsm1
                          : name == "General Constituent Simulation Module" ? &vars.param_file_path_gc
                                                                            : nullptr;
    if (target != nullptr) {
        *target = file;
        write_log_text("Success");
    }
    set_result_success(result);
}

void set_output_switch(bool& output_switch, bool on, T_RESULT& result) {
    output_switch = on;
    set_result_success(result);
}

void set_wq_constituent_info(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Allocating WQ constituent array maps");
    // An id of no module is refused before anything of the model changes.
    for (const std::int32_t id : ids) {
        // Only ids 1 to 700 are accepted. The first id outside that range stops the call before
        // anything is stored.
        if (id >= 1 && id <= 700) continue;
        const std::string text = "Global constituent index " + format_int(id) + " not found";
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    if (ids.empty()) {
        set_call_error(result, "no constituent ids given");
        return;
    }
    // Each id is compared with those before it, and the first repeat is reported. For example, {5,
    // 7, 5} fails at the third entry with "constituent id 5 is given twice".
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
            ids.begin() + static_cast<std::ptrdiff_t>(i)) {
            set_call_error(result, "constituent id " + format_int(ids[i]) + " is given twice");
            return;
        }
    // The list is built on the live model: first the constituent table and the
    // modules' descriptions, then the modules, then the concentration arrays.
    // A failure at any stage puts the previous list back as it was.
    KineticsSetup before = current_kinetics_setup();
    describe_constituents(ids, result);
    if (result.failed()) {
        // false: no module has been loaded or unloaded yet at this stage.
        put_back_kinetics_setup(std::move(before), false);
        return;
    }
    // Each module set-up adds its outputs to these counts; a second constituent list starts them over.
    vars.nof_pathways = 0;
    vars.nof_derived_vars = 0;
    // The modules are set up from the paths and counts the model holds now. They may load, unload,
    // and add to the two counts.
    init_kinetics_libraries(result);
    if (result.failed()) {
        put_back_kinetics_setup(std::move(before), true);
        return;
    }
    // The allocation runs inside restore_on_failure, with the model's subdomain, boundary, flux,
    // junction and hydro arrays handed over alongside it.
    restore_on_failure(
        result, [&] { allocate_wq_concentration_arrays(result); }, vars.wq_subdomain, vars.boundary_condition,
        vars.total_influx, vars.total_outflux, vars.junction, vars.hydro_1, vars.hydro_2, vars.hydro_3, vars.hydro_4,
        vars.hydro_hold);
    if (result.failed()) {
        put_back_kinetics_setup(std::move(before), true);
        return;
    }
    // Recorded only once every stage has succeeded. This is what a later failed list's put-back
    // sets the modules up with again.
    vars.module_set_up = current_module_set_up();
}

// All three checks run before anything is handed on, so a rejected call stores nothing.
void set_wq_parameter_values_real(std::int32_t id, const std::vector<double>& values, const std::vector<double>& seconds,
                                  T_RESULT& result) {
    if (!region_count_matches(id, values.size(), result) ||
        !require_all_finite(values, "Parameter " + format_int(id) + " value", result) ||
        !require_all_finite(seconds, "Parameter " + format_int(id) + " second value", result))
        return;
    // Ids above 999 are engine parameters. They skip the kinetics modules and the light-field
    // copy.
    if (id > 999) {
        set_engine_real_parameter(id, values, result);
        return;
    }
    set_kinetics_real_parameter(id, values, seconds, result);
    // The light-field copy is updated only after the kinetics side has accepted the values, so
    // both always hold the same numbers.
    if (!result.failed()) keep_light_field_values(id, values);
}

void set_wq_parameter_values_real_single_region(std::int32_t id, std::int32_t region_id, double value, double second,
                                                T_RESULT& result) {
    // A result below 1 means no region has this id.
    const std::int32_t region = find_wqreg_idx(region_id);
    if (region < 1) {
        const std::string text = "WQ region not found for Region ID: " + format_int(region_id);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    if (!require_finite(value, "Parameter " + format_int(id) + " value", result) ||
        !require_finite(second, "Parameter " + format_int(id) + " second value", result))
        return;
    // Uses the same split as the multi-region setter: 1000 and above is engine, below is kinetics.
    if (id >= 1000) set_engine_real_parameter_one_region(id, region, value, result);
    else set_kinetics_real_parameter_one_region(id, region, value, second, result);
}

void set_wq_parameter_values_integer(std::int32_t id, const std::vector<std::int32_t>& values, T_RESULT& result) {
    if (!region_count_matches(id, values.size(), result)) return;
    // For engine ids only the id is passed on, and `values` serves only the count check above.
    if (id > 999) set_engine_integer_parameter(id, result);
    else set_kinetics_integer_parameter(id, values, result);
}

void get_number_wq_pathways(std::int32_t& count, T_RESULT& result) {
    count = vars.nof_pathways;
    set_result_success(result);
}

void get_number_wq_derived_vars(std::int32_t& count, T_RESULT& result) {
    count = vars.nof_derived_vars;
    set_result_success(result);
}

// An index with no pathway gives an empty text, and the call still reports success.
void get_pathway_text(std::int32_t k, std::int32_t length, bool units, std::string& text, T_RESULT& result) {
    text.clear();
    if (const T_DLL_VARIABLE* p = pathway_at(k)) {
        std::string value(trim_right(units ? p->units : p->name));
        // An empty unit becomes a single space before fitting. With a length of 1, that space is
        // cut and the text is empty.
        if (units && value.empty()) value = " ";
        text = fit_buffer(value, length);
    }
    set_result_success(result);
}

void get_derived_var_text(std::int32_t k, std::int32_t length, bool units, std::string& text, T_RESULT& result) {
    text.clear();
    if (!require_nsm1(result)) return;
    const Array1<T_DLL_VARIABLE>& derived = vars.nsm1_dll.derived_vars;
    // The index is bounded by the smaller of the declared count and the table's size, so neither
    // can push the read out of range.
    if (k >= 0 && k < std::min(vars.nsm1_dll.derived_var_count, derived.size())) {
        const T_DLL_VARIABLE& d = derived(k + 1);
        text = fit_buffer(trim_right(units ? d.units : d.name), length);
    }
    set_result_success(result);
}

// Success is set first, so returning early because temperature or NSM1 is inactive, or the arrays
// are unallocated, counts as success.
void set_light_field_params(T_RESULT& result) {
    set_result_success(result);
    write_log_text(" ");
    write_log_text("Initializing light field parameters for NSM1");
    if (!(vars.temperature_in_use && vars.nsm1_in_use && vars.lambda0.allocated() && vars.lambdas.allocated())) return;
    // The per-region arrays are copied into vectors for the setter. lambdas is sent only if
    // lambda0 was accepted.
    const std::vector<double> lambda0(vars.lambda0.begin(), vars.lambda0.end());
    set_nsm1_light_field_parameter("lambda0", "DAZO Global", 1, lambda0, result);
    if (result.failed()) return;
    const std::vector<double> lambdas(vars.lambdas.begin(), vars.lambdas.end());
    set_nsm1_light_field_parameter("lambdas", "DAZO Global", 1, lambdas, result);
}

}  // namespace limnova
