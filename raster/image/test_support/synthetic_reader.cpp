/*
 * Free helpers behind the synthetic reader. They choose a colour space from the band count, paint
 * a requested strip sample by sample from the header's formula, build pixels with every band at
 * one value, and write the optional transparent pixel, dynamic range and metadata onto a stage.
 * The reader's decodeStrip hands each strip to paintSyntheticStrip, and its initialize calls
 * applySyntheticExtras after it has set the pixel properties.
 */
#include "synthetic_reader.h"

#include "lti_metadata_acc.h"

namespace Rastrel {

// Any band count other than 1, 3 or 4 is multispectral; for example, 2 bands or 5 bands.
LTIColorSpace syntheticColorSpace(uint16_t numBands) {
  switch (numBands) {
    case 1: return LTI_COLORSPACE_GRAYSCALE;
    case 3: return LTI_COLORSPACE_RGB;
    case 4: return LTI_COLORSPACE_CMYK;
    default: return LTI_COLORSPACE_MULTISPECTRAL;
  }
}

LT_STATUS paintSyntheticStrip(const SyntheticImageParams& params, LTISceneBuffer& buffer, const LTIScene& strip) {
  // The strip's coordinates are counted at this level, and the level feeds both the hole test and
  // the sample formula.
  const uint32_t level = static_cast<uint32_t>(magToLevel(strip.getMag()));
  const int32_t firstCol = strip.getUpperLeftCol();
  const int32_t firstRow = strip.getUpperLeftRow();
  // Negative corners are refused before anything is written, because they are widened to unsigned
  // 64-bit values below.
  if (firstCol < 0 || firstRow < 0) return 1;
  const uint32_t numCols = static_cast<uint32_t>(strip.getNumCols());
  const uint32_t numRows = static_cast<uint32_t>(strip.getNumRows());
  // The strip must fit inside the buffer's window; otherwise this returns without writing any
  // sample.
  if (numCols > buffer.getWindowNumCols() || numRows > buffer.getWindowNumRows()) return 50027;
  bool painted = true;
  for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
    // Because of the &&, once one band's dispatch returns false, the later bands are not painted
    // at all.
    painted = painted && withSampleType(params.dataType, [&](auto zero) {
      using T = decltype(zero);
      for (uint32_t r = 0; r < numRows; ++r)
        for (uint32_t c = 0; c < numCols; ++c) {
          const uint64_t col = uint64_t(firstCol) + c;
          const uint64_t row = uint64_t(firstRow) + r;
          // Worked example for band 2, column 10, row 0, level 1: 194 + 70 + 0 + 31 = 295, which
          // the cast to uint8 below cuts to 39.
          const uint64_t value = params.hasTransparentPixel && syntheticIsHole(params, col, row, level)
                                     ? params.transparentValue
                                     : syntheticSampleValue(band, col, row, level);
          const T sample = static_cast<T>(value);
          // The window position is raw memory, so each sample is copied as sizeof(T) bytes rather
          // than assigned.
          std::memcpy(buffer.getWindowBandPosition(c, r, band), &sample, sizeof sample);
        }
    });
  }
  return painted ? LT_STS_Success : 50001;
}

LTIPixel syntheticPixel(const SyntheticImageParams& params, double value) {
  // The pixel has the same colour space, band count and data type as the reader's own pixel
  // properties.
  LTIPixel pixel(syntheticColorSpace(params.numBands), params.numBands, params.dataType);
  for (uint16_t band = 0; band < params.numBands; ++band)
    withSampleType(params.dataType, [&](auto zero) {
      const auto sample = static_cast<decltype(zero)>(value);
      pixel.setSampleValue(band, &sample);
    });
  return pixel;
}

LT_STATUS applySyntheticExtras(const SyntheticImageParams& params, LTIImageStage& image) {
  LT_STATUS status = LT_STS_Success;
  if (params.hasTransparentPixel) {
    const LTIPixel pixel = syntheticPixel(params, params.transparentValue);
    status = image.setTransparentDataPixel(&pixel);
  }
  // The defaults (min 1, max 0) fail this test, so no dynamic range is set unless a test asks for
  // one.
  if (status == LT_STS_Success && params.dynamicRangeMin <= params.dynamicRangeMax)
    status = image.setDynamicRange(syntheticPixel(params, params.dynamicRangeMin),
                                   syntheticPixel(params, params.dynamicRangeMax));
  LTIMetadataAcc acc(image.getWritableMetadata());
  // Each step runs only while every earlier step has succeeded, so the first failing status is the
  // one returned.
  if (status == LT_STS_Success && params.inputName != nullptr) status = acc.setInputName(params.inputName);
  if (status == LT_STS_Success && params.inputFileSize > 0) status = acc.setInputFileSize(params.inputFileSize);
  return status;
}

}  // namespace Rastrel
