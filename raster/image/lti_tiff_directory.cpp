/*
 * Reads and writes one TIFF image file directory against a byte stream, in either byte order.
 * TIFFByteOrder::swapValues and the stream helpers move numbers between stream order and memory.
 * LTITIFFEntry holds one tag's value bytes, reads its 12-byte record and any out-of-line values,
 * and writes values and record in two separate passes. LTITIFFDirectory keeps entries sorted by
 * tag so lookup is a binary search. On write it puts every out-of-line value first, so their
 * offsets are known before the records that cite them, and the header's first-directory offset is
 * written as 0 and patched once the directory's position is known.
 */
#include "lti_tiff_directory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Rastrel {

// ---------------------------------------------------------------------------
// Byte order

bool TIFFByteOrder::swapValues(void* values, lt_uint16 type, lt_uint32 count) {
  auto* bytes = static_cast<lt_uint8*>(values);
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED:
      return true;
    case TIFF_SHORT: case TIFF_SSHORT:
      // Indexes are widened to 64 bits before scaling so a count near 2^32 cannot wrap the byte
      // offset.
      for (lt_uint32 i = 0; i < count; ++i) byteSwap16(bytes + 2 * lt_uint64{i});
      return true;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT:
      for (lt_uint32 i = 0; i < count; ++i) byteSwap32(bytes + 4 * lt_uint64{i});
      return true;
    case TIFF_RATIONAL: case TIFF_SRATIONAL:
      // Numerator and denominator are two 32-bit numbers, each swapped alone.
      for (lt_uint64 i = 0; i < 2 * lt_uint64{count}; ++i) byteSwap32(bytes + 4 * i);
      return true;
    case TIFF_DOUBLE:
      for (lt_uint32 i = 0; i < count; ++i) byteSwap64(bytes + 8 * lt_uint64{i});
      return true;
    // Unknown types are left untouched and reported with false; each caller decides whether that
    // is an error.
    default:
      return false;
  }
}

namespace {

bool readExact(LTIOStreamInf& stream, void* buffer, lt_uint64 size) {
  auto* bytes = static_cast<lt_uint8*>(buffer);
  while (size > 0) {
    // Transfers are split into pieces of at most 2^30 bytes so each read takes a 32-bit size; e.g.
    // 3 GiB goes as three 1 GiB reads. A short read on any piece fails the whole call with the
    // stream left partway.
    const lt_uint32 chunk = static_cast<lt_uint32>(std::min<lt_uint64>(size, 1u << 30));
    if (stream.read(bytes, chunk) != chunk) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

// Mirrors readExact for writing: the same 2^30-byte pieces, false on the first short write.
bool writeExact(LTIOStreamInf& stream, const void* buffer, lt_uint64 size) {
  const auto* bytes = static_cast<const lt_uint8*>(buffer);
  while (size > 0) {
    const lt_uint32 chunk = static_cast<lt_uint32>(std::min<lt_uint64>(size, 1u << 30));
    if (stream.write(bytes, chunk) != chunk) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

// Only 2- and 4-byte numbers are swapped for big-endian streams, so this serves the 16- and 32-bit
// header and record fields; little-endian streams are read unchanged, which makes that the order
// values are kept in memory.
template <typename T> bool readNumber(LTIOStreamInf& stream, bool bigEndian, T& value) {
  if (!readExact(stream, &value, sizeof value)) return false;
  if (bigEndian) {
    if constexpr (sizeof(T) == 2) byteSwap16(&value);
    if constexpr (sizeof(T) == 4) byteSwap32(&value);
  }
  return true;
}

// The value is a copy, so swapping it for a big-endian stream leaves the caller's variable
// untouched.
template <typename T> bool writeNumber(LTIOStreamInf& stream, bool bigEndian, T value) {
  if (bigEndian) {
    if constexpr (sizeof(T) == 2) byteSwap16(&value);
    if constexpr (sizeof(T) == 4) byteSwap32(&value);
  }
  return writeExact(stream, &value, sizeof value);
}

// The stream's length, the position left where it was; negative when the
// stream cannot tell.
lt_int64 streamLength(LTIOStreamInf& stream) {
  // A negative tell means the position is unknown, so the stream is not moved to the end when it
  // could not be put back.
  const lt_int64 position = stream.tell();
  if (position < 0 || stream.seek(0, LTIO_SEEK_FROM_END) != LT_STS_Success) return -1;
  const lt_int64 length = stream.tell();
  if (stream.seek(position, LTIO_SEEK_FROM_START) != LT_STS_Success) return -1;
  return length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

LTITIFFEntry::LTITIFFEntry(lt_uint16 entryTag, lt_uint16 entryType, lt_uint32 entryCount, const void* values)
    : tag(entryTag), type(entryType), count(entryCount) {
  // resize sizes storage from the type already set in the initializer list; an unknown type gives
  // zero bytes and an entry with no values.
  const LT_STATUS status = resize(entryCount);
  if (status != LT_STS_Success) throw LTUtilException(status);
  if (values != nullptr && !m_values.empty()) std::memcpy(m_values.data(), values, m_values.size());
}

lt_uint32 LTITIFFEntry::getTypeSize(lt_uint16 entryType) {
  switch (entryType) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: return 8;
    default: return 0;
  }
}

LT_STATUS LTITIFFEntry::resize(lt_uint32 newCount) {
  // Computed in 64 bits so e.g. count 0x40000000 of 8-byte doubles gives 8 GiB instead of wrapping
  // to 0; sizes above max_size are refused before any allocation.
  const lt_uint64 bytes = lt_uint64{newCount} * getTypeSize(type);
  if (bytes > m_values.max_size()) return LT_STS_OutOfMemory;
  try {
    m_values.resize(static_cast<size_t>(bytes));
    // shrink_to_fit asks the library to drop spare capacity after a shrink; the library may ignore
    // the request.
    m_values.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  } catch (const std::length_error&) {
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS LTITIFFEntry::read(LTIOStreamInf& stream, bool bigEndian) {
  // Record layout: tag (2 bytes), type (2), count (4), then a 4-byte field holding either the
  // values themselves or their offset.
  if (!readNumber(stream, bigEndian, tag) || !readNumber(stream, bigEndian, type) ||
      !readNumber(stream, bigEndian, count))
    return LT_STS_TIFF_ReadFailed;
  const lt_int64 fieldPosition = stream.tell();
  if (fieldPosition < 0) return LT_STS_TIFF_ReadFailed;
  // The next record always starts 4 bytes after the field, wherever the values were read from.
  const lt_int64 afterRecord = fieldPosition + 4;
  const lt_uint64 dataSize = getDataSize();
  // Values of up to 4 bytes sit in the field and are read from the current position; larger ones
  // lie at the offset in the field. E.g. three SHORTs are 6 bytes, so the field is an offset.
  if (dataSize > 4) {
    lt_uint32 offset = 0;
    if (!readNumber(stream, bigEndian, offset)) return LT_STS_TIFF_ReadFailed;
    // Values said to lie past the end are refused before anything is
    // allocated for them.
    const lt_int64 length = streamLength(stream);
    // The sum is taken in 64 bits so a huge offset plus the size cannot wrap around and pass the
    // check.
    if (length < 0 || lt_uint64{offset} + dataSize > static_cast<lt_uint64>(length)) return LT_STS_TIFF_ReadFailed;
    if (stream.seek(offset, LTIO_SEEK_FROM_START) != LT_STS_Success) return LT_STS_TIFF_ReadFailed;
    valueOffset = offset;
  }
  // Uses the count and type just read; an unknown type gives zero bytes, so nothing is read for
  // it.
  const LT_STATUS status = resize(count);
  if (status != LT_STS_Success) return status;
  if (!readExact(stream, m_values.data(), m_values.size())) return LT_STS_TIFF_ReadFailed;
  // Values are kept in memory already swapped, so writers must swap them back for big-endian
  // output.
  if (bigEndian) TIFFByteOrder::swapValues(m_values.data(), type, count);
  // Returns to the next record even when inline values used fewer than the field's 4 bytes.
  if (stream.seek(afterRecord, LTIO_SEEK_FROM_START) != LT_STS_Success) return LT_STS_TIFF_ReadFailed;
  return LT_STS_Success;
}

LT_STATUS LTITIFFEntry::writeValues(LTIOStreamInf& stream, bool bigEndian) {
  // Inline values go into the record instead, and valueOffset keeps its old value.
  if (getDataSize() <= 4) return LT_STS_Success;
  const lt_int64 position = stream.tell();
  // TIFF offsets are 32-bit, so a position past 4 GiB cannot be recorded.
  if (position < 0 || position > std::numeric_limits<lt_uint32>::max()) return LT_STS_TIFF_WriteFailed;
  valueOffset = static_cast<lt_uint32>(position);
  if (!bigEndian) return writeExact(stream, m_values.data(), m_values.size()) ? LT_STS_Success : LT_STS_TIFF_WriteFailed;
  // An unknown type has a data size of 0 and already returned above, so a zero type size here is
  // treated as a broken invariant.
  if (getTypeSize(type) == 0) {
    LT_ASSERT(false);
    return LT_STS_Failure;
  }
  // Swaps a copy so the entry's stored values stay in memory order for later use.
  std::vector<lt_uint8> swapped;
  try {
    swapped = m_values;
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  TIFFByteOrder::swapValues(swapped.data(), type, count);
  return writeExact(stream, swapped.data(), swapped.size()) ? LT_STS_Success : LT_STS_TIFF_WriteFailed;
}

LT_STATUS LTITIFFEntry::writeRecord(LTIOStreamInf& stream, bool bigEndian) const {
  if (!writeNumber(stream, bigEndian, tag) || !writeNumber(stream, bigEndian, type) ||
      !writeNumber(stream, bigEndian, count))
    return LT_STS_TIFF_WriteFailed;
  // The offset is the one set by writeValues, so values must be written before the record.
  if (getDataSize() > 4) return writeNumber(stream, bigEndian, valueOffset) ? LT_STS_Success : LT_STS_TIFF_WriteFailed;
  // Zero-filled so unused trailing bytes of the field are 0; e.g. one SHORT fills two of the four
  // bytes.
  lt_uint8 field[4] = {};
  if (!m_values.empty()) std::memcpy(field, m_values.data(), m_values.size());
  // The data size is at most 4 bytes here, so swapping count values stays within the field.
  if (bigEndian && !TIFFByteOrder::swapValues(field, type, count)) {
    LT_ASSERT(false);
    return LT_STS_Failure;
  }
  return writeExact(stream, field, sizeof field) ? LT_STS_Success : LT_STS_TIFF_WriteFailed;
}

// ---------------------------------------------------------------------------
// Directory

LT_STATUS LTITIFFDirectory::add(std::unique_ptr<LTITIFFEntry> entry) {
  LT_ASSERT(entry != nullptr);
  if (entry == nullptr) return LT_STS_Failure;
  // Finds the first entry whose tag is not below the new one; inserting there keeps m_entries
  // sorted, which find's binary search and getEntry's tag order rely on.
  const auto place = std::lower_bound(m_entries.begin(), m_entries.end(), entry->tag,
                                      [](const std::unique_ptr<LTITIFFEntry>& e, lt_uint16 t) { return e->tag < t; });
  // A duplicate tag replaces the old entry in place, so the entry count does not change.
  if (place != m_entries.end() && (*place)->tag == entry->tag) {
    *place = std::move(entry);
    return LT_STS_Success;
  }
  try {
    m_entries.insert(place, std::move(entry));
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  // Cast to 16 bits; writeDirectory refuses sizes above 65535 before this count is written.
  m_numEntries = static_cast<lt_uint16>(m_entries.size());
  return LT_STS_Success;
}

const LTITIFFEntry* LTITIFFDirectory::find(lt_uint16 tag) const {
  const auto place = std::lower_bound(m_entries.begin(), m_entries.end(), tag,
                                      [](const std::unique_ptr<LTITIFFEntry>& e, lt_uint16 t) { return e->tag < t; });
  return place != m_entries.end() && (*place)->tag == tag ? place->get() : nullptr;
}

LTITIFFEntry* LTITIFFDirectory::find(lt_uint16 tag) {
  // Reuses the const search; casting away const is allowed because this overload runs only on a
  // non-const directory.
  return const_cast<LTITIFFEntry*>(static_cast<const LTITIFFDirectory*>(this)->find(tag));
}

const LTITIFFEntry* LTITIFFDirectory::getEntry(lt_uint32 index) const {
  return index < m_entries.size() ? m_entries[index].get() : nullptr;
}

LTITIFFEntry* LTITIFFDirectory::getEntry(lt_uint32 index) {
  return index < m_entries.size() ? m_entries[index].get() : nullptr;
}

LT_STATUS LTITIFFDirectory::readDirectory(LTIOStreamInf& stream, bool bigEndian) {
  lt_uint16 numEntries = 0;
  // Entries are added to any already held, and a repeated tag in the stream keeps the later entry,
  // so getNumEntries can end up below the stream's count.
  if (!readNumber(stream, bigEndian, numEntries)) return LT_STS_TIFF_ReadFailed;
  for (lt_uint32 i = 0; i < numEntries; ++i) {
    // nothrow new turns an allocation failure into the out-of-memory status instead of an
    // exception.
    std::unique_ptr<LTITIFFEntry> entry(new (std::nothrow) LTITIFFEntry());
    if (entry == nullptr) return LT_STS_OutOfMemory;
    LT_STATUS status = entry->read(stream, bigEndian);
    if (status == LT_STS_Success) status = add(std::move(entry));
    // Stops at the first failure; entries added before it stay in the directory.
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS LTITIFFDirectory::writeDirectory(LTIOStreamInf& stream, bool bigEndian, lt_uint32& directoryOffset) {
  // Every one of the 65536 tags would not fit the 16-bit entry count.
  if (m_entries.size() > std::numeric_limits<lt_uint16>::max()) return LT_STS_Failure;
  // First pass: out-of-line values, each entry recording its own valueOffset.
  for (const auto& entry : m_entries) {
    const LT_STATUS status = entry->writeValues(stream, bigEndian);
    if (status != LT_STS_Success) return status;
  }
  const lt_int64 position = stream.tell();
  if (position < 0 || position > std::numeric_limits<lt_uint32>::max()) return LT_STS_TIFF_WriteFailed;
  // The directory starts after all values, since its records cite their offsets.
  directoryOffset = static_cast<lt_uint32>(position);
  if (!writeNumber(stream, bigEndian, m_numEntries)) return LT_STS_TIFF_WriteFailed;
  for (const auto& entry : m_entries) {
    const LT_STATUS status = entry->writeRecord(stream, bigEndian);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS LTITIFFDirectory::read(LTIOStreamInf& stream) {
  char mark[2] = {};
  // 'II' marks a little-endian stream and 'MM' a big-endian one; anything else is not TIFF.
  if (!readExact(stream, mark, 2)) return LT_STS_TIFF_ReadFailed;
  bool bigEndian = false;
  if (mark[0] == 'I' && mark[1] == 'I') {
    bigEndian = false;
  } else if (mark[0] == 'M' && mark[1] == 'M') {
    bigEndian = true;
  } else {
    return LT_STS_Failure;
  }
  lt_uint16 magic = 0;
  if (!readNumber(stream, bigEndian, magic)) return LT_STS_TIFF_ReadFailed;
  // Only the classic TIFF magic number 42 is accepted.
  if (magic != 42) return LT_STS_Failure;
  lt_uint32 offsetToIFD = 0;
  if (!readNumber(stream, bigEndian, offsetToIFD)) return LT_STS_TIFF_ReadFailed;
  // A file without a first directory holds nothing to read.
  if (offsetToIFD == 0) return LT_STS_Failure;
  if (stream.seek(offsetToIFD, LTIO_SEEK_FROM_START) != LT_STS_Success) {
    // Prefers the stream's own error and falls back to the read-failed code when the stream
    // reports success.
    const LT_STATUS status = stream.getLastError();
    return status != LT_STS_Success ? status : LT_STS_TIFF_ReadFailed;
  }
  return readDirectory(stream, bigEndian);
}

LT_STATUS LTITIFFDirectory::write(LTIOStreamInf& stream, bool bigEndian) {
  const char* mark = bigEndian ? "MM" : "II";
  if (!writeExact(stream, mark, 2) || !writeNumber<lt_uint16>(stream, bigEndian, 42)) return LT_STS_TIFF_WriteFailed;
  // Remembers where the first-directory offset goes; it is written as 0 now and patched below.
  const lt_int64 placeholder = stream.tell();
  if (placeholder < 0) return stream.getLastError();
  if (!writeNumber<lt_uint32>(stream, bigEndian, 0)) return LT_STS_TIFF_WriteFailed;
  lt_uint32 directoryOffset = 0;
  LT_STATUS status = writeDirectory(stream, bigEndian, directoryOffset);
  if (status != LT_STS_Success) return status;
  // A next-directory offset of 0 ends the chain after this single directory.
  if (!writeNumber<lt_uint32>(stream, bigEndian, 0)) return LT_STS_TIFF_WriteFailed;
  const lt_int64 end = stream.tell();
  // After patching, the stream is moved back to the end so later writes append after the
  // directory.
  if (end < 0 || stream.seek(placeholder, LTIO_SEEK_FROM_START) != LT_STS_Success) return stream.getLastError();
  if (!writeNumber(stream, bigEndian, directoryOffset)) return LT_STS_TIFF_WriteFailed;
  if (stream.seek(end, LTIO_SEEK_FROM_START) != LT_STS_Success) return stream.getLastError();
  return LT_STS_Success;
}

}  // namespace Rastrel
