#pragma once
// The bits of a single-precision value, for comparisons bit for bit.

#include <cstdint>
#include <cstring>

namespace Rastrel {
namespace TestSupport {

inline std::uint32_t bitsOf(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace TestSupport
}  // namespace Rastrel
