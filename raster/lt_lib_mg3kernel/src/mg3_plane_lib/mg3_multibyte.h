#pragma once
// Decoders of the variable-length integers of plane records: the value in
// groups of bits, least significant group first, below r reserved flag bits
// at the top of the first byte. The 32-bit coding has at most four bytes
// (the fourth gives 8 value bits), the 64-bit coding at most eight.
//
// Both read from a stream or from a buffer. Reads never pass the bounds they
// are given: a value cut there gives 2001.

#include "lti_io_stream.h"
#include "mg3_plane_desc.h"

namespace Rastrel {

template <class Value, int MaxBytes>
class MG3MultiByteUint {
 public:
  // Reserved flag bits at the top of the first byte: 0 to 6.
  explicit MG3MultiByteUint(lt_uint32 numReservedBits);

  // Reads one byte at a time, at most `maxBytes`: 2001 when the value needs
  // more; the stream's last error when a byte cannot be read; 2010 when a
  // 64-bit value still continues after its eighth byte.
  LT_STATUS read(LTIOStreamInf& stream, lt_uint64 maxBytes = MaxBytes);
  // Decodes from bytes[position] on, never at or past `limit`; advances the
  // position by the bytes used.
  LT_STATUS readFromBuffer(const lt_uint8* bytes, lt_uint32& position, lt_uint32 limit);

  bool getReservedBit(lt_uint32 bit) const;
  Value getValue() const;
  lt_uint32 getBytesUsed() const;

 private:
  template <class NextByte>
  LT_STATUS decode(NextByte&& nextByte);

  lt_uint32 m_numReservedBits;
  MG3BitFlags8 m_bytes[MaxBytes];
  lt_uint32 m_bytesUsed = 0;
  Value m_value = static_cast<Value>(-1);
};

using MG3MultiByteUint32 = MG3MultiByteUint<lt_uint32, 4>;
using MG3MultiByteUint64 = MG3MultiByteUint<lt_uint64, 8>;

extern template class MG3MultiByteUint<lt_uint32, 4>;
extern template class MG3MultiByteUint<lt_uint64, 8>;

}  // namespace Rastrel
