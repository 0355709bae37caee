#pragma once
// Fixed-width integer names used throughout the image library.

#include <cstdint>

namespace Rastrel {

using lt_uint8 = std::uint8_t;
using lt_int8 = std::int8_t;
using lt_uint16 = std::uint16_t;
using lt_int16 = std::int16_t;
using lt_uint32 = std::uint32_t;
using lt_int32 = std::int32_t;
using lt_uint64 = std::uint64_t;
using lt_int64 = std::int64_t;

}  // namespace Rastrel
