// Stand-in kinetics modules for the engine's tests.
//
// One generic module (standin_module.cpp) implements every procedure of the
// module interface (foundation/kinetics_interface.h) from a description of the
// module (a Spec) and two small rate functions, which each kind of module
// supplies: temperature_standin.cpp ("Temperature.DLL"), nsm1_standin.cpp
// ("DAZO.DLL") and gc_standin.cpp ("ZODI.dll").
//
// Switches, read from the environment at every call:
//
//   LIMNOVA_KINETICS_TRACE  a file to which every call appends one line:
//       <module>|<procedure>|<argument>|...
//     the arguments in call order, then the hidden text lengths as
//     <argument>_len=<n>, in order. Texts passed in are shown trimmed in
//     brackets, integers and reals in their shortest form, per-region arrays as
//     [v1;v2;...], column names as [name1;name2;...].
//   LIMNOVA_KINETICS_FAIL   a comma-separated list of procedures that fail,
//     each given as <procedure> (in every module) or <module>:<procedure>: a
//     procedure returning a flag returns false, a Count procedure returns -1.
//     A Count procedure given as <procedure>=<value> returns that value instead
//     (for counts no module should give, such as 2147483647).
//
// A module built without some procedure (for the loader's failure paths) is
// the same code linked with an export list that omits it.
#pragma once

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

// One row of the exchange array, reached through its column names.
class Row {
public:
    Row(double* a_array, std::int32_t rows, std::int32_t row, const std::vector<std::string>& columns)
        : a_(a_array), rows_(rows), row_(row), columns_(columns) {}
    // The element of the column named `name`; null when there is none.
    double* column(std::string_view name) const;
    double get(std::string_view name, double fallback = 0.0) const {
        const double* v = column(name);
        return v != nullptr ? *v : fallback;
    }
    void set(std::string_view name, double value) const {
        if (double* v = column(name)) *v = value;
    }

private:
    double* a_;
    std::int32_t rows_;
    std::int32_t row_;
    const std::vector<std::string>& columns_;
};

// What each kind of module supplies.
const Spec& spec();
void compute_rates(const Row& row, std::int32_t region);
void compute_derived(const Row& row, std::int32_t region);

// Services of the generic module for the rate functions.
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
