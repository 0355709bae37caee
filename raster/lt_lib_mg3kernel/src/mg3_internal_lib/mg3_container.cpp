/*
 * Reads a generation-3 file's packet database once and serves images and packets from it.
 * initialize runs its steps in a fixed order: critical section, database, reading packets through
 * the subclass, building the image list from the packet index, then loading metadata. Later
 * lookups go through locked, which holds the critical section and lets the subclass open its
 * source for the lookup and close it after. MG3FileSimpleContainer reads from one stream, opening
 * it only when it is closed and closing it unless told to keep it open. It also cuts embedded
 * generation-2 files out of that stream as sub-streams.
 */
#include "mg3_container.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "lti_io_stream_utils.h"
#include "lti_io_sub_stream.h"
#include "mg3_alloc.h"

namespace Rastrel {

// Deleted in the reverse order of creation; parts never made after a failed initialize are still
// null here.
MG3Container::~MG3Container() {
  delete m_metadata;
  delete m_db;
  delete m_criticalSection;
}

LT_STATUS MG3Container::initialize() {
  if (m_initialized) return LT_STS_MG3_BadState;
  // The flag is set before the steps run, so a call after a failed one is refused as well.
  m_initialized = true;
  return mg3Guard([&] { return initializeSteps(); });
}

LT_STATUS MG3Container::initializeSteps() {
  m_criticalSection = mg3New<LTUtilCriticalSection>();
  if (m_criticalSection == nullptr) return LT_STS_MG3_OutOfMemory;
  LT_STATUS status = m_criticalSection->initialize();
  if (status != LT_STS_Success) return status;
  m_db = mg3New<MG3PacketDB>();
  if (m_db == nullptr) return LT_STS_MG3_OutOfMemory;
  status = m_db->initialize();
  if (status != LT_STS_Success) return status;
  status = readDatabase();
  if (status != LT_STS_Success) return status;
  status = buildImageList();
  if (status != LT_STS_Success) return status;
  // The metadata is made last, once the image list exists.
  m_metadata = mg3New<MG3ContainerMetadata>(this);
  if (m_metadata == nullptr) return LT_STS_MG3_OutOfMemory;
  return m_metadata->load();
}

LT_STATUS MG3Container::buildImageList() {
  // From the packet index alone: no proxy is made for listing, and the list
  // costs the images, not the packets that name them. (entry, image id)
  // of each id's first header packet, then of each id's first MG2 packet,
  // each part in id order.
  std::vector<std::pair<lt_uint32, lt_uint32>> firsts;
  // generation3 counts the header pairs, so the two parts can be told apart after the second
  // listing appends to the same vector.
  LT_STATUS status = m_db->listFirstPacketsByImage(MG3_PACKET_TYPE_HEADER, firsts);
  const auto generation3 = static_cast<std::ptrdiff_t>(firsts.size());
  if (status == LT_STS_Success) status = m_db->listFirstPacketsByImage(MG3_PACKET_TYPE_MG2IMAGE, firsts);
  if (status != LT_STS_Success) return status;
  // Places are stored as lt_uint32, so more pairs than that type can count are refused.
  if (firsts.size() > std::numeric_limits<lt_uint32>::max()) return LT_STS_MG3_OutOfMemory;
  return mg3Guard([&] {
    // An id named by both kinds of packet takes the kind of its first one;
    // the other is dropped (and sorts last).
    constexpr lt_uint32 kDropped = std::numeric_limits<lt_uint32>::max();
    const auto headers = firsts.begin(), mg2 = firsts.begin() + generation3;
    for (auto it = mg2; it != firsts.end(); ++it) {
      // The binary search relies on the header part still being in id order.
      const auto same = std::lower_bound(headers, mg2, it->second,
                                         [](const auto& first, lt_uint32 id) { return first.second < id; });
      // The pair with the later entry is marked. E.g. for id 7 with a header at entry 12 and an
      // MG2 packet at entry 4, the header pair becomes kDropped and id 7 is listed as generation
      // 2.
      if (same != mg2 && same->second == it->second) (same->first < it->first ? it->first : same->first) = kDropped;
    }
    // Each part in file order, then the two merged: the list.
    std::sort(headers, mg2);
    std::sort(mg2, firsts.end());
    // Dropped pairs sort to the end of their part, so a part's kept count is its length up to the
    // first one.
    const auto kept = [&](auto from, auto to) {
      return static_cast<std::size_t>(std::find_if(from, to, [&](const auto& f) { return f.first == kDropped; }) - from);
    };
    const std::size_t images = kept(headers, mg2) + kept(mg2, firsts.end());
    m_images.reserve(images);
    auto a = headers, b = mg2;
    for (std::size_t n = 0; n < images; ++n) {
      // Takes from the header part when the MG2 part is spent or has reached its dropped pairs, or
      // when the header entry comes first. E.g. headers (0, id 1), (5, id 2) and MG2 (3, id 9),
      // (dropped, id 2) give ids 1, 9, 2.
      const bool fromA = b == firsts.end() || b->first == kDropped || (a != mg2 && a->first < b->first);
      const auto& next = fromA ? *a++ : *b++;
      m_images.emplace_back(next.second, fromA ? MG3ImageDesc::kGeneration3 : MG3ImageDesc::kEmbeddedGeneration2);
    }
    // The places by id, sorted through (id, place) pairs in the same memory.
    firsts.resize(m_images.size());
    for (std::size_t place = 0; place < m_images.size(); ++place)
      firsts[place] = {m_images[place].getImageID(), static_cast<lt_uint32>(place)};
    std::sort(firsts.begin(), firsts.end());
    m_imagesByID.resize(firsts.size());
    for (std::size_t k = 0; k < firsts.size(); ++k) m_imagesByID[k] = firsts[k].second;
    return LT_STS_Success;
  });
}

std::vector<lt_uint32>::const_iterator MG3Container::findImage(lt_uint32 imageID) const {
  // Compares the id at each place, so the index must stay sorted by id. E.g. list ids 1, 9, 2 give
  // the index 0, 2, 1.
  return std::lower_bound(m_imagesByID.begin(), m_imagesByID.end(), imageID,
                          [&](lt_uint32 place, lt_uint32 id) { return m_images[place].getImageID() < id; });
}

LT_STATUS MG3Container::appendImage(const MG3ImageDesc& desc) {
  return mg3Guard([&] {
    if (m_images.size() >= std::numeric_limits<lt_uint32>::max()) return LT_STS_MG3_OutOfMemory;
    const auto at = findImage(desc.getImageID());
    // An id already listed is appended to the list but not to the index, so lookups keep finding
    // its first description.
    const bool listed = at != m_imagesByID.end() && m_images[*at].getImageID() == desc.getImageID();
    m_images.push_back(desc);
    // Inserting at the lower bound keeps the index sorted; at stays valid because only m_images
    // grew.
    if (!listed) m_imagesByID.insert(at, static_cast<lt_uint32>(m_images.size() - 1));
    return LT_STS_Success;
  });
}

template <class Step>
LT_STATUS MG3Container::locked(Step&& step) {
  // Before a successful initialize there is nothing to look up.
  if (m_db == nullptr || m_criticalSection == nullptr) return LT_STS_MG3_BadState;
  m_criticalSection->enter();
  bool opened = false;
  LT_STATUS status = openForLookup(opened);
  // The step runs only when the source is readable, and its exceptions become statuses inside the
  // section.
  if (status == LT_STS_Success) status = mg3Guard(step);
  // Closed only when this call opened it, so a source the caller left open stays open.
  const LT_STATUS closed = opened ? closeAfterLookup() : LT_STS_Success;
  m_criticalSection->leave();
  // The step's failure outranks a failed close.
  return status != LT_STS_Success ? status : closed;
}

LT_STATUS MG3Container::findPacket(const MG3PacketType& pattern, MG3Packet*& packet) {
  packet = nullptr;
  return locked([&] { return m_db->findPacket(pattern, packet); });
}

LT_STATUS MG3Container::findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets) {
  return locked([&] { return m_db->findPackets(pattern, packets); });
}

LT_STATUS MG3Container::listMetadata(std::vector<MG3MetadataDesc>& descs) {
  return locked([&] {
    // Every metadata packet's body is checked before any description is added.
    const LT_STATUS status = m_db->checkMetadataPackets();
    if (status != LT_STS_Success) return status;
    // descs is appended to, not cleared.
    descs.reserve(descs.size() + m_db->countEntriesOfType(MG3_PACKET_TYPE_METADATA));
    MG3PacketDB::Key key;
    std::size_t i = 0;
    for (const DBRecord& record : m_db->getEntries()) {
      // Entries are numbered by their place in the database; an entry with no key is skipped.
      if (m_db->getEntryKey(i++, record, key) && key.type == MG3_PACKET_TYPE_METADATA)
        descs.emplace_back(key.subtype, key.id, key.imageID);
    }
    return LT_STS_Success;
  });
}

bool MG3Container::hasMultipleImages() const { return m_images.size() > 1; }

bool MG3Container::hasMG2Images() const {
  return std::any_of(m_images.begin(), m_images.end(),
                     [](const MG3ImageDesc& desc) { return desc.getImageType() == MG3ImageDesc::kEmbeddedGeneration2; });
}

LT_STATUS MG3Container::getImageDesc(lt_uint32 imageID, MG3ImageDesc& desc) const {
  const auto found = findImage(imageID);
  if (found == m_imagesByID.end() || m_images[*found].getImageID() != imageID) return LT_STS_MG3_NotFound;
  desc = m_images[*found];
  return LT_STS_Success;
}

MG3Version MG3Container::getVersion() const { return m_db == nullptr ? MG3Version() : m_db->getVersion(); }

LT_STATUS MG3Container::copyDatabase(MG3PacketDB*& database) {
  database = nullptr;
  return locked([&] {
    // The copy is deleted here if copying fails; the caller gets it only on success.
    std::unique_ptr<MG3PacketDB> copy(mg3New<MG3PacketDB>());
    if (copy == nullptr) return LT_STS_MG3_OutOfMemory;
    const LT_STATUS status = copy->copyFrom(*m_db);
    if (status == LT_STS_Success) database = copy.release();
    return status;
  });
}

// --- MG3FileSimpleContainer ---------------------------------------------------------

MG3FileSimpleContainer::MG3FileSimpleContainer(LTIOStreamInf* stream, lt_uint8 keepOpen)
    : m_stream(stream), m_keepOpen(keepOpen) {}

LT_STATUS MG3FileSimpleContainer::initialize() {
  LT_STATUS status = openStream();
  if (status != LT_STS_Success) return status;
  status = MG3Container::initialize();
  if (status != LT_STS_Success) return status;
  // Kept as the end position once initialisation has read the database. A failure before this
  // point leaves the stream open.
  m_endPosition = m_stream->tell();
  if (m_endPosition < 0) return LT_STS_MG3_ReadFailed;
  return closeStream();
}

LT_STATUS MG3FileSimpleContainer::openStream() {
  if (m_stream == nullptr) return LT_STS_MG3_BadState;
  // An open stream is reused, not reopened.
  return m_stream->isOpen() ? LT_STS_Success : m_stream->open();
}

LT_STATUS MG3FileSimpleContainer::closeStream() {
  // Keep-open 1 or an already closed stream make closing a no-op.
  if (m_stream == nullptr || m_keepOpen == 1 || !m_stream->isOpen()) return LT_STS_Success;
  return m_stream->close();
}

LT_STATUS MG3FileSimpleContainer::openForLookup(bool& opened) {
  // opened is true only when this call opens a closed stream.
  opened = m_stream != nullptr && !m_stream->isOpen();
  return opened ? m_stream->open() : LT_STS_Success;
}

// Called only when openForLookup opened the stream, so it closes regardless of keep-open and
// restores the closed state.
LT_STATUS MG3FileSimpleContainer::closeAfterLookup() { return m_stream->close(); }

LT_STATUS MG3FileSimpleContainer::readDatabase() {
  LTIOBigEndianReader reader(*m_stream);
  // Packets are read big-endian from the stream's current position.
  return getDatabase()->read(reader);
}

LTIOStreamInf* MG3FileSimpleContainer::cloneStream() {
  return m_stream == nullptr ? nullptr : LTIOStreamUtils::duplicateAtPosition(*m_stream);
}

lt_int64 MG3FileSimpleContainer::getFileSize() {
  if (m_stream == nullptr) return 0;
  const bool wasOpen = m_stream->isOpen();
  // The stream is opened and closed only if it was closed. Any failure gives 0, as a null stream
  // does.
  if (!wasOpen && m_stream->open() != LT_STS_Success) return 0;
  const lt_int64 length = LTIOStreamUtils::getStreamLength(*m_stream);
  if (!wasOpen && m_stream->close() != LT_STS_Success) return 0;
  return length;
}

LT_STATUS MG3FileSimpleContainer::getMG2Stream(lt_uint32 imageID, LTIOStreamInf*& stream) {
  stream = nullptr;
  return mg3Guard([&] { return mg2Stream(imageID, stream); });
}

LT_STATUS MG3FileSimpleContainer::mg2Stream(lt_uint32 imageID, LTIOStreamInf*& stream) {
  const MG3PacketType pattern(MG3_PACKET_TYPE_MG2IMAGE, MG3MG2Packet::currentSubtype, MG3MG2Packet::currentID,
                              imageID, MG3MG2Packet::currentVersionMajor, MG3MG2Packet::currentVersionMinor);
  // The stream stays open across findPacket, so its lookup finds it open and leaves it so.
  LT_STATUS status = openStream();
  if (status != LT_STS_Success) return status;
  MG3Packet* packet = nullptr;
  status = findPacket(pattern, packet);
  const LT_STATUS closed = closeStream();
  // A failed lookup outranks a failed close.
  if (status != LT_STS_Success) return status;
  if (closed != LT_STS_Success) return closed;
  const auto* mg2 = dynamic_cast<const MG3MG2Packet*>(packet);
  // A packet of another class under the MG2 type is a bad state.
  if (mg2 == nullptr) return LT_STS_MG3_BadState;
  // The sub-stream reads through its own clone, not the container's stream.
  LTIOStreamInf* clone = cloneStream();
  if (clone == nullptr) return LT_STS_Failure;
  auto* sub = mg3New<LTIOSubStream>();
  if (sub == nullptr) {
    delete clone;
    return LT_STS_MG3_OutOfMemory;
  }
  status = sub->initialize(clone, static_cast<lt_int64>(mg2->getStartOffset()),
                           static_cast<lt_int64>(mg2->getEndOffset()), true);
  if (status != LT_STS_Success) {
    // A refused window leaves the clone with the caller.
    delete sub;
    delete clone;
    return status;
  }
  // On success the caller owns the sub-stream, which holds the clone.
  stream = sub;
  return LT_STS_Success;
}

}  // namespace Rastrel
