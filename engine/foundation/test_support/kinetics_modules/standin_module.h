// Stand-in kinetics modules for the engine's tests.
//
// One generic module (standin_module.cpp) implements every procedure of the
// module interface (foundation/kinetics_interface.h) from a description of the
// module (a Spec) and two small rate functions, which each kind of module
// supplies: temperature_standin.cpp ("Temperature.DLL"), nsm1_standin.cpp
// ("DAZO.DLL") and gc_standin.cpp ("ZODI.dll").
//
// Switches, read from the environment:
//
//   LIMNOVA_KINETICS_TRACE  (read once, when the module is loaded) a file to
//     which every call appends one line:
//       <module>|<procedure>|<argument>|...
//     the arguments in call order, then the hidden text lengths as
//     <argument>_len=<n>, in order. Texts passed in are shown trimmed in
//     brackets, integers and reals in their shortest form, per-region arrays as
//     [v1;v2;...], column names as [name1;name2;...]. Unset or empty, no
//     trace line is formed at all.
//   LIMNOVA_KINETICS_FAIL   (read by the set-up procedures it can make fail,
//     at each call, so a test may switch it on a loaded module; the per-step
//     procedures never read it) a comma-separated list of procedures that fail,
//     each given as <procedure> (in every module) or <module>:<procedure>: a
//     procedure returning a flag returns false, a Count procedure returns -1.
//     A Count procedure given as <procedure>=<value> returns that value instead
//     (for counts no module should give, such as 2147483647).
//
// The per-step procedures (ComputeKinetics, ComputeDerivedVariables) find
// nothing by name: each kind resolves its columns and parameter values once,
// in bind(), whenever the columns or the parameters changed since it last did.
//
// A module built without some procedure (for the loader's failure paths) is
// the same code linked with an export list that omits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Variable {
    const char* name;
    const char* units;
    const char* long_name;
};

struct StateVariable {
    const char* name;
    const char* units;
    const char* long_name;
    std::int32_t instance_mode;  // 1: one unnumbered instance
};

struct Parameter {
    enum class Kind { group, real, integer };
    Kind kind;
    const char* name;   // blank for a group
    const char* group;  // the group's name
};

struct Spec {
    const char* label;  // the module's file name
    const char* title;
    const char* author;
    const char* version;
    std::vector<StateVariable> state_variables;
    std::vector<const char*> dependent_variables;
    std::vector<Variable> derived_variables;
    std::vector<Parameter> parameters;
    std::vector<Variable> pathways;
};

// A column of the exchange array by its position; kNoColumn when the engine
// gave no column of that name.
using Column = std::int32_t;
constexpr Column kNoColumn = -1;

// One row of the exchange array.
class Row {
public:
    Row(double* a_array, std::int32_t rows, std::int32_t row) : a_(a_array), rows_(rows), row_(row) {}
    double get(Column c, double fallback = 0.0) const { return c != kNoColumn ? *at(c) : fallback; }
    void set(Column c, double value) const {
        if (c != kNoColumn) *at(c) = value;
    }

private:
    double* at(Column c) const {
        return a_ + (static_cast<std::size_t>(row_ - 1) + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows_));
    }
    double* a_;
    std::int32_t rows_;
    std::int32_t row_;
};

// A parameter's value in every region, looked up once.
template <class T>
class RegionValues {
public:
    // `lookup(region)` gives the value for regions 1..count; any other region
    // gets `fallback`, as the lookup itself would give.
    template <class Lookup>
    void resolve(std::int32_t count, T fallback, Lookup&& lookup) {
        fallback_ = fallback;
        values_.clear();
        for (std::int32_t r = 1; r <= count; ++r) values_.push_back(lookup(r));
    }
    T operator()(std::int32_t region) const {
        return region >= 1 && region <= static_cast<std::int32_t>(values_.size())
                   ? values_[static_cast<std::size_t>(region - 1)]
                   : fallback_;
    }

private:
    std::vector<T> values_;
    T fallback_{};
};

// What each kind of module supplies.
const Spec& spec();
// Resolves the columns and parameter values the rate functions use.
void bind();
void compute_rates(const Row& row, std::int32_t region);
void compute_derived(const Row& row, std::int32_t region);

// Services of the generic module for the rate functions.
// The column named `name`, kNoColumn when there is none.
Column column_of(std::string_view name);
// The regions a parameter may hold values for: enough for every value set.
std::int32_t region_span();
// Whether the call trace is on, and one line appended to it.
bool tracing();
void trace_line(const std::string& line);
// One instance of a numbered state variable: its column, the column of its
// rate of change and a per-region rate parameter (group index = instance).
struct Instance {
    Column value = kNoColumn, rate = kNoColumn;
    RegionValues<double> parameter;
};
// Every instance of `state_variable` the engine announced, with the real
// parameter `parameter` (`fallback` unless set).
std::vector<Instance> bind_instances(std::string_view state_variable, std::string_view parameter, double fallback);
// Instances of a state variable the engine announced (SetStateVariableCount).
std::int32_t instance_count(std::string_view state_variable);
// The column name of instance k: the name itself for a variable with one
// unnumbered instance, else the name followed by k.
std::string instance_column(std::string_view state_variable, std::int32_t k);
// A real parameter's value for a region: the value set under its name (or its
// name with "_rc20"), for the group index given, else `fallback`.
double real_parameter(std::string_view name, std::int32_t group_index, std::int32_t region, double fallback);
std::int32_t integer_parameter(std::string_view name, std::int32_t group_index, std::int32_t region,
                               std::int32_t fallback);

}  // namespace standin
