#include "synthetic_reader.h"

namespace Rastrel {

LTIColorSpace syntheticColorSpace(uint16_t numBands) {
  switch (numBands) {
    case 1: return LTI_COLORSPACE_GRAYSCALE;
    case 3: return LTI_COLORSPACE_RGB;
    case 4: return LTI_COLORSPACE_CMYK;
    default: return LTI_COLORSPACE_MULTISPECTRAL;
  }
}

LT_STATUS paintSyntheticStrip(const SyntheticImageParams& params, LTISceneBuffer& buffer, const LTIScene& strip) {
  const uint32_t level = static_cast<uint32_t>(magToLevel(strip.getMag()));
  const int32_t firstCol = strip.getUpperLeftCol();
  const int32_t firstRow = strip.getUpperLeftRow();
  if (firstCol < 0 || firstRow < 0) return 1;
  const uint32_t numCols = static_cast<uint32_t>(strip.getNumCols());
  const uint32_t numRows = static_cast<uint32_t>(strip.getNumRows());
  if (numCols > buffer.getWindowNumCols() || numRows > buffer.getWindowNumRows()) return 50027;
  bool painted = true;
  for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
    painted = painted && withSampleType(params.dataType, [&](auto zero) {
      using T = decltype(zero);
      for (uint32_t r = 0; r < numRows; ++r)
        for (uint32_t c = 0; c < numCols; ++c) {
          const uint64_t value = syntheticSampleValue(band, uint64_t(firstCol) + c, uint64_t(firstRow) + r, level);
          const T sample = static_cast<T>(value);
          std::memcpy(buffer.getWindowBandPosition(c, r, band), &sample, sizeof sample);
        }
    });
  }
  return painted ? LT_STS_Success : 50001;
}

}  // namespace Rastrel
