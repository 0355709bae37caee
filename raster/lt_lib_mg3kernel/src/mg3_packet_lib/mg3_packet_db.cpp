#include "mg3_packet_db.h"

#include <algorithm>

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

bool MG3PacketDB::isEmptyFiller(const DBObjectType& type) const {
  switch (static_cast<const MG3PacketType&>(type).getType()) {
    case MG3_PACKET_TYPE_HEADER:
    case MG3_PACKET_TYPE_METADATA:
    case MG3_PACKET_TYPE_INDEX:
    case MG3_PACKET_TYPE_PLANESET:
    case MG3_PACKET_TYPE_CONTENTS:
    case MG3_PACKET_TYPE_MG2IMAGE: return false;
    default: return true;
  }
}

std::size_t MG3PacketDB::fillerRun(const lt_uint8* bytes, std::size_t count, lt_uint64& fillers) const {
  constexpr std::size_t kZeroPacket = 3;
  const lt_uint8* firstNonZero = std::find_if(bytes, bytes + count, [](lt_uint8 b) { return b != 0; });
  const auto zeros = static_cast<std::size_t>(firstNonZero - bytes);
  fillers = zeros / kZeroPacket;
  return fillers * kZeroPacket;
}

LT_STATUS MG3PacketDB::indexProxies() {
  if (m_indexed && m_indexGeneration == getGeneration()) return LT_STS_Success;
  m_indexed = false;
  MG3List<DBObjectProxy*> all;
  LT_STATUS status = findProxies(MG3PacketType(), all, [](const DBObjectType&, const DBObjectType&) { return true; });
  if (status != LT_STS_Success) return status;
  status = mg3Guard([&] {
    m_byImage.clear();
    std::size_t order = 0;
    for (auto it = all.begin(); it != all.end(); ++it) {
      const auto& type = static_cast<const MG3PacketType&>((*it)->getType());
      m_byImage[type.getImageID()].push_back(Placed{order++, *it});
    }
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) return status;
  m_indexed = true;
  m_indexGeneration = getGeneration();
  return LT_STS_Success;
}

LT_STATUS MG3PacketDB::matchingProxies(const MG3PacketType& pattern, std::vector<DBObjectProxy*>& found) {
  found.clear();
  if (pattern.getImageID() == MG3_WILDCARD) {
    MG3List<DBObjectProxy*> proxies;
    const LT_STATUS status = findProxies(pattern, proxies, packetTypeMatches);
    if (status != LT_STS_Success) return status;
    return mg3Guard([&] {
      for (auto it = proxies.begin(); it != proxies.end(); ++it) found.push_back(*it);
      return LT_STS_Success;
    });
  }
  const LT_STATUS status = indexProxies();
  if (status != LT_STS_Success) return status;
  static const std::vector<Placed> none;
  const auto own = m_byImage.find(pattern.getImageID());
  const auto any = m_byImage.find(MG3_WILDCARD);
  const std::vector<Placed>& a = own != m_byImage.end() ? own->second : none;
  const std::vector<Placed>& b = any != m_byImage.end() ? any->second : none;
  // The two lists merged back into tree order.
  return mg3Guard([&] {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      const bool fromA = j == b.size() || (i < a.size() && a[i].order < b[j].order);
      DBObjectProxy* proxy = fromA ? a[i++].proxy : b[j++].proxy;
      if (packetTypeMatches(pattern, proxy->getType())) found.push_back(proxy);
    }
    return LT_STS_Success;
  });
}

LT_STATUS MG3PacketDB::findPacket(const MG3PacketType& pattern, MG3Packet*& packet) {
  packet = nullptr;
  std::vector<DBObjectProxy*> found;
  LT_STATUS status = matchingProxies(pattern, found);
  if (status != LT_STS_Success || found.size() != 1) return status;
  DBObject* object = nullptr;
  status = loadObject(*found.front(), object, false);
  packet = static_cast<MG3Packet*>(object);
  return status;
}

LT_STATUS MG3PacketDB::findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets) {
  std::vector<DBObjectProxy*> proxies;
  LT_STATUS status = matchingProxies(pattern, proxies);
  if (status != LT_STS_Success) return status;
  for (DBObjectProxy* proxy : proxies) {
    DBObject* object = nullptr;
    status = loadObject(*proxy, object, false);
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
