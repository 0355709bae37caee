// The procedures of a kinetics module, as the engine calls them.
//
// One header for both sides: the engine takes its procedure-pointer types from
// the declarations below, and every module built here (the test stand-ins)
// defines its procedures against the same declarations, so a mismatch does not
// compile.
//
// Calling convention (that of the Fortran compilers the modules are built
// with): every argument is passed by reference; integers are 32 bits, reals 64
// bits; a flag is a 32-bit value that is true when its lowest bit is set. A
// text is a blank-padded buffer without terminator; its length travels as a
// hidden `length_t` value after all other arguments, one per text argument in
// argument order. An array of texts (the column names) passes one length, that
// of each element. Texts are 64 characters unless noted as long texts (256).
//
// A Count procedure takes nothing and returns n; its Data procedure takes the
// one-based index i = 1..n first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace limnova::kinetics_abi {

using length_t = std::size_t;
using flag_result = std::int32_t;

constexpr length_t kNameLength = 64;
constexpr length_t kLongTextLength = 256;

extern "C" {

// Identification texts (long texts): the engine keeps the first 64 characters.
void Title(char* text, length_t text_length);
void Author(char* text, length_t text_length);
void Version(char* text, length_t text_length);

// Set-up.
flag_result InitializeDLL();
void SetStateVariableCount(const char* name, const std::int32_t* count, length_t name_length);
void SetNoLayer(const std::int32_t* layer_count);
void SetRegionCount(const std::int32_t* region_count);
void SetSolidCount(const std::int32_t* solid_count);       // optional
void SetSedFluxOnOff(const std::int32_t* sed_flux_on);     // optional
flag_result ContinueInitialization();
void CompleteInitialization(const std::int32_t* column_count, const char* column_names, char* message,
                            length_t column_name_length, length_t message_length);
void SetPathwayIndex(const std::int32_t* column_count, const char* column_names, const char* pathway_name,
                     length_t column_name_length, length_t pathway_name_length);

// What the module knows.
std::int32_t StateVariableCount();
void StateVariableData(const std::int32_t* i, char* name, char* units, char* long_name, std::int32_t* aux_int_1,
                       std::int32_t* instance_mode, std::int32_t* aux_int_3, length_t name_length,
                       length_t units_length, length_t long_name_length);
std::int32_t DependentVariableCount();
void DependentVariableData(const std::int32_t* i, char* name, length_t name_length);
std::int32_t DerivedVariableCount();
void DerivedVariableData(const std::int32_t* i, char* name, char* units, char* long_name, length_t name_length,
                         length_t units_length, length_t long_name_length);
std::int32_t ParameterCount();
flag_result ParameterIsGroup(const std::int32_t* i);
flag_result ParameterIsReal(const std::int32_t* i);
flag_result ParameterIsInteger(const std::int32_t* i);
flag_result GroupParameterData(const std::int32_t* i, char* group, char* text, length_t group_length,
                               length_t text_length);
// The seven 4-byte values and the long text describe the parameter for display;
// the engine does not read them.
flag_result RealParameterData(const std::int32_t* i, char* name, char* group, char* text, float* value_1,
                              float* value_2, float* value_3, float* value_4, float* value_5, float* value_6,
                              float* value_7, char* long_text, length_t name_length, length_t group_length,
                              length_t text_length, length_t long_text_length);
flag_result IntegerParameterData(const std::int32_t* i, char* name, char* group, std::int32_t* value,
                                 char* long_text_1, char* long_text_2, length_t name_length, length_t group_length,
                                 length_t long_text_1_length, length_t long_text_2_length);
std::int32_t PathwayCount();
void PathwayData(const std::int32_t* i, char* name, char* units, char* long_name, char* text_1, char* text_2,
                 length_t name_length, length_t units_length, length_t long_name_length, length_t text_1_length,
                 length_t text_2_length);

// Parameters: one value per water-quality region (as many as SetRegionCount gave),
// or one value for one region. Each returns whether the module accepted it.
flag_result SetRealParameter(const char* group, const std::int32_t* group_index, const char* name,
                             const double* values, length_t group_length, length_t name_length);
flag_result SetRealParameterOneRegion(const char* group, const std::int32_t* group_index, const char* name,
                                      const std::int32_t* region, const double* value, length_t group_length,
                                      length_t name_length);
flag_result SetIntegerParameter(const char* group, const std::int32_t* group_index, const char* name,
                                const std::int32_t* values, length_t group_length, length_t name_length);

// Compute. The exchange array has one row per layer (as many as SetNoLayer gave)
// and one column per name given to CompleteInitialization, stored column after
// column; it is passed by its first element.
void ComputeKinetics(const std::int32_t* region, const double* elapsed_seconds, const double* step_days,
                     const std::int32_t* first_row, const std::int32_t* last_row, const std::int32_t* column_count,
                     double* a_array);
void ComputeDerivedVariables(const std::int32_t* region, const double* elapsed_seconds,
                             const std::int32_t* first_row, const std::int32_t* last_row,
                             const std::int32_t* column_count, double* a_array);

}  // extern "C"

}  // namespace limnova::kinetics_abi

namespace limnova {

// Procedure-pointer types of the bound procedures.
using TextProc = decltype(&kinetics_abi::Title);
using FlagProc = decltype(&kinetics_abi::InitializeDLL);
using CountProc = decltype(&kinetics_abi::StateVariableCount);
using IntegerSettingProc = decltype(&kinetics_abi::SetNoLayer);
using SetStateVariableCountProc = decltype(&kinetics_abi::SetStateVariableCount);
using CompleteInitializationProc = decltype(&kinetics_abi::CompleteInitialization);
using SetPathwayIndexProc = decltype(&kinetics_abi::SetPathwayIndex);
using StateVariableDataProc = decltype(&kinetics_abi::StateVariableData);
using DependentVariableDataProc = decltype(&kinetics_abi::DependentVariableData);
using DerivedVariableDataProc = decltype(&kinetics_abi::DerivedVariableData);
using ParameterKindProc = decltype(&kinetics_abi::ParameterIsGroup);
using GroupParameterDataProc = decltype(&kinetics_abi::GroupParameterData);
using RealParameterDataProc = decltype(&kinetics_abi::RealParameterData);
using IntegerParameterDataProc = decltype(&kinetics_abi::IntegerParameterData);
using PathwayDataProc = decltype(&kinetics_abi::PathwayData);
using SetRealParameterProc = decltype(&kinetics_abi::SetRealParameter);
using SetRealParameterOneRegionProc = decltype(&kinetics_abi::SetRealParameterOneRegion);
using SetIntegerParameterProc = decltype(&kinetics_abi::SetIntegerParameter);
using ComputeKineticsProc = decltype(&kinetics_abi::ComputeKinetics);
using ComputeDerivedVariablesProc = decltype(&kinetics_abi::ComputeDerivedVariables);

// A flag returned by a module: true when its lowest bit is set.
inline bool module_flag(kinetics_abi::flag_result value) { return (value & 1) != 0; }

}  // namespace limnova
