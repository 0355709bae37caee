// Dispatch from a sample data-type code to its C++ type.
#pragma once

#include "lti_types.h"

#include <cstdint>
#include <limits>

namespace Rastrel {

// Calls f with a value of the C++ type of a sample data type (1 to 10) and
// returns true; returns false for the other types.
template <typename F> bool withSampleType(LTIDataType type, F&& f) {
  switch (type) {
    case LTI_DATATYPE_UINT8: f(uint8_t{}); return true;
    case LTI_DATATYPE_SINT8: f(int8_t{}); return true;
    case LTI_DATATYPE_UINT16: f(uint16_t{}); return true;
    case LTI_DATATYPE_SINT16: f(int16_t{}); return true;
    case LTI_DATATYPE_UINT32: f(uint32_t{}); return true;
    case LTI_DATATYPE_SINT32: f(int32_t{}); return true;
    case LTI_DATATYPE_FLOAT32: f(float{}); return true;
    case LTI_DATATYPE_FLOAT64: f(double{}); return true;
    case LTI_DATATYPE_UINT64: f(uint64_t{}); return true;
    case LTI_DATATYPE_SINT64: f(int64_t{}); return true;
    default: return false;
  }
}

// The same for metadata data types 1 to 10 (text excluded).
template <typename F> bool withMetadataType(LTIMetadataDataType type, F&& f) {
  switch (type) {
    case LTI_METADATA_DATATYPE_UINT8: f(uint8_t{}); return true;
    case LTI_METADATA_DATATYPE_SINT8: f(int8_t{}); return true;
    case LTI_METADATA_DATATYPE_UINT16: f(uint16_t{}); return true;
    case LTI_METADATA_DATATYPE_SINT16: f(int16_t{}); return true;
    case LTI_METADATA_DATATYPE_UINT32: f(uint32_t{}); return true;
    case LTI_METADATA_DATATYPE_SINT32: f(int32_t{}); return true;
    case LTI_METADATA_DATATYPE_UINT64: f(uint64_t{}); return true;
    case LTI_METADATA_DATATYPE_SINT64: f(int64_t{}); return true;
    case LTI_METADATA_DATATYPE_FLOAT32: f(float{}); return true;
    case LTI_METADATA_DATATYPE_FLOAT64: f(double{}); return true;
    default: return false;
  }
}

// The type's smallest value: for floating types the smallest positive normal.
template <typename T> T typeMinimum() {
  return std::numeric_limits<T>::is_integer ? std::numeric_limits<T>::lowest()
                                            : std::numeric_limits<T>::min();
}

// Converts a value to another arithmetic type, saturating at the target's
// limits (NaN becomes 0 for integer targets).
template <typename To, typename From> To saturatingCast(From value) {
  if constexpr (!std::numeric_limits<To>::is_integer) {
    return static_cast<To>(value);
  } else if constexpr (!std::numeric_limits<From>::is_integer) {
    if (!(value == value)) return 0;
    if (value <= static_cast<From>(std::numeric_limits<To>::lowest())) return std::numeric_limits<To>::lowest();
    if (value >= static_cast<From>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(value);
  } else if constexpr (std::numeric_limits<From>::is_signed) {
    if constexpr (std::numeric_limits<To>::is_signed) {
      if (static_cast<int64_t>(value) < static_cast<int64_t>(std::numeric_limits<To>::lowest()))
        return std::numeric_limits<To>::lowest();
    } else if (value < 0) {
      return 0;
    }
    if (value > 0 && static_cast<uint64_t>(value) > static_cast<uint64_t>(std::numeric_limits<To>::max()))
      return std::numeric_limits<To>::max();
    return static_cast<To>(value);
  } else {
    if (static_cast<uint64_t>(value) > static_cast<uint64_t>(std::numeric_limits<To>::max()))
      return std::numeric_limits<To>::max();
    return static_cast<To>(value);
  }
}

}  // namespace Rastrel
