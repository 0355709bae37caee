#pragma once
// Generation-2 readers over test files held in memory, and scene reads into
// planar byte images for comparison.

#include <memory>
#include <vector>

#include "MG2ImageReader.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "test_support/mg2_bytes.h"

namespace Rastrel {
namespace TestSupport {

struct OpenedReader {
  std::unique_ptr<LTIODynamicMemStream> stream;
  std::unique_ptr<MG2ImageReader> reader;
  LT_STATUS status = 0;
};

inline OpenedReader openReader(const std::vector<lt_uint8>& bytes, int32_t usageOption1 = 1, int32_t usageOption2 = 3) {
  OpenedReader opened;
  opened.stream = memoryStream(bytes);
  opened.reader = std::make_unique<MG2ImageReader>(opened.stream.get(), nullptr, usageOption1, usageOption2);
  opened.status = opened.reader->initialize();
  return opened;
}

// A scene's samples, band after band, each row-major, as raw bytes.
struct SceneRead {
  LT_STATUS status = 0;
  std::vector<std::vector<lt_uint8>> bands;
};

inline SceneRead readScene(LTIImageStage& stage, const LTIScene& scene, LTIDataType type = LTI_DATATYPE_UINT8) {
  SceneRead result;
  const LTIPixel& props = *stage.getPixelProps();
  const LTIPixel pixel(props.getColorSpace(), props.getNumBands(), type);
  LTISceneBuffer buffer(pixel, static_cast<uint32_t>(scene.getNumCols()), static_cast<uint32_t>(scene.getNumRows()), nullptr);
  result.status = stage.read(scene, buffer);
  const std::size_t bytes = buffer.getTotalNumPixels() * pixel.getSample(0).getNumBytes();
  for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
    const auto* data = static_cast<const lt_uint8*>(buffer.getTotalBandData(b));
    result.bands.emplace_back(data, data + bytes);
  }
  return result;
}

}  // namespace TestSupport
}  // namespace Rastrel
