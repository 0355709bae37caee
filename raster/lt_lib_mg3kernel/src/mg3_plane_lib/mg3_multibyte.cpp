/*
 * Decodes one variable-length unsigned number by pulling bytes through a callback, so one loop
 * serves both a stream and an in-memory buffer. read and readFromBuffer each wrap decode with a
 * bounded byte source. decode keeps every raw byte, so getReservedBit can later look at the first
 * one. It also stores the value and byte count that getValue and getBytesUsed return once a decode
 * has succeeded.
 */
#include "mg3_multibyte.h"

#include "lt_assert.h"

namespace Rastrel {

template <class Value, int MaxBytes>
MG3MultiByteUint<Value, MaxBytes>::MG3MultiByteUint(lt_uint32 numReservedBits)
    : m_numReservedBits(numReservedBits <= 6 ? numReservedBits : 6) {
  // Release builds clamp the count to 6, so the first byte keeps at least one value bit below its
  // continuation flag.
  LT_ASSERT(numReservedBits <= 6);
}

template <class Value, int MaxBytes>
template <class NextByte>
LT_STATUS MG3MultiByteUint<Value, MaxBytes>::decode(NextByte&& nextByte) {
  constexpr bool wide = MaxBytes == 8;
  m_value = static_cast<Value>(-1);
  m_bytesUsed = 0;
  Value value = 0;
  int shift = 0;
  for (int n = 0; n < MaxBytes; ++n) {
    lt_uint8 byte = 0;
    const LT_STATUS status = nextByte(byte);
    if (status != LT_STS_Success) return status;
    m_bytes[n].setValue(byte);
    ++m_bytesUsed;
    int bits = 7;
    bool more = false;
    // Example with two reserved bits: a first byte of 0x25 gives 5 value bits holding 5, and its
    // bit 5 is set, so another byte follows. A second byte of 0x03 ends the number, giving 5 | 3
    // << 5 = 101 in two bytes.
    if (n == 0) {
      bits = 7 - static_cast<int>(m_numReservedBits);
      more = ((byte >> bits) & 1) != 0;
    } else if (!wide && n == 3) {
      // The fourth byte of the 32-bit coding has no continuation flag, so it always ends the
      // number with eight value bits.
      bits = 8;
    } else {
      more = (byte & 0x80) != 0;
    }
    const Value group = static_cast<Value>(byte & ((1u << bits) - 1));
    value |= static_cast<Value>(group << shift);
    shift += bits;
    if (!more) {
      m_value = value;
      return LT_STS_Success;
    }
  }
  // Only the 64-bit coding gets here: its eighth byte still continues.
  m_bytesUsed = MaxBytes + 1;
  return LT_STS_MG3_BadState;
}

template <class Value, int MaxBytes>
LT_STATUS MG3MultiByteUint<Value, MaxBytes>::read(LTIOStreamInf& stream, lt_uint64 maxBytes) {
  lt_uint64 taken = 0;
  return decode([&](lt_uint8& byte) -> LT_STATUS {
    // Asking for byte maxBytes + 1 fails before the stream is touched.
    if (taken++ >= maxBytes) return LT_STS_MG3_ReadFailed;
    return stream.read(&byte, 1) == 1 ? LT_STS_Success : stream.getLastError();
  });
}

template <class Value, int MaxBytes>
LT_STATUS MG3MultiByteUint<Value, MaxBytes>::readFromBuffer(const lt_uint8* bytes, lt_uint32& position,
                                                            lt_uint32 limit) {
  lt_uint32 at = position;
  const LT_STATUS status = decode([&](lt_uint8& byte) -> LT_STATUS {
    if (at >= limit) return LT_STS_MG3_ReadFailed;
    byte = bytes[at++];
    return LT_STS_Success;
  });
  // The position moves past every byte consumed, even when decode fails part way.
  position = at;
  return status;
}

template <class Value, int MaxBytes>
bool MG3MultiByteUint<Value, MaxBytes>::getReservedBit(lt_uint32 bit) const {
  LT_ASSERT(bit < m_numReservedBits);
  return bit < m_numReservedBits && m_bytes[0].isSet(static_cast<int>(7 - bit));
}

template <class Value, int MaxBytes>
Value MG3MultiByteUint<Value, MaxBytes>::getValue() const {
  LT_ASSERT(m_value != static_cast<Value>(-1));
  return m_value;
}

template <class Value, int MaxBytes>
lt_uint32 MG3MultiByteUint<Value, MaxBytes>::getBytesUsed() const {
  LT_ASSERT(m_value != static_cast<Value>(-1));
  return m_bytesUsed;
}

// These match the extern declarations in the header, so the template bodies are compiled only
// here.
template class MG3MultiByteUint<lt_uint32, 4>;
template class MG3MultiByteUint<lt_uint64, 8>;

}  // namespace Rastrel
