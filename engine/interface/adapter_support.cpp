/*
 * Shared checks for host calls. Lookups turn host ids into 1-based record indices or fail the
 * result; numeric checks reject non-finite, negative or oversized values; reservoir checks test a
 * subdomain's type and arrays. ExportScope keeps the name of the running export in one static
 * string, and set_call_error prefixes that name to failure texts. finish_call turns a log write
 * error raised during the call into a failure. A scope is opened before a call's checks, so their
 * texts name the export and older log errors are discarded.
 */
#include "adapter_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/lookups.h"
#include "foundation/text.h"

namespace limnova {

namespace {

std::string& export_in_progress() {
    // A function-local static built on first use, so it exists whichever export runs first.
    static std::string name;
    return name;
}

// The index of a host id, or 0 with a failure text naming the kind and the id.
std::int32_t require_index(std::int32_t index, std::string_view kind, std::int32_t id, T_RESULT& result) {
    // Any index below 1 means the lookup did not find the id; the failure is reported as 0.
    if (index >= 1) return index;
    set_call_error(result, std::string(kind) + " id " + format_int(id) + " is not in the model");
    return 0;
}

}  // namespace

ExportScope::ExportScope(std::string_view name) {
    export_in_progress() = std::string(name);
    // Takes and discards any log write status left from earlier, so finish_call reports only
    // errors raised during this export.
    take_log_write_error();
}

// Clearing the name makes failures raised outside any export carry the bare text.
ExportScope::~ExportScope() { export_in_progress().clear(); }

std::string_view current_export() { return export_in_progress(); }

void set_call_error(T_RESULT& result, std::string_view text) {
    const std::string_view name = current_export();
    // With export name N and text T the record gets "N: T"; with no export running it gets T
    // alone.
    set_result_error(result, name.empty() ? std::string(text) : std::string(name) + ": " + std::string(text));
}

void finish_call(T_RESULT& result) {
    const int status = take_log_write_error();
    // A status of 0 means no log write failed. A call that already failed keeps its own text
    // rather than the log error.
    if (status == 0 || result.failed()) return;
    set_call_error(result, "Writing log file " + std::string(trim_right(vars.log_file_name)) +
                               ", Iostat: " + format_int(status));
}

std::string host_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return format_real(value, 3);
}

std::int32_t require_sd(std::int32_t id, T_RESULT& result) {
    // Each lookup below gives a 1-based index or a value below 1, which require_index turns into 0
    // and a failure naming the kind and the id.
    return require_index(find_sd_idx(id), "Subdomain", id, result);
}
std::int32_t require_bc(std::int32_t id, T_RESULT& result) {
    return require_index(find_sdb_idx(id), "Boundary", id, result);
}
std::int32_t require_jnct(std::int32_t id, T_RESULT& result) {
    return require_index(find_jnct_idx(id), "Junction", id, result);
}
std::int32_t require_constituent(std::int32_t id, T_RESULT& result) {
    return require_index(find_constituent_idx(id), "Constituent", id, result);
}
std::int32_t require_ms(std::int32_t id, T_RESULT& result) {
    return require_index(find_ms_idx(id), "Met station", id, result);
}
std::int32_t require_mi(std::int32_t id, T_RESULT& result) {
    return require_index(find_mi_idx(id), "Mass injection", id, result);
}
std::int32_t require_region(std::int32_t id, T_RESULT& result) {
    return require_index(find_wqreg_idx(id), "WQ region", id, result);
}
bool require(bool condition, const std::string& text, T_RESULT& result) {
    // Returns the condition itself, so checks chain with && and ||.
    if (!condition) set_call_error(result, text);
    return condition;
}

bool require_output_index(std::int32_t index, std::int32_t count, std::string_view kind, T_RESULT& result) {
    // For example, index 5 with count 5 fails with the range 0..4. The bound is taken in 64 bits,
    // so count 0 prints 0..-1.
    if (index >= 0 && index < count) return true;
    set_call_error(result, std::string(kind) + " index " + format_int(index) + " is not one of the " +
                               format_int(count) + " the model outputs (0.." + format_int(std::int64_t{count} - 1) +
                               ")");
    return false;
}

std::int32_t known_subdomain(std::int32_t id, T_RESULT& result) {
    const std::int32_t sd = find_sd_idx(id);
    // A found id is not enough: the index must also lie within nof_subdomains and within
    // wq_subdomain's size, so callers can use wq_subdomain(sd) directly.
    const bool inside = sd >= 1 && sd <= vars.nof_subdomains && sd <= vars.wq_subdomain.size();
    // -1 routes an out-of-range index into the same "not in the model" failure as an unknown id.
    return require_index(inside ? sd : -1, "Subdomain", id, result);
}
std::int32_t known_constituent(std::int32_t id, T_RESULT& result) {
    const std::int32_t c = find_constituent_idx(id);
    return require_index(c >= 1 && c <= vars.nof_constituents ? c : -1, "Constituent", id, result);
}

bool refuse_negative_ids(const std::vector<std::int32_t>& ids, const std::string& kind, T_RESULT& result) {
    for (const std::int32_t id : ids)
        if (id < 0) {
            set_result_error(result, kind + " id " + format_int(id) + " is negative; ids must be 0 or more");
            return false;
        }
    return true;
}

bool require_count_within(std::int64_t count, std::int64_t ceiling, const std::string& what, T_RESULT& result) {
    if (count >= 0 && count <= ceiling) return true;
    // For example, count -3 gives "what -3 is negative", and count 20 with ceiling 10 gives "what
    // 20 passes the ceiling of 10".
    set_result_error(result, what + " " + format_int(count) + (count < 0 ? " is negative" : " passes the ceiling of ") +
                                 (count < 0 ? std::string() : format_int(ceiling)));
    return false;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    // The 64-bit sum cannot overflow. For example, INT32_MAX + 1 yields INT32_MAX, and INT32_MIN +
    // (-1) yields INT32_MIN.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

bool require_reservoir(const T_WQ_SUBDOMAIN& s, T_RESULT& result) {
    return require(s.sd_type == 2, "Subdomain " + trimmed(s.name) + " is not a reservoir", result);
}

bool require_reservoir_layers(const T_WQ_SUBDOMAIN& s, T_RESULT& result) {
    const std::string name(trim_right(s.name));
    // Only type 1 is rejected by type; every other type goes on to the geometry test.
    if (s.sd_type == 1) {
        set_result_error(result, "Subdomain " + name + " is a reach; this setting applies to reservoirs only");
        return false;
    }
    // Geometry counts as set when length is allocated with exactly one entry per cell.
    if (!s.length.allocated() || s.length.size() != s.nof_cells) {
        set_result_error(result, "Geometry of subdomain " + name + " is not set");
        return false;
    }
    return true;
}

bool require_layer_elevations(const T_WQ_SUBDOMAIN& s, T_RESULT& result) {
    if (!require_reservoir_layers(s, result)) return false;
    // elevation needs one entry more than the cells and elevation_avg one per cell. For example,
    // 10 cells need 11 and 10 entries.
    if (s.elevation.size() == s.nof_cells + 1 && s.elevation_avg.size() == s.nof_cells) return true;
    set_result_error(result, "Layer elevations of reservoir " + std::string(trim_right(s.name)) +
                                 " are not set: set its elevation-storage-area tables first");
    return false;
}

void update_max_element_id() {
    // Starts at the 32-bit minimum, so with both maps empty max_element_id becomes that minimum.
    std::int32_t largest = std::numeric_limits<std::int32_t>::min();
    // Walks the junction map, then the subdomain map, through a list of the two pointers.
    for (const Array1<std::int32_t>* map : {&vars.jnct_id_map, &vars.sd_id_map})
        for (const std::int32_t id : *map) largest = std::max(largest, id);
    vars.max_element_id = largest;
}

bool require_finite(double value, std::string_view what, T_RESULT& result) {
    if (std::isfinite(value)) return true;
    set_call_error(result, std::string(what) + " " + host_real(value) + " is not a finite number");
    return false;
}

namespace {

// Whether all n values are finite, in one pass without branches; the first
// that is not then fails the record.
bool require_finite_values(const double* values, std::size_t n, std::string_view what, T_RESULT& result) {
    constexpr double largest = std::numeric_limits<double>::max();
    unsigned bad = 0;
    // fabs(x) <= max is false for NaN and for both infinities, so bad becomes 1 for any non-finite
    // value. The loop never leaves early.
    for (std::size_t i = 0; i < n; ++i) bad |= std::fabs(values[i]) <= largest ? 0u : 1u;
    if (bad == 0) return true;
    // This second pass runs only when something failed, and finds the first non-finite value so
    // the failure text names it.
    for (std::size_t i = 0; i < n; ++i)
        if (!require_finite(values[i], what, result)) return false;
    return true;
}

}  // namespace

bool require_all_finite(const std::vector<double>& values, std::string_view what, T_RESULT& result) {
    return require_finite_values(values.data(), values.size(), what, result);
}

bool require_all_finite(std::initializer_list<double> values, std::string_view what, T_RESULT& result) {
    // An initializer_list keeps its values contiguous, so begin() serves as the array pointer.
    return require_finite_values(values.begin(), values.size(), what, result);
}

}  // namespace limnova
