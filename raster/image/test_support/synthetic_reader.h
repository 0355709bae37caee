// A reader of made-up images for tests: any size, bands and integer data
// type, L resolution levels, an optional geo-coordinate, an optional
// transparent pixel with a rectangle of holes painted in it, optional input
// name, file size and dynamic range in the metadata, and an optional failure
// on the n-th strip decode. Sample (band b, column c, row r) of level l,
// counted at that level, is syntheticSampleValue(b, c, r, l) cut to the data
// type's width, or the transparent value inside the holes.
#pragma once

#include "lti_image_stage.h"
#include "lti_type_dispatch.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Rastrel {

struct SyntheticImageParams {
  uint32_t width = 640;
  uint32_t height = 480;
  uint16_t numBands = 3;
  LTIDataType dataType = LTI_DATATYPE_UINT8;
  // Readable at magnifications 1/2^numLevels to 1; 2020 outside them.
  uint32_t numLevels = 4;
  bool hasGeoCoord = false;
  LTIGeoCoord geoCoord;
  // The decodeStrip call (counted from 1 over the reader's life) that fails
  // with failStatus; 0 for none.
  uint32_t failOnDecodeCall = 0;
  LT_STATUS failStatus = 1;
  // Every band of the transparent pixel holds transparentValue. Pixel (c, r)
  // of level l is a hole when (c x 2^l, r x 2^l) lies in [holeX0, holeX1) x
  // [holeY0, holeY1).
  bool hasTransparentPixel = false;
  uint32_t transparentValue = 0;
  uint32_t holeX0 = 0, holeY0 = 0, holeX1 = 0, holeY1 = 0;
  // Written to the metadata when set (name non-null, size > 0).
  const char* inputName = nullptr;
  double inputFileSize = 0;
  // Every band's dynamic range, when min <= max.
  double dynamicRangeMin = 1;
  double dynamicRangeMax = 0;
};

inline bool syntheticIsHole(const SyntheticImageParams& params, uint64_t col, uint64_t row, uint32_t level) {
  const uint64_t x = col << level;
  const uint64_t y = row << level;
  return x >= params.holeX0 && x < params.holeX1 && y >= params.holeY0 && y < params.holeY1;
}

// (97 b + 7 c + 13 r + 31 level), before it is cut to the sample width.
inline uint64_t syntheticSampleValue(uint32_t band, uint64_t col, uint64_t row, uint32_t level) {
  return 97 * uint64_t{band} + 7 * col + 13 * row + 31 * uint64_t{level};
}

// Colour space of a synthetic image: grey, RGB, CMYK, else multispectral.
LTIColorSpace syntheticColorSpace(uint16_t numBands);
// Paints the strip's samples into the window of the buffer.
LT_STATUS paintSyntheticStrip(const SyntheticImageParams& params, LTISceneBuffer& buffer, const LTIScene& strip);
// A pixel of the image's properties with every band set to the value.
LTIPixel syntheticPixel(const SyntheticImageParams& params, double value);
// Sets the transparent pixel, dynamic range and metadata the params ask for.
LT_STATUS applySyntheticExtras(const SyntheticImageParams& params, LTIImageStage& image);

// The reader over any stage base (LTIGeoImageReader here; the bridge's
// stand-in puts it over its own reader base). Base arguments follow params.
template <typename Base> class BasicSyntheticReader : public Base {
public:
  template <typename... BaseArgs>
  explicit BasicSyntheticReader(const SyntheticImageParams& params, BaseArgs&&... baseArgs)
      : Base(std::forward<BaseArgs>(baseArgs)...), m_params(params) {}

  LT_STATUS initialize() override {
    LT_STATUS status = Base::initialize();
    if (status != LT_STS_Success) return status;
    try {
      const LTIPixel pixel(syntheticColorSpace(m_params.numBands), m_params.numBands, m_params.dataType);
      status = this->setPixelProps(pixel);
    } catch (const LTUtilException& e) {
      return e.getStatusCode();
    }
    if (status == LT_STS_Success) status = this->setDimensions(m_params.width, m_params.height);
    if (status == LT_STS_Success) status = this->setMagnificationRange(minMag(), 1.0);
    if (status == LT_STS_Success && m_params.hasGeoCoord) status = this->setGeoCoord(m_params.geoCoord);
    if (status == LT_STS_Success) status = applySyntheticExtras(m_params, *this);
    if (status == LT_STS_Success) status = this->setStripHeight(64);
    return status;
  }

  int64_t getFileSize() const override {
    const LTIPixel* pixel = this->getPixelProps();
    return static_cast<int64_t>(uint64_t{m_params.width} * m_params.height * (pixel ? pixel->getNumBytesPerPixel() : 0));
  }

  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override {
    if (!(mag >= minMag() && mag <= 1.0)) return 2020;
    result = dim * mag;
    return LT_STS_Success;
  }
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override {
    return getDimAtMagCeil(dim, mag, result);
  }

  LT_STATUS decodeBegin(const LTIScene&) override {
    ++m_beginCalls;
    return LT_STS_Success;
  }
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& strip) override {
    ++m_stripCalls;
    if (m_params.failOnDecodeCall != 0 && m_stripCalls == m_params.failOnDecodeCall) return m_params.failStatus;
    return paintSyntheticStrip(m_params, buffer, strip);
  }
  LT_STATUS decodeEnd() override {
    ++m_endCalls;
    return LT_STS_Success;
  }

  const SyntheticImageParams& getParams() const { return m_params; }
  uint32_t getDecodeBeginCalls() const { return m_beginCalls; }
  uint32_t getDecodeStripCalls() const { return m_stripCalls; }
  uint32_t getDecodeEndCalls() const { return m_endCalls; }

private:
  double minMag() const { return std::ldexp(1.0, -static_cast<int>(m_params.numLevels)); }

  SyntheticImageParams m_params;
  uint32_t m_beginCalls = 0;
  uint32_t m_stripCalls = 0;
  uint32_t m_endCalls = 0;
};

class SyntheticImageReader : public BasicSyntheticReader<LTIGeoImageReader> {
public:
  explicit SyntheticImageReader(const SyntheticImageParams& params, bool useWorldFile = false)
      : BasicSyntheticReader<LTIGeoImageReader>(params, useWorldFile) {}
};

}  // namespace Rastrel
