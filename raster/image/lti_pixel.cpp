/*
 * Implements pixels and their lookup table. A pixel holds one sample per band. Its constructors
 * either copy the caller's samples or build default samples whose colours come from the colour
 * space's fixed band list. allocating turns allocation failures into LTUtilException with the
 * out-of-memory status. The lookup table is itself a pixel: its data type sets the element width,
 * and its entries are stored band-major in a byte vector. Entries are written from another pixel's
 * samples and read back as newly allocated pixels.
 */
#include "lti_pixel.h"

#include "lti_utils.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Rastrel {

namespace {

[[noreturn]] void throwStatus(LT_STATUS status) { throw LTUtilException(status); }

// Runs an allocation; a failure throws LTUtilException(8).
template <typename F> void allocating(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
    throwStatus(LT_STS_OutOfMemory);
  }
}

// Band colours of the colour spaces whose band count is fixed; an empty list
// for colour spaces with a free band count.
struct ColorSpaceBands {
  uint16_t count;
  LTIColor colors[4];
};

// Returns true and fills bands for five colour spaces only; for any other, such as multispectral,
// it returns false and leaves bands as they were.
bool fixedBands(LTIColorSpace colorSpace, ColorSpaceBands& bands) {
  switch (colorSpace) {
    case LTI_COLORSPACE_RGB: bands = {3, {LTI_COLOR_RED, LTI_COLOR_GREEN, LTI_COLOR_BLUE}}; return true;
    case LTI_COLORSPACE_CMYK:
      bands = {4, {LTI_COLOR_CYAN, LTI_COLOR_MAGENTA, LTI_COLOR_YELLOW, LTI_COLOR_BLACK}};
      return true;
    case LTI_COLORSPACE_GRAYSCALE: bands = {1, {LTI_COLOR_GRAY}}; return true;
    case LTI_COLORSPACE_YIQ: bands = {3, {LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN}}; return true;
    case LTI_COLORSPACE_YIQK:
      bands = {4, {LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN}};
      return true;
    default: return false;
  }
}

}  // namespace

LTIPixel::LTIPixel(LTIColorSpace colorSpace, uint16_t numBands, LTIDataType dataType,
                   const LTISample* samples)
    : m_numBands(numBands), m_colorSpace(colorSpace) {
  LT_ASSERT(m_colorSpace != LTI_COLORSPACE_INVALID);
  LT_ASSERT(m_numBands != 0);
  LT_ASSERT(dataType != LTI_DATATYPE_INVALID);
  // dataType is used only when no samples are given; copied samples keep their own types, and
  // their count is not checked against the colour space.
  if (samples != nullptr)
    copySamples(samples);
  else
    createSamples(dataType);
}

LTIPixel::LTIPixel(const LTISample* samples, uint16_t numBands, LTIColorSpace colorSpace)
    : m_numBands(numBands), m_colorSpace(colorSpace) {
  copySamples(samples);
}

void LTIPixel::createSamples(LTIDataType dataType) {
  ColorSpaceBands bands{};
  // The count is checked before allocating, so RGB with 4 bands throws BandCountMismatch and
  // m_samples stays untouched.
  if (fixedBands(m_colorSpace, bands) && bands.count != m_numBands)
    throwStatus(LT_STS_BandCountMismatch);
  allocating([&] { m_samples.assign(m_numBands, LTISample()); });
  // fixedBands is called again to fetch the colours, and band i takes colour i; YIQ and YIQK bands
  // get the unknown colour.
  if (fixedBands(m_colorSpace, bands)) {
    for (uint16_t i = 0; i < m_numBands; ++i) m_samples[i] = LTISample(bands.colors[i], dataType);
  } else if (m_colorSpace == LTI_COLORSPACE_MULTISPECTRAL) {
    for (auto& sample : m_samples) sample = LTISample(LTI_COLOR_UNKNOWN, dataType);
  } else {
    // Colour spaces that are neither fixed nor multispectral keep the default-constructed samples
    // from the assign above.
    LT_ASSERT(0);  // colour spaces without samples of their own keep the default samples
  }
}

void LTIPixel::copySamples(const LTISample* samples) {
  LT_ASSERT(samples != NULL);
  LT_ASSERT(m_numBands > 0);
  // A null pointer throws Failure before m_samples is changed.
  if (samples == nullptr) throwStatus(LT_STS_Failure);
  allocating([&] { m_samples.assign(samples, samples + m_numBands); });
}

LTIPixel& LTIPixel::operator=(const LTIPixel& other) {
  if (this != &other) {
    // The band count and colour space are assigned only after the sample copy has succeeded.
    allocating([&] { m_samples = other.m_samples; });
    m_numBands = other.m_numBands;
    m_colorSpace = other.m_colorSpace;
  }
  return *this;
}

bool LTIPixel::operator==(const LTIPixel& other) const {
  return m_colorSpace == other.m_colorSpace && m_numBands == other.m_numBands &&
         m_samples == other.m_samples;
}

LTISample& LTIPixel::getSample(uint16_t band) {
  LT_ASSERT(band < m_numBands);
  // The bound is the vector's real size, not m_numBands, so a band index beyond the stored samples
  // throws.
  if (band >= m_samples.size()) throwStatus(LT_STS_Failure);
  return m_samples[band];
}

const LTISample& LTIPixel::getSample(uint16_t band) const {
  // Reuses the non-const bounds check; nothing is modified through the cast.
  return const_cast<LTIPixel*>(this)->getSample(band);
}

LTIDataType LTIPixel::getDataType() const {
  // The result is the type shared by every sample. No samples, or mixed types such as uint8 with
  // uint16, give INVALID.
  if (m_samples.empty()) return LTI_DATATYPE_INVALID;
  const LTIDataType first = m_samples[0].getDataType();
  for (const auto& sample : m_samples)
    if (sample.getDataType() != first) return LTI_DATATYPE_INVALID;
  return first;
}

uint32_t LTIPixel::getNumBytesPerPixel() const {
  uint32_t total = 0;
  for (const auto& sample : m_samples) total += sample.getNumBytes();
  return total;
}

uint32_t LTIPixel::getMaxBytesPerSample() const {
  uint32_t largest = 0;
  for (const auto& sample : m_samples) largest = std::max(largest, sample.getNumBytes());
  return largest;
}

LT_STATUS LTIPixel::checkCompatibility(const LTIPixel& other) const {
  // The data type is checked first, so pixels that differ in both type and colour space report
  // DataTypeMismatch.
  if (getDataType() != other.getDataType()) return LT_STS_DataTypeMismatch;
  if (m_colorSpace != other.m_colorSpace) return LT_STS_ColorSpaceMismatch;
  if (m_numBands != other.m_numBands) return LT_STS_BandCountMismatch;
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------

LTIPixelLookupTable::LTIPixelLookupTable(const LTIPixel& pixelProps, uint32_t tableSize)
    : LTIPixel(pixelProps), m_tableSize(tableSize) {
  // With a null source, setTable zero-fills a table sized from the pixel's bands and data type.
  setTable(nullptr);
}

LTIPixelLookupTable::LTIPixelLookupTable(const LTIPixelLookupTable& other)
    : LTIPixel(other), m_tableSize(other.m_tableSize) {
  // When other holds no table, getTable returns null and this copy gets a zero-filled table
  // instead.
  setTable(other.getTable());
}

// A width of 0, from mixed or unlisted data types, means the pixel keeps no table.
uint32_t LTIPixelLookupTable::elementBytes() const {
  switch (getDataType()) {
    case LTI_DATATYPE_UINT8: case LTI_DATATYPE_SINT8: return 1;
    case LTI_DATATYPE_UINT16: case LTI_DATATYPE_SINT16: return 2;
    case LTI_DATATYPE_FLOAT32: return 4;
    default: return 0;
  }
}

void LTIPixelLookupTable::setTable(const void* values) {
  const uint32_t width = elementBytes();
  if (width == 0) {
    LT_ASSERT(0);
    m_table.clear();
    return;
  }
  // The size_t operand keeps the product from wrapping in 32 bits; 3 bands, 256 entries and uint16
  // give 3 x 256 x 2 = 1536 bytes.
  const size_t bytes = size_t{getNumBands()} * m_tableSize * width;
  allocating([&] { m_table.assign(bytes, 0); });
  // values must hold at least bytes bytes; a table size of 0 skips the copy.
  if (values != nullptr && bytes != 0) std::memcpy(m_table.data(), values, bytes);
}

void LTIPixelLookupTable::checkIndex(uint32_t index) const {
  LT_ASSERT(index < m_tableSize);
  // An empty table, whether from width 0 or size 0, rejects every index.
  if (index >= m_tableSize || m_table.empty()) throwStatus(LT_STS_Failure);
}

uint16_t LTIPixelLookupTable::setTableEntry(uint32_t index, const LTIPixel& q) {
  const LTIPixel& p = *this;
  checkIndex(index);
  LT_ASSERT(p.getColorSpace() == q.getColorSpace());
  LT_ASSERT(p.getNumBands() == q.getNumBands());
  if (p.getColorSpace() != q.getColorSpace() || p.getNumBands() != q.getNumBands())
    throwStatus(LT_STS_Failure);
  const uint32_t width = elementBytes();
  for (uint16_t band = 0; band < getNumBands(); ++band) {
    // Band-major offset: band 1, index 5 in a 256-entry uint16 table is (256 + 5) x 2 = 522.
    uint8_t* element = m_table.data() + (size_t{band} * m_tableSize + index) * width;
    switch (getDataType()) {
      case LTI_DATATYPE_UINT8: { const auto v = q.getSampleValueUint8(band); std::memcpy(element, &v, width); break; }
      case LTI_DATATYPE_SINT8: { const auto v = q.getSampleValueSint8(band); std::memcpy(element, &v, width); break; }
      case LTI_DATATYPE_UINT16: { const auto v = q.getSampleValueUint16(band); std::memcpy(element, &v, width); break; }
      case LTI_DATATYPE_SINT16: { const auto v = q.getSampleValueSint16(band); std::memcpy(element, &v, width); break; }
      // With a non-empty table, the only data type left here is float32, whose width is 4.
      default: { const auto v = q.getSampleValueFloat32(band); std::memcpy(element, &v, width); break; }
    }
  }
  return getNumBands();
}

LTIPixel* LTIPixelLookupTable::getTableEntry(uint32_t index) const {
  checkIndex(index);
  LTIPixel* entry = nullptr;
  // The entry starts as a copy of this pixel's colour space, bands and sample types; the caller
  // must delete it.
  allocating([&] { entry = new LTIPixel(static_cast<const LTIPixel&>(*this)); });
  const uint32_t width = elementBytes();
  for (uint16_t band = 0; band < getNumBands(); ++band)
    entry->setSampleValue(band, m_table.data() + (size_t{band} * m_tableSize + index) * width);
  return entry;
}

}  // namespace Rastrel
