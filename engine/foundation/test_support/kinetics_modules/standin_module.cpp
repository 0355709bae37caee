// The generic stand-in module: every procedure of the module interface, driven
// by the kind's Spec and rate functions (see standin_module.h).
#include "standin_module.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "foundation/kinetics_interface.h"

namespace standin {

namespace {

using limnova::kinetics_abi::flag_result;
using limnova::kinetics_abi::length_t;

// One stored real parameter, keyed by the trimmed name exactly as the engine sent it (a suffix
// such as "_rc20" stays on) together with its group index; stored_entry finds or appends it.
struct StoredReal {
    std::string name;
    std::int32_t group_index;
    std::vector<double> values;  // per region; NaN where not set
};

// The integer counterpart of StoredReal. It has no "not set" marker, so every stored value counts
// as set.
struct StoredInteger {
    std::string name;
    std::int32_t group_index;
    std::vector<std::int32_t> values;
};

// What the engine has told the module since InitializeDLL.
struct State {
    // Rows a compute call may reach; for_each_row ignores any call whose last row exceeds this.
    std::int32_t layers = 0;
    std::int32_t regions = 0;
    // Instance counts by trimmed state-variable name, in the order first told; a later count for
    // the same name replaces the earlier one.
    std::vector<std::pair<std::string, std::int32_t>> instance_counts;
    // Column names in the engine's order: a name's position here is the column index that
    // column_of returns. Empty until CompleteInitialization, so before that every lookup gives
    // kNoColumn.
    std::vector<std::string> columns;
    std::vector<StoredReal> reals;
    std::vector<StoredInteger> integers;
};

// Function-local static, so it is built on first use from any caller; InitializeDLL resets it by
// assigning a fresh State.
State& state() {
    static State s;
    return s;
}

// Counts the changes to what the module was told; the kind binds again when
// its last binding is older.
std::uint64_t told_count = 1;
// Starting one apart from told_count makes the first for_each_row call bind even if nothing was
// told before it.
std::uint64_t bound_count = 0;

// Every exported setter reaches the state through here, so any change, even one that rewrites a
// value to what it already was, makes the next compute call bind again.
State& changed_state() {
    ++told_count;
    return state();
}

// The call trace's file, read when the module is loaded; empty: no trace.
std::string read_trace_path() {
    // Read once, during static initialisation when the library is loaded; setting the variable
    // afterwards has no effect on this module.
    const char* path = std::getenv("LIMNOVA_KINETICS_TRACE");
    return path != nullptr ? std::string(path) : std::string();
}
// trace_line, tracing and every Trace object test this one string.
const std::string trace_path = read_trace_path();

// Reads a fixed-length, blank-padded text and drops only trailing spaces: "DOX   " with length 6
// gives "DOX", all blanks give "". Leading blanks stay. Null gives "".
std::string trimmed(const char* text, length_t length) {
    if (text == nullptr) return std::string();
    std::string s(text, length);
    const std::size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

// Writes the caller's fixed-length field in the same blank-padded form, with no terminator: the
// whole field is blanked first, then at most length bytes are copied, so "GConstituent" into 8
// bytes becomes "GConstit".
void put_text(char* buffer, length_t length, std::string_view value) {
    if (buffer == nullptr) return;
    std::memset(buffer, ' ', length);
    std::memcpy(buffer, value.data(), std::min<std::size_t>(length, value.size()));
}

std::string number(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string number(std::int64_t value) { return std::to_string(value); }

// The entry of LIMNOVA_KINETICS_FAIL that names the procedure for this module
// ("<procedure>" or "<procedure>=<value>", with or without the module label);
// empty when there is none.
std::string fail_entry(std::string_view procedure) {
    // Read again on every call, unlike the trace path, so a test may change it between calls.
    const char* list = std::getenv("LIMNOVA_KINETICS_FAIL");
    if (list == nullptr) return std::string();
    std::string_view rest(list);
    // An entry qualified with a label affects only the module with that label; an unqualified one
    // affects every module. For "ZODI.dll:ParameterCount=3,InitializeDLL", ParameterCount is
    // forced only in ZODI.dll, while InitializeDLL fails in both modules.
    const std::string qualified = std::string(spec().label) + ":" + std::string(procedure);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        const std::string_view named = entry.substr(0, entry.find('='));
        // The first matching entry wins. Empty entries from ",," never match, because no procedure
        // name is empty.
        if (named == procedure || named == qualified) return std::string(entry);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return std::string();
}

// Whether LIMNOVA_KINETICS_FAIL names the procedure for this module.
bool fails(std::string_view procedure) { return !fail_entry(procedure).empty(); }

// A Count procedure's answer: the value forced by "<procedure>=<value>", -1
// when the procedure is made to fail, otherwise the list's real length.
std::int32_t count_answer(std::string_view procedure, std::size_t length) {
    // For "ParameterCount=3" this gives 3, for a bare "ParameterCount" it gives -1.
    const std::string entry = fail_entry(procedure);
    if (entry.empty()) return static_cast<std::int32_t>(length);
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) return -1;
    std::int32_t value = -1;
    // If parsing fails, as with "ParameterCount=" or "=abc", value keeps its -1. Digits followed
    // by other text, as in "3x", still give 3.
    std::from_chars(entry.data() + equals + 1, entry.data() + entry.size(), value);
    return value;
}

flag_result flag(bool value) { return value ? 1 : 0; }

// One line of the call trace, appended when the object goes; with the trace
// off it forms nothing.
class Trace {
public:
    // All exported procedures build a temporary of this class, so the line is appended at the end
    // of that statement, before the procedure does its work. A crash later in the procedure still
    // leaves its line in the file.
    explicit Trace(std::string_view procedure) : on_(!trace_path.empty()) {
        if (on_) line_ = std::string(spec().label) + "|" + std::string(procedure);
    }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    // The line has the form label|procedure|key=value|..., for example
    // "ZODI.dll|Title|text_len=40".
    ~Trace() {
        if (on_) append(line_);
    }
    // Opens and closes the file for each line in append mode, so lines from several modules loaded
    // at once interleave whole. If the file can't be opened, the line is dropped silently.
    static void append(const std::string& line) {
        if (std::FILE* f = std::fopen(trace_path.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    // Brackets the trimmed text so that leading blanks, or an empty value ("[]"), show in the
    // trace.
    Trace& text(std::string_view key, const char* value, length_t length) {
        return on_ ? add(key, "[" + trimmed(value, length) + "]") : *this;
    }
    Trace& integer(std::string_view key, std::int64_t value) { return on_ ? add(key, number(value)) : *this; }
    Trace& real(std::string_view key, double value) { return on_ ? add(key, number(value)) : *this; }
    Trace& length(std::string_view key, length_t value) {
        return on_ ? add(std::string(key) + "_len", number(static_cast<std::int64_t>(value))) : *this;
    }
    // n is the region count the module holds at the time of the call, not a count the engine
    // passes; values are joined with ';' inside brackets, and a null array gives "[]".
    template <class T>
    Trace& values(std::string_view key, const T* values, std::int32_t n) {
        if (!on_) return *this;
        std::string list = "[";
        for (std::int32_t r = 0; values != nullptr && r < n; ++r) {
            if constexpr (std::is_floating_point_v<T>) list += (r > 0 ? ";" : "") + number(values[r]);
            else list += (r > 0 ? ";" : "") + number(static_cast<std::int64_t>(values[r]));
        }
        return add(key, list + "]");
    }
    // The names arrive as n fields of the same length, laid end to end, so name j starts at j *
    // length.
    Trace& names(std::string_view key, const char* names, std::int32_t n, length_t length) {
        if (!on_) return *this;
        std::string list = "[";
        for (std::int32_t j = 0; names != nullptr && j < n; ++j)
            list += (j > 0 ? ";" : "") + trimmed(names + static_cast<std::size_t>(j) * length, length);
        return add(key, list + "]");
    }

private:
    Trace& add(std::string_view key, const std::string& value) {
        line_ += "|" + std::string(key) + "=" + value;
        return *this;
    }
    bool on_;
    std::string line_;
};

// A parameter name without the suffix "_rc20" or "_theta".
std::string_view parameter_base(std::string_view name) {
    // Strips at most one suffix and only when something is left before it: "kbod_rc20" and
    // "kbod_theta" both give "kbod", while "_rc20" alone stays as it is.
    for (std::string_view suffix : {std::string_view("_rc20"), std::string_view("_theta")}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

// Exact match against the Spec's entries of the given kind. Group entries have empty names and
// their own kind, so a real or integer name never matches them.
bool knows_parameter(std::string_view name, Parameter::Kind kind) {
    for (const Parameter& p : spec().parameters)
        if (p.kind == kind && name == p.name) return true;
    return false;
}

template <class Stored>
Stored& stored_entry(std::vector<Stored>& list, const std::string& name, std::int32_t group_index) {
    // Linear search, since the lists stay short. The returned reference is invalidated by the next
    // append to the same vector, so callers use it at once.
    for (Stored& s : list)
        if (s.name == name && s.group_index == group_index) return s;
    list.push_back(Stored{name, group_index, {}});
    return list.back();
}

// Parameter indices are 1-based, as the engine sends them; 0, negatives and values past the list
// give null. In the NSM1 Spec, index 1 is the "DAZO Global" group, 8 is the "Carbonaceous BOD"
// group and 9 is kbod.
const Parameter* parameter_at(std::int32_t i) {
    const auto& list = spec().parameters;
    if (i < 1 || i > static_cast<std::int32_t>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(i - 1)];
}

// Shared by the three ParameterIs procedures: 1 only when the index is in range and its kind
// matches, so an out-of-range index answers 0 to all three.
flag_result parameter_is(const char* procedure, std::int32_t i, Parameter::Kind kind) {
    Trace(procedure).integer("i", i);
    const Parameter* p = parameter_at(i);
    return flag(p != nullptr && p->kind == kind);
}

// Fills the rows first..last when the call fits what the module was told.
template <class Compute>
void for_each_row(std::int32_t first, std::int32_t last, std::int32_t column_count, double* a_array,
                  Compute&& compute) {
    // A call with a null array, a first row below 1, a last row past the layer count or a column
    // count other than the number of names told writes nothing, and the rows keep what they held.
    // A first row past the last also writes nothing.
    const State& s = state();
    if (a_array == nullptr || first < 1 || last > s.layers ||
        column_count != static_cast<std::int32_t>(s.columns.size()))
        return;
    // Binding is lazy: the kind's column lookups and parameter values are refreshed only here, and
    // only if something was told since the last binding.
    if (bound_count != told_count) {
        bind();
        bound_count = told_count;
    }
    // Rows are 1-based and inclusive of last. Row is built from the array, the layer count and the
    // row number.
    for (std::int32_t row = first; row <= last; ++row) compute(Row(a_array, s.layers, row));
}

}  // namespace

// Names must match exactly as stored after trimming. The result is the 0-based position, or
// kNoColumn when the name is absent.
Column column_of(std::string_view name) {
    const std::vector<std::string>& columns = state().columns;
    for (std::size_t j = 0; j < columns.size(); ++j)
        if (columns[j] == name) return static_cast<Column>(j);
    return kNoColumn;
}

// The widest region count seen: the told count (negatives taken as 0), or longer if a stored list
// was filled while more regions were set. With regions now 2 and a real stored as three values,
// this gives 3.
std::int32_t region_span() {
    std::size_t span = static_cast<std::size_t>(std::max<std::int32_t>(state().regions, 0));
    for (const StoredReal& s : state().reals) span = std::max(span, s.values.size());
    for (const StoredInteger& s : state().integers) span = std::max(span, s.values.size());
    return static_cast<std::int32_t>(span);
}

// Builds one Instance per 1-based instance k of the state variable. A count never told, or a
// negative one, gives an empty list. With CBOD told as 2, the columns are "CBOD1" and "CBOD2", and
// the rates are "Rate change in CBOD1" and "Rate change in CBOD2".
std::vector<Instance> bind_instances(std::string_view state_variable, std::string_view parameter, double fallback) {
    const std::int32_t regions = region_span();
    std::vector<Instance> instances(static_cast<std::size_t>(std::max(instance_count(state_variable), 0)));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const auto k = static_cast<std::int32_t>(i + 1);
        const std::string name = instance_column(state_variable, k);
        instances[i].value = column_of(name);
        instances[i].rate = column_of("Rate change in " + name);
        // The lambda captures k by reference; that is sound only because resolve uses it during
        // this call, before k changes.
        instances[i].parameter.resolve(regions, fallback,
                                       [&](std::int32_t r) { return real_parameter(parameter, k, r, fallback); });
    }
    return instances;
}

// True when the trace path read at load time is not empty.
bool tracing() { return !trace_path.empty(); }

void trace_line(const std::string& line) {
    if (tracing()) Trace::append(line);
}

// A state variable that was never told gives 0, not an error.
std::int32_t instance_count(std::string_view state_variable) {
    for (const auto& [name, count] : state().instance_counts)
        if (name == state_variable) return count;
    return 0;
}

// A state variable with instance_mode 1 (DOX, Salinity) keeps its bare name; any other name,
// including one not in the Spec, gets k appended, so "CBOD" with k 2 gives "CBOD2".
std::string instance_column(std::string_view state_variable, std::int32_t k) {
    for (const StateVariable& v : spec().state_variables)
        if (state_variable == v.name && v.instance_mode == 1) return std::string(state_variable);
    return std::string(state_variable) + std::to_string(k);
}

// Matches a stored name equal to the name or to the name plus "_rc20", never "_theta". A group
// index of 0 matches any group. The region is 1-based. Entries are tried in the order they were
// stored, and the first usable value wins.
double real_parameter(std::string_view name, std::int32_t group_index, std::int32_t region, double fallback) {
    for (const StoredReal& s : state().reals) {
        if (s.name != name && s.name != std::string(name) + "_rc20") continue;
        if (group_index != 0 && s.group_index != group_index) continue;
        if (region < 1 || region > static_cast<std::int32_t>(s.values.size())) continue;
        const double v = s.values[static_cast<std::size_t>(region - 1)];
        // A NaN (a region never set through SetRealParameterOneRegion) skips to later entries,
        // ending at the fallback. With kbod for group 2 set only in region 1 of 2, region 2 gives
        // the fallback 0.2.
        if (!std::isnan(v)) return v;
    }
    return fallback;
}

// Same search as real_parameter, but by exact name only. There is no "not set" value, so the first
// entry whose list reaches the region decides.
std::int32_t integer_parameter(std::string_view name, std::int32_t group_index, std::int32_t region,
                               std::int32_t fallback) {
    for (const StoredInteger& s : state().integers) {
        if (s.name != name || (group_index != 0 && s.group_index != group_index)) continue;
        if (region >= 1 && region <= static_cast<std::int32_t>(s.values.size()))
            return s.values[static_cast<std::size_t>(region - 1)];
    }
    return fallback;
}

}  // namespace standin

// ---------------------------------------------------------------------------
// The exported procedures

namespace limnova::kinetics_abi {

using standin::fails;
using standin::flag;
using standin::put_text;
using standin::spec;
using standin::state;
using standin::Trace;
using standin::trimmed;

extern "C" {

// Title, Author and Version trace only the buffer length, then write the Spec's text in the
// engine's blank-padded form.
void Title(char* text, length_t text_length) {
    Trace("Title").length("text", text_length);
    put_text(text, text_length, spec().title);
}

void Author(char* text, length_t text_length) {
    Trace("Author").length("text", text_length);
    put_text(text, text_length, spec().author);
}

void Version(char* text, length_t text_length) {
    Trace("Version").length("text", text_length);
    put_text(text, text_length, spec().version);
}

// The reset runs, and the told count moves on, even when the fail list makes this report failure.
flag_result InitializeDLL() {
    Trace("InitializeDLL");
    standin::changed_state() = standin::State();
    return flag(!fails("InitializeDLL"));
}

// Only this setter reads a name. The engine's count replaces any earlier count for the same
// trimmed name.
void SetStateVariableCount(const char* name, const std::int32_t* count, length_t name_length) {
    Trace("SetStateVariableCount").text("name", name, name_length).integer("count", *count).length("name", name_length);
    const std::string key = trimmed(name, name_length);
    // The range expression runs once, so this call counts as one change whether the name is
    // updated or appended below.
    for (auto& entry : standin::changed_state().instance_counts) {
        if (entry.first == key) {
            entry.second = *count;
            return;
        }
    }
    state().instance_counts.emplace_back(key, *count);
}

void SetNoLayer(const std::int32_t* layer_count) {
    Trace("SetNoLayer").integer("layers", *layer_count);
    standin::changed_state().layers = *layer_count;
}

void SetRegionCount(const std::int32_t* region_count) {
    Trace("SetRegionCount").integer("regions", *region_count);
    standin::changed_state().regions = *region_count;
}

// SetSolidCount and SetSedFluxOnOff only leave a trace line; nothing of theirs is stored or read
// by the rate functions.
void SetSolidCount(const std::int32_t* solid_count) { Trace("SetSolidCount").integer("solids", *solid_count); }

void SetSedFluxOnOff(const std::int32_t* sed_flux_on) { Trace("SetSedFluxOnOff").integer("on", *sed_flux_on); }

// Its only effect is the answer, which the fail list can turn to 0.
flag_result ContinueInitialization() {
    Trace("ContinueInitialization");
    return flag(!fails("ContinueInitialization"));
}

void CompleteInitialization(const std::int32_t* column_count, const char* column_names, char* message,
                            length_t column_name_length, length_t message_length) {
    const std::int32_t n = *column_count;
    Trace("CompleteInitialization")
        .integer("ncol", n)
        .names("names", column_names, n, column_name_length)
        .length("names", column_name_length)
        .length("message", message_length);
    std::vector<std::string>& columns = standin::changed_state().columns;
    columns.clear();
    for (std::int32_t j = 0; j < n; ++j)
        columns.push_back(trimmed(column_names + static_cast<std::size_t>(j) * column_name_length, column_name_length));
    put_text(message, message_length,
             std::string(spec().label) + " stand-in ready with " + std::to_string(n) + " columns");
}

// Only traced: the pathway's columns are found by name through column_of when the kind binds.
void SetPathwayIndex(const std::int32_t* column_count, const char* column_names, const char* pathway_name,
                     length_t column_name_length, length_t pathway_name_length) {
    (void)column_names;
    Trace("SetPathwayIndex")
        .integer("ncol", *column_count)
        .text("pathway", pathway_name, pathway_name_length)
        .length("names", column_name_length)
        .length("pathway", pathway_name_length);
}

std::int32_t StateVariableCount() {
    Trace("StateVariableCount");
    // The Count procedures all go through count_answer, so the fail list can make them report -1
    // or any forced number in place of the Spec's length.
    return standin::count_answer("StateVariableCount", spec().state_variables.size());
}

void StateVariableData(const std::int32_t* i, char* name, char* units, char* long_name, std::int32_t* aux_int_1,
                       std::int32_t* instance_mode, std::int32_t* aux_int_3, length_t name_length,
                       length_t units_length, length_t long_name_length) {
    Trace("StateVariableData")
        .integer("i", *i)
        .length("name", name_length)
        .length("units", units_length)
        .length("long_name", long_name_length);
    const auto& list = spec().state_variables;
    // An index outside the list leaves every output, the integers included, as the caller had
    // them.
    if (*i < 1 || *i > static_cast<std::int32_t>(list.size())) return;
    const standin::StateVariable& v = list[static_cast<std::size_t>(*i - 1)];
    // aux_int_1 gets the index itself and aux_int_3 gets 0; instance_mode tells the engine whether
    // the variable takes numbered instances.
    put_text(name, name_length, v.name);
    put_text(units, units_length, v.units);
    put_text(long_name, long_name_length, v.long_name);
    *aux_int_1 = *i;
    *instance_mode = v.instance_mode;
    *aux_int_3 = 0;
}

namespace {

// Entry i of a derived-variable or pathway list into the caller's three texts;
// false for an index outside the list.
bool put_variable(const std::vector<standin::Variable>& list, std::int32_t i, char* name, char* units, char* long_name,
                  length_t name_length, length_t units_length, length_t long_name_length) {
    // 1-based like the other indices; on false nothing is written.
    if (i < 1 || i > static_cast<std::int32_t>(list.size())) return false;
    const standin::Variable& v = list[static_cast<std::size_t>(i - 1)];
    put_text(name, name_length, v.name);
    put_text(units, units_length, v.units);
    put_text(long_name, long_name_length, v.long_name);
    return true;
}

}  // namespace

std::int32_t DependentVariableCount() {
    Trace("DependentVariableCount");
    return standin::count_answer("DependentVariableCount", spec().dependent_variables.size());
}

// The only Data procedure with a single text; an out-of-range index leaves it untouched.
void DependentVariableData(const std::int32_t* i, char* name, length_t name_length) {
    Trace("DependentVariableData").integer("i", *i).length("name", name_length);
    const auto& list = spec().dependent_variables;
    if (*i >= 1 && *i <= static_cast<std::int32_t>(list.size()))
        put_text(name, name_length, list[static_cast<std::size_t>(*i - 1)]);
}

std::int32_t DerivedVariableCount() {
    Trace("DerivedVariableCount");
    return standin::count_answer("DerivedVariableCount", spec().derived_variables.size());
}

void DerivedVariableData(const std::int32_t* i, char* name, char* units, char* long_name, length_t name_length,
                         length_t units_length, length_t long_name_length) {
    Trace("DerivedVariableData")
        .integer("i", *i)
        .length("name", name_length)
        .length("units", units_length)
        .length("long_name", long_name_length);
    put_variable(spec().derived_variables, *i, name, units, long_name, name_length, units_length, long_name_length);
}

std::int32_t ParameterCount() {
    Trace("ParameterCount");
    return standin::count_answer("ParameterCount", spec().parameters.size());
}

flag_result ParameterIsGroup(const std::int32_t* i) {
    return standin::parameter_is("ParameterIsGroup", *i, standin::Parameter::Kind::group);
}

flag_result ParameterIsReal(const std::int32_t* i) {
    return standin::parameter_is("ParameterIsReal", *i, standin::Parameter::Kind::real);
}

flag_result ParameterIsInteger(const std::int32_t* i) {
    return standin::parameter_is("ParameterIsInteger", *i, standin::Parameter::Kind::integer);
}

// Answers for any index in range, whatever its kind, with that entry's group and a fixed
// description.
flag_result GroupParameterData(const std::int32_t* i, char* group, char* text, length_t group_length,
                               length_t text_length) {
    Trace("GroupParameterData").integer("i", *i).length("group", group_length).length("text", text_length);
    const standin::Parameter* p = standin::parameter_at(*i);
    if (p == nullptr || fails("GroupParameterData")) return flag(false);
    put_text(group, group_length, p->group);
    put_text(text, text_length, "parameter group");
    return flag(true);
}

flag_result RealParameterData(const std::int32_t* i, char* name, char* group, char* text, float* value_1,
                              float* value_2, float* value_3, float* value_4, float* value_5, float* value_6,
                              float* value_7, char* long_text, length_t name_length, length_t group_length,
                              length_t text_length, length_t long_text_length) {
    Trace("RealParameterData")
        .integer("i", *i)
        .length("name", name_length)
        .length("group", group_length)
        .length("text", text_length)
        .length("long_text", long_text_length);
    const standin::Parameter* p = standin::parameter_at(*i);
    if (p == nullptr || fails("RealParameterData")) return flag(false);
    put_text(name, name_length, p->name);
    put_text(group, group_length, p->group);
    put_text(text, text_length, "real parameter");
    // The seven values are always 1 through 7, whatever the parameter.
    float* values[] = {value_1, value_2, value_3, value_4, value_5, value_6, value_7};
    for (int k = 0; k < 7; ++k) *values[k] = static_cast<float>(k + 1);
    put_text(long_text, long_text_length, std::string("Real parameter ") + p->name + " of " + spec().label);
    return flag(true);
}

flag_result IntegerParameterData(const std::int32_t* i, char* name, char* group, std::int32_t* value,
                                 char* long_text_1, char* long_text_2, length_t name_length, length_t group_length,
                                 length_t long_text_1_length, length_t long_text_2_length) {
    Trace("IntegerParameterData")
        .integer("i", *i)
        .length("name", name_length)
        .length("group", group_length)
        .length("long_text_1", long_text_1_length)
        .length("long_text_2", long_text_2_length);
    const standin::Parameter* p = standin::parameter_at(*i);
    if (p == nullptr || fails("IntegerParameterData")) return flag(false);
    // The integer value is always 0, and the second long text is just the module label.
    put_text(name, name_length, p->name);
    put_text(group, group_length, p->group);
    *value = 0;
    put_text(long_text_1, long_text_1_length, std::string("Integer parameter ") + p->name);
    put_text(long_text_2, long_text_2_length, spec().label);
    return flag(true);
}

std::int32_t PathwayCount() {
    Trace("PathwayCount");
    return standin::count_answer("PathwayCount", spec().pathways.size());
}

void PathwayData(const std::int32_t* i, char* name, char* units, char* long_name, char* text_1, char* text_2,
                 length_t name_length, length_t units_length, length_t long_name_length, length_t text_1_length,
                 length_t text_2_length) {
    Trace("PathwayData")
        .integer("i", *i)
        .length("name", name_length)
        .length("units", units_length)
        .length("long_name", long_name_length)
        .length("text_1", text_1_length)
        .length("text_2", text_2_length);
    // The two extra texts are written only when the index is in range.
    if (!put_variable(spec().pathways, *i, name, units, long_name, name_length, units_length, long_name_length))
        return;
    put_text(text_1, text_1_length, "pathway");
    put_text(text_2, text_2_length, spec().label);
}

// Reads exactly as many values as the region count now held; with regions 0 or fewer it stores an
// empty list. The group text is only traced: entries are told apart by name and group index alone.
flag_result SetRealParameter(const char* group, const std::int32_t* group_index, const char* name,
                             const double* values, length_t group_length, length_t name_length) {
    const std::int32_t regions = state().regions;
    Trace("SetRealParameter")
        .text("group", group, group_length)
        .integer("group_index", *group_index)
        .text("name", name, name_length)
        .values("values", values, regions)
        .length("group", group_length)
        .length("name", name_length);
    const std::string key = trimmed(name, name_length);
    // The name is checked without its "_rc20" or "_theta" suffix but stored with it. A refused
    // call stores nothing and doesn't trigger a new binding.
    if (fails("SetRealParameter") || !standin::knows_parameter(standin::parameter_base(key), standin::Parameter::Kind::real))
        return flag(false);
    auto& stored = standin::stored_entry(standin::changed_state().reals, key, *group_index);
    stored.values.assign(values, values + std::max<std::int32_t>(regions, 0));
    return flag(true);
}

// Sets one region of a real parameter, leaving the others as they were.
flag_result SetRealParameterOneRegion(const char* group, const std::int32_t* group_index, const char* name,
                                      const std::int32_t* region, const double* value, length_t group_length,
                                      length_t name_length) {
    const std::int32_t regions = state().regions;
    Trace("SetRealParameterOneRegion")
        .text("group", group, group_length)
        .integer("group_index", *group_index)
        .text("name", name, name_length)
        .integer("region", *region)
        .real("value", *value)
        .length("group", group_length)
        .length("name", name_length);
    const std::string key = trimmed(name, name_length);
    // The region must lie in 1..regions, using the count held now.
    if (fails("SetRealParameterOneRegion") || *region < 1 || *region > regions ||
        !standin::knows_parameter(standin::parameter_base(key), standin::Parameter::Kind::real))
        return flag(false);
    auto& stored = standin::stored_entry(standin::changed_state().reals, key, *group_index);
    // New slots are NaN, so regions not yet set still read as unset. For a new entry with 3
    // regions, setting region 2 gives [NaN, v, NaN]. If the region count has dropped, the list is
    // cut to the new count.
    stored.values.resize(static_cast<std::size_t>(regions), std::nan(""));
    stored.values[static_cast<std::size_t>(*region - 1)] = *value;
    return flag(true);
}

// Integer names are checked exactly, with no suffix stripped.
flag_result SetIntegerParameter(const char* group, const std::int32_t* group_index, const char* name,
                                const std::int32_t* values, length_t group_length, length_t name_length) {
    const std::int32_t regions = state().regions;
    Trace("SetIntegerParameter")
        .text("group", group, group_length)
        .integer("group_index", *group_index)
        .text("name", name, name_length)
        .values("values", values, regions)
        .length("group", group_length)
        .length("name", name_length);
    const std::string key = trimmed(name, name_length);
    if (fails("SetIntegerParameter") || !standin::knows_parameter(key, standin::Parameter::Kind::integer))
        return flag(false);
    auto& stored = standin::stored_entry(standin::changed_state().integers, key, *group_index);
    stored.values.assign(values, values + std::max<std::int32_t>(regions, 0));
    return flag(true);
}

// The elapsed time and step length are only traced; the rate functions see just the rows and the
// region.
void ComputeKinetics(const std::int32_t* region, const double* elapsed_seconds, const double* step_days,
                     const std::int32_t* first_row, const std::int32_t* last_row, const std::int32_t* column_count,
                     double* a_array) {
    Trace("ComputeKinetics")
        .integer("region", *region)
        .real("elapsed", *elapsed_seconds)
        .real("step", *step_days)
        .integer("first", *first_row)
        .integer("last", *last_row)
        .integer("ncol", *column_count);
    // The region is handed on unchecked; real_parameter turns a region outside a stored list into
    // the fallback.
    const std::int32_t r = *region;
    standin::for_each_row(*first_row, *last_row, *column_count, a_array,
                          [r](const standin::Row& row) { standin::compute_rates(row, r); });
}

// Same guards and lazy binding as ComputeKinetics, but it fills the kind's derived columns in
// place of its rates.
void ComputeDerivedVariables(const std::int32_t* region, const double* elapsed_seconds,
                             const std::int32_t* first_row, const std::int32_t* last_row,
                             const std::int32_t* column_count, double* a_array) {
    Trace("ComputeDerivedVariables")
        .integer("region", *region)
        .real("elapsed", *elapsed_seconds)
        .integer("first", *first_row)
        .integer("last", *last_row)
        .integer("ncol", *column_count);
    const std::int32_t r = *region;
    standin::for_each_row(*first_row, *last_row, *column_count, a_array,
                          [r](const standin::Row& row) { standin::compute_derived(row, r); });
}

}  // extern "C"

}  // namespace limnova::kinetics_abi
