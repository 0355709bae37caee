/*
 * Builds the plane side of a generation-3 image from its container. The base source finds the
 * image's planeset packet and keeps its own copy of the image information, carrying the planeset's
 * subblock order and layout. The file source opens the container stream only for that lookup. It
 * then settles a memory model from the caller's choice, the LT_MG3_MEMORY_MODEL variable and a
 * size estimate, and builds the file plane store through one plane reader. Each store client
 * handed out later gets a reader over a cloned stream of its own, and only after initialize has
 * succeeded.
 */
#include "mg3_plane_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "lt_assert.h"
#include "lti_io_buffered_stream.h"
#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_subblock_order.h"

namespace Rastrel {

namespace {

// True when text begins with prefix; text may run on past it, so "fullest" counts as "full".
bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Finds the container's packet of `type` for imageID and narrows it to Packet; a failed lookup
// passes its status through, a packet of another class gives BadState, and `found` is null on
// every failure.
template <class Packet>
LT_STATUS findImagePacket(MG3Container& container, lt_uint32 type, lt_uint32 imageID, const Packet*& found) {
  found = nullptr;
  MG3Packet* packet = nullptr;
  const LT_STATUS status =
      container.findPacket(MG3PacketType(type, MG3_WILDCARD, MG3_WILDCARD, imageID, 255, 255), packet);
  if (status != LT_STS_Success) return status;
  found = dynamic_cast<const Packet*>(packet);
  return found == nullptr ? LT_STS_MG3_BadState : LT_STS_Success;
}

}  // namespace

// --- MG3PlaneSource ---------------------------------------------------------------------

MG3PlaneSource::~MG3PlaneSource() { delete m_imageInfo; }

const MG3ImageInfo* MG3PlaneSource::getImageInfo() const {
  LT_ASSERT(m_imageInfo);
  return m_imageInfo;
}

const MG3PlanesetPacket* MG3PlaneSource::getPlanesetPacket() const {
  LT_ASSERT(m_planesetPacket);
  return m_planesetPacket;
}

MG3PlaneStore* MG3PlaneSource::getPlaneStore() const {
  LT_ASSERT(m_planeStore);
  return m_planeStore;
}

// The image source's information must already exist; the packet lookup comes before the copy, so a
// missing planeset leaves m_imageInfo null with nothing allocated.
LT_STATUS MG3PlaneSource::initialize() {
  const MG3ImageInfo* info = m_imageSource->getImageInfo();
  if (info == nullptr) return LT_STS_MG3_BadState;
  const MG3PlanesetPacket* planeset = nullptr;
  const LT_STATUS status =
      findImagePacket(*getContainer(), MG3_PACKET_TYPE_PLANESET, m_imageSource->getImageID(), planeset);
  if (status != LT_STS_Success) return status;
  m_planesetPacket = planeset;
  // The copy is owned here and deleted by the destructor; the getters assert on it, so they may
  // only be used after a successful initialize.
  m_imageInfo = mg3New<MG3ImageInfo>(*info);
  if (m_imageInfo == nullptr) return LT_STS_MG3_OutOfMemory;
  m_imageInfo->setSubblockOrder(static_cast<lt_int32>(planeset->getSubblockOrder()));
  m_imageInfo->setPlaneLayout(static_cast<lt_int32>(planeset->getLayout()));
  return LT_STS_Success;
}

// --- MG3FileSimplePlaneSource -------------------------------------------------------------------

MG3FileSimplePlaneSource::MG3FileSimplePlaneSource(MG3FileSimpleImageSource* imageSource, lt_int32 memoryModel)
    : MG3PlaneSource(imageSource), m_fileImageSource(imageSource), m_memoryModel(memoryModel) {}

// m_planeStore is only a view of m_filePlaneStore; it is cleared before the store is freed so no
// pointer to the freed store remains while the base destructor runs.
MG3FileSimplePlaneSource::~MG3FileSimplePlaneSource() {
  m_planeStore = nullptr;
  m_filePlaneStore.reset();
}

MG3FilePlaneStore* MG3FileSimplePlaneSource::getFilePlaneStore() const {
  LT_ASSERT(m_filePlaneStore);
  return m_filePlaneStore.get();
}

// Prefixes are checked in order and the first match wins; a value matching none leaves the given
// model unchanged.
lt_int32 MG3FileSimplePlaneSource::getMemoryModelFromEnvironment(const char* value, lt_int32 model) {
  if (value == nullptr) return model;
  if (startsWith(value, "partial")) return MG3FilePlaneStore::kModelPartial;
  if (startsWith(value, "full")) return MG3FilePlaneStore::kModelFull;
  if (startsWith(value, "default")) return MG3FilePlaneStore::kModelDefault;
  return model;
}

lt_int32 MG3FileSimplePlaneSource::getMemoryModelFromEnvironment(lt_int32 model) {
  return getMemoryModelFromEnvironment(std::getenv("LT_MG3_MEMORY_MODEL"), model);
}

// Example: with no environment value and model 4, an estimate of 300 MiB (at least the 256 MiB
// threshold) picks partial, which then becomes full unless the planeset has the pipe order, layout
// 2 and major version 0.
lt_int32 MG3FileSimplePlaneSource::chooseMemoryModel(lt_int32 model, const char* environment,
                                                     const MG3ImageInfo& info, const MG3PlanesetPacket& planeset) {
  model = getMemoryModelFromEnvironment(environment, model);
  if (model == MG3FilePlaneStore::kModelDefault) {
    model = estimateMemory(info, planeset) >= kPartialThreshold ? MG3FilePlaneStore::kModelPartial
                                                                : MG3FilePlaneStore::kModelFull;
  }
  // The partial table relies on the index scan that only the data-first reader has (findPlanes),
  // so any other order, layout or version is forced to full, even when the environment asked for
  // partial.
  if (model == MG3FilePlaneStore::kModelPartial &&
      !(planeset.getSubblockOrder() == MG3SubblockIter::kOrderPipe && planeset.getLayout() == 2 &&
        planeset.getVersionMajor() == 0)) {
    model = MG3FilePlaneStore::kModelFull;
  }
  return model;
}

lt_int64 MG3FileSimplePlaneSource::estimateMemory(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset) {
  const double dataSize = static_cast<double>(static_cast<lt_int64>(planeset.getDataSize()));
  const lt_uint32 bands = info.getNumBands() == 0 ? 1 : info.getNumBands();
  // The plane total as a 32-bit product, as the estimate has always had it.
  const lt_uint32 planes = static_cast<lt_uint32>(lt_uint32{info.getNumPlanes()} *
                                                  static_cast<lt_uint32>(info.getTotalNumSubblocks()) * bands);
  // Example: 1,000,000 data bytes, 2 bands, 8 planes and 100 subblocks give 1,000,000 x 3.4 / 2 +
  // 8 x (8 x 100 x 2) = 1,712,800, returned as 1,724,614.
  const double estimate = dataSize * 3.4 / bands + 8.0 * planes;
  constexpr lt_int64 kMax = std::numeric_limits<lt_int64>::max();
  constexpr lt_int64 kMin = std::numeric_limits<lt_int64>::min();
  constexpr lt_int64 kExtra = 11814;
  // The bounds are 2^63 as doubles: anything at or above saturates to the maximum, and adding the
  // extra bytes is checked so it cannot overflow near the top.
  if (estimate >= 9223372036854775808.0) return kMax;
  if (estimate < -9223372036854775808.0) return kMin + kExtra;
  const auto truncated = static_cast<lt_int64>(estimate);
  return truncated > kMax - kExtra ? kMax : truncated + kExtra;
}

LT_STATUS MG3FileSimplePlaneSource::estimateImageMemory(MG3Container& container, lt_uint32 imageID,
                                                        lt_int64& estimate) {
  estimate = 0;
  // mg3Guard turns a throw into a status; estimate stays 0 unless both packets are found.
  return mg3Guard([&] {
    const MG3HeaderPacket* header = nullptr;
    LT_STATUS status = findImagePacket(container, MG3_PACKET_TYPE_HEADER, imageID, header);
    if (status != LT_STS_Success) return status;
    if (header->getImageInfo() == nullptr) return LT_STS_MG3_BadState;
    const MG3PlanesetPacket* planeset = nullptr;
    status = findImagePacket(container, MG3_PACKET_TYPE_PLANESET, imageID, planeset);
    if (status != LT_STS_Success) return status;
    estimate = estimateMemory(*header->getImageInfo(), *planeset);
    return LT_STS_Success;
  });
}

// The flag is set before the work, so a failed initialize cannot be retried; m_ready records
// success and gates createStoreClient.
LT_STATUS MG3FileSimplePlaneSource::initialize() {
  if (m_initialized) return LT_STS_MG3_BadState;
  m_initialized = true;
  const LT_STATUS status = mg3Guard([&] { return initializeSteps(); });
  m_ready = status == LT_STS_Success;
  return status;
}

// Hands `stream` to the buffered wrapper; when the wrapper cannot be made, or create returns null,
// the stream in hand is closed and deleted here, since create leaves it to the caller.
MG3FilePlaneReader* MG3FileSimplePlaneSource::createReader(LTIOStreamInf* stream) const {
  // The readers read plane records and planes of a few bytes each, and seek
  // between them: through blocks they cost one system call per block.
  try {
    stream = new LTIOBufferedStream(stream, true);
  } catch (const std::bad_alloc&) {
    LTIOStreamUtils::closeAndDelete(stream);
    return nullptr;
  }
  const MG3ImageInfo& info = *m_imageSource->getImageInfo();
  MG3FilePlaneReader* reader = MG3FilePlaneReader::create(info, *m_planesetPacket, stream, true, info.hasPlaneMSE(),
                                                          m_fileImageSource->getFileContainer()->getKeepStreamOpen());
  if (reader == nullptr) LTIOStreamUtils::closeAndDelete(stream);
  return reader;
}

LT_STATUS MG3FileSimplePlaneSource::initializeSteps() {
  const MG3ImageInfo* info = m_imageSource->getImageInfo();
  if (info == nullptr) return LT_STS_MG3_BadState;
  MG3FileSimpleContainer& container = *m_fileImageSource->getFileContainer();
  LT_STATUS status = container.openStream();
  if (status != LT_STS_Success) return status;
  // The base initialize runs with the container stream open; the stream is closed whatever the
  // result, and a lookup failure is reported ahead of a close failure.
  status = MG3PlaneSource::initialize();
  const LT_STATUS closed = container.closeStream();
  if (status != LT_STS_Success) return status;
  if (closed != LT_STS_Success) return closed;
  // The clone is freed here if the store cannot be made, and otherwise passed to createReader,
  // which disposes of it on failure.
  LTIOStreamInf* stream = container.cloneStream();
  if (stream == nullptr) return LT_STS_MG3_StreamUnavailable;
  m_memoryModel = chooseMemoryModel(m_memoryModel, std::getenv("LT_MG3_MEMORY_MODEL"), *info, *m_planesetPacket);
  m_filePlaneStore.reset(mg3New<MG3FilePlaneStore>(*info, m_memoryModel));
  if (!m_filePlaneStore) {
    LTIOStreamUtils::closeAndDelete(stream);
    return LT_STS_MG3_OutOfMemory;
  }
  m_planeStore = m_filePlaneStore.get();
  const lt_uint32 layout = m_planesetPacket->getLayout();
  std::unique_ptr<MG3FilePlaneReader> reader(createReader(stream));
  // A null reader means either no memory or a layout with no reader, told apart by the layout; the
  // reader is destroyed when this returns, after the store's initialize has used it.
  if (!reader) return layout == 0 || layout == 2 || layout == 3 ? LT_STS_MG3_OutOfMemory : LT_STS_MG3_Unsupported;
  return m_filePlaneStore->initialize(*reader);
}

// Each client gets its own cloned stream and reader; the client takes the reader only once it
// exists, otherwise the unique_ptr frees it. The guard's status is dropped, so every failure shows
// as null.
MG3PlaneStoreClient* MG3FileSimplePlaneSource::createStoreClient() {
  if (!m_ready) return nullptr;
  MG3PlaneStoreClient* client = nullptr;
  mg3Guard([&] {
    LTIOStreamInf* stream = m_fileImageSource->getFileContainer()->cloneStream();
    if (stream == nullptr) return LT_STS_MG3_StreamUnavailable;
    std::unique_ptr<MG3FilePlaneReader> reader(createReader(stream));
    if (!reader) return LT_STS_MG3_OutOfMemory;
    client = mg3New<MG3FilePlaneStoreClient>(*m_filePlaneStore, reader.get());
    if (client != nullptr) reader.release();
    return LT_STS_Success;
  });
  return client;
}

}  // namespace Rastrel
