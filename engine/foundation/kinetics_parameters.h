// Kinetic parameters by numeric id: the engine's own (1001-1003) stored in the
// subdomains, every lower id handed to the kinetics module that owns it under
// the parameter's name and group from the module's description file. Also the
// names under which the modules know numbered constituent instances.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace limnova {

// Engine-owned parameter ids.
constexpr std::int32_t kParamDoRecovery = 1001;
constexpr std::int32_t kParamSedimentTemperature = 1002;
constexpr std::int32_t kParamSuspendedSediment = 1003;

// A second value (theta) that was not given.
constexpr double kNotGiven = -9999.0;

void set_engine_real_parameter(std::int32_t id, const std::vector<double>& values, T_RESULT& result);
void set_engine_real_parameter_one_region(std::int32_t id, std::int32_t region, double value, T_RESULT& result);
void set_engine_integer_parameter(std::int32_t id, T_RESULT& result);

// `values` and `thetas` hold one value per region.
void set_kinetics_real_parameter(std::int32_t id, const std::vector<double>& values, const std::vector<double>& thetas,
                                 T_RESULT& result);
void set_kinetics_real_parameter_one_region(std::int32_t id, std::int32_t region, double value, double second,
                                            T_RESULT& result);
void set_kinetics_integer_parameter(std::int32_t id, const std::vector<std::int32_t>& values, T_RESULT& result);
void set_nsm1_light_field_parameter(std::string_view name, std::string_view group, std::int32_t group_index,
                                    const std::vector<double>& values, T_RESULT& result);

// The 80-character name under which the kinetics modules know constituent
// `cidx`: carbonaceous-BOD and general-constituent instances are renumbered
// "CBOD1", "CBOD2", ... and "GConstituent1", ... in the order of their numbers.
std::string get_kinetics_constituent_name(std::int32_t cidx);

// The group rule for numbered instances: a group named "Carbonaceous BOD n" or
// "General Constituent n" becomes the plain group with the rank of instance n
// as its index (blank name and index 0 when no constituent carries n).
void resolve_numbered_group(std::string& group_name, std::int32_t& group_index);

}  // namespace limnova
