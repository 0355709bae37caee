// Byte helpers of the test-file writers of both MrSID generations: big-endian
// primitives that append to a byte block, and mutations that change a copy of
// a written file (overwrite a field, change a length, cut the file), so that
// a hostile fixture reads as one expression, e.g.
//   cut(setUnsigned(file, lengthAt, 4, 0xFFFFFFFF), file.size() - 3).
// Like the writers, they share no code with the readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrsidtest {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Big-endian primitives: append to the end of `out`.

void putU8(Bytes& out, std::uint8_t value);
void putU16(Bytes& out, std::uint16_t value);
void putU32(Bytes& out, std::uint32_t value);
void putU64(Bytes& out, std::uint64_t value);
void putI32(Bytes& out, std::int32_t value);
void putF64(Bytes& out, double value);
// The low `width` bytes of `value`, most significant first (width 0 to 8).
void putUnsigned(Bytes& out, std::uint64_t value, int width);
void putBytes(Bytes& out, const Bytes& more);

// ---------------------------------------------------------------------------
// Mutations. Each takes bytes and returns the changed copy. Offsets outside
// the bytes throw std::out_of_range.

Bytes setByte(Bytes bytes, std::size_t offset, std::uint8_t value);
Bytes orByte(Bytes bytes, std::size_t offset, std::uint8_t bits);
// Overwrites `width` bytes at `offset` with `value` big-endian.
Bytes setUnsigned(Bytes bytes, std::size_t offset, int width, std::uint64_t value);
// Overwrites bytes at `offset` with `with`.
Bytes overwrite(Bytes bytes, std::size_t offset, const Bytes& with);
// Keeps the first `size` bytes.
Bytes cut(Bytes bytes, std::size_t size);
Bytes insertAt(Bytes bytes, std::size_t offset, const Bytes& more);
Bytes eraseAt(Bytes bytes, std::size_t offset, std::size_t count);
Bytes append(Bytes bytes, const Bytes& more);

// Hex text of bytes ("6D 73 69 64"), for test messages.
std::string toHex(const Bytes& bytes);

}  // namespace mrsidtest
