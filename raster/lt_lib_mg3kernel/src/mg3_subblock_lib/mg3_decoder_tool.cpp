/*
 * Implements the image reader for generation-3 images, along with free helpers for level
 * arithmetic. initialize checks that the image is decodable, then sets dimensions, pixel, special
 * pixels, geo placement, dynamic range, magnification range and strip height. A read calls
 * decodeBegin, then decodeStrip for each strip, then decodeEnd. setupDecoder maps the scene to a
 * window at its level, checks the memory budget, and then either extends the kept wavelet decoder
 * or builds a new one over the long-lived DecodeBase. decodeEnd decides whether the decoder waits
 * for a read that continues directly below it. Every public entry runs inside mg3GuardEntry.
 */
#include "mg3_decoder_tool.h"

#include <cmath>
#include <new>

#include "lt_math.h"
#include "lti_geo_coord.h"
#include "lti_pixel.h"
#include "mg3_color_transform.h"
#include "mg3_image_info.h"
#include "mg3_image_source.h"
#include "mg3_read_memory.h"

namespace Rastrel {

namespace {

// Sets every sample of the pixel to the value cast to the image's sample type. Only the four 8-
// and 16-bit types are handled; any other type gets 50001, the same status initializeProperties
// gives for an unknown data type.
LT_STATUS fillRange(LTIPixel& pixel, LTIDataType type, lt_int32 value) {
  switch (type) {
    case LTI_DATATYPE_UINT8: pixel.fillSamplesUint8(static_cast<lt_uint8>(value)); return LT_STS_Success;
    case LTI_DATATYPE_SINT8: pixel.fillSamplesSint8(static_cast<lt_int8>(value)); return LT_STS_Success;
    case LTI_DATATYPE_UINT16: pixel.fillSamplesUint16(static_cast<lt_uint16>(value)); return LT_STS_Success;
    case LTI_DATATYPE_SINT16: pixel.fillSamplesSint16(static_cast<lt_int16>(value)); return LT_STS_Success;
    default: return 50001;
  }
}

}  // namespace

LT_STATUS mg3LevelDims(lt_uint32 width, lt_uint32 height, lt_int32 level, lt_uint32& levelWidth,
                       lt_uint32& levelHeight) {
  // Bounding the level keeps the 64-bit shifts below their width.
  if (level < -31 || level > 31) return LT_STS_MG3_Overflow;
  if (level >= 0) {
    // The dimension is rounded up, so a partial pixel counts as one. For example, width 1000 at
    // level 3 gives (1000 + 7) >> 3 = 125.
    levelWidth = static_cast<lt_uint32>((lt_uint64{width} + (lt_uint64{1} << level) - 1) >> level);
    levelHeight = static_cast<lt_uint32>((lt_uint64{height} + (lt_uint64{1} << level) - 1) >> level);
    return LT_STS_Success;
  }
  // A negative level enlarges: width 1000 at level -2 becomes 4000. A result above 0x7FFFFFFF is
  // refused, so it still fits a signed 32-bit coordinate.
  const lt_uint64 w = lt_uint64{width} << -level;
  const lt_uint64 h = lt_uint64{height} << -level;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return LT_STS_MG3_Overflow;
  levelWidth = static_cast<lt_uint32>(w);
  levelHeight = static_cast<lt_uint32>(h);
  return LT_STS_Success;
}

LT_STATUS mg3DimAtMag(double dim, double mag, bool roundUp, double& result) {
  const lt_int32 level = magToLevel(mag);
  const double rounded = roundUp ? std::ceil(dim) : std::floor(dim);
  // The range test is written negated, so a NaN fails it along with out-of-range values.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return LT_STS_MG3_Overflow;
  const lt_int32 n = static_cast<lt_int32>(rounded);
  // The overflow test comes before the shift, because a negative level shifts left.
  if (LTMath::shiftOverflows(n, level)) return LT_STS_MG3_Overflow;
  result = roundUp ? LTMath::ceilShiftRight(n, level) : LTMath::floorShiftRight(n, level);
  return LT_STS_Success;
}

LTIRect mg3ProjectRect(const LTIRect& rect, lt_int32 level) {
  if (level == 0) return rect;
  LTIPoint corner = rect.uLeft;
  if (level < 0) {
    // The left shift is done on unsigned values, where it is defined for any bit pattern, negative
    // corners included.
    corner.x = static_cast<lt_int32>(static_cast<lt_uint32>(corner.x) << -level);
    corner.y = static_cast<lt_int32>(static_cast<lt_uint32>(corner.y) << -level);
  } else {
    corner.x >>= level;
    corner.y >>= level;
  }
  // The sizes are rounded up while the corner is floored. A rect from x 5 to 9 at level 1 becomes
  // corner 2, width 3, that is 2 to 4.
  const lt_int32 w = LTMath::ceilShiftRight(rect.getWidth(), level);
  const lt_int32 h = LTMath::ceilShiftRight(rect.getHeight(), level);
  return LTIRect(corner.x, corner.y, corner.x + w - 1, corner.y + h - 1);
}

MG3DecoderTool::MG3DecoderTool(const MG3ImageInfo& info, const MG3ImageSource* imageSource)
    : m_info(info), m_imageSource(imageSource) {}

MG3DecoderTool::~MG3DecoderTool() = default;

LT_STATUS MG3DecoderTool::initialize() {
  // The base reader initializes first, and the image properties are set only if that succeeds.
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    LT_STATUS sts = LTIImageReader::initialize();
    if (LT_SUCCESS(sts)) sts = initializeProperties();
    return sts;
  });
}

bool mg3IsDecodable(const MG3ImageInfo& info) {
  return info.getNumPlanes() == MG3_PLANES_PER_BAND && info.getSubblockType() == MG3_SUBBLOCK_MG3 &&
         static_cast<lt_uint32>(info.getWavelet()) == MG3_WAVELET_5_3_HV &&
         info.getBoundaryCondition() == MG3_BOUNDARY_REFLECTIVE &&
         mg3IsColorTransformValid(info.getColorTransform(), info.getNumBands());
}

LT_STATUS MG3DecoderTool::initializeProperties() {
  // What the decoder can read at all, before anything sized by the band
  // count (pixels, ranges) is made.
  if (!mg3IsDecodable(m_info)) return LT_STS_MG3_NotFound;
  LT_STATUS sts = setDimensions(m_info.getWidth(), m_info.getHeight());
  if (!LT_SUCCESS(sts)) return sts;
  const LTIColorSpace colorSpace = static_cast<LTIColorSpace>(mg3ToLTIColorSpace(m_info.getColorSpaceCode()));
  if (colorSpace == LTI_COLORSPACE_INVALID) return 50019;
  const LTIDataType dataType = static_cast<LTIDataType>(mg3ToLTIDataType(m_info.getDataTypeCode()));
  if (dataType == LTI_DATATYPE_INVALID) return 50001;
  // The pixel is built only after mg3IsDecodable has passed, so the band count it gets has already
  // been checked.
  const LTIPixel pixel(colorSpace, m_info.getNumBands(), dataType);
  if (!LT_SUCCESS(sts = setPixelProps(pixel))) return sts;
  if (m_imageSource != nullptr) {
    if (m_imageSource->getDefaultDataPixel() != nullptr &&
        !LT_SUCCESS(sts = setDefaultDataPixel(m_imageSource->getDefaultDataPixel())))
      return sts;
    if (m_imageSource->getTransparentDataPixel() != nullptr &&
        !LT_SUCCESS(sts = setTransparentDataPixel(m_imageSource->getTransparentDataPixel())))
      return sts;
    if (m_imageSource->hasGeoData()) {
      // A block whose resolution is zero or not finite cannot place the
      // image: the statuses of unusable resolutions in x and y.
      const double xRes = m_imageSource->getXRes();
      if (!std::isfinite(xRes) || xRes == 0.0) return LT_STS_MosaicXResolution;
      if (!std::isfinite(m_imageSource->getYRes()) || m_imageSource->getYRes() == 0.0) return LT_STS_MosaicYResolution;
      // The y resolution passed on is always negative: a positive one is negated, a negative one
      // is kept, and zero was refused above.
      const double yRes = m_imageSource->getYRes() > 0 ? -m_imageSource->getYRes() : m_imageSource->getYRes();
      const LTIGeoCoord geo(m_imageSource->getXUL(), m_imageSource->getYUL(), m_imageSource->getXRes(), yRes, 0, 0);
      if (!LT_SUCCESS(sts = setGeoCoord(geo))) return sts;
    }
  }
  // The minimum and maximum pixels copy the image pixel, and each is then filled with one value
  // for every band.
  LTIPixel minimum(pixel), maximum(pixel);
  if (!LT_SUCCESS(sts = fillRange(minimum, dataType, m_info.getDynamicRangeMin()))) return sts;
  if (!LT_SUCCESS(sts = fillRange(maximum, dataType, m_info.getDynamicRangeMax()))) return sts;
  if (!LT_SUCCESS(sts = setDynamicRange(minimum, maximum))) return sts;
  m_numLevels = m_info.getNumLevels();
  // The coarsest magnification comes from the image source's level count when there is an image
  // source, otherwise from the image's own.
  const lt_int32 coarsest = m_imageSource != nullptr ? m_imageSource->getNumLevels() : m_numLevels;
  if (!LT_SUCCESS(sts = setMagnificationRange(levelToMag(coarsest), levelToMag(-127)))) return sts;
  if (!LT_SUCCESS(sts = setStripHeight(16))) return sts;
  return LT_STS_Success;
}

LT_STATUS MG3DecoderTool::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  return mg3LevelDims(m_info.getWidth(), m_info.getHeight(), magToLevel(mag), width, height);
}

LT_STATUS MG3DecoderTool::getDimAtMagFloor(double dim, double mag, double& result) const {
  return mg3DimAtMag(dim, mag, false, result);
}

LT_STATUS MG3DecoderTool::getDimAtMagCeil(double dim, double mag, double& result) const {
  // The ceiling form refuses a negative or NaN dimension before scaling.
  if (!(dim >= 0.0)) return LT_STS_MG3_NotFound;
  return mg3DimAtMag(dim, mag, true, result);
}

LT_STATUS MG3DecoderTool::decodeBegin(const LTIScene& scene) {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    const LT_STATUS sts = setupDecoder(scene);
    // A failed setup drops the wavelet decoder, so later decodeStrip calls answer NotFound.
    if (!LT_SUCCESS(sts)) dropDecoder();
    return sts;
  });
}

void MG3DecoderTool::startAfresh() {
  dropDecoder();
  m_kept = false;
  // Dropping the window cache means subblocks decoded for an earlier window are decoded again.
  if (m_decodeBase) m_decodeBase->releaseWindowCache();
}

bool MG3DecoderTool::continues(lt_int32 level, const LTIRect& window) const {
  if (!m_kept || !m_waveletDecoder || level != m_level) return false;
  const LTIRect& previous = m_waveletDecoder->getWindow();
  // A read continues the last one only at the same level and columns when its first row follows
  // the last one directly; a read of rows 0 to 99 is continued by one starting at row 100.
  return window.uLeft.x == previous.uLeft.x && window.lRight.x == previous.lRight.x &&
         window.uLeft.y == previous.lRight.y + 1;
}

LT_STATUS MG3DecoderTool::setupDecoder(const LTIScene& scene) {
  // The flag is cleared at once, so every early return leaves no continuation pending; it is
  // restored only just before continues checks it.
  const bool kept = m_kept;
  m_kept = false;
  if (m_planes == nullptr) return LT_STS_MG3_OutOfMemory;
  const lt_int32 sceneLevel = magToLevel(scene.getMag());
  const lt_int32 level = sceneLevel + m_info.getVirtualLevelOffset();
  if (level > static_cast<lt_int32>(m_numLevels) || level < -20 - static_cast<lt_int32>(m_numLevels))
    return LT_STS_MG3_NotFound;
  lt_uint32 levelWidth = 0, levelHeight = 0;
  LT_STATUS sts = mg3LevelDims(m_info.getWidth(), m_info.getHeight(), level, levelWidth, levelHeight);
  if (!LT_SUCCESS(sts)) return sts;
  // The support is projected at the scene level, and the scene is shifted by the support's corner;
  // the window is their overlap at the decode level.
  const LTIRect support = mg3ProjectRect(m_info.getSupport(), sceneLevel);
  const LTIRect sceneRect = LTIRect(scene.getUpperLeftCol(), scene.getUpperLeftRow(), scene.getLowerRightCol(),
                                    scene.getLowerRightRow()) + support.uLeft;
  m_sceneCorner = sceneRect.uLeft;
  m_window = support.intersection(sceneRect);
  if (m_window.isEmpty() || m_window.uLeft.x < 0 || m_window.uLeft.y < 0 ||
      static_cast<lt_uint32>(m_window.lRight.x) >= levelWidth ||
      static_cast<lt_uint32>(m_window.lRight.y) >= levelHeight)
    return LT_STS_MG3_NotFound;
  // This is the number of stages from the decode level to the coarsest. With 5 image levels and
  // level 2 there are 3 stages, and a negative level gives more stages than there are levels.
  const lt_uint32 levels = static_cast<lt_uint32>(static_cast<lt_int32>(m_numLevels) - level);
  // An over-budget read is refused before anything is allocated; startAfresh also frees a kept
  // decoder and the cached windows.
  if (!fitsBudget(levels, levelWidth, levelHeight)) {
    startAfresh();
    return LT_STS_MG3_OutOfMemory;
  }
  m_kept = kept;
  if (continues(level, m_window)) {
    // The flag is cleared once the continuation is taken, so a failure before decodeEnd cannot
    // offer the same decoder twice.
    m_kept = false;
    m_waveletDecoder->extendWindow(m_window.lRight.y);
  } else {
    startAfresh();
    // The DecodeBase is built once and kept across reads, and its interrupt check captures the
    // delegate present at that time.
    if (!m_decodeBase) {
      LTIInterruptCallback* interrupt = getInterruptDelegate();
      DecodeBase::InterruptCheck check;
      if (interrupt != nullptr) check = [interrupt] { return interrupt->checkInterrupt(); };
      m_decodeBase.reset(new DecodeBase(m_info, *m_planes, std::move(check)));
    }
    sts = PipelinedWaveletDecoder::create(m_window, levels, levelHeight, levelWidth, m_info.getNumBands(), level,
                                          m_numLevels, *m_decodeBase, m_waveletDecoder);
    if (!LT_SUCCESS(sts)) return sts;
    m_waveletDecoder->setOutputFormat(m_info.getDynamicRangeMin(), m_info.getDynamicRangeMax(),
                                      m_info.getDataTypeCode());
  }
  m_level = level;
  m_levelHeight = levelHeight;
  // The strip height is read again at every setup, so a change between reads takes effect.
  m_readStripHeight = getStripHeight();
  m_waveletDecoder->setStripHeight(m_readStripHeight);
  sts = m_waveletDecoder->startDecode();
  if (!LT_SUCCESS(sts)) return sts;
  m_relativeWindow = m_window - m_sceneCorner;
  const lt_uint32 height = static_cast<lt_uint32>(m_relativeWindow.getHeight());
  // The count rounds up. A window 100 rows high with strips of 16 gives 7 strips, the last one 4
  // rows high.
  m_numStrips = (height + m_readStripHeight - 1) / m_readStripHeight;
  m_currentStrip = 0;
  return LT_STS_Success;
}

bool MG3DecoderTool::fitsBudget(lt_uint32 levels, lt_uint32 levelWidth, lt_uint32 levelHeight) const {
  MG3ReadShape shape;
  shape.window = m_window;
  shape.levels = levels;
  shape.width = levelWidth;
  shape.height = levelHeight;
  shape.imageLevels = m_numLevels;
  shape.stripHeight = getStripHeight();
  // The bytes per sample depend on the data type code, so the estimate follows the output sample
  // size.
  shape.bytesPerSample = mg3StripBytesPerSample(m_info.getDataTypeCode());
  return mg3ReadWorkingMemory(m_info, shape).within(mg3ReadMemoryBudget());
}

LT_STATUS MG3DecoderTool::decodeStrip(LTISceneBuffer& buffer, const LTIScene&) {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    const LT_STATUS sts = nextStrip(buffer);
    // A failed strip drops the decoder, so the rest of the read is refused.
    if (!LT_SUCCESS(sts)) dropDecoder();
    return sts;
  });
}

LT_STATUS MG3DecoderTool::nextStrip(LTISceneBuffer& buffer) {
  if (!m_waveletDecoder || m_currentStrip >= m_numStrips) return LT_STS_MG3_NotFound;
  // Strip 6 of a window with rows 0 to 99 and strips of 16 gives y0 = 96 and y1 = min(111, 99) =
  // 99.
  const lt_int32 y0 = static_cast<lt_int32>(m_readStripHeight * m_currentStrip) + m_relativeWindow.uLeft.y;
  const lt_int32 y1 = std::min<lt_int32>(y0 + static_cast<lt_int32>(m_readStripHeight) - 1, m_relativeWindow.lRight.y);
  // The strip is shifted back from scene-relative to level coordinates for the wavelet decoder.
  const LTIRect strip = LTIRect(m_relativeWindow.uLeft.x, y0, m_relativeWindow.lRight.x, y1) + m_sceneCorner;
  const lt_int64 cols = buffer.getWindowNumCols();
  const lt_int64 rows = buffer.getWindowNumRows();
  // A buffer too small for the strip is refused before decoding, so the strip counter does not
  // advance.
  if (cols < strip.getWidth() || rows < strip.getHeight()) return LT_STS_MG3_NotFound;
  const lt_uint8* samples = nullptr;
  LT_STATUS sts = m_waveletDecoder->getStrip(strip, samples);
  if (!LT_SUCCESS(sts)) return sts;
  ++m_currentStrip;
  // A buffer of exactly the strip's size takes the samples directly; a larger one gets them
  // through a view of its upper-left corner.
  if (cols == strip.getWidth() && rows == strip.getHeight()) return buffer.importDataBIP(samples);
  LTISceneBuffer corner(buffer, 0, 0, static_cast<uint32_t>(strip.getWidth()), static_cast<uint32_t>(strip.getHeight()));
  return corner.importDataBIP(samples);
}

LT_STATUS MG3DecoderTool::decodeEnd() {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    // Rows of the level remain below a finished read: the next read may
    // continue it.
    m_kept = m_waveletDecoder && m_currentStrip == m_numStrips && m_waveletDecoder->isFinished() &&
             static_cast<lt_uint32>(m_window.lRight.y) + 1 < m_levelHeight;
    // A read that is not kept frees the decoder and the cached windows at once.
    if (!m_kept) startAfresh();
    return LT_STS_Success;
  });
}

}  // namespace Rastrel
