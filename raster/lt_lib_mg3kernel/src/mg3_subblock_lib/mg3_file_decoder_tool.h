#pragma once
// MG3FileSimpleDecoderTool: the decoder tool over a file-backed plane source.
// It makes the plane-store client at initialisation and opens the
// container's stream and the client's stream around every read step.

#include <memory>

#include "mg3_decoder_tool.h"

namespace Rastrel {

class MG3FileSimplePlaneSource;
class MG3PlaneStoreClient;
class MG3FilePlaneStoreClient;
class MG3PlaneData;

// The planes of a subblock as a plane-store client reads them.
class MG3StoreClientPlanes : public MG3SubblockPlaneSource {
 public:
  // Throws std::bad_alloc.
  MG3StoreClientPlanes(MG3PlaneStoreClient& client, lt_uint32 entries);
  ~MG3StoreClientPlanes() override;
  LT_STATUS readSubblockPlanes(lt_uint8 subband, lt_uint32 subblockIndex, MG3PlaneView* planes) override;

 private:
  MG3PlaneStoreClient& m_client;
  lt_uint32 m_entries;
  std::unique_ptr<MG3PlaneData[]> m_data;
};

class MG3FileSimpleDecoderTool : public MG3DecoderTool {
 public:
  // The plane source is initialised and outlives the tool.
  explicit MG3FileSimpleDecoderTool(MG3FileSimplePlaneSource& planeSource);
  ~MG3FileSimpleDecoderTool() override;

  // Makes the plane-store client (2012 when none can be had), then the
  // tool's properties.
  LT_STATUS initialize() override;
  int64_t getFileSize() const override;
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;

 private:
  template <class Step>
  LT_STATUS withOpenStreams(Step&& step);

  MG3FileSimplePlaneSource& m_planeSource;
  std::unique_ptr<MG3PlaneStoreClient> m_client;
  MG3FilePlaneStoreClient* m_fileClient = nullptr;
  std::unique_ptr<MG3StoreClientPlanes> m_planes;
};

}  // namespace Rastrel
