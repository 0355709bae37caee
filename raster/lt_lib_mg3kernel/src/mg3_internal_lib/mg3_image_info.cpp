/*
 * Maps the file's data-type and colour-space codes to bit widths, signedness and image-model codes
 * through two lookup tables, and derives an image's subband layout. MG3ImageInfo keeps the header
 * fields and, on construction, builds one Subband per index (four per level plus the lowest) with
 * its size and subblock grid. Subblock index, position and rectangle queries are answered from
 * that table. The virtual support and level offset are set through setters that refresh the
 * virtual flag, and they shift and scale rectangles in mapRectToLevel and getImageRectAtLevel. The
 * static checks isGeometryValid and isVirtualValid refuse header values whose grids or sizes would
 * not fit.
 */
#include "mg3_image_info.h"

#include <algorithm>
#include <limits>

#include "lt_assert.h"
#include "lt_math.h"

namespace Rastrel {

// --- Code tables -------------------------------------------------------------------

namespace {

// One row per file data-type code. domainBits is the value matched by mg3DomainBits and
// mg3DataTypeFromDomainBits, bits is the sample width, and lti is the image-model code, 0 where
// there is none.
struct DataTypeRow {
  lt_int32 code;
  lt_uint8 domainBits;
  lt_uint32 bits;
  bool isSigned;
  lt_int32 lti;
};

constexpr DataTypeRow kDataTypes[] = {
    {1, 0, 8, false, 0},   {2, 0, 16, false, 0},  {3, 0, 24, false, 0},  {4, 0, 32, false, 0},
    {5, 8, 8, false, 1},   {6, 7, 8, true, 2},    {7, 16, 16, false, 3}, {8, 15, 16, true, 4},
    {9, 32, 32, false, 5}, {10, 31, 32, true, 6}, {11, 64, 64, false, 0}, {12, 63, 64, true, 0},
    {13, 24, 32, false, 0}, {14, 48, 64, false, 0},
};

// Linear search. An unknown code gives null, which each caller below turns into 0 or false.
const DataTypeRow* dataTypeRow(lt_int32 code) {
  for (const auto& row : kDataTypes)
    if (row.code == code) return &row;
  return nullptr;
}

// bands of 0 means the colour space fixes no band count; lti of 0 means there is no image-model
// colour space.
struct ColorSpaceRow {
  lt_int32 code;
  lt_int32 lti;
  lt_uint32 bands;
};

constexpr ColorSpaceRow kColorSpaces[] = {
    {1, 4, 1}, {4, 0, 4}, {5, 8, 0}, {8, 0, 3}, {9, 0, 4}, {10, 1, 3}, {11, 3, 4}, {12, 0, 4},
};

const ColorSpaceRow* colorSpaceRow(lt_int32 code) {
  for (const auto& row : kColorSpaces)
    if (row.code == code) return &row;
  return nullptr;
}

// Round-up divisions in 64 bits: ceilHalf(5) is 3 and ceilDiv(100, 64) is 2.
lt_uint64 ceilHalf(lt_uint64 v) { return (v + 1) / 2; }
lt_uint64 ceilDiv(lt_uint64 v, lt_uint64 d) { return (v + d - 1) / d; }

// The subband sizes, finest step first, computed in 64 bits.
template <class Visit>
void forEachSubband(lt_uint64 w, lt_uint64 h, lt_uint32 levels, Visit visit) {
  // Each step t halves the current size. Its four subbands take indices base+1 to base+4, with
  // base = 4 * (levels - t), so the finest step gets the highest indices and index 0, visited
  // last, is the remaining lowest band. Example, 5x3 with one level: 1 is 3x2, 2 is 2x2, 3 is 3x1,
  // 4 is 2x1, then 0 is 3x2.
  for (lt_uint32 t = 1; t <= levels; ++t) {
    const lt_uint32 base = 4 * (levels - t);
    visit(base + 1, ceilHalf(w), ceilHalf(h));
    visit(base + 2, w / 2, ceilHalf(h));
    visit(base + 3, ceilHalf(w), h / 2);
    visit(base + 4, w / 2, h / 2);
    w = ceilHalf(w);
    h = ceilHalf(h);
  }
  visit(0, w, h);
}

// Saturates: values outside the int32 range become its minimum or maximum.
lt_int32 clampToInt32(lt_int64 v) {
  return static_cast<lt_int32>(std::clamp<lt_int64>(v, std::numeric_limits<lt_int32>::min(),
                                                    std::numeric_limits<lt_int32>::max()));
}

// Wraps like the rectangle's own coordinate arithmetic.
lt_int32 wrapToInt32(lt_int64 v) { return static_cast<lt_int32>(static_cast<lt_uint32>(static_cast<lt_uint64>(v))); }

// Sums in int32, then keeps the low byte as a signed level, so 130 becomes -126 rather than
// saturating.
lt_int8 addLevels(lt_int32 a, lt_int32 b) { return static_cast<lt_int8>(static_cast<lt_uint8>(a + b)); }

}  // namespace

lt_uint32 mg3BitsPerSample(lt_int32 code) {
  const DataTypeRow* row = dataTypeRow(code);
  return row == nullptr ? 0 : row->bits;
}
// Rounded up to whole bytes, so 24 bits gives 3. An unknown code has 0 bits and so 0 bytes.
lt_uint32 mg3BytesPerSample(lt_int32 code) { return (mg3BitsPerSample(code) + 7) / 8; }
bool mg3IsSignedType(lt_int32 code) {
  const DataTypeRow* row = dataTypeRow(code);
  return row != nullptr && row->isSigned;
}
lt_int32 mg3ToLTIDataType(lt_int32 code) {
  const DataTypeRow* row = dataTypeRow(code);
  return row == nullptr ? 0 : row->lti;
}
// Inverse of the lti column for the six rows that have one: lti 3 gives code 7, and anything else
// gives 0.
lt_int32 mg3FromLTIDataType(lt_int32 lti) { return lti >= 1 && lti <= 6 ? lti + 4 : 0; }
lt_uint8 mg3DomainBits(lt_int32 code) {
  const DataTypeRow* row = dataTypeRow(code);
  return row == nullptr ? 0 : row->domainBits;
}
lt_int32 mg3DataTypeFromDomainBits(lt_uint8 domainBits) {
  // Rows with domainBits 0 would match a 0 input, so 0 is refused first. Otherwise the first row
  // with the value wins: 16 gives 7 and 24 gives 13.
  if (domainBits == 0) return MG3_DATATYPE_INVALID;
  for (const auto& row : kDataTypes)
    if (row.domainBits == domainBits) return row.code;
  return MG3_DATATYPE_INVALID;
}
lt_int32 mg3ToLTIColorSpace(lt_int32 code) {
  const ColorSpaceRow* row = colorSpaceRow(code);
  return row == nullptr ? 0 : row->lti;
}
// Reverse of the colour-space table for its rows with a nonzero lti. Any other value gives 0.
lt_int32 mg3FromLTIColorSpace(lt_int32 lti) {
  switch (lti) {
    case 4: return 1;
    case 8: return 5;
    case 1: return 10;
    case 3: return 11;
    default: return 0;
  }
}
lt_uint32 mg3ColorSpaceBands(lt_int32 code) {
  const ColorSpaceRow* row = colorSpaceRow(code);
  return row == nullptr ? 0 : row->bands;
}

lt_int32 mg3DataTypeFromRange(const MG3ImageInfo& info, lt_int32 code) {
  const lt_int32 maximum = info.getDynamicRangeMax();
  // Signed codes: a maximum of 32767 or more widens to 10, and 127 or more to 8. For example, code
  // 6 with a maximum of 200 becomes 8.
  if (code == 6 || code == 8 || code == 10 || code == 12) {
    if (maximum >= 32767) return 10;
    if (maximum >= 127) return 8;
    return code;
  }
  // The maximum is reinterpreted as unsigned, so a negative maximum compares as very large and
  // gives 9. Otherwise 65535 or more gives 9, and 255 or more gives 7.
  const lt_uint32 unsignedMax = static_cast<lt_uint32>(maximum);
  if (unsignedMax >= 65535) return 9;
  if (unsignedMax >= 255) return 7;
  return code;
}

// --- MG3ImageInfo ------------------------------------------------------------------

MG3ImageInfo::MG3ImageInfo(lt_uint32 imageID, lt_uint32 width, lt_uint32 height, lt_uint8 levels, lt_uint16 bands,
                           lt_uint8 planes, lt_uint16 subblockSize, lt_int32 dataTypeCode, lt_int32 dynamicRangeMin,
                           lt_int32 dynamicRangeMax, lt_int32 colorSpaceCode, lt_int32 spareHeaderByte,
                           lt_int32 colorTransform, lt_int32 wavelet, lt_int32 subblockType,
                           lt_int32 trailingHeaderByte, lt_uint32 boundaryCondition, bool planeMSE,
                           lt_int32 subblockOrder, lt_int32 planeLayout)
    : m_imageID(imageID),
      m_levels(levels),
      m_width(width),
      m_height(height),
      m_subblockSize(subblockSize),
      m_bands(bands),
      m_planes(planes),
      m_dataTypeCode(dataTypeCode),
      m_dynamicRangeMin(dynamicRangeMin),
      m_dynamicRangeMax(dynamicRangeMax),
      m_colorSpaceCode(colorSpaceCode),
      m_spareHeaderByte(spareHeaderByte),
      m_colorTransform(colorTransform),
      m_wavelet(wavelet),
      m_trailingHeaderByte(trailingHeaderByte),
      m_boundaryCondition(boundaryCondition),
      m_subblockType(subblockType),
      m_support(getImageRect()),
      m_planeMSE(planeMSE),
      m_subblockOrder(subblockOrder),
      m_planeLayout(planeLayout) {
  // m_support was set from getImageRect in the initializer list, which relies on m_width and
  // m_height being declared before it. buildSubbands then fills in the domain bits and the subband
  // table.
  buildSubbands();
}

MG3ImageInfo::MG3ImageInfo(const MG3ImageInfo& that)
    : m_imageID(that.m_imageID),
      m_levels(that.m_levels),
      m_width(that.m_width),
      m_height(that.m_height),
      m_subblockSize(that.m_subblockSize),
      m_bands(that.m_bands),
      m_planes(that.m_planes),
      m_dataTypeCode(that.m_dataTypeCode),
      m_dynamicRangeMin(that.m_dynamicRangeMin),
      m_dynamicRangeMax(that.m_dynamicRangeMax),
      m_colorSpaceCode(that.m_colorSpaceCode),
      m_spareHeaderByte(that.m_spareHeaderByte),
      m_colorTransform(that.m_colorTransform),
      m_wavelet(that.m_wavelet),
      m_trailingHeaderByte(that.m_trailingHeaderByte),
      m_boundaryCondition(that.m_boundaryCondition),
      m_subblockType(that.m_subblockType),
      m_support(that.m_support),
      m_virtualLevelOffset(that.m_virtualLevelOffset),
      m_hasVirtualImageProps(that.m_hasVirtualImageProps),
      m_planeMSE(that.m_planeMSE),
      m_subblockOrder(that.m_subblockOrder),
      m_planeLayout(that.m_planeLayout) {
  // The domain bits and subband table are recomputed from the copied fields rather than copied.
  // The assertion checks the result against the source.
  buildSubbands();
  LT_ASSERT(*this == that);
}

void MG3ImageInfo::buildSubbands() {
  m_domainBits = mg3DomainBits(m_dataTypeCode);
  // Four subbands per level plus the lowest, so 2 levels give 9 entries.
  throwOnExhaustedMemory([&] { m_subbands.assign(4 * lt_uint32{m_levels} + 1, Subband()); });
  const lt_uint64 s = m_subblockSize;
  m_totalSubblocks = 0;
  forEachSubband(m_width, m_height, m_levels, [&](lt_uint32 index, lt_uint64 w, lt_uint64 h) {
    Subband& band = m_subbands[index];
    band.width = static_cast<lt_uint32>(w);
    band.height = static_cast<lt_uint32>(h);
    // A subblock size of 0 is refused by the header reader; here it gives no grid.
    const lt_uint64 rows = s == 0 ? 0 : ceilDiv(h, s);
    const lt_uint64 cols = s == 0 ? 0 : ceilDiv(w, s);
    // Row and column counts are clamped to 32 bits for the table, but the unclamped 64-bit product
    // goes into the total.
    band.rows = static_cast<lt_uint32>(std::min<lt_uint64>(rows, 0xFFFFFFFFu));
    band.cols = static_cast<lt_uint32>(std::min<lt_uint64>(cols, 0xFFFFFFFFu));
    m_totalSubblocks += rows * cols;
  });
}

bool MG3ImageInfo::isGeometryValid(lt_uint32 width, lt_uint32 height, lt_uint32 levels, lt_uint32 subblockSize,
                                   lt_uint32 bands, lt_uint32 planes) {
  if (levels > MG3_MAX_LEVELS || subblockSize == 0 || bands == 0 || planes == 0) return false;
  // An image has samples, and its sizes reach Java as positive ints.
  const lt_uint32 limit = std::numeric_limits<lt_int32>::max();
  if (width == 0 || height == 0 || width >= limit || height >= limit) return false;
  bool ok = true;
  lt_uint64 total = 0;
  forEachSubband(width, height, levels, [&](lt_uint32, lt_uint64 w, lt_uint64 h) {
    const lt_uint64 rows = ceilDiv(h, subblockSize);
    const lt_uint64 cols = ceilDiv(w, subblockSize);
    // Example: width 100000 with subblock size 1 gives 100000 columns in subband 0. That is above
    // 0xFFFF, so the geometry is refused.
    if (rows > 0xFFFF || cols > 0xFFFF) ok = false;
    total += rows * cols;
  });
  return ok && total <= 0xFFFFFFFFu;
}

bool MG3ImageInfo::isVirtualValid(const LTIRect& support, lt_uint8 levelOffset, lt_uint8 levels) {
  if (levelOffset > levels) return false;
  // Sizes are formed in 64 bits so extreme corners cannot overflow. A support whose lower-right
  // lies left of or above its upper-left gives a size below 1 and is refused.
  const lt_int64 w = lt_int64{support.lRight.x} - support.uLeft.x + 1;
  const lt_int64 h = lt_int64{support.lRight.y} - support.uLeft.y + 1;
  const lt_int64 limit = std::numeric_limits<lt_int32>::max();
  return w >= 1 && h >= 1 && w < limit && h < limit;
}

bool MG3ImageInfo::operator==(const MG3ImageInfo& o) const {
  return m_imageID == o.m_imageID && m_levels == o.m_levels && m_width == o.m_width && m_height == o.m_height &&
         m_subblockSize == o.m_subblockSize && m_bands == o.m_bands && m_planes == o.m_planes &&
         m_domainBits == o.m_domainBits && m_dataTypeCode == o.m_dataTypeCode &&
         m_dynamicRangeMin == o.m_dynamicRangeMin && m_dynamicRangeMax == o.m_dynamicRangeMax &&
         m_colorSpaceCode == o.m_colorSpaceCode && m_spareHeaderByte == o.m_spareHeaderByte &&
         m_colorTransform == o.m_colorTransform && m_wavelet == o.m_wavelet &&
         m_trailingHeaderByte == o.m_trailingHeaderByte && m_boundaryCondition == o.m_boundaryCondition &&
         m_subblockType == o.m_subblockType && m_support == o.m_support &&
         m_virtualLevelOffset == o.m_virtualLevelOffset && m_hasVirtualImageProps == o.m_hasVirtualImageProps &&
         m_planeMSE == o.m_planeMSE && m_subblockOrder == o.m_subblockOrder && m_planeLayout == o.m_planeLayout;
}

LTIRect MG3ImageInfo::getImageRect() const {
  // The lower-right corner is inclusive, so width 100 gives x from 0 to 99. It is computed in 64
  // bits and wrapped, so width 0 gives -1.
  return LTIRect(0, 0, wrapToInt32(lt_int64{m_width} - 1), wrapToInt32(lt_int64{m_height} - 1));
}

void MG3ImageInfo::updateVirtualFlag() {
  // Any level offset, or a support other than the full image rectangle, counts as virtual. Both
  // setters rerun this so the flag follows the current values.
  m_hasVirtualImageProps = m_virtualLevelOffset != 0 || m_support != getImageRect();
}

void MG3ImageInfo::setVirtualSupport(const LTIRect& support) {
  m_support = support;
  updateVirtualFlag();
}

void MG3ImageInfo::setVirtualLevelOffset(lt_uint8 offset) {
  m_virtualLevelOffset = offset;
  updateVirtualFlag();
}

lt_uint32 MG3ImageInfo::getSubblockIndex(lt_uint32 subband, lt_uint32 row, lt_uint32 col) const {
  const Subband& s = m_subbands.at(subband);
  LT_ASSERT(row < s.rows);
  LT_ASSERT(col < s.cols);
  // Row-major: row 2, column 3 in a 5-column subband is index 13.
  return row * s.cols + col;
}

void MG3ImageInfo::getSubblockRowCol(lt_uint32 subband, lt_uint32 index, lt_uint32& row, lt_uint32& col) const {
  const Subband& s = m_subbands.at(subband);
  LT_ASSERT(s.cols != 0 && index < s.rows * s.cols);
  // Divides the index back into row and column. With no columns both results are 0 rather than a
  // division by zero.
  row = s.cols == 0 ? 0 : index / s.cols;
  col = s.cols == 0 ? 0 : index % s.cols;
}

void MG3ImageInfo::getSubblockDims(lt_uint32 subband, lt_uint32 index, lt_uint16& width, lt_uint16& height) const {
  LTIRect rect;
  getSubblockRect(subband, index, rect);
  // Narrowed to 16 bits; a subblock is never wider or taller than the 16-bit subblock size.
  width = static_cast<lt_uint16>(rect.lRight.x - rect.uLeft.x + 1);
  height = static_cast<lt_uint16>(rect.lRight.y - rect.uLeft.y + 1);
}

void MG3ImageInfo::getSubblockRect(lt_uint32 subband, lt_uint32 index, LTIRect& rect) const {
  const Subband& s = m_subbands.at(subband);
  lt_uint32 row = 0;
  lt_uint32 col = 0;
  getSubblockRowCol(subband, index, row, col);
  const lt_uint64 size = m_subblockSize;
  // Example: size 64 in a subband 100 wide, column 1, gives x0 64 and x1 min(128, 100) - 1 = 99, a
  // 36-wide edge subblock.
  const lt_uint64 x0 = col * size;
  const lt_uint64 y0 = row * size;
  const lt_uint64 x1 = std::min<lt_uint64>(x0 + size, s.width) - 1;
  const lt_uint64 y1 = std::min<lt_uint64>(y0 + size, s.height) - 1;
  rect = LTIRect(wrapToInt32(static_cast<lt_int64>(x0)), wrapToInt32(static_cast<lt_int64>(y0)),
                 wrapToInt32(static_cast<lt_int64>(x1)), wrapToInt32(static_cast<lt_int64>(y1)));
}

LT_STATUS MG3ImageInfo::mapRectToLevel(lt_int8 level, const LTIRect& rect, bool inVirtual, LTIRect& out) const {
  lt_int8 lc = level;
  LTIRect r = rect;
  // For a virtual rectangle, lc becomes the level in full-image terms and the rectangle moves by
  // the support's corner. lc is used only by the negative-level clip below; the shifting uses
  // level.
  if (inVirtual) {
    lc = addLevels(level, m_virtualLevelOffset);
    r += m_support.uLeft;
  }
  if (level == 0) {
    out = r;
  } else {
    // The corner is shifted with flooring and the size with ceiling. A rectangle 5 wide at x 3, at
    // level 1, starts at 1, is 3 wide and ends at 3.
    const lt_int32 x0 = LTMath::floorShiftRight(r.uLeft.x, level);
    const lt_int32 y0 = LTMath::floorShiftRight(r.uLeft.y, level);
    // Width and height are formed in 64 bits and saturated before the shift.
    const lt_int32 w = clampToInt32(lt_int64{r.lRight.x} - r.uLeft.x + 1);
    const lt_int32 h = clampToInt32(lt_int64{r.lRight.y} - r.uLeft.y + 1);
    out = LTIRect(x0, y0, wrapToInt32(lt_int64{x0} + LTMath::ceilShiftRight(w, level) - 1),
                  wrapToInt32(lt_int64{y0} + LTMath::ceilShiftRight(h, level) - 1));
  }
  if (level < 0) {
    // For a negative level the result is clipped to the image size shifted by lc.
    const lt_int32 wc = LTMath::ceilShiftRight(clampToInt32(m_width), lc);
    const lt_int32 hc = LTMath::ceilShiftRight(clampToInt32(m_height), lc);
    out.lRight.x = std::min(out.lRight.x, wrapToInt32(lt_int64{wc} - 1));
    out.lRight.y = std::min(out.lRight.y, wrapToInt32(lt_int64{hc} - 1));
  }
  return LT_STS_Success;
}

LT_STATUS MG3ImageInfo::getImageRectAtLevel(lt_int8 level, bool levelIsVirtual, bool wantVirtual,
                                            LTIRect& out) const {
  LTIRect r = getImageRect();
  bool v = false;
  lt_int8 l = level;
  if (wantVirtual) {
    // The support is moved to the origin, and mapRectToLevel adds its corner back. Subtracting the
    // offset from a physical level lets mapRectToLevel add it back, so lc ends as the given level.
    r = m_support - m_support.uLeft;
    if (!levelIsVirtual) l = addLevels(level, -lt_int32{m_virtualLevelOffset});
    v = true;
  } else if (levelIsVirtual) {
    // A virtual level on a non-virtual request is turned into a full-image level by adding the
    // offset.
    l = addLevels(level, m_virtualLevelOffset);
  }
  return mapRectToLevel(l, r, v, out);
}

lt_uint32 MG3ImageInfo::getDynamicRangeBits() const {
  // The span runs from min(minimum, 0) up to the maximum, or up to 0 when the maximum is not
  // positive, and bits counts its significant bits. For example, 0..255 gives 8, -5..10 gives span
  // 15 and 4 bits, and -128..-1 gives span 128 and 8 bits.
  const lt_int64 m = std::min<lt_int64>(m_dynamicRangeMin, 0);
  const lt_int64 span = m_dynamicRangeMax <= 0 ? -m : m_dynamicRangeMax - m;
  lt_uint32 bits = 0;
  for (lt_uint64 v = static_cast<lt_uint64>(span); v != 0; v >>= 1) ++bits;
  return bits;
}

lt_uint8 MG3ImageInfo::getMaxNumLevels(lt_uint32 width, lt_uint32 height) {
  const lt_uint64 side = std::min(width, height);
  lt_uint32 i = 1;
  while ((lt_uint64{1} << (i + 1)) < side) ++i;
  LT_ASSERT(i - 1 < 255);
  return static_cast<lt_uint8>(i - 1);
}

}  // namespace Rastrel
