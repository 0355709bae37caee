// One TIFF image file directory held in memory: entries ordered by tag, read
// from and written to a byte stream in the TIFF 6.0 layout in either byte
// order. The georeferencing code keeps GeoTIFF information in this form.
#pragma once

#include "lti_foundation.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Rastrel {

enum LTITIFFType : lt_uint16 {
  TIFF_BYTE = 1,
  TIFF_ASCII = 2,
  TIFF_SHORT = 3,
  TIFF_LONG = 4,
  TIFF_RATIONAL = 5,
  TIFF_SBYTE = 6,
  TIFF_UNDEFINED = 7,
  TIFF_SSHORT = 8,
  TIFF_SLONG = 9,
  TIFF_SRATIONAL = 10,
  TIFF_FLOAT = 11,
  TIFF_DOUBLE = 12,
};

class LTITIFFEntry {
public:
  LTITIFFEntry() = default;
  // Values are copied when given, else left zeroed; count times the type's
  // size bytes. Throws LTUtilException(8) when they cannot be held.
  LTITIFFEntry(lt_uint16 tag, lt_uint16 type, lt_uint32 count, const void* values);
  LTITIFFEntry(const LTITIFFEntry&) = delete;
  LTITIFFEntry& operator=(const LTITIFFEntry&) = delete;

  // Bytes of one value of a TIFF type; 0 for a type outside 1..12.
  static lt_uint32 getTypeSize(lt_uint16 type);

  // Resizes the values for count values of the entry's type, keeping what
  // fits; the count field is the caller's. 8 when memory runs out.
  LT_STATUS resize(lt_uint32 newCount);

  // Reads the 12-byte record at the stream's position and its values; the
  // stream ends just after the record. 51301 for a short read or a failed
  // seek, also for values said to lie past the stream's end; 8 for memory.
  LT_STATUS read(LTIOStreamInf& stream, bool bigEndian);
  // Writes values of more than four bytes at the stream's position and
  // records that position as the value offset. 51302 for a short write.
  LT_STATUS writeValues(LTIOStreamInf& stream, bool bigEndian);
  // Writes the 12-byte record. 51302 for a short write.
  LT_STATUS writeRecord(LTIOStreamInf& stream, bool bigEndian) const;

  lt_uint64 getDataSize() const { return lt_uint64{count} * getTypeSize(type); }
  void* getValues() { return m_values.empty() ? nullptr : m_values.data(); }
  const void* getValues() const { return m_values.empty() ? nullptr : m_values.data(); }

  lt_uint16 tag = 0;
  lt_uint16 type = 0;
  lt_uint32 count = 0;
  lt_uint32 valueOffset = 0;

private:
  std::vector<lt_uint8> m_values;
};

class LTITIFFDirectory {
public:
  LTITIFFDirectory() = default;
  LTITIFFDirectory(const LTITIFFDirectory&) = delete;
  LTITIFFDirectory& operator=(const LTITIFFDirectory&) = delete;

  lt_uint16 getNumEntries() const { return m_numEntries; }
  // Takes the entry; it replaces an entry with the same tag. 0, or 1 for no
  // entry.
  LT_STATUS add(std::unique_ptr<LTITIFFEntry> entry);
  LTITIFFEntry* find(lt_uint16 tag);
  const LTITIFFEntry* find(lt_uint16 tag) const;
  // The entry at that position in tag order; null past the end.
  LTITIFFEntry* getEntry(lt_uint32 index);
  const LTITIFFEntry* getEntry(lt_uint32 index) const;

  // Reads an entry count and the entries at the stream's position.
  LT_STATUS readDirectory(LTIOStreamInf& stream, bool bigEndian);
  // Writes the out-of-line values, then the count and the records; hands
  // out where the count starts. The next-directory offset is the caller's.
  LT_STATUS writeDirectory(LTIOStreamInf& stream, bool bigEndian, lt_uint32& directoryOffset);
  // A TIFF header and its first directory, from the stream's start.
  LT_STATUS read(LTIOStreamInf& stream);
  // A TIFF header, this directory and a next-directory offset of 0.
  LT_STATUS write(LTIOStreamInf& stream, bool bigEndian);

private:
  std::vector<std::unique_ptr<LTITIFFEntry>> m_entries;
  lt_uint16 m_numEntries = 0;
};

// Numbers and values in a TIFF stream's byte order.
namespace TIFFByteOrder {
// Swaps count values of a TIFF type in place; false for a type outside 1..12.
bool swapValues(void* values, lt_uint16 type, lt_uint32 count);
}  // namespace TIFFByteOrder

}  // namespace Rastrel
