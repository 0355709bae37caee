#include "mg3_file_decoder_tool.h"

#include <new>

#include "mg3_image_source.h"
#include "mg3_plane_desc.h"
#include "mg3_plane_source.h"
#include "mg3_plane_store.h"

namespace Rastrel {

MG3StoreClientPlanes::MG3StoreClientPlanes(MG3PlaneStoreClient& client, lt_uint32 entries)
    : m_client(client), m_entries(entries), m_data(new MG3PlaneData[entries]) {}

MG3StoreClientPlanes::~MG3StoreClientPlanes() = default;

LT_STATUS MG3StoreClientPlanes::readSubblockPlanes(lt_uint8 subband, lt_uint32 subblockIndex,
                                                   MG3PlaneView* planes) {
  for (lt_uint32 i = 0; i < m_entries; ++i) m_data[i].reset();
  const LT_STATUS sts = m_client.readPlaneData(subband, subblockIndex, m_data.get());
  if (!LT_SUCCESS(sts)) return sts;
  for (lt_uint32 i = 0; i < m_entries; ++i) {
    const MG3PlaneData& d = m_data[i];
    MG3PlaneView& v = planes[i];
    v = MG3PlaneView{};
    if (!d.hasData()) continue;
    v.hasData = true;
    v.data = d.getData();
    v.length = v.data != nullptr ? d.getLength() : 0;
    v.useBypass = d.getUseBypass();
  }
  return LT_STS_Success;
}

MG3FileSimpleDecoderTool::MG3FileSimpleDecoderTool(MG3FileSimplePlaneSource& planeSource)
    : MG3DecoderTool(*planeSource.getImageInfo(), planeSource.getImageSource()), m_planeSource(planeSource) {}

MG3FileSimpleDecoderTool::~MG3FileSimpleDecoderTool() = default;

LT_STATUS MG3FileSimpleDecoderTool::initialize() {
  if (!m_client) {
    m_client.reset(m_planeSource.createStoreClient());
    if (!m_client) return LT_STS_MG3_OutOfMemory;
    m_fileClient = dynamic_cast<MG3FilePlaneStoreClient*>(m_client.get());
    if (m_fileClient == nullptr) return LT_STS_MG3_OutOfMemory;
    try {
      m_planes.reset(new MG3StoreClientPlanes(*m_client, m_client->getNumPlaneEntries()));
    } catch (const std::bad_alloc&) {
      return LT_STS_MG3_OutOfMemory;
    }
    setPlaneSource(m_planes.get());
  }
  return MG3DecoderTool::initialize();
}

int64_t MG3FileSimpleDecoderTool::getFileSize() const { return m_planeSource.getFileSize(); }

template <class Step>
LT_STATUS MG3FileSimpleDecoderTool::withOpenStreams(Step&& step) {
  if (m_fileClient == nullptr) return LT_STS_MG3_OutOfMemory;
  MG3FileSimpleContainer* container = m_planeSource.getFileImageSource()->getFileContainer();
  LT_STATUS sts = container->openStream();
  if (!LT_SUCCESS(sts)) return sts;
  sts = m_fileClient->openStream();
  if (!LT_SUCCESS(sts)) {
    container->closeStream();
    return sts;
  }
  const LT_STATUS result = step();
  const LT_STATUS closedContainer = container->closeStream();
  const LT_STATUS closedClient = m_fileClient->closeStream();
  if (!LT_SUCCESS(result)) return result;
  return LT_SUCCESS(closedContainer) ? closedClient : closedContainer;
}

LT_STATUS MG3FileSimpleDecoderTool::decodeBegin(const LTIScene& scene) {
  return withOpenStreams([&] { return MG3DecoderTool::decodeBegin(scene); });
}

LT_STATUS MG3FileSimpleDecoderTool::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  return withOpenStreams([&] { return MG3DecoderTool::decodeStrip(buffer, stripScene); });
}

}  // namespace Rastrel
