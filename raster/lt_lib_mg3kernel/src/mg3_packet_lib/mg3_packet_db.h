#pragma once
// MG3PacketDB: the packet database of one generation-3 file: the version
// header, then one proxy per packet whose body is read on first demand.

#include "mg3_db.h"
#include "mg3_packets.h"
#include "mg3_version.h"

namespace Rastrel {

class MG3PacketDB : public DB {
 public:
  MG3PacketDB() = default;
  ~MG3PacketDB() override = default;

  // The version header, then every packet header to the end of the stream.
  LT_STATUS read(LTIOBigEndianReader& reader) override;
  LT_STATUS write(LTIOBigEndianWriter& writer) override;
  DBObjectType* createObjectType() override;
  DBObject* createObject(const DBObjectType& type) override;
  DBObjectReader* createReader(DBObject& object) override;
  DBObjectWriter* createWriter(const DBObject& object) override;

  // The packet when exactly one matches the pattern (loaded on first use),
  // else null with status 0.
  LT_STATUS findPacket(const MG3PacketType& pattern, MG3Packet*& packet);
  // Every matching packet in tree order.
  LT_STATUS findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets);
  LT_STATUS copyFrom(MG3PacketDB& other);
  const MG3Version& getVersion() const { return m_version; }
  void setVersion(const MG3Version& version) { m_version = version; }

 private:
  MG3Version m_version;
};

}  // namespace Rastrel
