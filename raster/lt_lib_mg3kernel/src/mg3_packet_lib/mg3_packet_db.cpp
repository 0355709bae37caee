#include "mg3_packet_db.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "mg3_alloc.h"
#include "mg3_stream_window.h"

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

bool MG3PacketDB::packType(const DBObjectType& type, DBRecord& record) const {
  const auto& packet = static_cast<const MG3PacketType&>(type);
  if (packet.getType() > 0xFF) return false;
  record.words[0] = packet.getSubtype();
  record.words[1] = packet.getID();
  record.words[2] = packet.getImageID();
  record.bytes[0] = static_cast<lt_uint8>(packet.getType());
  record.bytes[1] = packet.getVersionMajor();
  record.bytes[2] = packet.getVersionMinor();
  return true;
}

void MG3PacketDB::unpackType(const DBRecord& record, DBObjectType& type) const {
  auto& packet = static_cast<MG3PacketType&>(type);
  packet = MG3PacketType(record.bytes[0], record.words[0], record.words[1], record.words[2], record.bytes[1],
                         record.bytes[2]);
  packet.setHeaderOffset(record.headerOffset, record.headerLength());
}

bool MG3PacketDB::getEntryType(std::size_t index, MG3PacketType& type) const {
  const DBRecord& record = getEntryRecord(index);
  if (record.isRemoved()) return false;
  if (const DBObjectProxy* proxy = peekEntryProxy(index))
    type = static_cast<const MG3PacketType&>(proxy->getType());
  else
    unpackType(record, type);
  return true;
}

bool MG3PacketDB::Key::matches(const MG3PacketType& pattern) const {
  return mg3FieldMatches(pattern.getType(), type) && mg3FieldMatches(pattern.getSubtype(), subtype) &&
         mg3FieldMatches(pattern.getID(), id) && mg3FieldMatches(pattern.getImageID(), imageID);
}

bool MG3PacketDB::getEntryKey(std::size_t index, const DBRecord& record, Key& key) const {
  if (record.isRemoved()) return false;
  // A packet read from the file keeps its type's fields in its record, also
  // once it has a proxy (made from them); one added in memory has only its
  // proxy.
  const bool fromFile = record.headerLength() != 0;
  if (const DBObjectProxy* proxy = !fromFile && record.hasProxy() ? peekEntryProxy(index) : nullptr) {
    const auto& type = static_cast<const MG3PacketType&>(proxy->getType());
    key = Key{type.getType(), type.getSubtype(), type.getID(), type.getImageID()};
  } else {
    key = Key{record.bytes[0], record.words[0], record.words[1], record.words[2]};
  }
  return true;
}

bool MG3PacketDB::isIndexedType(lt_uint32 type) {
  switch (type) {
    case MG3_PACKET_TYPE_HEADER:
    case MG3_PACKET_TYPE_METADATA:
    case MG3_PACKET_TYPE_PLANESET:
    case MG3_PACKET_TYPE_MG2IMAGE: return true;
    default: return false;
  }
}

std::size_t MG3PacketDB::indexedTypeSlot(lt_uint32 type) {
  switch (type) {
    case MG3_PACKET_TYPE_HEADER: return 0;
    case MG3_PACKET_TYPE_METADATA: return 1;
    case MG3_PACKET_TYPE_PLANESET: return 2;
    default: return 3;
  }
}

MG3PacketDB::Key MG3PacketDB::indexedKey(lt_uint32 entry) const {
  Key key;
  getEntryKey(entry, key);
  return key;
}

namespace {

// The index's order after the type: image id, subtype, id.
int compareFields(const MG3PacketDB::Key& key, const lt_uint32* fields, std::size_t count) {
  const lt_uint32 values[3] = {key.imageID, key.subtype, key.id};
  for (std::size_t f = 0; f < count; ++f)
    if (values[f] != fields[f]) return values[f] < fields[f] ? -1 : 1;
  return 0;
}

}  // namespace

LT_STATUS MG3PacketDB::indexEntries() {
  if (m_indexed && m_indexGeneration == getGeneration()) return LT_STS_Success;
  m_indexed = false;
  // Entry numbers are kept in four bytes (more entries than that would not
  // fit in memory as records either).
  if (getNumEntries() > std::numeric_limits<lt_uint32>::max()) return LT_STS_MG3_OutOfMemory;
  // Made anew whole: an index is as large as the packets of its types, and
  // building it costs a pass over the entries and a sort.
  std::vector<lt_uint32>().swap(m_index);
  return mg3Guard([&] {
    Key key;
    std::size_t counts[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (const DBRecord& record : getEntries())
      if (getEntryKey(i++, record, key) && isIndexedType(key.type)) ++counts[indexedTypeSlot(key.type)];
    // Each type's entries go to its own stretch, in file order; each stretch
    // is then sorted by the fields after the type.
    std::size_t place = 0;
    for (std::size_t t = 0; t < 4; ++t) {
      m_indexedTypes[t] = IndexedType{place, place, 0};
      place += counts[t];
    }
    m_index.resize(place);
    i = 0;
    for (const DBRecord& record : getEntries()) {
      if (getEntryKey(i, record, key) && isIndexedType(key.type)) {
        IndexedType& type = m_indexedTypes[indexedTypeSlot(key.type)];
        m_index[type.end++] = static_cast<lt_uint32>(i);
        type.wildcardFields |= (key.imageID == MG3_WILDCARD ? 1u : 0u) | (key.subtype == MG3_WILDCARD ? 2u : 0u) |
                               (key.id == MG3_WILDCARD ? 4u : 0u);
      }
      ++i;
    }
    for (const IndexedType& type : m_indexedTypes) sortStretch(type.begin, type.end);
    m_indexed = true;
    m_indexGeneration = getGeneration();
    ++m_indexBuilds;
    return LT_STS_Success;
  });
}

void MG3PacketDB::sortStretch(std::size_t begin, std::size_t end) {
  const auto first = m_index.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = m_index.begin() + static_cast<std::ptrdiff_t>(end);
  // Files mostly list their packets in image order already.
  if (std::is_sorted(first, last, [&](lt_uint32 a, lt_uint32 b) {
        const Key ka = indexedKey(a), kb = indexedKey(b);
        return std::tie(ka.imageID, ka.subtype, ka.id) < std::tie(kb.imageID, kb.subtype, kb.id);
      }))
    return;
  // Sorted a field at a time through (value, entry) pairs, which sort in
  // place in memory of their own: the image ids of the whole stretch, then
  // the subtypes within each run of one image id, then the ids within each
  // run of one image id and subtype. Each pass reads the records of a run in
  // file order, never at random.
  std::vector<std::pair<lt_uint32, lt_uint32>> keyed(end - begin);
  std::vector<bool> runStarts(keyed.size() + 1, false);
  runStarts[0] = runStarts[keyed.size()] = true;
  for (std::size_t k = 0; k < keyed.size(); ++k) keyed[k] = {indexedKey(first[k]).imageID, first[k]};
  std::sort(keyed.begin(), keyed.end());
  for (int field = 1; field <= 2; ++field) {
    // A run ends where the field just sorted by changes.
    bool runsLeft = false;
    for (std::size_t k = 1; k < keyed.size(); ++k) {
      if (keyed[k].first != keyed[k - 1].first) runStarts[k] = true;
      runsLeft = runsLeft || !runStarts[k];
    }
    if (!runsLeft) break;
    for (std::size_t start = 0; start < keyed.size();) {
      std::size_t stop = start + 1;
      while (!runStarts[stop]) ++stop;
      if (stop - start > 1) {
        for (std::size_t k = start; k < stop; ++k) {
          const Key key = indexedKey(keyed[k].second);
          keyed[k].first = field == 1 ? key.subtype : key.id;
        }
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(start), keyed.begin() + static_cast<std::ptrdiff_t>(stop));
      }
      start = stop;
    }
  }
  for (std::size_t k = 0; k < keyed.size(); ++k) first[k] = keyed[k].second;
}

LT_STATUS MG3PacketDB::collectIndexedMatches(const MG3PacketType& pattern, std::size_t enough,
                                             std::vector<lt_uint32>& found) {
  const LT_STATUS status = indexEntries();
  if (status != LT_STS_Success) return status;
  const IndexedType& type = m_indexedTypes[indexedTypeSlot(pattern.getType())];
  // The pattern's fields after the type, in the index's order. A packet
  // field that is the wildcard matches any value, so each field the
  // pattern names is looked for as itself and, where some packet of the
  // type holds the wildcard there, as the wildcard; the first field the
  // pattern leaves open ends the prefix the index is searched by.
  const lt_uint32 fields[3] = {pattern.getImageID(), pattern.getSubtype(), pattern.getID()};
  std::size_t named = 0;
  while (named < 3 && fields[named] != MG3_WILDCARD) ++named;
  const auto begin = m_index.begin() + type.begin, end = m_index.begin() + type.end;
  lt_uint64 looked = 0;
  for (unsigned choice = 0; choice < (1u << named); ++choice) {
    // Bit f of the choice takes the wildcard for field f.
    if ((choice & ~type.wildcardFields) != 0) continue;
    lt_uint32 prefix[3];
    for (std::size_t f = 0; f < named; ++f) prefix[f] = (choice >> f & 1) != 0 ? MG3_WILDCARD : fields[f];
    auto slot = std::partition_point(
        begin, end, [&](lt_uint32 entry) { return compareFields(indexedKey(entry), prefix, named) < 0; });
    for (; slot != end; ++slot) {
      const Key key = indexedKey(*slot);
      if (compareFields(key, prefix, named) != 0) break;
      ++looked;
      if (!key.matches(pattern)) continue;
      found.push_back(*slot);
      if (found.size() == enough) {
        countLookupVisits(looked);
        return LT_STS_Success;
      }
    }
  }
  countLookupVisits(looked);
  return LT_STS_Success;
}

LT_STATUS MG3PacketDB::listFirstPacketsByImage(lt_uint32 type, std::vector<std::pair<lt_uint32, lt_uint32>>& firsts) {
  if (!isIndexedType(type)) return LT_STS_MG3_BadState;
  const LT_STATUS status = indexEntries();
  if (status != LT_STS_Success) return status;
  return mg3Guard([&] {
    const IndexedType& packets = m_indexedTypes[indexedTypeSlot(type)];
    // Counted first, so that the list is made at its size.
    std::size_t runs = 0;
    lt_uint32 last = 0;
    for (std::size_t place = packets.begin; place < packets.end; ++place) {
      const lt_uint32 imageID = indexedKey(m_index[place]).imageID;
      if (place == packets.begin || imageID != last) ++runs;
      last = imageID;
    }
    firsts.reserve(firsts.size() + runs);
    bool inRun = false;
    for (std::size_t place = packets.begin; place < packets.end; ++place) {
      const lt_uint32 entry = m_index[place];
      const lt_uint32 imageID = indexedKey(entry).imageID;
      // Within an image id the order is by subtype and id: the first packet
      // is the one with the lowest entry number.
      if (inRun && firsts.back().second == imageID) {
        firsts.back().first = std::min(firsts.back().first, entry);
      } else {
        firsts.emplace_back(entry, imageID);
        inRun = true;
      }
    }
    return LT_STS_Success;
  });
}

template <class Visit>
LT_STATUS MG3PacketDB::forEachMatch(const MG3PacketType& pattern, std::size_t enough, Visit&& visit) {
  Key key;
  if (!isIndexedType(pattern.getType())) {
    std::size_t i = 0, matches = 0;
    LT_STATUS status = LT_STS_Success;
    for (auto record = getEntries().begin(); record != getEntries().end(); ++record, ++i) {
      if (!getEntryKey(i, *record, key) || !key.matches(pattern)) continue;
      status = visit(i);
      if (status != LT_STS_Success || ++matches == enough) break;
    }
    countLookupVisits(i);
    return status;
  }
  return mg3Guard([&] {
    std::vector<lt_uint32> found;
    LT_STATUS status = collectIndexedMatches(pattern, enough, found);
    std::sort(found.begin(), found.end());
    for (auto entry = found.begin(); status == LT_STS_Success && entry != found.end(); ++entry) status = visit(*entry);
    return status;
  });
}

LT_STATUS MG3PacketDB::loadPacket(DBObjectProxy* proxy, MG3Packet*& packet) {
  packet = nullptr;
  if (proxy == nullptr) return LT_STS_MG3_OutOfMemory;
  DBObject* object = nullptr;
  const LT_STATUS status = loadObject(*proxy, object, false);
  packet = static_cast<MG3Packet*>(object);
  return status;
}

// Entries get their proxies one at a time as they are loaded, so that a
// lookup that stops early (at a second match for findPacket, at a failing
// load for findPackets) makes none for the rest. Where a proxy has
// children (none is read so, but a caller may add them) the tree walk finds
// them.
LT_STATUS MG3PacketDB::findPacket(const MG3PacketType& pattern, MG3Packet*& packet) {
  packet = nullptr;
  if (hasProxyWithChildren()) {
    MG3List<DBObjectProxy*> proxies;
    const LT_STATUS status = findProxies(pattern, proxies, packetTypeMatches);
    if (status != LT_STS_Success || proxies.size() != 1) return status;
    return loadPacket(proxies.front(), packet);
  }
  // A second match ends the search: there is no single one.
  std::size_t matches = 0;
  std::size_t first = 0;
  const LT_STATUS status = forEachMatch(pattern, 2, [&](std::size_t entry) {
    if (matches++ == 0) first = entry;
    return LT_STS_Success;
  });
  if (status != LT_STS_Success || matches != 1) return status;
  return loadPacket(getEntryProxy(first), packet);
}

LT_STATUS MG3PacketDB::findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets) {
  MG3Packet* packet = nullptr;
  if (hasProxyWithChildren()) {
    MG3List<DBObjectProxy*> proxies;
    LT_STATUS status = findProxies(pattern, proxies, packetTypeMatches);
    for (auto it = proxies.begin(); status == LT_STS_Success && it != proxies.end(); ++it) {
      status = loadPacket(*it, packet);
      if (status == LT_STS_Success) packets.pushBack(packet);
    }
    return status;
  }
  return forEachMatch(pattern, 0, [&](std::size_t entry) {
    const LT_STATUS status = loadPacket(getEntryProxy(entry), packet);
    if (status == LT_STS_Success) packets.pushBack(packet);
    return status;
  });
}

std::size_t MG3PacketDB::countEntriesOfType(lt_uint32 type) const {
  Key key;
  std::size_t i = 0, count = 0;
  for (const DBRecord& record : getEntries())
    if (getEntryKey(i++, record, key) && key.type == type) ++count;
  return count;
}

LT_STATUS MG3PacketDB::checkMetadataPackets() {
  LTIOStreamInf* stream = getRecordStream();
  if (stream == nullptr) return checkMetadataEntries(nullptr, 0);
  const lt_int64 saved = stream->tell();
  if (saved < 0) return streamFailure(*stream);
  lt_int64 end = 0;
  LT_STATUS status = streamEnd(*stream, end);
  if (status != LT_STS_Success) return status;
  status = mg3Guard([&] {
    MG3StreamWindow window(*stream, saved);
    return checkMetadataEntries(&window, end);
  });
  // The stream is left where it was, as loading the packets leaves it.
  const LT_STATUS back = stream->seek(saved, LTIO_SEEK_FROM_START);
  return status != LT_STS_Success ? status : back;
}

LT_STATUS MG3PacketDB::checkMetadataEntries(LTIOStreamInf* window, lt_int64 end) {
  Key key;
  std::size_t i = 0;
  for (auto record = getEntries().begin(); record != getEntries().end(); ++record, ++i) {
    if (!getEntryKey(i, *record, key) || key.type != MG3_PACKET_TYPE_METADATA) continue;
    LT_STATUS status = LT_STS_Success;
    if (record->hasProxy() || window == nullptr) {
      MG3Packet* packet = nullptr;
      status = loadPacket(getEntryProxy(i), packet);
    } else {
      status = checkMetadataBody(*window, *record, end);
    }
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS MG3PacketDB::checkMetadataBody(LTIOStreamInf& window, const DBRecord& record, lt_int64 end) {
  const lt_int64 body = record.bodyOffset();
  if (body > end) return LT_STS_MG3_ReadFailed;
  const lt_int64 size = record.length == -1 ? end - body : record.length;
  if (window.seek(body, LTIO_SEEK_FROM_START) != LT_STS_Success) return LT_STS_MG3_ReadFailed;
  LTIOBigEndianReader reader(window);
  lt_uint32 count = 0;
  return MG3MetadataPacketReader::readCount(reader, static_cast<lt_uint64>(size), count);
}

LT_STATUS MG3PacketDB::copyFrom(MG3PacketDB& other) {
  const LT_STATUS status = copyProxies(nullptr, other);
  if (status != LT_STS_Success) return status;
  m_version = other.m_version;
  return LT_STS_Success;
}

}  // namespace Rastrel
