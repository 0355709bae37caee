#include "mg3_packet_db.h"

#include "mg3_alloc.h"

namespace Rastrel {

namespace {
bool packetTypeMatches(const DBObjectType& pattern, const DBObjectType& type) {
  return static_cast<const MG3PacketType&>(pattern) == static_cast<const MG3PacketType&>(type);
}
}  // namespace

LT_STATUS MG3PacketDB::read(LTIOBigEndianReader& reader) {
  const LT_STATUS status = m_version.read(*reader.getStream());
  if (status != LT_STS_Success) return status;
  return DB::read(reader);
}

LT_STATUS MG3PacketDB::write(LTIOBigEndianWriter& writer) {
  const LT_STATUS status = m_version.write(*writer.getStream());
  if (status != LT_STS_Success) return status;
  return DB::write(writer);
}

DBObjectType* MG3PacketDB::createObjectType() {
  return mg3New<MG3PacketType>(0, MG3_WILDCARD, MG3_WILDCARD, MG3_WILDCARD, 255, 255);
}

DBObject* MG3PacketDB::createObject(const DBObjectType& type) {
  const auto& packetType = static_cast<const MG3PacketType&>(type);
  DBObject* object = nullptr;
  mg3Guard([&] {
    switch (packetType.getType()) {
      case MG3_PACKET_TYPE_INVALID: object = mg3New<MG3UnknownPacket>(packetType); break;
      case MG3_PACKET_TYPE_HEADER: object = mg3New<MG3HeaderPacket>(packetType); break;
      case MG3_PACKET_TYPE_METADATA: object = mg3New<MG3MetadataPacket>(packetType); break;
      case MG3_PACKET_TYPE_PLANESET: object = mg3New<MG3PlanesetPacket>(packetType); break;
      case MG3_PACKET_TYPE_MG2IMAGE: object = mg3New<MG3MG2Packet>(packetType); break;
      default: break;
    }
    return LT_STS_Success;
  });
  return object;
}

DBObjectReader* MG3PacketDB::createReader(DBObject& object) {
  switch (static_cast<MG3Packet&>(object).getTypeID()) {
    case MG3_PACKET_TYPE_INVALID: return mg3New<MG3UnknownPacketReader>(object);
    case MG3_PACKET_TYPE_HEADER: return mg3New<MG3HeaderPacketReader>(object);
    case MG3_PACKET_TYPE_METADATA: return mg3New<MG3MetadataPacketReader>(object);
    case MG3_PACKET_TYPE_PLANESET: return mg3New<MG3PlanesetPacketReader>(object);
    case MG3_PACKET_TYPE_MG2IMAGE: return mg3New<MG3MG2PacketReader>(object);
    default: return nullptr;
  }
}

DBObjectWriter* MG3PacketDB::createWriter(const DBObject& object) {
  switch (static_cast<const MG3Packet&>(object).getTypeID()) {
    case MG3_PACKET_TYPE_INVALID: return mg3New<MG3UnknownPacketWriter>(object);
    case MG3_PACKET_TYPE_HEADER: return mg3New<MG3HeaderPacketWriter>(object);
    case MG3_PACKET_TYPE_METADATA: return mg3New<MG3MetadataPacketWriter>(object);
    case MG3_PACKET_TYPE_PLANESET: return mg3New<MG3PlanesetPacketWriter>(object);
    case MG3_PACKET_TYPE_MG2IMAGE: return mg3New<MG3MG2PacketWriter>(object);
    default: return nullptr;
  }
}

LT_STATUS MG3PacketDB::findPacket(const MG3PacketType& pattern, MG3Packet*& packet) {
  packet = nullptr;
  DBObject* object = nullptr;
  const LT_STATUS status = findObject(pattern, object, packetTypeMatches);
  packet = static_cast<MG3Packet*>(object);
  return status;
}

LT_STATUS MG3PacketDB::findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets) {
  MG3List<DBObjectProxy*> proxies;
  LT_STATUS status = findProxies(pattern, proxies, packetTypeMatches);
  if (status != LT_STS_Success) return status;
  for (auto it = proxies.begin(); it != proxies.end(); ++it) {
    DBObject* object = nullptr;
    status = loadObject(**it, object, false);
    if (status != LT_STS_Success) return status;
    packets.pushBack(static_cast<MG3Packet*>(object));
  }
  return LT_STS_Success;
}

LT_STATUS MG3PacketDB::copyFrom(MG3PacketDB& other) {
  const LT_STATUS status = copyProxies(nullptr, other);
  if (status != LT_STS_Success) return status;
  m_version = other.m_version;
  return LT_STS_Success;
}

}  // namespace Rastrel
