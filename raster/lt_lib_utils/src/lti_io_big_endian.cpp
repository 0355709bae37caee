/*
 * Reads and writes fixed-width values in big-endian order over the stream held in m_stream. Each
 * typed reader or writer forwards to one template that moves the value as raw bytes, and
 * reverseBytes swaps them between big-endian and host order, choosing the 16-, 32- or 64-bit
 * helper by size. A read or write reports success only when the stream moved every requested byte.
 * Position and seek calls go straight to the stream, so the reader and writer keep no position of
 * their own.
 */
#include "lti_io_big_endian.h"

#include "lt_byte_order.h"

namespace Rastrel {
namespace {

// Converts a value in place between big-endian and host order.
template <class T>
void reverseBytes(T& value) {
  // One-byte types match no branch and are left as they are.
  if constexpr (sizeof(T) == 2) {
    bigEndian16(&value);
  } else if constexpr (sizeof(T) == 4) {
    bigEndian32(&value);
  } else if constexpr (sizeof(T) == 8) {
    bigEndian64(&value);
  }
}

bool positionOf(LTIOStreamInf* stream, lt_int64& position) {
  // A negative tell is taken as failure.
  position = stream->tell();
  return position >= 0;
}

}  // namespace

bool LTIOBigEndianReader::getPosition(lt_int64& position) const { return positionOf(m_stream, position); }

bool LTIOBigEndianReader::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  return LT_SUCCESS(m_stream->seek(offset, origin));
}

template <class T>
bool LTIOBigEndianReader::readValue(T& value) {
  // Zero-initialised so the bytes are defined even when the stream delivers fewer than asked.
  T raw{};
  const lt_uint32 got = m_stream->read(reinterpret_cast<lt_uint8*>(&raw), sizeof(T));
  reverseBytes(raw);
  value = raw;
  // Success requires all sizeof(T) bytes; value is assigned in either case.
  return got == sizeof(T);
}

template <class T>
bool LTIOBigEndianReader::readArray(T* values, lt_uint32 count) {
  // Computed in 64 bits: for example 2^31 elements of four bytes make 2^33 bytes, more than one
  // 32-bit read can ask for, so the request is refused.
  const lt_uint64 bytes = static_cast<lt_uint64>(count) * sizeof(T);
  // A null array is accepted only when count is zero.
  if (bytes > 0xFFFFFFFFull || (values == nullptr && count > 0)) return false;
  const lt_uint32 got = m_stream->read(reinterpret_cast<lt_uint8*>(values), static_cast<lt_uint32>(bytes));
  // Each element is swapped in place after the single bulk read.
  for (lt_uint32 i = 0; i < count; ++i) reverseBytes(values[i]);
  return got == bytes;
}

bool LTIOBigEndianReader::readUint8(lt_uint8& value) { return readValue(value); }
bool LTIOBigEndianReader::readSint8(lt_int8& value) { return readValue(value); }
bool LTIOBigEndianReader::readUint16(lt_uint16& value) { return readValue(value); }
bool LTIOBigEndianReader::readSint16(lt_int16& value) { return readValue(value); }
bool LTIOBigEndianReader::readUint32(lt_uint32& value) { return readValue(value); }
bool LTIOBigEndianReader::readSint32(lt_int32& value) { return readValue(value); }
bool LTIOBigEndianReader::readUint64(lt_uint64& value) { return readValue(value); }
bool LTIOBigEndianReader::readSint64(lt_int64& value) { return readValue(value); }
bool LTIOBigEndianReader::readFloat32(float& value) { return readValue(value); }
bool LTIOBigEndianReader::readFloat64(double& value) { return readValue(value); }

bool LTIOBigEndianReader::readUint16Array(lt_uint16* values, lt_uint32 count) { return readArray(values, count); }
bool LTIOBigEndianReader::readSint16Array(lt_int16* values, lt_uint32 count) { return readArray(values, count); }
bool LTIOBigEndianReader::readUint32Array(lt_uint32* values, lt_uint32 count) { return readArray(values, count); }
bool LTIOBigEndianReader::readSint32Array(lt_int32* values, lt_uint32 count) { return readArray(values, count); }

bool LTIOBigEndianReader::readBytes(lt_uint8* buffer, lt_uint32 count) {
  // A null buffer succeeds only for an empty request.
  if (buffer == nullptr) return count == 0;
  return m_stream->read(buffer, count) == count;
}

bool LTIOBigEndianReader::readRaw(lt_uint8* buffer, lt_uint32 count) { return readBytes(buffer, count); }

bool LTIOBigEndianReader::readRaw(lt_int8* buffer, lt_uint32 count) {
  return readBytes(reinterpret_cast<lt_uint8*>(buffer), count);
}

bool LTIOBigEndianWriter::getPosition(lt_int64& position) const { return positionOf(m_stream, position); }

template <class T>
bool LTIOBigEndianWriter::writeValue(T value) {
  // value is the function's own copy, so swapping it leaves the caller's value unchanged.
  reverseBytes(value);
  // Success only when every byte was written.
  return m_stream->write(reinterpret_cast<const lt_uint8*>(&value), sizeof(T)) == sizeof(T);
}

bool LTIOBigEndianWriter::writeUint8(lt_uint8 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeSint8(lt_int8 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeUint16(lt_uint16 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeSint16(lt_int16 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeUint32(lt_uint32 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeSint32(lt_int32 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeUint64(lt_uint64 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeSint64(lt_int64 value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeFloat32(float value) { return writeValue(value); }
bool LTIOBigEndianWriter::writeFloat64(double value) { return writeValue(value); }

bool LTIOBigEndianWriter::writeBytes(const lt_uint8* buffer, lt_uint32 count) {
  if (buffer == nullptr) return count == 0;
  return m_stream->write(buffer, count) == count;
}

}  // namespace Rastrel
