#pragma once
// MG3PacketDB: the packet database of one generation-3 file: the version
// header, then one proxy per packet whose body is read on first demand.

#include <cstddef>
#include <unordered_map>
#include <vector>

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
  // An empty packet of a type id no packet kind has (0, 5, 8 to 15) holds
  // nothing anyone looks up; zero bytes after the last packet read as a run
  // of such packets of type 0. Empty packets of the known ids stay listed.
  bool isEmptyFiller(const DBObjectType& type) const override;
  // Three zero bytes are such a packet: type 0, no fields, a one-byte length 0.
  std::size_t fillerRun(const lt_uint8* bytes, std::size_t count, lt_uint64& fillers) const override;

  // The packet when exactly one matches the pattern (loaded on first use),
  // else null with status 0.
  LT_STATUS findPacket(const MG3PacketType& pattern, MG3Packet*& packet);
  // Every matching packet in tree order.
  LT_STATUS findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets);
  LT_STATUS copyFrom(MG3PacketDB& other);
  const MG3Version& getVersion() const { return m_version; }
  void setVersion(const MG3Version& version) { m_version = version; }

 private:
  // The proxies matching the pattern, in tree order. A pattern naming an
  // image looks only at that image's proxies (and those of any image),
  // through an index by image id made on first use and again after proxies
  // were added or removed: looking up every image's packets costs one pass.
  LT_STATUS matchingProxies(const MG3PacketType& pattern, std::vector<DBObjectProxy*>& found);
  LT_STATUS indexProxies();

  struct Placed {
    std::size_t order;  // in the tree
    DBObjectProxy* proxy;
  };
  MG3Version m_version;
  std::unordered_map<lt_uint32, std::vector<Placed>> m_byImage;
  bool m_indexed = false;
  lt_uint64 m_indexGeneration = 0;
};

}  // namespace Rastrel
