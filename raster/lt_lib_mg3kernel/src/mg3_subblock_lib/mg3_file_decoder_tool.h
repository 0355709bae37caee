#pragma once
// MG3FileSimpleDecoderTool: the decoder tool over a file-backed plane source.
// It makes the plane-store client at initialisation. A read opens the
// container's stream and the client's stream at its beginning and keeps them
// open until it ends or fails, instead of opening and closing them around
// each strip.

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
  // tool's properties, and then, for an image the decoder reads, the plane
  // array of a subblock.
  LT_STATUS initialize() override;
  int64_t getFileSize() const override;
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;

 private:
  // Opens whichever of the two streams is closed: a stream shared with
  // another reader (the members of a composite share the container's) may
  // have been closed by that reader's read since the last strip.
  LT_STATUS openStreams();
  // Closes both streams; the first failure.
  LT_STATUS closeStreams();

  MG3FileSimplePlaneSource& m_planeSource;
  std::unique_ptr<MG3PlaneStoreClient> m_client;
  MG3FilePlaneStoreClient* m_fileClient = nullptr;
  std::unique_ptr<MG3StoreClientPlanes> m_planes;
  // A read under way holds the streams open.
  bool m_streamsOpen = false;
};

}  // namespace Rastrel
