// Reads of whole scenes and of scenes strip by strip for the filter tests,
// and the synthetic sample formula computed here again, apart from the
// reader's own code.
#pragma once

#include "lti_image_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Rastrel {

// floor(x + 0.5), written out apart from the library's rounding.
inline int64_t nearest(double x) { return static_cast<int64_t>(std::floor(x + 0.5)); }

// The synthetic reader's 8-bit sample: (97 b + 7 c + 13 r + 31 level) mod 256.
inline uint8_t syntheticByte(uint32_t band, int64_t col, int64_t row, int level) {
  return static_cast<uint8_t>((97 * int64_t{band} + 7 * col + 13 * row + 31 * int64_t{level}) & 0xFF);
}

// The level of a power-of-two magnification.
inline int levelOf(double mag) { return static_cast<int>(std::lround(-std::log2(mag))); }

// The buffer's window as band-sequential bytes.
inline std::vector<uint8_t> windowBytes(const LTISceneBuffer& buffer) {
  std::vector<uint8_t> bytes;
  for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
    const uint32_t sampleBytes = buffer.getPixelProps().getSample(band).getNumBytes();
    for (uint32_t r = 0; r < buffer.getWindowNumRows(); ++r) {
      const auto* row = static_cast<const uint8_t*>(buffer.getWindowBandPosition(0, r, band));
      bytes.insert(bytes.end(), row, row + size_t{buffer.getWindowNumCols()} * sampleBytes);
    }
  }
  return bytes;
}

// Reads the whole scene with the given strip height through read().
inline std::vector<uint8_t> readWhole(LTIImageStage& stage, const LTIScene& scene, uint32_t stripHeight,
                                      LT_STATUS& status) {
  EXPECT_EQ(stage.setStripHeight(stripHeight), LT_STS_Success);
  LTISceneBuffer buffer(*stage.getPixelProps(), uint32_t(scene.getNumCols()), uint32_t(scene.getNumRows()), nullptr);
  status = stage.read(scene, buffer);
  return windowBytes(buffer);
}

// Reads strip by strip, calling between(i) after strip i; stops after
// stopAfter strips (all when negative) and then ends the read.
template <typename Between>
LT_STATUS readStripwise(LTIImageStage& stage, const LTIScene& scene, LTISceneBuffer& buffer, int stopAfter,
                        Between between) {
  LT_STATUS status = stage.readBegin(scene);
  if (status != LT_STS_Success) return status;
  const uint32_t strips = stage.getNumStrips();
  for (uint32_t i = 0; i < strips && (stopAfter < 0 || int(i) < stopAfter); ++i) {
    const LTIScene strip = stage.getStripScene(i);
    const int32_t rowOffset = int32_t(nearest(strip.getY() - scene.getY()));
    LTISceneBuffer window(buffer, 0, uint32_t(rowOffset), uint32_t(strip.getNumCols()), uint32_t(strip.getNumRows()));
    status = stage.readStrip(window, strip);
    if (status != LT_STS_Success) {
      stage.readEnd();
      return status;
    }
    between(i);
  }
  return stage.readEnd();
}

}  // namespace Rastrel
