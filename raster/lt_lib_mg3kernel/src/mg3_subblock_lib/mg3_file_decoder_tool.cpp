/*
 * Adapts a file-backed plane source to the base decoder tool. It also holds the container's stream
 * and the plane-store client's stream open for the length of one read. initialize makes the store
 * client and requires it to be the file kind. It then runs the base initialisation and installs an
 * MG3StoreClientPlanes, which copies the client's per-subblock plane data into the decoder's plane
 * views. decodeBegin and decodeStrip open the streams before handing over to the base tool and
 * close them when it fails. decodeEnd and the destructor close whatever m_streamsOpen says is
 * still open.
 */
#include "mg3_file_decoder_tool.h"

#include <new>

#include "mg3_image_source.h"
#include "mg3_plane_desc.h"
#include "mg3_plane_source.h"
#include "mg3_plane_store.h"

namespace Rastrel {

// new[] may throw std::bad_alloc; initialize catches it.
MG3StoreClientPlanes::MG3StoreClientPlanes(MG3PlaneStoreClient& client, lt_uint32 entries)
    : m_client(client), m_entries(entries), m_data(new MG3PlaneData[entries]) {}

MG3StoreClientPlanes::~MG3StoreClientPlanes() = default;

LT_STATUS MG3StoreClientPlanes::readSubblockPlanes(lt_uint8 subband, lt_uint32 subblockIndex,
                                                   MG3PlaneView* planes) {
  // Every entry is reset before the client fills the array, so none keeps the previous subblock's
  // state.
  for (lt_uint32 i = 0; i < m_entries; ++i) m_data[i].reset();
  const LT_STATUS sts = m_client.readPlaneData(subband, subblockIndex, m_data.get());
  // On failure the caller's views are left untouched.
  if (!LT_SUCCESS(sts)) return sts;
  // `planes` must hold at least m_entries views.
  for (lt_uint32 i = 0; i < m_entries; ++i) {
    const MG3PlaneData& d = m_data[i];
    MG3PlaneView& v = planes[i];
    // Cleared first, so an entry without data yields a view with hasData false and no pointer.
    v = MG3PlaneView{};
    if (!d.hasData()) continue;
    v.hasData = true;
    v.data = d.getData();
    // A null data pointer reports length 0 whatever the entry's length says.
    v.length = v.data != nullptr ? d.getLength() : 0;
    v.useBypass = d.getUseBypass();
  }
  return LT_STS_Success;
}

MG3FileSimpleDecoderTool::MG3FileSimpleDecoderTool(MG3FileSimplePlaneSource& planeSource)
    : MG3DecoderTool(*planeSource.getImageInfo(), planeSource.getImageSource()), m_planeSource(planeSource) {}

// A read begun and never ended gives its streams back here.
MG3FileSimpleDecoderTool::~MG3FileSimpleDecoderTool() {
  if (m_streamsOpen) closeStreams();
}

LT_STATUS MG3FileSimpleDecoderTool::initialize() {
  // The client is made once; a repeated initialize reuses it.
  if (!m_client) {
    m_client.reset(m_planeSource.createStoreClient());
    if (!m_client) return LT_STS_MG3_OutOfMemory;
    // The stream calls need the file kind of client; any other kind fails initialisation.
    m_fileClient = dynamic_cast<MG3FilePlaneStoreClient*>(m_client.get());
    if (m_fileClient == nullptr) return LT_STS_MG3_OutOfMemory;
  }
  const LT_STATUS sts = MG3DecoderTool::initialize();
  // A base failure is passed on; success with planes already made ends a repeated initialize here.
  if (!LT_SUCCESS(sts) || m_planes) return sts;
  // The plane array is sized by the header's band and plane counts: made
  // only once the properties have shown an image the decoder reads.
  try {
    m_planes.reset(new MG3StoreClientPlanes(*m_client, m_client->getNumPlaneEntries()));
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  }
  // From here on, the base tool reads subblock planes through this object.
  setPlaneSource(m_planes.get());
  return LT_STS_Success;
}

int64_t MG3FileSimpleDecoderTool::getFileSize() const { return m_planeSource.getFileSize(); }

LT_STATUS MG3FileSimpleDecoderTool::openStreams() {
  if (m_fileClient == nullptr) return LT_STS_MG3_OutOfMemory;
  MG3FileSimpleContainer* container = m_planeSource.getFileImageSource()->getFileContainer();
  // The container is opened first. If the client then fails, the container is closed again, so a
  // failure leaves neither stream opened by this call.
  LT_STATUS sts = container->openStream();
  if (!LT_SUCCESS(sts)) return sts;
  sts = m_fileClient->openStream();
  if (!LT_SUCCESS(sts)) {
    container->closeStream();
    return sts;
  }
  m_streamsOpen = true;
  return LT_STS_Success;
}

LT_STATUS MG3FileSimpleDecoderTool::closeStreams() {
  // Cleared before closing, so a failed close is not retried by the destructor.
  m_streamsOpen = false;
  const LT_STATUS closedContainer = m_planeSource.getFileImageSource()->getFileContainer()->closeStream();
  const LT_STATUS closedClient = m_fileClient->closeStream();
  // The container's failure is reported in preference to the client's.
  return LT_SUCCESS(closedContainer) ? closedClient : closedContainer;
}

LT_STATUS MG3FileSimpleDecoderTool::decodeBegin(const LTIScene& scene) {
  const LT_STATUS sts = openStreams();
  if (!LT_SUCCESS(sts)) return sts;
  const LT_STATUS result = MG3DecoderTool::decodeBegin(scene);
  // A failed begin leaves no streams open.
  if (!LT_SUCCESS(result)) closeStreams();
  return result;
}

LT_STATUS MG3FileSimpleDecoderTool::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  const LT_STATUS sts = openStreams();
  if (!LT_SUCCESS(sts)) return sts;
  const LT_STATUS result = MG3DecoderTool::decodeStrip(buffer, stripScene);
  // A failed strip ends the read: its decoder is gone.
  if (!LT_SUCCESS(result)) closeStreams();
  return result;
}

LT_STATUS MG3FileSimpleDecoderTool::decodeEnd() {
  const LT_STATUS result = MG3DecoderTool::decodeEnd();
  // Streams close even when the base end fails, and the base failure wins.
  const LT_STATUS closed = m_streamsOpen ? closeStreams() : LT_STS_Success;
  return LT_SUCCESS(result) ? closed : result;
}

}  // namespace Rastrel
