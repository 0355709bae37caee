#pragma once
// Byte-order conversion in place. The MrSID formats store every multi-byte
// value big-endian; the hosts the library runs on are little-endian.

#include <utility>

#include "lt_types.h"

namespace Rastrel {

inline void byteSwap16(void* value) {
  auto* b = static_cast<lt_uint8*>(value);
  std::swap(b[0], b[1]);
}

inline void byteSwap32(void* value) {
  auto* b = static_cast<lt_uint8*>(value);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

inline void byteSwap64(void* value) {
  auto* b = static_cast<lt_uint8*>(value);
  std::swap(b[0], b[7]);
  std::swap(b[1], b[6]);
  std::swap(b[2], b[5]);
  std::swap(b[3], b[4]);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the image library expects a little-endian host");

// Between big-endian order and the host's, for the value at the pointer.
inline void bigEndian16(void* value) { byteSwap16(value); }
inline void bigEndian32(void* value) { byteSwap32(value); }
inline void bigEndian64(void* value) { byteSwap64(value); }
inline void bigEndianFloat32(void* value) { byteSwap32(value); }
inline void bigEndianFloat64(void* value) { byteSwap64(value); }

}  // namespace Rastrel
