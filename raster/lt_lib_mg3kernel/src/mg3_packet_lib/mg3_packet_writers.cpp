/*
 * Writes packet bodies after their headers, each writer casting its object to the packet kind it
 * serves. The metadata and header forms are the ones the readers in mg3_packets.cpp parse.
 * Planeset and MG2 image packets are not written this way and answer CannotStore.
 */
#include "mg3_packets.h"

namespace Rastrel {

// Raw bytes with no length prefix, since the body's length comes from the packet header. An empty
// packet writes nothing and succeeds.
LT_STATUS MG3UnknownPacketWriter::write(LTIOBigEndianWriter& writer) {
  const lt_uint8* data = nullptr;
  lt_uint32 length = 0;
  static_cast<const MG3UnknownPacket&>(*m_object).getData(data, length);
  return length == 0 || writer.writeBytes(data, length) ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

// A four-byte count followed by the bytes, the form that MG3MetadataPacketReader::readCount
// checks.
LT_STATUS MG3MetadataPacketWriter::write(LTIOBigEndianWriter& writer) {
  const auto& packet = static_cast<const MG3MetadataPacket&>(*m_object);
  const lt_uint32 length = packet.getDataLength();
  const bool ok = writer.writeUint32(length) && (length == 0 || writer.writeBytes(packet.getData(), length));
  return ok ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

LT_STATUS MG3HeaderPacketWriter::write(LTIOBigEndianWriter& writer) {
  const auto& packet = static_cast<const MG3HeaderPacket&>(*m_object);
  const MG3ImageInfo* info = packet.getImageInfo();
  if (info == nullptr) return LT_STS_MG3_CannotStore;
  // The plane-MSE flag is taken from the image info at write time, so the flags word agrees with
  // the info whatever the packet held.
  MG3BitFlags64 flags = packet.getFlags();
  info->hasPlaneMSE() ? flags.set(MG3HeaderPacket::kFlagPlaneMSE) : flags.clear(MG3HeaderPacket::kFlagPlaneMSE);
  const lt_uint8 domainBits = info->getDomainBits();
  LT_ASSERT(domainBits == 7 || domainBits == 8 || domainBits == 15 || domainBits == 16);
  // Eight flag bytes and 32 bytes of fields make the 40-byte body the reader expects, in the same
  // order as its HeaderFields.
  bool ok = writer.writeUint64(flags.getValue()) && writer.writeUint32(info->getWidth()) &&
            writer.writeUint32(info->getHeight()) && writer.writeUint8(info->getNumLevels()) &&
            writer.writeUint16(info->getNumBands()) && writer.writeUint8(info->getNumPlanes()) &&
            writer.writeUint16(info->getSubblockSize()) && writer.writeUint8(domainBits) &&
            writer.writeSint32(info->getDynamicRangeMin()) && writer.writeSint32(info->getDynamicRangeMax()) &&
            writer.writeUint8(static_cast<lt_uint8>(info->getColorSpaceCode())) &&
            writer.writeUint8(static_cast<lt_uint8>(info->getSpareHeaderByte())) &&
            writer.writeUint8(static_cast<lt_uint8>(info->getColorTransform())) &&
            writer.writeUint32(info->getBoundaryCondition()) &&
            writer.writeUint8(static_cast<lt_uint8>(info->getWavelet())) &&
            writer.writeUint8(static_cast<lt_uint8>(info->getTrailingHeaderByte()));
  if (!ok) return LT_STS_MG3_WriteFailed;
  // The virtual support rectangle and level offset add 17 bytes, 57 in all.
  if (flags.isSet(MG3HeaderPacket::kFlagVirtualProps)) {
    LT_ASSERT(info->hasVirtualImageProps());
    const LTIRect& s = info->getSupport();
    ok = writer.writeSint32(s.uLeft.x) && writer.writeSint32(s.uLeft.y) && writer.writeSint32(s.lRight.x) &&
         writer.writeSint32(s.lRight.y) && writer.writeUint8(info->getVirtualLevelOffset());
    if (!ok) return LT_STS_MG3_WriteFailed;
  }
  // The data-type-from-range flag is refused only after the body above has been written.
  if (flags.isSet(MG3HeaderPacket::kFlagDataTypeFromRange)) {
    LT_ASSERT(0);
    return LT_STS_MG3_CannotStore;
  }
  return LT_STS_Success;
}

LT_STATUS MG3PlanesetPacketWriter::write(LTIOBigEndianWriter&) {
  LT_ASSERT(0);
  return LT_STS_MG3_CannotStore;
}

LT_STATUS MG3MG2PacketWriter::write(LTIOBigEndianWriter&) {
  LT_ASSERT(0);
  return LT_STS_MG3_CannotStore;
}

}  // namespace Rastrel
