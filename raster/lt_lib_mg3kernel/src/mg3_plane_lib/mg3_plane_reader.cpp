/*
 * Reads the plane records of a planeset body and the coded planes they describe, in one of three
 * layouts chosen by create. Records are either interleaved with their bytes, or a data region is
 * followed by a separate index of records, alone or once per raster block. Each record is a
 * variable-length number whose two flag bits say whether it describes one coded plane of value
 * bytes or skips value planes. readIndex walks every plane once and gives the recorder each coded
 * plane's record and data offsets. readPlaneData later reads one subblock's planes from such an
 * entry, and findPlanes walks forward along a subblock row. Seeks and reads are held inside the
 * body, and m_position follows the stream.
 */
#include "mg3_plane_reader.h"

#include <cstring>

#include "lt_assert.h"
#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_multibyte.h"
#include "mg3_plane_desc_iter.h"

namespace Rastrel {

namespace {

// Plane lengths are stored as lt_uint32, so larger values are refused.
constexpr lt_uint64 kMaxPlaneBytes = 0xFFFFFFFFu;
constexpr lt_uint32 kRecordReserve = 10;  // a whole record is always in the buffer while data remains

// Decodes one plane record with two flag bits (has data, bypass).
template <class Number, class Read>
LT_STATUS decodeRecord(Read&& read, bool& hasData, bool& bypass, lt_uint64& value, lt_uint32& bytesUsed) {
  // Reserved bit 0, the first byte's top bit, is the has-data flag; reserved bit 1 is bypass.
  Number number(2);
  const LT_STATUS status = read(number);
  if (status != LT_STS_Success) return status;
  hasData = number.getReservedBit(0);
  bypass = number.getReservedBit(1);
  value = number.getValue();
  bytesUsed = number.getBytesUsed();
  return LT_STS_Success;
}

}  // namespace

// --- Common steps --------------------------------------------------------------------

MG3FilePlaneReader* MG3FilePlaneReader::create(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                               LTIOStreamInf* stream, bool ownsStream, bool planeMSE, bool keepOpen) {
  LT_ASSERT(planeset.getVersionMajor() == 0);
  if (stream == nullptr) return nullptr;
  MG3FilePlaneReader* reader = nullptr;
  MG3DataFirstPlaneReader* dataFirst = nullptr;
  // Layouts 0, 2 and 3 have readers; any other value gives null.
  switch (planeset.getLayout()) {
    case 0:
      reader = mg3New<MG3InterleavedPlaneReader>(info, planeset, stream, ownsStream, planeMSE, keepOpen);
      break;
    case 2:
      reader = dataFirst = mg3New<MG3DataFirstPlaneReader>(info, planeset, stream, ownsStream, planeMSE, keepOpen);
      break;
    case 3:
      reader = dataFirst = mg3New<MG3RasterBlockPlaneReader>(info, planeset, stream, ownsStream, planeMSE, keepOpen);
      break;
    default:
      return nullptr;
  }
  // Only the data-first readers, raster-block among them, need the per-plane arrays.
  if (dataFirst != nullptr && dataFirst->allocateArrays() != LT_STS_Success) {
    // The flag is cleared so the destructor does not close and delete the stream; on this failure
    // the caller keeps it.
    dataFirst->m_ownsStream = false;
    delete dataFirst;
    return nullptr;
  }
  return reader;
}

// The body starts 10 bytes before the planeset's data offset. Minor version 1 uses the 64-bit
// number coding and 8-byte offset fields.
MG3FilePlaneReader::MG3FilePlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                       LTIOStreamInf* stream, bool ownsStream, bool planeMSE, bool keepOpen)
    : MG3PlaneReader(info, planeset, planeMSE),
      m_stream(stream),
      m_ownsStream(ownsStream),
      m_keepOpen(keepOpen),
      m_reader(*stream),
      m_wideNumbers(planeset.getVersionMinor() == 1),
      m_bodyStart(planeset.getDataOffset() - 10),
      m_bodyEnd(planeset.getDataEnd()) {}

MG3FilePlaneReader::~MG3FilePlaneReader() {
  delete[] m_buffer;
  if (m_ownsStream) LTIOStreamUtils::closeAndDelete(m_stream);
}

LT_STATUS MG3FilePlaneReader::openStream() { return m_stream->isOpen() ? LT_STS_Success : m_stream->open(); }

LT_STATUS MG3FilePlaneReader::closeStream() {
  // With keepOpen set, the stream stays open for the next use.
  return !m_keepOpen && m_stream->isOpen() ? m_stream->close() : LT_STS_Success;
}

LT_STATUS MG3FilePlaneReader::findPlanes(const MG3PlaneDesc&, lt_int64, lt_int64, lt_uint32, MG3PlaneDesc& found,
                                         lt_int64& foundLengthOffset, lt_int64& foundDataOffset) {
  // The outputs are zeroed and the layout reports unsupported; the raster-block reader forwards
  // here.
  found = MG3PlaneDesc(0, 0, 0, 0);
  foundLengthOffset = 0;
  foundDataOffset = 0;
  return LT_STS_MG3_Unsupported;
}

bool MG3FilePlaneReader::fits(lt_int64 position, lt_uint64 count) const {
  // The subtraction runs only once the position is known not to pass the end. With the body ending
  // at 100, position 96 fits 4 more bytes but not 5.
  return position >= m_bodyStart && position <= m_bodyEnd && count <= static_cast<lt_uint64>(m_bodyEnd - position);
}

LT_STATUS MG3FilePlaneReader::seekTo(lt_int64 position) {
  // m_position changes only on a successful seek, so it keeps matching the stream.
  if (!fits(position, 0) || !m_reader.seek(position, LTIO_SEEK_FROM_START)) return LT_STS_MG3_ReadFailed;
  m_position = position;
  return LT_STS_Success;
}

lt_uint32 MG3FilePlaneReader::planesPerSubblock() const {
  return lt_uint32{m_info->getNumBands()} * m_info->getNumPlanes();
}

LT_STATUS MG3FilePlaneReader::checkTotal(lt_uint64 skipCount, lt_uint64 planeCount) const {
  // Example: 24 planes per subblock and 10 subblocks give 240. 200 coded planes with 40 skipped
  // pass, while 41 skipped do not.
  const lt_uint64 total = lt_uint64{planesPerSubblock()} * m_info->getTotalNumSubblocks();
  // A skip past the last plane has ended the enumeration; it fails here.
  return skipCount <= total && planeCount == total - skipCount ? LT_STS_Success : LT_STS_MG3_ReadFailed;
}

LT_STATUS MG3FilePlaneReader::fillBuffer(lt_uint32 size) {
  // The first call allocates the buffer and marks it empty, so the refill below runs at once.
  if (m_buffer == nullptr) {
    m_buffer = mg3NewBytes(size);
    if (m_buffer == nullptr) return LT_STS_MG3_OutOfMemory;
    m_bufferSize = size;
    m_fillLength = size;
    m_readPosition = size;
  }
  const lt_uint32 remaining = m_fillLength - m_readPosition;
  // A refill happens only when fewer than kRecordReserve bytes are unread and the last fill was
  // full; after a short fill nothing more is read. The unread bytes move to the front, then the
  // rest of the buffer is read, capped at the body end.
  if (remaining < kRecordReserve && m_fillLength == m_bufferSize) {
    std::memmove(m_buffer, m_buffer + m_readPosition, remaining);
    lt_uint64 want = m_bufferSize - remaining;
    const lt_uint64 left = m_position < m_bodyEnd ? static_cast<lt_uint64>(m_bodyEnd - m_position) : 0;
    if (want > left) want = left;
    const lt_uint32 got = want == 0 ? 0 : m_stream->read(m_buffer + remaining, static_cast<lt_uint32>(want));
    // m_position counts the bytes read into the buffer, so it runs ahead of the decoding point by
    // the unread bytes.
    m_position += got;
    m_readPosition = 0;
    m_fillLength = remaining + got;
  }
  return LT_STS_Success;
}

LT_STATUS MG3FilePlaneReader::releaseBuffer() {
  if (m_buffer == nullptr) return LT_STS_Success;
  const lt_uint32 unread = m_fillLength - m_readPosition;
  delete[] m_buffer;
  m_buffer = nullptr;
  m_bufferSize = m_readPosition = m_fillLength = 0;
  // Seeking back by the unread bytes leaves the stream and m_position just after the last decoded
  // record. With position 5000 and 30 unread bytes, it seeks to 4970.
  return seekTo(m_position - unread);
}

LT_STATUS MG3FilePlaneReader::readPlaneHeader(PlaneRecord& record) {
  bool& hasData = record.hasData;
  bool& bypass = record.bypass;
  lt_uint64& value = record.value;
  lt_uint32& bytesUsed = record.bytesUsed;
  LT_STATUS status = LT_STS_Success;
  // Buffered: decoding advances m_readPosition and never passes the filled length. A generic
  // lambda serves both number types.
  if (m_buffer != nullptr) {
    const auto fromBuffer = [&](auto& number) {
      return number.readFromBuffer(m_buffer, m_readPosition, m_fillLength);
    };
    status = m_wideNumbers ? decodeRecord<MG3MultiByteUint64>(fromBuffer, hasData, bypass, value, bytesUsed)
                           : decodeRecord<MG3MultiByteUint32>(fromBuffer, hasData, bypass, value, bytesUsed);
  } else {
    // Unbuffered: reads are capped at the bytes left in the body, and m_position moves only when a
    // record decodes in full.
    const lt_uint64 left = m_position < m_bodyEnd ? static_cast<lt_uint64>(m_bodyEnd - m_position) : 0;
    const auto fromStream = [&](auto& number) { return number.read(*m_stream, left); };
    status = m_wideNumbers ? decodeRecord<MG3MultiByteUint64>(fromStream, hasData, bypass, value, bytesUsed)
                           : decodeRecord<MG3MultiByteUint32>(fromStream, hasData, bypass, value, bytesUsed);
    if (status == LT_STS_Success) m_position += bytesUsed;
  }
  if (status != LT_STS_Success) return status;
  // A skip record's bypass flag means nothing; a skip of no planes is refused.
  if (!hasData && value == 0) return LT_STS_MG3_ReadFailed;
  return LT_STS_Success;
}

LT_STATUS MG3FilePlaneReader::readPlane(MG3PlaneData& plane, lt_uint64 length, bool bypass) {
  plane.reset();
  const lt_uint64 fixed = fixedDataSize();
  // Both the length and the fixed part plus the bytes must fit in the body before anything is
  // read.
  if (length > kMaxPlaneBytes || !fits(m_position, fixed + length)) return LT_STS_MG3_ReadFailed;
  // With per-plane MSE, each plane starts with a 2-byte MSE.
  if (m_planeMSE) {
    lt_uint16 mse = 0;
    if (!m_reader.readUint16(mse)) return LT_STS_MG3_ReadFailed;
    m_position += 2;
    plane.setMSE(mse);
    plane.setHasMSE();
  } else {
    plane.setMSE(0);
  }
  if (length > 0) {
    lt_uint8* bytes = mg3NewBytes(static_cast<std::size_t>(length));
    if (bytes == nullptr) return LT_STS_MG3_OutOfMemory;
    // The bytes are handed to the plane before the read, so a failed read leaves them owned and
    // freed by the plane.
    plane.setData(bytes, true);
    if (!m_reader.readBytes(bytes, static_cast<lt_uint32>(length))) return LT_STS_MG3_ReadFailed;
    m_position += static_cast<lt_int64>(length);
  } else {
    // A zero-length plane still counts as having data, with no bytes.
    plane.setData(nullptr, true);
  }
  plane.setLength(static_cast<lt_uint32>(length));
  plane.setUseBypass(bypass);
  // Has-data is set only once every read has succeeded.
  plane.setHasData();
  return LT_STS_Success;
}

// --- Interleaved ------------------------------------------------------------------------

LT_STATUS MG3InterleavedPlaneReader::readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) {
  LT_STATUS status = seekTo(dataOffset);
  if (status != LT_STS_Success) return status;
  const lt_uint64 fixed = fixedDataSize();
  MG3PlaneDescIter iter;
  if (!iter.init(*m_info, m_planeset->getSubblockOrder())) return iter.getInitFailure();
  iter.begin();
  lt_uint64 planeCount = 0;
  lt_uint64 skipCount = 0;
  while (!iter.end()) {
    // The recorder gets the record's offset and, after the header, the offset of the plane's fixed
    // part and bytes. The walk then seeks past them to the next record.
    const lt_int64 recordAt = m_position;
    PlaneRecord record;
    status = readPlaneHeader(record);
    if (status != LT_STS_Success) return status;
    const auto& [hasData, bypass, value, used] = record;
    if (hasData) {
      if (value > kMaxPlaneBytes || !fits(m_position, fixed + value)) return LT_STS_MG3_ReadFailed;
      status = recorder.addMSP(iter.current(), MG3MSPEntry(recordAt, m_position));
      if (status != LT_STS_Success) return status;
      status = seekTo(m_position + static_cast<lt_int64>(fixed + value));
      if (status != LT_STS_Success) return status;
      ++planeCount;
      iter.next();
    } else {
      skipCount += value;
      // A skip record moves the enumeration by its count without reading any bytes.
      iter.skip(value);
    }
  }
  return checkTotal(skipCount, planeCount);
}

LT_STATUS MG3InterleavedPlaneReader::readPlaneData(const MG3MSPEntry& entry, const MG3PlaneDesc& msp,
                                                   MG3PlaneData* planes) {
  LT_STATUS status = seekTo(entry.getLengthOffset());
  if (status != LT_STS_Success) return status;
  const lt_uint64 count = planesPerSubblock();
  // k is the plane's index in the subblock: with 3 planes, component 1 plane 2 is index 5. The
  // planes array must hold planesPerSubblock entries.
  lt_uint64 k = lt_uint64{msp.component()} * m_info->getNumPlanes() + msp.plane();
  while (k < count) {
    PlaneRecord record;
    status = readPlaneHeader(record);
    if (status != LT_STS_Success) return status;
    const auto& [hasData, bypass, value, used] = record;
    if (hasData) {
      status = readPlane(planes[k], value, bypass);
      if (status != LT_STS_Success) return status;
      ++k;
    } else {
      // A skip that reaches the end of the subblock ends the walk, since it belongs to later
      // subblocks.
      if (value >= count - k) break;
      k += value;
    }
  }
  return LT_STS_Success;
}

// --- Data-first ----------------------------------------------------------------------------

LT_STATUS MG3DataFirstPlaneReader::allocateArrays() {
  // There is one entry per plane of a subblock, reused by every readPlaneData call.
  m_numPlanes = planesPerSubblock();
  m_lengths.reset(mg3NewArray<lt_uint32>(m_numPlanes));
  m_hasData.reset(mg3NewArray<lt_uint8>(m_numPlanes));
  m_bypass.reset(mg3NewArray<lt_uint8>(m_numPlanes));
  return m_lengths && m_hasData && m_bypass ? LT_STS_Success : LT_STS_MG3_OutOfMemory;
}

LT_STATUS MG3DataFirstPlaneReader::readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) {
  return readBlockIndex(recorder, dataOffset);
}

LT_STATUS MG3DataFirstPlaneReader::readBlockIndex(MG3MSPRecorder& recorder, lt_int64 fieldPosition) {
  lt_uint64 planeCount = 0;
  lt_uint64 skipCount = 0;
  LT_STATUS status = readIndexSteps(recorder, fieldPosition, planeCount, skipCount);
  // The buffer is released even after a failure, so the stream is realigned; the steps' own error
  // wins.
  const LT_STATUS released = releaseBuffer();
  if (status != LT_STS_Success) return status;
  if (released != LT_STS_Success) return released;
  return checkTotal(skipCount, planeCount);
}

LT_STATUS MG3DataFirstPlaneReader::readIndexSteps(MG3MSPRecorder& recorder, lt_int64 fieldPosition,
                                                  lt_uint64& planeCount, lt_uint64& skipCount) {
  // The index offset field is 8 bytes with the 64-bit coding and 4 bytes otherwise.
  const lt_uint32 width = m_wideNumbers ? 8 : 4;
  if (!fits(fieldPosition, width)) return LT_STS_MG3_ReadFailed;
  LT_STATUS status = seekTo(fieldPosition);
  if (status != LT_STS_Success) return status;
  lt_uint64 offset = 0;
  if (m_wideNumbers) {
    if (!m_reader.readUint64(offset)) return LT_STS_MG3_ReadFailed;
  } else {
    lt_uint32 narrow = 0;
    if (!m_reader.readUint32(narrow)) return LT_STS_MG3_ReadFailed;
    // Version 0.0 counts from the start of the packet, header included.
    offset = static_cast<lt_uint32>(narrow - m_planeset->getPacketType().getHeaderSize());
  }
  m_position += width;
  // The offset counts from 10 bytes before the field (the body's start for
  // the first block); the index must follow the field and lie in the body.
  const lt_int64 base = fieldPosition - 10;
  // Both bounds are checked before the index position is formed, so that position lies within the
  // body.
  if (base < m_bodyStart || offset > static_cast<lt_uint64>(m_bodyEnd - base)) return LT_STS_MG3_ReadFailed;
  lt_int64 index = base + static_cast<lt_int64>(offset);
  // Coded bytes start right after the field, and the index may not lie before them.
  lt_int64 data = m_position;
  if (index < data) return LT_STS_MG3_ReadFailed;
  status = seekTo(index);
  if (status != LT_STS_Success) return status;
  const lt_uint64 fixed = fixedDataSize();
  MG3PlaneDescIter iter;
  if (!iter.init(*m_info, m_planeset->getSubblockOrder())) return iter.getInitFailure();
  iter.begin();
  while (!iter.end()) {
    status = fillBuffer(kIndexBufferSize);
    if (status != LT_STS_Success) return status;
    PlaneRecord record;
    status = readPlaneHeader(record);
    if (status != LT_STS_Success) return status;
    const auto& [hasData, bypass, value, used] = record;
    if (hasData) {
      if (value > kMaxPlaneBytes || !fits(data, fixed + value)) return LT_STS_MG3_ReadFailed;
      // Each coded plane records its index record and where its bytes start; data then moves past
      // the fixed part and the bytes.
      status = recorder.addMSP(iter.current(), MG3MSPEntry(index, data));
      if (status != LT_STS_Success) return status;
      iter.next();
      ++planeCount;
      data += static_cast<lt_int64>(fixed + value);
    } else {
      iter.skip(value);
      skipCount += value;
    }
    // Each record, coded or skip, moves the index by its encoded size.
    index += used;
  }
  return LT_STS_Success;
}

LT_STATUS MG3DataFirstPlaneReader::readPlaneData(const MG3MSPEntry& entry, const MG3PlaneDesc& msp,
                                                 MG3PlaneData* planes) {
  LT_STATUS status = seekTo(entry.getLengthOffset());
  if (status != LT_STS_Success) return status;
  const lt_uint64 count = m_numPlanes;
  // Unlike the interleaved reader, every plane and array entry is cleared first, so planes before
  // the first one, and skipped planes, stay empty.
  std::memset(m_lengths.get(), 0, sizeof(lt_uint32) * count);
  std::memset(m_hasData.get(), 0, count);
  std::memset(m_bypass.get(), 0, count);
  for (lt_uint64 j = 0; j < count; ++j) planes[j].reset();
  const lt_uint64 first = lt_uint64{msp.component()} * m_info->getNumPlanes() + msp.plane();
  lt_uint64 k = first;
  lt_uint64 end = 0;
  // First pass: lengths and flags come from the index records, because the coded bytes lie back to
  // back and each start depends on the lengths before it.
  while (k < count) {
    PlaneRecord record;
    status = readPlaneHeader(record);
    if (status != LT_STS_Success) return status;
    const auto& [hasData, bypass, value, used] = record;
    if (hasData) {
      if (value > kMaxPlaneBytes) return LT_STS_MG3_ReadFailed;
      m_lengths[k] = static_cast<lt_uint32>(value);
      m_hasData[k] = 1;
      m_bypass[k] = bypass ? 1 : 0;
      // end is one past the last coded plane and bounds the second pass.
      end = ++k;
    } else {
      if (value >= count - k) break;
      k += value;
    }
  }
  // Second pass: the bytes are read in plane order from the entry's data offset.
  status = seekTo(entry.getDataOffset());
  if (status != LT_STS_Success) return status;
  for (lt_uint64 j = first; j < end; ++j) {
    if (m_hasData[j] == 0) continue;
    status = readPlane(planes[j], m_lengths[j], m_bypass[j] != 0);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS MG3DataFirstPlaneReader::findPlanes(const MG3PlaneDesc& source, lt_int64 lengthOffset, lt_int64 dataOffset,
                                              lt_uint32 target, MG3PlaneDesc& found, lt_int64& foundLengthOffset,
                                              lt_int64& foundDataOffset) {
  found = MG3PlaneDesc(0, 0, 0, 0);
  foundLengthOffset = 0;
  foundDataOffset = 0;
  const LT_STATUS status =
      findPlanesSteps(source, lengthOffset, dataOffset, target, found, foundLengthOffset, foundDataOffset);
  // The buffer is released even on failure; the steps' error is reported before the release's.
  const LT_STATUS released = releaseBuffer();
  return status != LT_STS_Success ? status : released;
}

LT_STATUS MG3DataFirstPlaneReader::findPlanesSteps(const MG3PlaneDesc& source, lt_int64 lengthOffset,
                                                   lt_int64 dataOffset, lt_uint32 target, MG3PlaneDesc& found,
                                                   lt_int64& foundLengthOffset, lt_int64& foundDataOffset) {
  LT_ASSERT(source.subblock() < target);
  // A target not after the source, an unknown subband, or (below) a target past the source's row
  // leaves the zeroed outputs and still reports success.
  if (source.subblock() >= target || source.subband() >= m_info->getNumSubbands()) return LT_STS_Success;
  const lt_uint64 cols = m_info->getSubbandCols(source.subband());
  // stop is one past the last subblock in the source's row. With 4 columns and source subblock 6,
  // stop is 8, so only subblock 7 can be the target.
  const lt_uint64 stop = cols == 0 ? 0 : (source.subblock() / cols + 1) * cols;
  LT_ASSERT(target < stop);
  if (target >= stop) return LT_STS_Success;
  lt_int64 index = lengthOffset;
  lt_int64 data = dataOffset;
  LT_STATUS status = seekTo(index);
  if (status != LT_STS_Success) return status;
  const lt_uint64 fixed = fixedDataSize();
  const lt_uint64 planes = m_info->getNumPlanes();
  const lt_uint64 bands = m_info->getNumBands();
  lt_uint64 plane = source.plane();
  lt_uint64 component = source.component();
  lt_uint64 subblock = source.subblock();
  // The walk goes on after a coded plane and ends after a skip record, so
  // that it stops at a plane record that follows a skip. Where it first
  // entered the target subblock is kept: a walk that runs through the target
  // (a coded plane 0, which encoders never write) reports that place rather
  // than losing the subblock.
  bool lastHasData = false;
  bool entered = false;
  MG3PlaneDesc enteredAt;
  lt_int64 enteredIndex = 0;
  lt_int64 enteredData = 0;
  while (subblock < target || lastHasData) {
    if (subblock == target && !entered) {
      entered = true;
      enteredAt = MG3PlaneDesc(source.subband(), static_cast<lt_uint32>(subblock), static_cast<lt_uint16>(component),
                               static_cast<lt_uint8>(plane));
      enteredIndex = index;
      enteredData = data;
    }
    status = fillBuffer(kScanBufferSize);
    if (status != LT_STS_Success) return status;
    PlaneRecord record;
    status = readPlaneHeader(record);
    if (status != LT_STS_Success) return status;
    const auto& [hasData, bypass, value, used] = record;
    lastHasData = hasData;
    if (hasData) {
      if (value > kMaxPlaneBytes || !fits(data, fixed + value)) return LT_STS_MG3_ReadFailed;
      lt_uint64 nextPlane = plane + 1;
      lt_uint64 nextComponent = component;
      lt_uint64 nextSubblock = subblock;
      // A coded plane steps one plane, carrying into the component and then the subblock;
      // finishing the row's last subblock ends the walk.
      if (nextPlane == planes) {
        nextPlane = 0;
        if (++nextComponent == bands) {
          nextComponent = 0;
          if (++nextSubblock >= stop) break;
        }
      }
      plane = nextPlane;
      component = nextComponent;
      subblock = nextSubblock;
      data += static_cast<lt_int64>(fixed + value);
    } else {
      // A skip uses the same carry arithmetic as MG3PlaneDescIter::skip; a skip that reaches the
      // row's end ends the walk.
      const lt_uint64 t = plane + value % planes;
      const lt_uint64 carry = value / planes + t / planes;
      plane = t % planes;
      if (carry > 0) {
        const lt_uint64 u = component + carry % bands;
        const lt_uint64 subblocks = carry / bands + u / bands;
        component = u % bands;
        if (subblocks >= stop - subblock) break;
        subblock += subblocks;
      }
    }
    index += used;
  }
  // At the target, the current place is reported; otherwise the place where the walk entered the
  // target, or nothing if it never did.
  if (subblock == target) {
    found = MG3PlaneDesc(source.subband(), static_cast<lt_uint32>(subblock), static_cast<lt_uint16>(component),
                         static_cast<lt_uint8>(plane));
    foundLengthOffset = index;
    foundDataOffset = data;
  } else if (entered) {
    found = enteredAt;
    foundLengthOffset = enteredIndex;
    foundDataOffset = enteredData;
  }
  return LT_STS_Success;
}

// --- Raster-block ---------------------------------------------------------------------------

LT_STATUS MG3RasterBlockPlaneReader::readIndex(MG3MSPRecorder& recorder, lt_int64 dataOffset) {
  // The raster-block body starts with an 8-byte block count.
  if (!fits(dataOffset, 8)) return LT_STS_MG3_ReadFailed;
  LT_STATUS status = seekTo(dataOffset);
  if (status != LT_STS_Success) return status;
  lt_uint64 blocks = 0;
  if (!m_reader.readUint64(blocks)) return LT_STS_MG3_ReadFailed;
  m_position += 8;
  // Every block takes at least its 4-byte index offset field.
  if (blocks > static_cast<lt_uint64>(m_bodyEnd - m_position) / 4) return LT_STS_MG3_ReadFailed;
  for (lt_uint64 b = 0; b < blocks; ++b) {
    // Each block's offset field sits where the previous block's index ended, since releaseBuffer
    // leaves m_position just after the last record read.
    status = readBlockIndex(recorder, m_position);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS MG3RasterBlockPlaneReader::findPlanes(const MG3PlaneDesc& source, lt_int64 lengthOffset,
                                                lt_int64 dataOffset, lt_uint32 target, MG3PlaneDesc& found,
                                                lt_int64& foundLengthOffset, lt_int64& foundDataOffset) {
  // The call is forwarded to the base, so raster-block bodies report unsupported.
  return MG3FilePlaneReader::findPlanes(source, lengthOffset, dataOffset, target, found, foundLengthOffset,
                                        foundDataOffset);
}

}  // namespace Rastrel
