/*
 * Defines the packet kinds of a generation-3 packet database, with their copying, comparison and
 * body readers. Each reader is handed the length word of the header just read. bodySize turns it
 * into a byte count bounded by the stream's end, and the reader parses the body from the current
 * position into its packet. Header and metadata packets keep what they read, the metadata packet
 * also keeping where its body lay. Planeset and MG2 image packets keep only file offsets, so their
 * data can be read later, and unknown packets keep the raw bytes. Clones go through cloneWith,
 * which deletes a half-made copy on any failure.
 */
#include "mg3_packets.h"

#include <cstring>
#include <memory>

#include "mg3_alloc.h"

namespace Rastrel {

// --- MG3BitFlags64 --------------------------------------------------------------------

bool MG3BitFlags64::isSet(int p) const {
  // Bits outside 0..63 assert and otherwise read as clear; set and clear below leave the value
  // unchanged for them.
  LT_ASSERT(0 <= p && p < static_cast<int>(sizeof(lt_uint64) * 8));
  return p >= 0 && p < 64 && ((getValue() >> p) & 1u) != 0;
}

void MG3BitFlags64::set(int p) {
  LT_ASSERT(0 <= p && p < static_cast<int>(sizeof(lt_uint64) * 8));
  if (p >= 0 && p < 64) *this = MG3BitFlags64(getValue() | (lt_uint64{1} << p));
}

void MG3BitFlags64::clear(int p) {
  LT_ASSERT(0 <= p && p < static_cast<int>(sizeof(lt_uint64) * 8));
  if (p >= 0 && p < 64) *this = MG3BitFlags64(getValue() & ~(lt_uint64{1} << p));
}

namespace {

template <class Packet>
const Packet* sameKind(const MG3Packet& other, lt_uint32 typeID) {
  // The type id is checked before the cast, so a packet of another kind answers null either way.
  return other.getTypeID() == typeID ? dynamic_cast<const Packet*>(&other) : nullptr;
}

bool sameBytes(const lt_uint8* a, lt_uint32 alength, const lt_uint8* b, lt_uint32 blength) {
  // Equal lengths and equal bytes; two empty buffers are equal whatever their pointers, and memcmp
  // is not called for them.
  return alength == blength && (alength == 0 || std::memcmp(a, b, alength) == 0);
}

// A copy of the bytes, or false when memory runs out.
bool copyBytes(const lt_uint8* data, lt_uint32 length, lt_uint8*& copy) {
  // A null from mg3NewBytes counts as out of memory for any length, zero included.
  copy = mg3NewBytes(length);
  if (copy == nullptr) return false;
  if (length != 0) std::memcpy(copy, data, length);
  return true;
}

// A clone made by a step that may throw, checked to equal its original.
template <class Packet, class Fill>
DBObject* cloneWith(const Packet& original, Fill fill) {
  Packet* copy = nullptr;
  // mg3Guard turns the step into a status; a failed allocation or fill becomes OutOfMemory.
  const LT_STATUS status = mg3Guard([&] {
    copy = mg3New<Packet>(original.getPacketType());
    return copy == nullptr || !fill(*copy) ? LT_STS_MG3_OutOfMemory : LT_STS_Success;
  });
  if (status != LT_STS_Success) {
    // The copy may be null or partly filled; deleting it releases whatever the fill had already
    // handed to it.
    delete copy;
    return nullptr;
  }
  LT_ASSERT(original.equals(*copy));
  return copy;
}

}  // namespace

// --- Header packet ---------------------------------------------------------------------

MG3HeaderPacket::MG3HeaderPacket(const MG3PacketType& type) : MG3Packet(type) {
  // A new header packet starts with flag bits 1 and 2 set; clone and the reader replace the whole
  // flags word.
  m_flags.set(1);
  m_flags.set(2);
}

MG3HeaderPacket::~MG3HeaderPacket() {
  // The image info is freed only when the packet was given ownership of it.
  if (m_ownsImageInfo) delete m_imageInfo;
}

void MG3HeaderPacket::setImageInfo(MG3ImageInfo* imageInfo, bool owns) {
  LT_ASSERT(imageInfo);
  // Setting the same pointer again does not free it; a different pointer frees the old info only
  // when the packet owns it.
  if (m_ownsImageInfo && m_imageInfo != imageInfo) delete m_imageInfo;
  m_imageInfo = imageInfo;
  m_ownsImageInfo = owns;
  // This method only sets the virtual-props flag; it does not clear it when the new info has no
  // virtual props.
  if (imageInfo != nullptr && imageInfo->hasVirtualImageProps()) m_flags.set(kFlagVirtualProps);
}

void MG3HeaderPacket::setDataTypeFromRange(bool on) {
  m_isDataTypeFromRange = on;
  // The boolean and its flag bit are kept in step.
  on ? m_flags.set(kFlagDataTypeFromRange) : m_flags.clear(kFlagDataTypeFromRange);
}

DBObject* MG3HeaderPacket::clone() const {
  return cloneWith(*this, [&](MG3HeaderPacket& copy) {
    if (m_imageInfo != nullptr) {
      // The copy owns its own image info, so deleting either packet leaves the other's info
      // intact.
      auto* info = mg3New<MG3ImageInfo>(*m_imageInfo);
      if (info == nullptr) return false;
      copy.setImageInfo(info, true);
    }
    copy.m_isDataTypeFromRange = m_isDataTypeFromRange;
    copy.m_flags = m_flags;
    return true;
  });
}

bool MG3HeaderPacket::equals(const MG3Packet& other) const {
  const auto* that = sameKind<MG3HeaderPacket>(other, MG3_PACKET_TYPE_HEADER);
  if (that == nullptr || m_isDataTypeFromRange != that->m_isDataTypeFromRange || !(m_flags == that->m_flags))
    return false;
  // Equal only when both lack image info, or both have it with equal contents.
  if (m_imageInfo == nullptr || that->m_imageInfo == nullptr) return m_imageInfo == that->m_imageInfo;
  return *m_imageInfo == *that->m_imageInfo;
}

// --- Metadata packet ------------------------------------------------------------------

MG3MetadataPacket::MG3MetadataPacket(const MG3PacketType& type) : MG3Packet(type) {
  LT_ASSERT(type.getType() == MG3_PACKET_TYPE_METADATA);
}

void MG3MetadataPacket::setData(lt_uint8* data, lt_uint32 length) {
  // Takes ownership of an array that delete[] frees; the old array is freed unless the same one is
  // passed again.
  if (data != m_data) delete[] m_data;
  m_data = data;
  m_dataLength = length;
}

// Records where the body lay in the file: the offset of its count word and the body's size, as the
// reader finds them.
void MG3MetadataPacket::setLocation(lt_int64 offset, lt_int64 length) {
  m_hasLocation = true;
  m_locationOffset = offset;
  m_locationLength = length;
}

bool MG3MetadataPacket::getLocation(lt_int64& offset, lt_int64& length) const {
  if (!m_hasLocation) return false;
  offset = m_locationOffset;
  length = m_locationLength;
  return true;
}

DBObject* MG3MetadataPacket::clone() const {
  return cloneWith(*this, [&](MG3MetadataPacket& copy) {
    lt_uint8* bytes = nullptr;
    if (!copyBytes(m_data, m_dataLength, bytes)) return false;
    copy.setData(bytes, m_dataLength);
    return true;
  });
}

bool MG3MetadataPacket::equals(const MG3Packet& other) const {
  const auto* that = sameKind<MG3MetadataPacket>(other, MG3_PACKET_TYPE_METADATA);
  // Only the bytes are compared; the file location plays no part.
  return that != nullptr && sameBytes(m_data, m_dataLength, that->m_data, that->m_dataLength);
}

// --- Planeset packet ------------------------------------------------------------------

MG3PlanesetPacket::MG3PlanesetPacket(const MG3PacketType& type) : MG3Packet(type) {
  LT_ASSERT(type.getType() == MG3_PACKET_TYPE_PLANESET);
}

DBObject* MG3PlanesetPacket::clone() const {
  return cloneWith(*this, [&](MG3PlanesetPacket& copy) {
    copy.m_subblockOrder = m_subblockOrder;
    copy.m_layout = m_layout;
    copy.m_dataSize = m_dataSize;
    // Where the plane data lies in its file: the plane readers of a clone
    // read the same bytes as those of the original.
    copy.m_dataOffset = m_dataOffset;
    copy.m_dataEnd = m_dataEnd;
    return true;
  });
}

bool MG3PlanesetPacket::equals(const MG3Packet& other) const {
  const auto* that = sameKind<MG3PlanesetPacket>(other, MG3_PACKET_TYPE_PLANESET);
  // The file offsets are not compared, so planesets with equal fields compare equal wherever their
  // data lies.
  return that != nullptr && m_subblockOrder == that->m_subblockOrder && m_layout == that->m_layout &&
         m_dataSize == that->m_dataSize;
}

// --- MG2 packet -------------------------------------------------------------------------

DBObject* MG3MG2Packet::clone() const {
  return cloneWith(*this, [&](MG3MG2Packet& copy) {
    copy.m_startOffset = m_startOffset;
    copy.m_endOffset = m_endOffset;
    return true;
  });
}

bool MG3MG2Packet::equals(const MG3Packet& other) const {
  const auto* that = sameKind<MG3MG2Packet>(other, MG3_PACKET_TYPE_MG2IMAGE);
  // Two MG2 image packets are equal only when they span the same bytes of the file.
  return that != nullptr && m_startOffset == that->m_startOffset && m_endOffset == that->m_endOffset;
}

// --- Unknown packet -----------------------------------------------------------------------

MG3UnknownPacket::MG3UnknownPacket(const MG3PacketType& type) : MG3Packet(type) {
  LT_ASSERT(type.getType() == MG3_PACKET_TYPE_INVALID);
}

void MG3UnknownPacket::setData(lt_uint8* data, lt_uint32 length) {
  // Same ownership rule as the metadata packet's setData.
  if (data != m_data) delete[] m_data;
  m_data = data;
  m_length = length;
}

DBObject* MG3UnknownPacket::clone() const {
  return cloneWith(*this, [&](MG3UnknownPacket& copy) {
    lt_uint8* bytes = nullptr;
    if (!copyBytes(m_data, m_length, bytes)) return false;
    copy.setData(bytes, m_length);
    return true;
  });
}

bool MG3UnknownPacket::equals(const MG3Packet& other) const {
  const auto* that = sameKind<MG3UnknownPacket>(other, MG3_PACKET_TYPE_INVALID);
  return that != nullptr && sameBytes(m_data, m_length, that->m_data, that->m_length);
}

// --- Readers ------------------------------------------------------------------------------

LT_STATUS MG3PacketReader::bodySize(LTIOBigEndianReader& reader, lt_int64 dataLength, lt_uint64& size) {
  // Works on the underlying stream, counting the bytes left from the current position to the
  // stream's end.
  LTIOStreamInf& stream = *reader.getStream();
  lt_int64 end = 0;
  if (streamEnd(stream, end) != LT_STS_Success) return LT_STS_MG3_ReadFailed;
  const lt_int64 position = stream.tell();
  if (position < 0 || position > end) return LT_STS_MG3_ReadFailed;
  const lt_int64 left = end - position;
  // A length of -1 means the body runs to the stream's end: with the end at 1000 and the position
  // at 960, size is 40.
  if (dataLength == -1) {
    size = static_cast<lt_uint64>(left);
    return LT_STS_Success;
  }
  // Any other negative length, or one beyond the bytes left (50 in the example above), is a read
  // failure.
  if (dataLength < 0 || dataLength > left) return LT_STS_MG3_ReadFailed;
  size = static_cast<lt_uint64>(dataLength);
  return LT_STS_Success;
}

namespace {

struct HeaderFields {
  lt_uint32 width = 0;
  lt_uint32 height = 0;
  lt_uint8 levels = 0;
  lt_uint16 bands = 0;
  lt_uint8 planes = 0;
  lt_uint16 subblockSize = 0;
  lt_uint8 domainBits = 0;
  lt_int32 rangeMin = 0;
  lt_int32 rangeMax = 0;
  lt_uint8 colorSpace = 0;
  lt_uint8 spare = 0;
  lt_uint8 colorTransform = 0;
  lt_uint32 boundary = 0;
  lt_uint8 wavelet = 0;
  lt_uint8 trailing = 0;

  bool read(LTIOBigEndianReader& r) {
    return r.readUint32(width) && r.readUint32(height) && r.readUint8(levels) && r.readUint16(bands) &&
           r.readUint8(planes) && r.readUint16(subblockSize) && r.readUint8(domainBits) && r.readSint32(rangeMin) &&
           r.readSint32(rangeMax) && r.readUint8(colorSpace) && r.readUint8(spare) && r.readUint8(colorTransform) &&
           r.readUint32(boundary) && r.readUint8(wavelet) && r.readUint8(trailing);
  }
};

// The flags word plus the 32 bytes HeaderFields reads; the virtual part adds four coordinates and
// a level offset, 17 bytes.
constexpr lt_uint64 kHeaderBody = 40;
constexpr lt_uint64 kHeaderBodyVirtual = 57;
constexpr lt_uint64 kFlagsSize = 8;
// Bits 1 to 5, 7 and 15 to 17 may be set; bit 17 is refused later.
constexpr lt_uint64 kAllowedHeaderFlags = 0x380BEull;

}  // namespace

LT_STATUS MG3HeaderPacketReader::read(LTIOBigEndianReader& reader, lt_int64 dataLength) {
  auto& packet = static_cast<MG3HeaderPacket&>(*m_object);
  lt_uint64 size = 0;
  LT_STATUS status = bodySize(reader, dataLength, size);
  if (status != LT_STS_Success) return status;
  lt_uint64 rawFlags = 0;
  // A body shorter than the flags word fails before any field is read.
  if (size < kFlagsSize || !reader.readUint64(rawFlags)) return LT_STS_MG3_ReadFailed;
  const MG3BitFlags64 flags(rawFlags);
  // Any bit outside the allowed mask makes the header BadFormat, a check made before the version
  // check.
  if ((rawFlags & ~kAllowedHeaderFlags) != 0) return LT_STS_MG3_BadFormat;
  // A header packet whose header carries any version is refused.
  if (packet.getVersionMajor() != 0 || packet.getVersionMinor() != 0) return LT_STS_MG3_ReadFailed;
  HeaderFields f;
  // The trailing byte must lie in 1 to 5.
  if (size < kHeaderBody || !f.read(reader) || f.trailing == 0 || f.trailing > 5) return LT_STS_MG3_ReadFailed;
  // The geometry is checked before the image info is allocated.
  if (!MG3ImageInfo::isGeometryValid(f.width, f.height, f.levels, f.subblockSize, f.bands, f.planes))
    return LT_STS_MG3_ReadFailed;
  auto* info = mg3New<MG3ImageInfo>(packet.getPacketType().getImageID(), f.width, f.height, f.levels, f.bands,
                                    f.planes, f.subblockSize, mg3DataTypeFromDomainBits(f.domainBits), f.rangeMin,
                                    f.rangeMax, f.colorSpace, f.spare, f.colorTransform, f.wavelet, MG3_SUBBLOCK_MG3,
                                    f.trailing, f.boundary, false, 0, 5);
  if (info == nullptr) return LT_STS_MG3_OutOfMemory;
  // The packet owns the info from here, so a later failure leaves it attached to the packet.
  packet.setImageInfo(info, true);
  if (flags.isSet(MG3HeaderPacket::kFlagVirtualProps)) {
    lt_int32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    lt_uint8 offset = 0;
    // The virtual part needs the full 57 bytes to lie within the body's size.
    if (size < kHeaderBodyVirtual || !reader.readSint32(x0) || !reader.readSint32(y0) || !reader.readSint32(x1) ||
        !reader.readSint32(y1) || !reader.readUint8(offset))
      return LT_STS_MG3_ReadFailed;
    const LTIRect support(x0, y0, x1, y1);
    if (!MG3ImageInfo::isVirtualValid(support, offset, f.levels)) return LT_STS_MG3_ReadFailed;
    info->setVirtualSupport(support);
    info->setVirtualLevelOffset(offset);
  }
  info->setPlaneMSE(flags.isSet(MG3HeaderPacket::kFlagPlaneMSE));
  // A header flagging data type from range is refused, after the image info has already been set.
  if (flags.isSet(MG3HeaderPacket::kFlagDataTypeFromRange)) return LT_STS_MG3_BadFormat;
  packet.setDataTypeFromRange(false);
  packet.setFlags(flags);
  return LT_STS_Success;
}

LT_STATUS MG3MetadataPacketReader::readCount(LTIOBigEndianReader& reader, lt_uint64 size, lt_uint32& count) {
  // size is checked first so that size - 4 cannot wrap. The count must fit in the body after its
  // own four bytes: with size 20, a count of 16 passes and 17 fails.
  if (size < 4 || !reader.readUint32(count) || count > size - 4) return LT_STS_MG3_ReadFailed;
  return LT_STS_Success;
}

LT_STATUS MG3MetadataPacketReader::read(LTIOBigEndianReader& reader, lt_int64 dataLength) {
  auto& packet = static_cast<MG3MetadataPacket&>(*m_object);
  lt_int64 position = 0;
  // The position is taken before the count word, so the recorded location covers the whole body.
  if (!reader.tell(position)) return LT_STS_MG3_ReadFailed;
  lt_uint64 size = 0;
  LT_STATUS status = bodySize(reader, dataLength, size);
  if (status != LT_STS_Success) return status;
  packet.setLocation(position, static_cast<lt_int64>(size));
  lt_uint32 count = 0;
  status = readCount(reader, size, count);
  if (status != LT_STS_Success) return status;
  // The buffer stays in the unique_ptr until its bytes are read, so a short read frees it.
  std::unique_ptr<lt_uint8[]> data(mg3NewBytes(count));
  if (data == nullptr) return LT_STS_MG3_OutOfMemory;
  if (count != 0 && !reader.readBytes(data.get(), count)) return LT_STS_MG3_ReadFailed;
  packet.setData(data.release(), count);
  return LT_STS_Success;
}

LT_STATUS MG3PlanesetPacketReader::read(LTIOBigEndianReader& reader, lt_int64 dataLength) {
  auto& packet = static_cast<MG3PlanesetPacket&>(*m_object);
  // Only version 0.0 and 0.1 planesets are read.
  if (packet.getVersionMajor() != 0 || packet.getVersionMinor() > 1) return LT_STS_MG3_BadFormat;
  lt_int64 start = 0;
  if (!reader.tell(start)) return LT_STS_MG3_ReadFailed;
  lt_uint64 size = 0;
  LT_STATUS status = bodySize(reader, dataLength, size);
  if (status != LT_STS_Success) return status;
  lt_uint8 order = 0;
  lt_uint8 layout = 0;
  lt_uint64 dataSize = 0;
  // Ten bytes: order, layout and an eight-byte data size. The plane data itself is not read here.
  if (size < 10 || !reader.readUint8(order) || !reader.readUint8(layout) || !reader.readUint64(dataSize))
    return LT_STS_MG3_ReadFailed;
  lt_int64 offset = 0;
  if (!reader.tell(offset)) return LT_STS_MG3_ReadFailed;
  packet.setSubblockOrder(order);
  packet.setLayout(layout);
  packet.setDataSize(dataSize);
  // Example: a body at 500 of size 2000 gives data offset 510 and data end 2500.
  packet.setDataOffset(offset);
  packet.setDataEnd(start + static_cast<lt_int64>(size));
  return LT_STS_Success;
}

LT_STATUS MG3MG2PacketReader::read(LTIOBigEndianReader& reader, lt_int64 dataLength) {
  auto& packet = static_cast<MG3MG2Packet&>(*m_object);
  lt_int64 start = 0;
  if (!reader.tell(start)) return LT_STS_MG3_ReadFailed;
  lt_uint64 size = 0;
  LT_STATUS status = bodySize(reader, dataLength, size);
  if (status != LT_STS_Success) return status;
  // Only the span is recorded, from start to start plus size; no bytes are read, so the stream
  // stays at the body's start.
  packet.setStartOffset(static_cast<lt_uint64>(start));
  packet.setEndOffset(static_cast<lt_uint64>(start) + size);
  return LT_STS_Success;
}

LT_STATUS MG3UnknownPacketReader::read(LTIOBigEndianReader& reader, lt_int64 dataLength) {
  auto& packet = static_cast<MG3UnknownPacket&>(*m_object);
  lt_uint64 size = 0;
  LT_STATUS status = bodySize(reader, dataLength, size);
  if (status != LT_STS_Success) return status;
  if (size >= 0xFFFFFFFFull) return LT_STS_MG3_ReadFailed;  // does not fit the packet's 32-bit length
  const auto count = static_cast<lt_uint32>(size);
  // As for metadata, the buffer passes to the packet only after a full read.
  std::unique_ptr<lt_uint8[]> data(mg3NewBytes(count));
  if (data == nullptr) return LT_STS_MG3_OutOfMemory;
  if (count != 0 && !reader.readBytes(data.get(), count)) return LT_STS_MG3_ReadFailed;
  packet.setData(data.release(), count);
  return LT_STS_Success;
}

}  // namespace Rastrel
