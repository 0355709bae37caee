/*
 * Reads and writes integers and floats in big-endian byte order through a stored stream pointer,
 * so the stream's own position is the only cursor. Generic code can call read(x) or write(x) and
 * let the argument's type pick the width. Typed names such as readUint32 fix the width explicitly.
 * The reader can also seek; the writer cannot.
 */
#pragma once
// Big-endian readers and writers over a stream (not owned; it must outlive
// them). Every operation answers true only when all its bytes moved.

#include "lti_io_stream.h"

namespace Rastrel {

// The stream pointer is its only field, so several readers over one stream share that stream's
// single position, and reads through one move it for all.
class LTIOBigEndianReader {
 public:
  // Keeps the address of the referenced stream, so a reader built from a temporary stream dangles
  // once that temporary is gone.
  explicit LTIOBigEndianReader(LTIOStreamInf& stream) : m_stream(&stream) {}

  LTIOStreamInf* getStream() const { return m_stream; }
  // The stream's position; true when it is not negative.
  bool getPosition(lt_int64& position) const;
  // Gives the same answer as getPosition under a shorter name.
  bool tell(lt_int64& position) const { return getPosition(position); }
  // True when the stream's seek returned 0.
  bool seek(lt_int64 offset, LTIOSeekOrigin origin);

  bool readUint8(lt_uint8& value);
  bool readSint8(lt_int8& value);
  bool readUint16(lt_uint16& value);
  bool readSint16(lt_int16& value);
  bool readUint32(lt_uint32& value);
  bool readSint32(lt_int32& value);
  bool readUint64(lt_uint64& value);
  bool readSint64(lt_int64& value);
  bool readFloat32(float& value);
  bool readFloat64(double& value);

  // One stream read of 2 or 4 bytes per element, each converted.
  bool readUint16Array(lt_uint16* values, lt_uint32 count);
  bool readSint16Array(lt_int16* values, lt_uint32 count);
  bool readUint32Array(lt_uint32* values, lt_uint32 count);
  bool readSint32Array(lt_int32* values, lt_uint32 count);

  // Bytes unchanged.
  bool readBytes(lt_uint8* buffer, lt_uint32 count);
  bool readRaw(lt_uint8* buffer, lt_uint32 count);
  bool readRaw(lt_int8* buffer, lt_uint32 count);

  // Overload resolution on the argument's type picks the typed reader, so template code reads any
  // listed type with one call; float maps to the 32-bit and double to the 64-bit float reader.
  bool read(lt_uint8& value) { return readUint8(value); }
  bool read(lt_int8& value) { return readSint8(value); }
  bool read(lt_uint16& value) { return readUint16(value); }
  bool read(lt_int16& value) { return readSint16(value); }
  bool read(lt_uint32& value) { return readUint32(value); }
  bool read(lt_int32& value) { return readSint32(value); }
  bool read(lt_uint64& value) { return readUint64(value); }
  bool read(lt_int64& value) { return readSint64(value); }
  bool read(float& value) { return readFloat32(value); }
  bool read(double& value) { return readFloat64(value); }

 private:
  template <class T>
  bool readValue(T& value);
  template <class T>
  bool readArray(T* values, lt_uint32 count);

  // Not owned: the implicit destructor leaves the stream alone, so closing and deleting it stays
  // with whoever created it.
  LTIOStreamInf* m_stream;
};

// Mirrors the reader for output, with the same non-owning pointer and all-or-nothing answer; since
// it has no seek, positioning goes through getStream().
class LTIOBigEndianWriter {
 public:
  explicit LTIOBigEndianWriter(LTIOStreamInf& stream) : m_stream(&stream) {}

  LTIOStreamInf* getStream() const { return m_stream; }
  bool getPosition(lt_int64& position) const;
  bool tell(lt_int64& position) const { return getPosition(position); }

  bool writeUint8(lt_uint8 value);
  bool writeSint8(lt_int8 value);
  bool writeUint16(lt_uint16 value);
  bool writeSint16(lt_int16 value);
  bool writeUint32(lt_uint32 value);
  bool writeSint32(lt_int32 value);
  bool writeUint64(lt_uint64 value);
  bool writeSint64(lt_int64 value);
  bool writeFloat32(float value);
  bool writeFloat64(double value);
  bool writeBytes(const lt_uint8* buffer, lt_uint32 count);

  // The static type decides how many bytes go out; for example, write(lt_uint16(1)) emits the two
  // bytes 00 01, while write(lt_uint32(1)) emits 00 00 00 01.
  bool write(lt_uint8 value) { return writeUint8(value); }
  bool write(lt_int8 value) { return writeSint8(value); }
  bool write(lt_uint16 value) { return writeUint16(value); }
  bool write(lt_int16 value) { return writeSint16(value); }
  bool write(lt_uint32 value) { return writeUint32(value); }
  bool write(lt_int32 value) { return writeSint32(value); }
  bool write(lt_uint64 value) { return writeUint64(value); }
  bool write(lt_int64 value) { return writeSint64(value); }
  bool write(float value) { return writeFloat32(value); }
  bool write(double value) { return writeFloat64(value); }

 private:
  template <class T>
  bool writeValue(T value);

  LTIOStreamInf* m_stream;
};

}  // namespace Rastrel
