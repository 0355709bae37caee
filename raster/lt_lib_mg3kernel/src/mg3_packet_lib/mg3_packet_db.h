#pragma once
// MG3PacketDB: the packet database of one generation-3 file: the version
// header, then one record per packet, which gets a proxy when a lookup loads
// the packet; its body is read then, once.

#include <cstddef>
#include <utility>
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
  // Packets read from the file are kept as records: type id, subtype, id,
  // image id and version bytes.
  bool packType(const DBObjectType& type, DBRecord& record) const override;
  void unpackType(const DBRecord& record, DBObjectType& type) const override;
  // The type of top-level entry `index` (records and proxies alike); false
  // for a removed entry.
  bool getEntryType(std::size_t index, MG3PacketType& type) const;
  // What lookups match on, read straight from a record or proxy.
  struct Key {
    lt_uint32 type = 0;
    lt_uint32 subtype = 0;
    lt_uint32 id = 0;
    lt_uint32 imageID = 0;
    // As MG3PacketType's matching: each field equal, or a wildcard on either side.
    bool matches(const MG3PacketType& pattern) const;
  };
  // The key of top-level entry `index`; false for a removed entry.
  bool getEntryKey(std::size_t index, Key& key) const { return getEntryKey(index, getEntryRecord(index), key); }
  // The same with the entry's record at hand (scans go through getEntries).
  bool getEntryKey(std::size_t index, const DBRecord& record, Key& key) const;

  // The packet when exactly one matches the pattern (loaded on first use),
  // else null with status 0.
  LT_STATUS findPacket(const MG3PacketType& pattern, MG3Packet*& packet);
  // Every matching packet in tree order.
  LT_STATUS findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets);
  // Copies the other database's entries (those it holds when the call
  // starts, also when it is this database) and its version.
  LT_STATUS copyFrom(MG3PacketDB& other);
  // The entries of a packet type, records and proxies alike.
  std::size_t countEntriesOfType(lt_uint32 type) const;
  // Checks the body of every metadata packet in file order as loading the
  // packet would check it, and answers the first failure. A packet read
  // from the file is not loaded: only the word that counts its bytes is
  // read, through a window of the file, so that opening costs the records
  // alone. A packet with a proxy is loaded.
  LT_STATUS checkMetadataPackets();
  // For each image id of the packets of a type looked up by image, the
  // first of its packets: (entry, image id) pairs in image id order.
  LT_STATUS listFirstPacketsByImage(lt_uint32 type, std::vector<std::pair<lt_uint32, lt_uint32>>& firsts);
  // How often the index of lookups by image has been made: once, and again
  // only after entries were added or removed between lookups.
  lt_uint64 getIndexBuilds() const { return m_indexBuilds; }
  const MG3Version& getVersion() const { return m_version; }
  void setVersion(const MG3Version& version) { m_version = version; }

 private:
  // Calls `visit` with each entry matching the pattern, in file order, until
  // it answers other than 0 (which is returned); `enough` matches end the
  // search (0: all). A pattern of a type the readers look up by image
  // (header, metadata, planeset, MG2 image) looks only at the packets of that
  // type whose image id, subtype and id each equal the pattern's or are the
  // wildcard, as far as the pattern names them, through an index made on
  // first use and again after entries were added or removed. Other patterns
  // look at every entry. Entries only: proxies' children are not visited.
  template <class Visit>
  LT_STATUS forEachMatch(const MG3PacketType& pattern, std::size_t enough, Visit&& visit);
  // The matching entries of an indexed pattern, in no particular order, up
  // to `enough` of them (0: all).
  LT_STATUS collectIndexedMatches(const MG3PacketType& pattern, std::size_t enough, std::vector<lt_uint32>& found);
  // The key of an entry the index holds.
  Key indexedKey(lt_uint32 entry) const;
  // checkMetadataPackets over the entries, the bodies of records read
  // through `window` (null: every packet loaded) up to the stream's end.
  LT_STATUS checkMetadataEntries(LTIOStreamInf* window, lt_int64 end);
  static LT_STATUS checkMetadataBody(LTIOStreamInf& window, const DBRecord& record, lt_int64 end);
  // The proxy's packet, loaded if needed; 2012 for no proxy.
  LT_STATUS loadPacket(DBObjectProxy* proxy, MG3Packet*& packet);
  LT_STATUS indexEntries();
  static bool isIndexedType(lt_uint32 type);

  // The packets of one indexed type: where they lie in the index, and which
  // of their fields hold the wildcard in some packet (bit 0 image id, bit 1
  // subtype, bit 2 id).
  struct IndexedType {
    std::size_t begin = 0;
    std::size_t end = 0;
    unsigned wildcardFields = 0;
  };
  // Sorts the index's places [begin, end), entry numbers in file order, by
  // image id, subtype and id, keeping file order among equals.
  void sortStretch(std::size_t begin, std::size_t end);
  // Where the packets of an indexed type lie in the index.
  static std::size_t indexedTypeSlot(lt_uint32 type);

  MG3Version m_version;
  // The entry numbers of the packets of the indexed types, sorted by type,
  // image id, subtype, id and file order: four bytes a packet of those
  // types, none for the others.
  std::vector<lt_uint32> m_index;
  IndexedType m_indexedTypes[4];
  bool m_indexed = false;
  lt_uint64 m_indexGeneration = 0;
  lt_uint64 m_indexBuilds = 0;
};

}  // namespace Rastrel
