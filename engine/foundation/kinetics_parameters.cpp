/*
 * Routes kinetic parameter settings by numeric id. Ids 1001-1003 are stored straight into the
 * water-quality subdomains of each region. Lower ids are looked up in the owning module's
 * description (1-100 temperature, 101-300 NSM1, 301-700 general constituents) and handed to that
 * module through the loader's set-up calls. Numbered carbonaceous-BOD and general-constituent
 * instances are renumbered by their rank among the model's constituents, in group names and in
 * constituent names alike. Each setter ends by writing success or a failure text into the caller's
 * result record.
 */
#include "kinetics_parameters.h"

#include <algorithm>
#include <cmath>

#include "engine_log.h"
#include "kinetics_description.h"
#include "kinetics_loader.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An instance number written in characters [first, first + width) of a name
// (counted from 1); blanks are ignored, a field of blanks reads 0.
std::int32_t number_field(std::string_view name, std::size_t first, std::size_t width) {
    std::int32_t value = 0;
    // Non-digits are skipped and the loop stops at the end of the name, so a short name reads only
    // the digits it has: "CBOD7" with first 5 and width 2 reads 7.
    for (std::size_t k = first - 1; k < first - 1 + width && k < name.size(); ++k) {
        const char c = name[k];
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    }
    return value;
}

enum class InstanceKind { cbod, general };

// The instance number a constituent name carries, or -1 when it is no instance of that kind.
std::int32_t instance_number(std::string_view name, InstanceKind kind) {
    // "CBOD" is four letters, so its number sits in characters 5-6: "CBOD12" reads 12. Matching is
    // by substring, so the tag may appear anywhere in the name.
    if (kind == InstanceKind::cbod) return contains(name, "CBOD") ? number_field(name, 5, 2) : -1;
    // Salinity counts as general instance 0, so when present it sorts first and takes rank 1 ahead
    // of every general constituent.
    if (contains(name, "Salinity")) return 0;
    // "GConstituent" is twelve letters, so its number is read from characters 13-15.
    return contains(name, "GConstituent") ? number_field(name, 13, 3) : -1;
}

// The instance numbers of one kind over the model's constituents, ascending.
std::vector<std::int32_t> sorted_instance_numbers(InstanceKind kind) {
    std::vector<std::int32_t> numbers;
    for (const auto& c : vars.wq_constituent) {
        const std::int32_t n = instance_number(c.name, kind);
        if (n >= 0) numbers.push_back(n);
    }
    // Duplicates are kept. Sorting makes a rank follow the instance numbers, not the order of the
    // constituents in the model.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// One-based rank of the number among the sorted numbers, or 0.
std::int32_t rank_of(std::int32_t number, const std::vector<std::int32_t>& sorted) {
    // With duplicate numbers the first position wins: in {0, 3, 3, 7}, 3 gets rank 2 and 7 gets
    // rank 4.
    const auto it = std::find(sorted.begin(), sorted.end(), number);
    return it == sorted.end() ? 0 : static_cast<std::int32_t>(it - sorted.begin()) + 1;
}

struct ModuleRefs {
    T_WQ_LIBRARY_INFO* info = nullptr;
    T_WQ_DLL* dll = nullptr;
};

// Ids outside 1-700 give both pointers null, which find_parameter reports as not found.
ModuleRefs module_of(std::int32_t id) {
    if (id >= 1 && id <= 100) return {&vars.temperature_lib_info, &vars.temperature_dll};
    if (id >= 101 && id <= 300) return {&vars.nsm1_lib_info, &vars.nsm1_dll};
    if (id >= 301 && id <= 700) return {&vars.gc_lib_info, &vars.gc_dll};
    return {};
}

// The parameter (or option) with its group resolved; fails the record with
// "Getting info for parameter " when it is not in its module's description.
bool find_parameter(std::int32_t id, bool option, ModuleRefs& module, LibraryParameter& p, T_RESULT& result) {
    module = module_of(id);
    if (module.info != nullptr) {
        p = option ? find_library_option(*module.info, id) : find_library_parameter(*module.info, id);
        if (p.parameter_found) resolve_numbered_group(p.group_name, p.group_index);
        if (p.parameter_found && p.group_found) return true;
    }
    // The failure text names the parameter only when it was found but its group was not. An
    // unknown id, or one in no module's band, gives the bare prefix.
    const std::string name = module.info != nullptr && p.parameter_found ? std::string(trim_right(p.name)) : "";
    set_result_error(result, "Getting info for parameter " + name);
    return false;
}

void log_parameter_heading(std::string_view title, std::int32_t id, const std::string& name, const std::string& group,
                           std::int32_t group_index) {
    write_log_text_int(title, id);
    write_log_text2("Parameter name ", name);
    write_log_text2("Group name ", group);
    write_log_text_int("Group idx ", group_index);
}

void finish(bool accepted, const std::string& name, T_RESULT& result) {
    if (accepted) {
        write_log_text("Success");
        set_result_success(result);
    } else {
        write_log_text("Fail");
        set_result_error(result, "Setting info for parameter " + std::string(trim_right(name)));
    }
}

void fail_unsupported(std::string_view kind, std::int32_t id, T_RESULT& result) {
    // The log gets the text padded to kLongTextLength, while the result gets it unpadded.
    const std::string text = "Unsupported non-OQTA parameter (" + std::string(kind) + ") index " + format_int(id);
    write_log_text(fixed_text(text, kLongTextLength));
    set_result_error(result, text);
}

// Stores an engine-owned value in one subdomain.
void store_engine_value(T_WQ_SUBDOMAIN& s, std::int32_t id, double value) {
    // Each comparison is separate, so an id outside 1001-1003 changes nothing.
    if (id == kParamDoRecovery) s.do_recovery_fraction = value;
    if (id == kParamSedimentTemperature) s.sediment_temperature = value;
    if (id == kParamSuspendedSediment) s.suspended_sediment = value;
}

bool takes_engine_value(const T_WQ_SUBDOMAIN& s, std::int32_t id, std::int32_t region) {
    // DO recovery goes only to subdomains of sd_type 2, which the setter logs as reservoirs. The
    // other two values go to every subdomain of the region.
    return s.region_idx == region && (id != kParamDoRecovery || s.sd_type == 2);
}

}  // namespace

void resolve_numbered_group(std::string& group_name, std::int32_t& group_index) {
    const bool cbod = contains(group_name, "Carbonaceous BOD");
    if (!cbod && !contains(group_name, "General Constituent")) return;
    // The index is reset before the lookup, so an unranked instance ends with index 0 beside a
    // blank name.
    group_index = 0;
    const auto sorted = sorted_instance_numbers(cbod ? InstanceKind::cbod : InstanceKind::general);
    // "Carbonaceous BOD" is 16 characters and "General Constituent" 19, so the number follows
    // them. Example: "Carbonaceous BOD 3" with CBOD1 and CBOD3 in the model reads 3 against {1,
    // 3}, giving rank 2, the plain group padded to 64 characters, and index 2.
    const std::int32_t number = cbod ? number_field(group_name, 17, 2) : number_field(group_name, 20, 3);
    const std::int32_t rank = rank_of(number, sorted);
    group_name = std::string(kModuleNameLength, ' ');
    if (rank == 0) return;
    group_name = fixed_text(cbod ? "Carbonaceous BOD" : "General Constituent", kModuleNameLength);
    group_index = rank;
}

std::string get_kinetics_constituent_name(std::int32_t cidx) {
    const std::string& name = vars.wq_constituent(cidx).name;
    // CBOD is tried first. Example: constituents Salinity, GConstituent5 and GConstituent9 sort as
    // {0, 5, 9}, so GConstituent5 becomes "GConstituent2". A name matching neither tag is returned
    // unchanged and unpadded.
    for (const auto kind : {InstanceKind::cbod, InstanceKind::general}) {
        if (!contains(name, kind == InstanceKind::cbod ? "CBOD" : "GConstituent")) continue;
        const std::int32_t rank = rank_of(instance_number(name, kind), sorted_instance_numbers(kind));
        if (rank == 0) return std::string(kNameLength, ' ');
        return fixed_text((kind == InstanceKind::cbod ? "CBOD" : "GConstituent") + format_int(rank), kNameLength);
    }
    return name;
}

void set_engine_real_parameter(std::int32_t id, const std::vector<double>& values, T_RESULT& result) {
    static const char* const kTitles[] = {"Setting reservoir outlet dissolved oxygen recovery fractions",
                                          "Setting sediment temperature", "Setting suspended sediment concentration"};
    static const char* const kLabels[] = {"DO Recovery Fraction", "Sediment temperature",
                                          "Suspended sediment concentration"};
    // Only 1001-1003 index the tables, through id - 1001.
    if (id < kParamDoRecovery || id > kParamSuspendedSediment) {
        fail_unsupported("real", id, result);
        return;
    }
    const std::string label = kLabels[id - kParamDoRecovery];
    write_log_text(kTitles[id - kParamDoRecovery]);
    // Walks the smaller of the values given and the model's region count, with a negative count
    // taken as 0. Five values over three regions set regions 1-3, and two values leave region 3
    // untouched.
    const auto regions = static_cast<std::int32_t>(std::min<std::size_t>(values.size(), vars.nof_wq_regions > 0 ? vars.nof_wq_regions : 0));
    for (std::int32_t r = 1; r <= regions; ++r) {
        const double v = values[static_cast<std::size_t>(r - 1)];
        write_log_text_int("Region ", r);
        // A non-positive or NaN sediment temperature is logged as dynamically modeled, but it is
        // still stored like any other value.
        if (id == kParamSedimentTemperature && !(v > 0.0)) write_log_text2("  " + label, " dynamically modeled");
        else write_log_text_real("  " + label + " ", v);
        for (auto& s : vars.wq_subdomain) {
            if (!takes_engine_value(s, id, r)) continue;
            store_engine_value(s, id, v);
            write_log_text2(id == kParamDoRecovery ? "  Reservoir " : "  Subdomain ", trim_right(s.name));
        }
    }
    // Success even when no subdomain took a value.
    set_result_success(result);
}

void set_engine_real_parameter_one_region(std::int32_t id, std::int32_t region, double value, T_RESULT& result) {
    if (id < kParamDoRecovery || id > kParamSuspendedSediment) {
        fail_unsupported("real", id, result);
        return;
    }
    // Same storage rule as above, without logging. A region that matches no subdomain still
    // reports success.
    for (auto& s : vars.wq_subdomain)
        if (takes_engine_value(s, id, region)) store_engine_value(s, id, value);
    set_result_success(result);
}

// No engine integer parameter exists, so every id fails as unsupported.
void set_engine_integer_parameter(std::int32_t id, T_RESULT& result) { fail_unsupported("integer", id, result); }

void set_kinetics_real_parameter(std::int32_t id, const std::vector<double>& values, const std::vector<double>& thetas,
                                 T_RESULT& result) {
    ModuleRefs module;
    LibraryParameter p;
    if (!find_parameter(id, false, module, p, result)) return;
    log_parameter_heading("Setting real parameter idx ", id, p.name, p.group_name, p.group_index);
    for (std::size_t r = 0; r < values.size(); ++r) {
        write_log_text_int("Region number ", static_cast<std::int32_t>(r + 1));
        write_log_text_real("Value ", values[r]);
        // A region past the end of thetas is logged with kNotGiven.
        write_log_text_real("Theta ", r < thetas.size() ? thetas[r] : kNotGiven);
    }
    const auto n = static_cast<std::int32_t>(values.size());
    bool accepted = false;
    // With no theta (an empty list, or kNotGiven first), one call goes under the parameter's own
    // name. Otherwise the rate and theta go separately as name_rc20 and name_theta. Both calls are
    // made even when the first is refused, and both must be accepted. Either call is refused
    // without reaching the module when its count is below the module's region count.
    if (thetas.empty() || thetas[0] == kNotGiven) {
        accepted = module_set_real_parameter(*module.dll, p.group_name, p.group_index, p.name, values.data(), n) ==
                   ModuleAnswer::accepted;
    } else {
        const std::string base(trim_right(p.name));
        const bool rate = module_set_real_parameter(*module.dll, p.group_name, p.group_index, base + "_rc20",
                                                    values.data(), n) == ModuleAnswer::accepted;
        const bool theta = module_set_real_parameter(*module.dll, p.group_name, p.group_index, base + "_theta",
                                                     thetas.data(), static_cast<std::int32_t>(thetas.size())) ==
                           ModuleAnswer::accepted;
        accepted = rate && theta;
    }
    finish(accepted, p.name, result);
}

void set_kinetics_real_parameter_one_region(std::int32_t id, std::int32_t region, double value, double second,
                                            T_RESULT& result) {
    ModuleRefs module;
    LibraryParameter p;
    if (!find_parameter(id, false, module, p, result)) return;
    // The second value only chooses the name: kNotGiven keeps the full name, anything else gives
    // the trimmed name plus "_rc20". Only `value` reaches the module.
    const std::string name = second == kNotGiven ? p.name : std::string(trim_right(p.name)) + "_rc20";
    if (module_set_real_parameter_one_region(*module.dll, p.group_name, p.group_index, name, region, value) ==
        ModuleAnswer::accepted) {
        set_result_success(result);
        return;
    }
    write_log_text2("Failure setting info for parameter ", trim_right(p.name));
    set_result_error(result, "Setting info for parameter " + std::string(trim_right(p.name)));
}

void set_kinetics_integer_parameter(std::int32_t id, const std::vector<std::int32_t>& values, T_RESULT& result) {
    ModuleRefs module;
    LibraryParameter p;
    // Integer parameters are looked up among the description's options.
    if (!find_parameter(id, true, module, p, result)) return;
    log_parameter_heading("Setting integer parameter idx ", id, p.name, p.group_name, p.group_index);
    for (std::size_t r = 0; r < values.size(); ++r) {
        write_log_text_int("Region number ", static_cast<std::int32_t>(r + 1));
        write_log_text_int("Value ", values[r]);
    }
    finish(module_set_integer_parameter(*module.dll, p.group_name, p.group_index, p.name, values.data(),
                                        static_cast<std::int32_t>(values.size())) == ModuleAnswer::accepted,
           p.name, result);
}

void set_nsm1_light_field_parameter(std::string_view name, std::string_view group, std::int32_t group_index,
                                    const std::vector<double>& values, T_RESULT& result) {
    // No id lookup: name and group are padded to 64 characters and sent to the NSM1 module, which
    // refuses fewer values than its region count.
    const std::string name64 = fixed_text(name, kModuleNameLength);
    const std::string group64 = fixed_text(group, kModuleNameLength);
    write_log_text("Setting real parameter for NSM1 light field");
    write_log_text2("Parameter name ", name64);
    write_log_text2("Group name ", group64);
    write_log_text_int("Group idx ", group_index);
    for (std::size_t r = 0; r < values.size(); ++r) {
        write_log_text_int("Region number ", static_cast<std::int32_t>(r + 1));
        write_log_text_real("Value ", values[r]);
    }
    finish(module_set_real_parameter(vars.nsm1_dll, group64, group_index, name64, values.data(),
                                     static_cast<std::int32_t>(values.size())) == ModuleAnswer::accepted,
           name64, result);
}

}  // namespace limnova
