/*
 * Builds and alters byte sequences for tests. The put functions append big-endian integers, raw
 * doubles and byte runs to a buffer. Each mutation takes its bytes by value, returns the altered
 * copy and leaves the caller's bytes alone. A range outside the bytes throws std::out_of_range.
 * toHex prints bytes for test messages.
 */
#include "mrsid_test_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mrsidtest {

// ---------------------------------------------------------------------------
// Primitives

void putUnsigned(Bytes& out, std::uint64_t value, int width) {
  if (width < 0 || width > 8) {
    throw std::invalid_argument("integer width must be 0 to 8 bytes");
  }
  // The most significant byte goes first, and bits above width bytes are dropped: putUnsigned(out,
  // 0x12345, 2) appends 0x23 0x45. A width of 0 appends nothing.
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void putU8(Bytes& out, std::uint8_t value) { out.push_back(value); }
void putU16(Bytes& out, std::uint16_t value) { putUnsigned(out, value, 2); }
void putU32(Bytes& out, std::uint32_t value) { putUnsigned(out, value, 4); }
void putU64(Bytes& out, std::uint64_t value) { putUnsigned(out, value, 8); }
void putI32(Bytes& out, std::int32_t value) { putU32(out, static_cast<std::uint32_t>(value)); }

void putF64(Bytes& out, double value) {
  static_assert(sizeof(double) == sizeof(std::uint64_t), "IEEE 754 double expected");
  std::uint64_t bits = 0;
  // The bit pattern is copied unchanged and then written big-endian, so 1.0 becomes 3F F0 00 00 00
  // 00 00 00.
  std::memcpy(&bits, &value, sizeof bits);
  putU64(out, bits);
}

void putBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// ---------------------------------------------------------------------------
// Mutations

namespace {

void checkRange(const Bytes& bytes, std::size_t offset, std::size_t count) {
  // Written as a subtraction so offset plus count cannot overflow. An offset equal to the size
  // with count 0 passes, which lets cut keep everything and insertAt append.
  if (offset > bytes.size() || count > bytes.size() - offset) {
    throw std::out_of_range("mutation outside the bytes");
  }
}

}  // namespace

Bytes setByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
  checkRange(bytes, offset, 1);
  bytes[offset] = value;
  return bytes;
}

Bytes orByte(Bytes bytes, std::size_t offset, std::uint8_t bits) {
  checkRange(bytes, offset, 1);
  bytes[offset] |= bits;
  return bytes;
}

Bytes overwrite(Bytes bytes, std::size_t offset, const Bytes& with) {
  checkRange(bytes, offset, with.size());
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

Bytes setUnsigned(Bytes bytes, std::size_t offset, int width, std::uint64_t value) {
  Bytes field;
  putUnsigned(field, value, width);
  return overwrite(std::move(bytes), offset, field);
}

// Only shrinks; a size beyond the current length throws instead of padding.
Bytes cut(Bytes bytes, std::size_t size) {
  checkRange(bytes, size, 0);
  bytes.resize(size);
  return bytes;
}

Bytes insertAt(Bytes bytes, std::size_t offset, const Bytes& more) {
  checkRange(bytes, offset, 0);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), more.begin(), more.end());
  return bytes;
}

Bytes eraseAt(Bytes bytes, std::size_t offset, std::size_t count) {
  checkRange(bytes, offset, count);
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  bytes.erase(first, first + static_cast<std::ptrdiff_t>(count));
  return bytes;
}

Bytes append(Bytes bytes, const Bytes& more) {
  putBytes(bytes, more);
  return bytes;
}

// Uppercase pairs separated by single spaces: {0x0A, 0xFF} gives "0A FF", and no bytes give an
// empty string.
std::string toHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace mrsidtest
