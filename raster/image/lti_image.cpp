/*
 * Keeps an image's properties as owned copies: pixel layout, size, default and transparent pixels,
 * lookup table, geo-coordinate, dynamic range, magnification range and name. Each setter also
 * mirrors the property into the image's metadata database through LTIMetadataAcc. replaceCopy is
 * the shared copy step; a setter stops at the first failing status and returns it. setPixelProps
 * resets the dynamic range to the full range of the data type, so an explicit range must be set
 * after it. Precision is read back from the bits-per-sample record, or else from the dynamic-range
 * window record.
 */
#include "lti_image.h"

#include "lti_metadata_acc.h"
#include "lti_type_dispatch.h"
#include "lti_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Rastrel {

namespace {

// Statuses a setter tolerates when it mirrors a property the metadata
// cannot express.
LT_STATUS tolerateUnsupported(LT_STATUS status) {
  return status == LT_STS_Unsupported ? LT_STS_Success : status;
}

}  // namespace

// The database is created here with plain new, so m_metadata is already non-null before initialize
// runs; a failed allocation throws rather than leaving it null.
LTIImage::LTIImage() : m_metadata(new LTIMetadataDatabase()) {}

LTIImage::~LTIImage() = default;

// Replaces a field by a copy of the source. The copy is made before the old
// object goes, so a source that is the field itself stays valid; when the
// copy fails the field is left empty.
template <typename T> LT_STATUS LTIImage::replaceCopy(std::unique_ptr<T>& field, const T* source) {
  if (source == nullptr) {
    field.reset();
    return LT_STS_Success;
  }
  try {
    field = std::make_unique<T>(*source);
  } catch (const std::bad_alloc&) {
    field.reset();
    return LT_STS_OutOfMemory;
  } catch (const LTUtilException& e) {
    field.reset();
    return e.getStatusCode();
  }
  return LT_STS_Success;
}

LT_STATUS LTIImage::initialize() {
  // The database exists from construction on, so that nothing written before
  // initialize can reach a missing database.
  if (!m_metadata) {
    m_metadata.reset(new (std::nothrow) LTIMetadataDatabase());
    if (!m_metadata) return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

LTIColorSpace LTIImage::getColorSpace() const {
  return m_pixelProps ? m_pixelProps->getColorSpace() : LTI_COLORSPACE_INVALID;
}

LTIDataType LTIImage::getDataType() const {
  return m_pixelProps ? m_pixelProps->getDataType() : LTI_DATATYPE_INVALID;
}

// Both the floor and the ceil variants return the plain product; rounding is left to the caller,
// as getDimsAtMag does with std::ceil.
LT_STATUS LTIImage::getDimAtMagFloor(double dim, double mag, double& result) const {
  result = dim * mag;
  return LT_STS_Success;
}

LT_STATUS LTIImage::getDimAtMagCeil(double dim, double mag, double& result) const {
  result = dim * mag;
  return LT_STS_Success;
}

LT_STATUS LTIImage::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  // !(mag > 0) also rejects NaN, so only finite positive magnifications get through.
  if (!std::isfinite(mag) || !(mag > 0)) return LT_STS_MG3_Overflow;
  uint32_t sizes[2] = {0, 0};
  const double dims[2] = {static_cast<double>(m_width), static_cast<double>(m_height)};
  for (int i = 0; i < 2; ++i) {
    double scaled = 0;
    const LT_STATUS status = getDimAtMagCeil(dims[i], mag, scaled);
    if (status != LT_STS_Success) return status;
    // Each side is rounded up, e.g. width 1001 at mag 0.5 gives 500.5 and then 501.
    const double whole = std::ceil(scaled);
    // The rounded size must fit int32_t. A product that overflows to infinity fails here as well.
    if (!(whole >= 0) || whole > std::numeric_limits<int32_t>::max()) return LT_STS_MG3_Overflow;
    sizes[i] = static_cast<uint32_t>(static_cast<int32_t>(whole));
  }
  width = sizes[0];
  height = sizes[1];
  return LT_STS_Success;
}

LT_STATUS LTIImage::checkMagnification(double mag) const {
  // The magnification must also lie in the inclusive range set by setMagnificationRange, which
  // itself checks nothing.
  if (!std::isfinite(mag) || !(mag > 0) || mag < m_minMag || mag > m_maxMag) return LT_STS_MG3_Overflow;
  return LT_STS_Success;
}

LT_STATUS LTIImage::checkDims(uint64_t width, uint64_t height) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  // Each side must be between 1 and 2^31 - 1.
  return width >= 1 && height >= 1 && width <= kMax && height <= kMax ? LT_STS_Success : LT_STS_MG3_Overflow;
}

// Counts the doublings of the larger side that still pass checkDims, up to maxUp. For example,
// side 1,000,000,000 doubles once to 2e9, which fits, but 4e9 does not, so the result is 2.0. Zero
// sizes count as side 1, and maxUp <= 0 gives 1.0.
double LTIImage::fittingMaxMagnification(uint32_t width, uint32_t height, int maxUp) {
  const uint64_t side = std::max<uint64_t>({width, height, 1});
  int up = 0;
  while (up < maxUp && checkDims(side << (up + 1), 1) == LT_STS_Success) ++up;
  return std::ldexp(1.0, up);
}

// ---------------------------------------------------------------------------
// Setters

LT_STATUS LTIImage::setPixelProps(const LTIPixel& pixel) {
  LT_STATUS status = replaceCopy(m_pixelProps, &pixel);
  if (status != LT_STS_Success) return status;
  // This replaces any explicit dynamic range with the full range of the new pixel type.
  status = setDefaultDynamicRange();
  if (status != LT_STS_Success) return status;
  LTIMetadataAcc acc(*m_metadata);
  // The stored copy is used from here on: the argument may have been the old one.
  const LTIPixel& props = *m_pixelProps;
  status = tolerateUnsupported(acc.setColorSpace(props.getColorSpace()));
  if (status != LT_STS_Success) return status;
  status = tolerateUnsupported(acc.setDataType(props.getDataType()));
  if (status != LT_STS_Success) return status;
  // Bits per sample is rewritten only when a record already exists. For example, UINT16 gives 2
  // bytes and 16 bits, while an invalid type gives 0.
  if (m_metadata->has(LTI_METADATA_TAG_IMAGE__BITS_PER_SAMPLE)) {
    const uint32_t bytes = props.getDataType() != LTI_DATATYPE_INVALID ? LTIUtils::getNumBytes(props.getDataType()) : 0;
    status = tolerateUnsupported(acc.setBitsPerSample(static_cast<uint16_t>(8 * bytes)));
  }
  return status;
}

std::unique_ptr<LTIGeoCoord> LTIImage::makeDefaultGeoCoord() const {
  const uint32_t top = m_height - 1u;  // a height of 0 wraps, as the geo-coordinate always has
  // Origin x is 0 and y is the top row index, with resolution 1 and -1. With height 100, row 0
  // maps to y = 99 and row 99 to y = 0.
  return std::make_unique<LTIGeoCoord>(0.0, static_cast<double>(top), 1.0, -1.0, 0.0, 0.0, nullptr);
}

LT_STATUS LTIImage::setDimensions(uint32_t width, uint32_t height) {
  m_width = width;
  m_height = height;
  // A geo-coordinate that already exists is kept as is, including a default one made for an
  // earlier height; only a missing one is created and marked implicit.
  if (!m_geoCoord) {
    try {
      m_geoCoord = makeDefaultGeoCoord();
    } catch (const std::bad_alloc&) {
      return LT_STS_OutOfMemory;
    }
    m_geoCoordImplicit = true;
  }
  LTIMetadataAcc acc(*m_metadata);
  const LT_STATUS status = acc.setWidth(width);
  // Width is written first; if that fails, the height record is not written.
  return status != LT_STS_Success ? status : acc.setHeight(height);
}

LT_STATUS LTIImage::setDefaultDataPixel(const LTIPixel* pixel) {
  const LT_STATUS status = replaceCopy(m_defaultDataPixel, pixel);
  // A null pixel clears the stored copy and returns without writing to the metadata.
  if (status != LT_STS_Success || !m_defaultDataPixel) return status;
  return LTIMetadataAcc(*m_metadata).setDefaultDataPixel(*m_defaultDataPixel);
}

LT_STATUS LTIImage::setTransparentDataPixel(const LTIPixel* pixel) {
  const LT_STATUS status = replaceCopy(m_transparentDataPixel, pixel);
  if (status != LT_STS_Success || !m_transparentDataPixel) return status;
  return LTIMetadataAcc(*m_metadata).setTransparentDataPixel(*m_transparentDataPixel);
}

LT_STATUS LTIImage::setPixelLookupTable(const LTIPixelLookupTable* table) {
  const LT_STATUS status = replaceCopy(m_lookupTable, table);
  if (status != LT_STS_Success || !m_lookupTable) return status;
  // The image keeps any table; the metadata mirrors only 3-band 8-bit ones.
  return tolerateUnsupported(LTIMetadataAcc(*m_metadata).setPixelLookupTable(*m_lookupTable));
}

LT_STATUS LTIImage::setGeoCoord(const LTIGeoCoord& geo) {
  const LT_STATUS status = replaceCopy(m_geoCoord, &geo);
  if (status != LT_STS_Success) return status;
  // Marks the coordinate as explicit before it is written into the metadata records.
  m_geoCoordImplicit = false;
  return m_geoCoord->writeMetadata(*m_metadata);
}

// Unlike setGeoCoord, this writes nothing to the metadata.
LT_STATUS LTIImage::setDefaultGeoCoord() {
  m_geoCoord.reset();
  try {
    m_geoCoord = makeDefaultGeoCoord();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  m_geoCoordImplicit = true;
  return LT_STS_Success;
}

LT_STATUS LTIImage::setDynamicRange(const LTIPixel& dmin, const LTIPixel& dmax) {
  try {
    // Both copies are built before either field changes. If either allocation fails, both fields
    // end up empty. Nothing is written to metadata here; writeDynamicRangeMetadata does that.
    auto low = std::make_unique<LTIPixel>(dmin);
    auto high = std::make_unique<LTIPixel>(dmax);
    m_dynamicRangeMin = std::move(low);
    m_dynamicRangeMax = std::move(high);
  } catch (const std::bad_alloc&) {
    m_dynamicRangeMin.reset();
    m_dynamicRangeMax.reset();
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS LTIImage::setDefaultDynamicRange() {
  m_dynamicRangeMin.reset();
  m_dynamicRangeMax.reset();
  // Without pixel properties both ends stay empty. If the second copy fails, the minimum is kept
  // and the maximum stays empty.
  if (!m_pixelProps) return LT_STS_Success;
  LT_STATUS status = replaceCopy(m_dynamicRangeMin, m_pixelProps.get());
  if (status == LT_STS_Success) status = replaceCopy(m_dynamicRangeMax, m_pixelProps.get());
  if (status != LT_STS_Success) return status;
  m_dynamicRangeMin->setValuesToMin();
  m_dynamicRangeMax->setValuesToMax();
  return LT_STS_Success;
}

LT_STATUS LTIImage::setMagnificationRange(double minMag, double maxMag) {
  m_minMag = minMag;
  m_maxMag = maxMag;
  return LT_STS_Success;
}

LT_STATUS LTIImage::setName(const char* name) {
  try {
    // A null name stores an empty text; m_hasName then tells it apart from a real empty name.
    m_name = name != nullptr ? name : "";
  } catch (const std::bad_alloc&) {
    m_hasName = false;
    return LT_STS_OutOfMemory;
  }
  m_hasName = name != nullptr;
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------

LT_STATUS LTIImage::copyProperties(const LTIImage& other) {
  if (&other == this) return LT_STS_Success;
  // The source must have pixel properties; otherwise nothing is copied.
  if (other.m_pixelProps == nullptr) return LT_STS_Failure;
  LT_STATUS status = setPixelProps(*other.m_pixelProps);
  // Dimensions come before the geo-coordinate, so the source's coordinate, or a fresh default,
  // replaces whatever setDimensions made. A failure part-way leaves the earlier properties already
  // copied.
  if (status == LT_STS_Success) status = setDimensions(other.m_width, other.m_height);
  if (status == LT_STS_Success) status = setDefaultDataPixel(other.m_defaultDataPixel.get());
  if (status == LT_STS_Success) status = setTransparentDataPixel(other.m_transparentDataPixel.get());
  if (status == LT_STS_Success) status = setPixelLookupTable(other.m_lookupTable.get());
  // This runs after setPixelProps, whose reset would otherwise overwrite the copied range.
  if (status == LT_STS_Success && other.m_dynamicRangeMin && other.m_dynamicRangeMax)
    status = setDynamicRange(*other.m_dynamicRangeMin, *other.m_dynamicRangeMax);
  if (status == LT_STS_Success) status = setMagnificationRange(other.m_minMag, other.m_maxMag);
  if (status == LT_STS_Success)
    status = other.m_geoCoord ? setGeoCoord(*other.m_geoCoord) : setDefaultGeoCoord();
  if (status != LT_STS_Success) return status;
  // Copied after setGeoCoord, which always marks the coordinate explicit.
  m_geoCoordImplicit = other.m_geoCoordImplicit;
  status = setName(other.getName());
  if (status != LT_STS_Success) return status;
  // The records written by the setters above are discarded; the source's whole database replaces
  // them.
  m_metadata->removeAll();
  m_metadata->addAll(*other.m_metadata);
  m_rowSampling = other.m_rowSampling;
  return LT_STS_Success;
}

LT_STATUS LTIImage::precisionFromRecords(LTIDataType dataType, uint8_t& bits, bool& found) const {
  found = false;
  const uint32_t fullBits = dataType != LTI_DATATYPE_INVALID ? 8 * LTIUtils::getNumBytes(dataType) : 0;
  LTIMetadataAcc acc(*m_metadata);
  // FLOAT32 skips bits per sample and goes straight to the dynamic-range window. For UINT16, a
  // stored 12 gives 12 bits, while 0 or 20 gives 16.
  if (dataType != LTI_DATATYPE_FLOAT32 && m_metadata->has(LTI_METADATA_TAG_IMAGE__BITS_PER_SAMPLE)) {
    uint16_t stored = 0;
    const LT_STATUS status = acc.getBitsPerSample(stored);
    if (status != LT_STS_Success) return status;
    LT_ASSERT(stored < 255);
    // A count of 0, or more bits than the type holds, stands for the full width.
    bits = static_cast<uint8_t>(stored == 0 || stored > fullBits ? fullBits : stored);
    found = true;
    return LT_STS_Success;
  }
  if (m_metadata->has(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW) &&
      m_metadata->has(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL)) {
    const LTIMetadataRecord* record = nullptr;
    LT_STATUS status = m_metadata->get(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, record);
    if (status != LT_STS_Success) return status;
    if (!record->isScalar()) return LT_STS_DynamicRangeNotScalar;
    double window = 0;
    status = acc.getFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, window);
    if (status != LT_STS_Success) return status;
    // The bit count of window - 1: a window of 4096 gives span 4095 and 12 bits, 256 gives 8, and
    // 1 gives 0.
    uint32_t span = static_cast<uint32_t>(static_cast<uint64_t>(saturatingCast<int64_t>(window) - 1));
    uint8_t shifts = 0;
    for (; span != 0; span >>= 1) ++shifts;
    bits = shifts;
    found = true;
  }
  return LT_STS_Success;
}

LT_STATUS LTIImage::getPrecisionFromMetadata(LTIDataType dataType, uint8_t& bits) const {
  bits = 0;
  bool found = false;
  const LT_STATUS status = precisionFromRecords(dataType, bits, found);
  if (status != LT_STS_Success) return status;
  // With no record, precision is the full width of the type, or 0 for an invalid type.
  if (!found && dataType != LTI_DATATYPE_INVALID) bits = static_cast<uint8_t>(8 * LTIUtils::getNumBytes(dataType));
  return LT_STS_Success;
}

uint8_t LTIImage::getMetadataPrecision(LTIDataType dataType) const {
  uint8_t bits = 0;
  bool found = false;
  // 0 both on error and when no record gives a precision, unlike getPrecisionFromMetadata.
  return precisionFromRecords(dataType, bits, found) == LT_STS_Success && found ? bits : 0;
}

bool LTIImage::isFullDynamicRange() const {
  if (!m_pixelProps || !m_dynamicRangeMin || !m_dynamicRangeMax) return false;
  // Only bands present in all three pixels are compared; with zero such bands the range counts as
  // full.
  const uint16_t bands = std::min({m_pixelProps->getNumBands(), m_dynamicRangeMin->getNumBands(),
                                   m_dynamicRangeMax->getNumBands()});
  for (uint16_t b = 0; b < bands; ++b) {
    const LTISample& low = m_dynamicRangeMin->getSample(b);
    const LTISample& high = m_dynamicRangeMax->getSample(b);
    bool full = false;
    const bool known = withSampleType(low.getDataType(), [&](auto zero) {
      using T = decltype(zero);
      // Each band needs the type's minimum as low and its numeric maximum as high, e.g. 0 and 255
      // for UINT8.
      full = low.getValueAsDouble() == static_cast<double>(typeMinimum<T>()) &&
             high.getValueAsDouble() == static_cast<double>(std::numeric_limits<T>::max());
    });
    const LTIDataType type = low.getDataType();
    const bool checked = type == LTI_DATATYPE_UINT8 || type == LTI_DATATYPE_SINT8 || type == LTI_DATATYPE_UINT16 ||
                         type == LTI_DATATYPE_SINT16 || type == LTI_DATATYPE_FLOAT32;
    // Other sample types come from files too (32-bit, 64-bit, complex): they
    // have no full range to compare with, so they answer false.
    if (!known || !checked) return false;
    if (!full) return false;
  }
  return true;
}

LTIPixel* LTIImage::createBackgroundPixel() const {
  const LTIPixel* source = m_defaultDataPixel ? m_defaultDataPixel.get() : m_pixelProps.get();
  // The caller owns the returned pixel. Failures are thrown as LTUtilException rather than
  // returned.
  if (source == nullptr) throw LTUtilException(LT_STS_Failure);
  LTIPixel* pixel = nullptr;
  try {
    pixel = new LTIPixel(*source);
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
  // A default data pixel is returned unchanged. Otherwise the pixel-properties copy gets maximum
  // values for CMYK and minimum values for every other colour space.
  if (!m_defaultDataPixel) {
    if (pixel->getColorSpace() == LTI_COLORSPACE_CMYK)
      pixel->setValuesToMax();
    else
      pixel->setValuesToMin();
  }
  return pixel;
}

void LTIImage::getGeoPosition(int32_t position, double& x, double& y) const {
  x = 0.0;
  y = 0.0;
  // Positions 1 to 9: 1-3 are the top row, 4-6 the bottom row, 7-9 the middle row, each running
  // left, centre, right.
  if (position < 1 || position > 9) {
    LT_ASSERT(0);
    return;
  }
  if (!m_geoCoord) return;
  // The spans run from the first to the last pixel. For example, width 101 with x resolution 2
  // gives dx 200, so position 2 lies at X + 100.
  const double dx = (static_cast<double>(m_width) - 1) * m_geoCoord->getXRes();
  const double dy = (static_cast<double>(m_height) - 1) * m_geoCoord->getYRes();
  // Columns of the table: left, centre, right; rows: top, bottom, middle.
  static const double kXFactor[9] = {0, 0.5, 1, 0, 0.5, 1, 0, 0.5, 1};
  static const double kYFactor[9] = {0, 0, 0, 1, 1, 1, 0.5, 0.5, 0.5};
  x = m_geoCoord->getX() + kXFactor[position - 1] * dx;
  y = m_geoCoord->getY() + kYFactor[position - 1] * dy;
}

uint64_t LTIImage::getUncompressedSize() const {
  const uint64_t bytes = m_pixelProps ? m_pixelProps->getNumBytesPerPixel() : 0;
  // The product is taken in 64 bits: 100000 x 100000 x 3 bytes is 3e10, past 32 bits.
  return uint64_t{m_width} * m_height * bytes;
}

LT_STATUS LTIImage::writeImageMetadata() {
  LTIMetadataAcc acc(*m_metadata);
  // Statuses of these writes are ignored, and the method returns success regardless.
  acc.setWidth(m_width);
  acc.setHeight(m_height);
  if (m_pixelProps) {
    acc.setColorSpace(m_pixelProps->getColorSpace());
    acc.setDataType(m_pixelProps->getDataType());
  }
  if (m_lookupTable) acc.setPixelLookupTable(*m_lookupTable);
  writeDynamicRangeMetadata();
  if (m_defaultDataPixel) acc.setDefaultDataPixel(*m_defaultDataPixel);
  if (m_transparentDataPixel) acc.setTransparentDataPixel(*m_transparentDataPixel);
  if (m_geoCoord) m_geoCoord->writeMetadata(*m_metadata);
  double fileSize = 0;
  // File size and input name are written only when no record already exists; the name also needs
  // setName to have received a non-null text.
  if (acc.getInputFileSize(fileSize) != LT_STS_Success) acc.setInputFileSize(static_cast<double>(getFileSize()));
  const char* inputName = nullptr;
  if (acc.getInputName(inputName) != LT_STS_Success && m_hasName) acc.setInputName(m_name.c_str());
  return LT_STS_Success;
}

LT_STATUS LTIImage::writeDynamicRangeMetadata() {
  if (!m_pixelProps || !m_dynamicRangeMin || !m_dynamicRangeMax ||
      m_dynamicRangeMin->getNumBands() == 0 || m_dynamicRangeMax->getNumBands() == 0)
    return LT_STS_UnsupportedDataType;
  const LTIDataType type = m_pixelProps->getDataType();
  // Only data types placed between UINT8 and SINT64 in the enumeration are written, and only band
  // 0 of each end.
  if (type < LTI_DATATYPE_UINT8 || type > LTI_DATATYPE_SINT64) return LT_STS_UnsupportedDataType;
  auto toDouble = [type](const LTISample& sample) {
    // UINT64 samples are converted from their raw bytes through a signed 64-bit value instead of
    // getValueAsDouble.
    if (type == LTI_DATATYPE_UINT64) {
      uint64_t value;
      std::memcpy(&value, sample.getValue(), sizeof value);
      return static_cast<double>(static_cast<int64_t>(value));
    }
    return sample.getValueAsDouble();
  };
  return LTIMetadataAcc(*m_metadata)
      .setDynamicRange(toDouble(m_dynamicRangeMin->getSample(0)), toDouble(m_dynamicRangeMax->getSample(0)));
}

}  // namespace Rastrel
