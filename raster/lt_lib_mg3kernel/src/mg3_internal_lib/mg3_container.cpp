#include "mg3_container.h"

#include <memory>

#include "lti_io_stream_utils.h"
#include "lti_io_sub_stream.h"
#include "mg3_alloc.h"

namespace Rastrel {

MG3Container::~MG3Container() {
  delete m_metadata;
  delete m_db;
  delete m_criticalSection;
  if (m_ownsImageList) delete m_imageList;
}

LT_STATUS MG3Container::initialize() {
  if (m_initialized) return LT_STS_MG3_BadState;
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
  m_metadata = mg3New<MG3ContainerMetadata>(this);
  if (m_metadata == nullptr) return LT_STS_MG3_OutOfMemory;
  return m_metadata->load();
}

LT_STATUS MG3Container::buildImageList() {
  LT_ASSERT(!m_imageList);
  m_imageList = mg3New<MG3List<MG3ImageDesc>>();
  if (m_imageList == nullptr) return LT_STS_MG3_OutOfMemory;
  m_ownsImageList = true;
  // From the packet types alone: no proxy is made for listing.
  MG3PacketDB::Key key;
  std::size_t i = 0;
  for (const DBRecord& record : m_db->getEntries()) {
    if (!m_db->getEntryKey(i++, record, key)) continue;
    lt_int32 imageType = 0;
    if (key.type == MG3_PACKET_TYPE_HEADER) imageType = MG3ImageDesc::kGeneration3;
    if (key.type == MG3_PACKET_TYPE_MG2IMAGE) imageType = MG3ImageDesc::kEmbeddedGeneration2;
    if (imageType == 0 || m_imageIndex.count(key.imageID) != 0) continue;
    const LT_STATUS status = appendImage(MG3ImageDesc(key.imageID, imageType));
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS MG3Container::appendImage(const MG3ImageDesc& desc) {
  if (m_imageList == nullptr) return LT_STS_MG3_BadState;
  return mg3Guard([&] {
    m_imageList->pushBack(desc);
    m_imageIndex.emplace(desc.getImageID(), desc);
    return LT_STS_Success;
  });
}

template <class Step>
LT_STATUS MG3Container::locked(Step&& step) {
  if (m_db == nullptr || m_criticalSection == nullptr) return LT_STS_MG3_BadState;
  m_criticalSection->enter();
  bool opened = false;
  LT_STATUS status = openForLookup(opened);
  if (status == LT_STS_Success) status = mg3Guard(step);
  const LT_STATUS closed = opened ? closeAfterLookup() : LT_STS_Success;
  m_criticalSection->leave();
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
    const LT_STATUS status = m_db->checkMetadataPackets();
    if (status != LT_STS_Success) return status;
    descs.reserve(descs.size() + m_db->countEntriesOfType(MG3_PACKET_TYPE_METADATA));
    MG3PacketDB::Key key;
    std::size_t i = 0;
    for (const DBRecord& record : m_db->getEntries()) {
      if (m_db->getEntryKey(i++, record, key) && key.type == MG3_PACKET_TYPE_METADATA)
        descs.emplace_back(key.subtype, key.id, key.imageID);
    }
    return LT_STS_Success;
  });
}

const MG3List<MG3ImageDesc>& MG3Container::getImageList() const {
  LT_ASSERT(m_imageList);
  if (m_imageList == nullptr) {
    static const MG3List<MG3ImageDesc> empty;
    return empty;
  }
  return *m_imageList;
}

bool MG3Container::hasMultipleImages() const { return m_imageList != nullptr && m_imageList->size() > 1; }

bool MG3Container::hasMG2Images() const {
  if (m_imageList == nullptr) return false;
  for (auto it = m_imageList->begin(); it != m_imageList->end(); ++it)
    if ((*it).getImageType() == MG3ImageDesc::kEmbeddedGeneration2) return true;
  return false;
}

LT_STATUS MG3Container::getImageDesc(lt_uint32 imageID, MG3ImageDesc& desc) const {
  LT_ASSERT(m_imageList);
  if (m_imageList == nullptr) return LT_STS_MG3_NotFound;
  const auto found = m_imageIndex.find(imageID);
  if (found == m_imageIndex.end()) return LT_STS_MG3_NotFound;
  desc = found->second;
  return LT_STS_Success;
}

MG3Version MG3Container::getVersion() const { return m_db == nullptr ? MG3Version() : m_db->getVersion(); }

LT_STATUS MG3Container::copyDatabase(MG3PacketDB*& database) {
  database = nullptr;
  return locked([&] {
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
  m_endPosition = m_stream->tell();
  if (m_endPosition < 0) return LT_STS_MG3_ReadFailed;
  return closeStream();
}

LT_STATUS MG3FileSimpleContainer::openStream() {
  if (m_stream == nullptr) return LT_STS_MG3_BadState;
  return m_stream->isOpen() ? LT_STS_Success : m_stream->open();
}

LT_STATUS MG3FileSimpleContainer::closeStream() {
  if (m_stream == nullptr || m_keepOpen == 1 || !m_stream->isOpen()) return LT_STS_Success;
  return m_stream->close();
}

LT_STATUS MG3FileSimpleContainer::openForLookup(bool& opened) {
  opened = m_stream != nullptr && !m_stream->isOpen();
  return opened ? m_stream->open() : LT_STS_Success;
}

LT_STATUS MG3FileSimpleContainer::closeAfterLookup() { return m_stream->close(); }

LT_STATUS MG3FileSimpleContainer::readDatabase() {
  LTIOBigEndianReader reader(*m_stream);
  return getDatabase()->read(reader);
}

LTIOStreamInf* MG3FileSimpleContainer::cloneStream() {
  return m_stream == nullptr ? nullptr : LTIOStreamUtils::duplicateAtPosition(*m_stream);
}

lt_int64 MG3FileSimpleContainer::getFileSize() {
  if (m_stream == nullptr) return 0;
  const bool wasOpen = m_stream->isOpen();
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
  LT_STATUS status = openStream();
  if (status != LT_STS_Success) return status;
  MG3Packet* packet = nullptr;
  status = findPacket(pattern, packet);
  const LT_STATUS closed = closeStream();
  if (status != LT_STS_Success) return status;
  if (closed != LT_STS_Success) return closed;
  const auto* mg2 = dynamic_cast<const MG3MG2Packet*>(packet);
  if (mg2 == nullptr) return LT_STS_MG3_BadState;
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
  stream = sub;
  return LT_STS_Success;
}

}  // namespace Rastrel
