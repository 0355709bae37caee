// Helpers the adapters share: checks on host values before anything is
// stored, and the storing of id lists and names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "foundation/model.h"
#include "foundation/engine_log.h"
#include "foundation/result.h"
#include "foundation/text.h"

namespace limnova {

// The export the host is calling while an ExportScope lives; empty outside
// one (the engine driven from C++). Calls never overlap, so one name suffices.
class ExportScope {
public:
    explicit ExportScope(std::string_view name);
    ~ExportScope();
    ExportScope(const ExportScope&) = delete;
    ExportScope& operator=(const ExportScope&) = delete;
};
std::string_view current_export();

// Fails the record with a text naming the export: "RIDizava error: jniX: text".
void set_call_error(T_RESULT& result, std::string_view text);

// The last step of every export: a log line that could not be written since
// the call began fails a call that otherwise succeeded.
void finish_call(T_RESULT& result);

// A real as the host writes it ("NaN", "Infinity", "-Infinity" for the non-finite ones).
std::string host_real(double value);

// Fails the record unless the id names a record of that kind; the index or 0.
std::int32_t require_sd(std::int32_t id, T_RESULT& result);
std::int32_t require_bc(std::int32_t id, T_RESULT& result);
std::int32_t require_jnct(std::int32_t id, T_RESULT& result);
std::int32_t require_constituent(std::int32_t id, T_RESULT& result);
std::int32_t require_ms(std::int32_t id, T_RESULT& result);
std::int32_t require_mi(std::int32_t id, T_RESULT& result);
std::int32_t require_region(std::int32_t id, T_RESULT& result);
// Fails the record with the text (naming the export) unless the condition holds.
bool require(bool condition, const std::string& text, T_RESULT& result);
// Fails the record unless index lies in 0..count-1 (outputs are counted from 0 by the host).
bool require_output_index(std::int32_t index, std::int32_t count, std::string_view kind, T_RESULT& result);
// The same, also requiring the index to lie within the model's counts.
std::int32_t known_subdomain(std::int32_t id, T_RESULT& result);
std::int32_t known_constituent(std::int32_t id, T_RESULT& result);

// Runs `change`, which builds on the live records named; when it leaves the
// record failed, every one of them is put back as it was, so a failed call
// leaves the model as before. The copies stand aside until the outcome is
// known; records keep their addresses (the model's pointers into them hold).
template <class Change, class... Records>
void restore_on_failure(T_RESULT& result, Change&& change, Records&... records) {
    std::tuple<Records...> saved(records...);
    change();
    if (result.failed()) std::tie(records...) = std::move(saved);
}

// Fails the record when an id list holds a negative id: the compute step walks
// ids from 0 up and would never reach such an element.
bool refuse_negative_ids(const std::vector<std::int32_t>& ids, const std::string& kind, T_RESULT& result);

// Ceilings on the counts the host gives, checked before anything is
// allocated: a subdomain's cells and faces (and a reservoir's layered
// profiles, layers times boundary faces, outlet children or inlet levels), and
// each reservoir's parent outlets, outlet children, control devices and inlet
// levels per device.
constexpr std::int64_t kMaxCellCount = std::int64_t{1} << 24;
constexpr std::int64_t kMaxOutletCount = std::int64_t{1} << 20;

// Fails the record with a text naming `what` unless 0 <= count <= ceiling.
bool require_count_within(std::int64_t count, std::int64_t ceiling, const std::string& what, T_RESULT& result);

// a + b, held at the 32-bit limits instead of overflowing.
std::int32_t saturating_add(std::int32_t a, std::int32_t b);

// Fails the record unless the subdomain is a reservoir.
bool require_reservoir(const T_WQ_SUBDOMAIN& s, T_RESULT& result);

// Fails the record unless the subdomain is a reservoir whose layers are set
// (its geometry gave the layer thicknesses).
bool require_reservoir_layers(const T_WQ_SUBDOMAIN& s, T_RESULT& result);

// Fails the record unless the subdomain's layer elevations exist (a reservoir
// whose elevation-storage-area tables are set).
bool require_layer_elevations(const T_WQ_SUBDOMAIN& s, T_RESULT& result);

// max_element_id := the largest junction or subdomain id (the compute step
// visits the ids up to it); kept up to date whenever either list is declared.
void update_max_element_id();

// Fails the record unless the value is a finite number; the text names the
// export, `what` and the value.
bool require_finite(double value, std::string_view what, T_RESULT& result);
// The same for every value of a list: the first value that is not finite.
bool require_all_finite(const std::vector<double>& values, std::string_view what, T_RESULT& result);
bool require_all_finite(std::initializer_list<double> values, std::string_view what, T_RESULT& result);

// A fixed-length name without its trailing blanks.
inline std::string trimmed(const std::string& name) { return std::string(trim_right(name)); }

// Gives record i the host id ids[i - 1], fills the id map alike and logs the
// heading and one "index, id" line per record.
template <class Record>
void assign_ids(Array1<Record>& records, Array1<std::int32_t>& map, const std::vector<std::int32_t>& ids,
                std::string_view heading) {
    write_log_text(heading);
    const auto n = static_cast<std::int32_t>(ids.size());
    for (std::int32_t i = 1; i <= n && i <= records.size() && i <= map.size(); ++i) {
        records(i).id = ids[static_cast<std::size_t>(i - 1)];
        map(i) = records(i).id;
        write_log_int2(i, map(i));
    }
}

}  // namespace limnova
