/*
 * Reads and writes a georeferencing record. The record is a flags byte followed by six big-endian
 * doubles for corners and resolutions, a 32-bit z number and up to two pixel records (transparent,
 * then default), each present only when its flag bit is set. MG3GeorefData owns both pixels as
 * heap copies, and the copy constructor, assignment and setters build the new copy before the old
 * one is freed. A pixel record holds a band count, a sample code and one value per band. read
 * checks that the stream still holds the values before allocating, and keeps a pixel only when the
 * caller's colour-space code can take it.
 */
#include "mg3_georef_data.h"

#include <memory>
#include <vector>

#include "lti_io_big_endian.h"
#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_image_info.h"

namespace Rastrel {

namespace {

// Bits of the record's leading flags byte. Each of the four low bits announces one section, in the
// order read and write handle them, and the reserved high nibble must be zero on read.
constexpr lt_uint8 kFlagGeo = 0x01;
constexpr lt_uint8 kFlagZ = 0x02;
constexpr lt_uint8 kFlagTransparent = 0x04;
constexpr lt_uint8 kFlagDefault = 0x08;
constexpr lt_uint8 kReservedFlags = 0xF0;

// A copy of the pixel, or null: throws LTUtilException(8) when none can be made.
LTIPixel* copyPixel(const LTIPixel* pixel) {
  if (pixel == nullptr) return nullptr;
  LTIPixel* copy = mg3New<LTIPixel>(*pixel);
  if (copy == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
  return copy;
}

// The copy is made before the held pixel is deleted, so when copyPixel throws, held still has its
// old pixel. The lambda runs under mg3Guard, whose status is returned.
LT_STATUS replacePixel(LTIPixel*& held, const LTIPixel* pixel) {
  return mg3Guard([&] {
    LTIPixel* copy = copyPixel(pixel);
    delete held;
    held = copy;
    return LT_STS_Success;
  });
}

// Band i takes value i.
void setSamples(LTIPixel& pixel, const std::vector<lt_uint8>& v) { pixel.setSamplesUint8(v.data()); }
void setSamples(LTIPixel& pixel, const std::vector<lt_int8>& v) { pixel.setSamplesSint8(v.data()); }
void setSamples(LTIPixel& pixel, const std::vector<lt_uint16>& v) { pixel.setSamplesUint16(v.data()); }
void setSamples(LTIPixel& pixel, const std::vector<lt_int16>& v) { pixel.setSamplesSint16(v.data()); }

template <class T>
bool readValues(LTIOBigEndianReader& reader, std::vector<T>& values) {
  // Reads one big-endian value per element through the reader overload for T and stops at the
  // first failure. An empty vector reads nothing and returns true.
  for (auto& v : values)
    if (!reader.read(v)) return false;
  return true;
}

// Reads the band values and, when the colour space can hold them, makes the
// pixel. Values are always consumed.
template <class T>
LT_STATUS readPixelValues(LTIOBigEndianReader& reader, lt_uint16 bands, LTIColorSpace colorSpace,
                          LTIDataType dataType, bool makePixel, LTIPixel*& pixel) {
  std::vector<T> values;
  // The band buffer is sized inside mg3Guard, and that status is checked before any value is read.
  LT_STATUS status = mg3Guard([&] {
    values.resize(bands);
    return LT_STS_Success;
  });
  if (status != LT_STS_Success) return status;
  if (!readValues(reader, values)) return LT_STS_MG3_ReadFailed;
  // When no pixel is wanted, the values have still been read, so the stream sits at the end of the
  // record.
  if (!makePixel) return LT_STS_Success;
  return mg3Guard([&] {
    // unique_ptr frees the pixel if setSamples throws. The caller's pointer takes ownership only
    // on success.
    std::unique_ptr<LTIPixel> made(mg3New<LTIPixel>(colorSpace, bands, dataType));
    if (made == nullptr) return LT_STS_MG3_OutOfMemory;
    setSamples(*made, values);
    pixel = made.release();
    return LT_STS_Success;
  });
}

// True for the four sample codes a pixel record can carry, 5 through 8 in MG3DataTypeCode.
bool mg3IsPixelCode(lt_int32 code) { return code >= MG3_DATATYPE_UINT8 && code <= MG3_DATATYPE_SINT16; }

// One pixel record. A record whose pixel the image model cannot hold (no
// bands, a colour space without a mapping or with another band count) is
// consumed and makes no pixel; an unknown sample code makes none either.
LT_STATUS readPixelRecord(LTIOBigEndianReader& reader, lt_int32 colorSpaceCode, LTIPixel*& pixel) {
  // The out pointer is cleared first, so every early return leaves no pixel.
  pixel = nullptr;
  lt_uint16 bands = 0;
  lt_uint8 code = 0;
  if (!reader.readUint16(bands) || !reader.readUint8(code)) return LT_STS_MG3_ReadFailed;
  // The values must be there before anything is allocated for them.
  LTIOStreamInf& stream = *reader.getStream();
  const lt_int64 position = stream.tell();
  const lt_int64 length = LTIOStreamUtils::getStreamLength(stream);
  const lt_int64 width = mg3IsPixelCode(code) ? mg3BytesPerSample(code) : 0;
  // Example: 3 bands of code 7, at 2 bytes each, need 6 bytes between position and length. The
  // product is formed in 64 bits, so 65535 bands cannot overflow it. An unknown code gets width 0
  // and passes this check.
  if (position < 0 || length < position || lt_int64{bands} * width > length - position) return LT_STS_MG3_ReadFailed;
  const auto colorSpace = static_cast<LTIColorSpace>(mg3ToLTIColorSpace(colorSpaceCode));
  const lt_uint32 needed = mg3ColorSpaceBands(colorSpaceCode);
  // needed of 0 means the colour space fixes no band count. Otherwise the record must match it, so
  // a 3-band colour space refuses a 4-band record.
  const bool makePixel =
      bands != 0 && colorSpace != LTI_COLORSPACE_INVALID && (needed == 0 || needed == bands);
  switch (code) {
    case MG3_DATATYPE_UINT8:
      return readPixelValues<lt_uint8>(reader, bands, colorSpace, LTI_DATATYPE_UINT8, makePixel, pixel);
    case MG3_DATATYPE_SINT8:
      return readPixelValues<lt_int8>(reader, bands, colorSpace, LTI_DATATYPE_SINT8, makePixel, pixel);
    case MG3_DATATYPE_UINT16:
      return readPixelValues<lt_uint16>(reader, bands, colorSpace, LTI_DATATYPE_UINT16, makePixel, pixel);
    case MG3_DATATYPE_SINT16:
      return readPixelValues<lt_int16>(reader, bands, colorSpace, LTI_DATATYPE_SINT16, makePixel, pixel);
    // An unknown sample code returns success with pixel still null and reads no values.
    default: return LT_STS_Success;
  }
}

bool writePixelRecord(LTIOBigEndianWriter& writer, const LTIPixel& pixel) {
  const lt_uint16 bands = pixel.getNumBands();
  // The image-model data type maps back to a file code. Only types 1 to 6 give a nonzero code, and
  // the loop below writes samples only for the four pixel codes.
  const lt_int32 code = mg3FromLTIDataType(pixel.getDataType());
  bool ok = writer.writeUint16(bands) && writer.writeUint8(static_cast<lt_uint8>(code));
  for (lt_uint16 b = 0; ok && b < bands; ++b) {
    switch (code) {
      case MG3_DATATYPE_UINT8: ok = writer.writeUint8(pixel.getSampleValueUint8(b)); break;
      case MG3_DATATYPE_SINT8: ok = writer.writeSint8(pixel.getSampleValueSint8(b)); break;
      case MG3_DATATYPE_UINT16: ok = writer.writeUint16(pixel.getSampleValueUint16(b)); break;
      case MG3_DATATYPE_SINT16: ok = writer.writeSint16(pixel.getSampleValueSint16(b)); break;
      // A type outside the four pixel codes stops here, after the band count and code bytes are
      // already written.
      default: LT_ASSERT(0); return ok;
    }
  }
  return ok;
}

}  // namespace

MG3GeorefData::MG3GeorefData(const MG3GeorefData& that)
    : m_hasGeoData(that.m_hasGeoData),
      m_xUL(that.m_xUL),
      m_yUL(that.m_yUL),
      m_xLR(that.m_xLR),
      m_yLR(that.m_yLR),
      m_xRes(that.m_xRes),
      m_yRes(that.m_yRes),
      m_transparentDataPixel(copyPixel(that.m_transparentDataPixel)),
      m_hasZNumber(that.m_hasZNumber),
      m_zNumber(that.m_zNumber) {
  // m_defaultDataPixel starts null from its member initializer. If copying it throws, the
  // destructor does not run for a half-built object, so the transparent copy is freed here.
  try {
    m_defaultDataPixel = copyPixel(that.m_defaultDataPixel);
  } catch (...) {
    delete m_transparentDataPixel;
    throw;
  }
}

MG3GeorefData& MG3GeorefData::operator=(const MG3GeorefData& that) {
  if (this == &that) return *this;
  // Copy first: if that throws, *this is unchanged. After the swaps the temporary holds the old
  // pixels and frees them in its destructor.
  MG3GeorefData copy(that);
  std::swap(m_transparentDataPixel, copy.m_transparentDataPixel);
  std::swap(m_defaultDataPixel, copy.m_defaultDataPixel);
  m_hasGeoData = that.m_hasGeoData;
  m_xUL = that.m_xUL;
  m_yUL = that.m_yUL;
  m_xLR = that.m_xLR;
  m_yLR = that.m_yLR;
  m_xRes = that.m_xRes;
  m_yRes = that.m_yRes;
  m_hasZNumber = that.m_hasZNumber;
  m_zNumber = that.m_zNumber;
  return *this;
}

MG3GeorefData::~MG3GeorefData() {
  delete m_defaultDataPixel;
  delete m_transparentDataPixel;
}

void MG3GeorefData::getGeoData(double& xUL, double& yUL, double& xLR, double& yLR, double& xRes,
                               double& yRes) const {
  LT_ASSERT(m_hasGeoData);
  xUL = m_xUL;
  yUL = m_yUL;
  xLR = m_xLR;
  yLR = m_yLR;
  xRes = m_xRes;
  yRes = m_yRes;
}

void MG3GeorefData::setGeoData(double xUL, double yUL, double xLR, double yLR, double xRes, double yRes) {
  // The assertion expects a negative y resolution, but the values are stored either way.
  LT_ASSERT(yRes < 0);
  m_hasGeoData = true;
  m_xUL = xUL;
  m_yUL = yUL;
  m_xLR = xLR;
  m_yLR = yLR;
  m_xRes = xRes;
  m_yRes = yRes;
}

lt_uint32 MG3GeorefData::getZNumber() const {
  LT_ASSERT(m_hasZNumber);
  return m_zNumber;
}

void MG3GeorefData::setZNumber(lt_uint32 zNumber) {
  m_zNumber = zNumber;
  m_hasZNumber = true;
}

LT_STATUS MG3GeorefData::setTransparentDataPixel(const LTIPixel* pixel) {
  return replacePixel(m_transparentDataPixel, pixel);
}

LT_STATUS MG3GeorefData::setDefaultDataPixel(const LTIPixel* pixel) { return replacePixel(m_defaultDataPixel, pixel); }

LT_STATUS MG3GeorefData::read(LTIOStreamInf& stream, lt_int32 colorSpaceCode) {
  LTIOBigEndianReader reader(stream);
  lt_uint8 flags = 0;
  if (!reader.readUint8(flags)) return LT_STS_MG3_ReadFailed;
  // Both flags are taken before the reserved-bit check, so a record refused for reserved bits
  // still changes hasGeoData and hasZNumber.
  m_hasGeoData = (flags & kFlagGeo) != 0;
  m_hasZNumber = (flags & kFlagZ) != 0;
  if ((flags & kReservedFlags) != 0) return LT_STS_MG3_GeoReservedBits;
  // The values are stored as read, whatever they are: the image source
  // and the readers decide what they accept.
  if (m_hasGeoData && !(reader.readFloat64(m_xUL) && reader.readFloat64(m_yUL) && reader.readFloat64(m_xLR) &&
                        reader.readFloat64(m_yLR) && reader.readFloat64(m_xRes) && reader.readFloat64(m_yRes)))
    return LT_STS_MG3_ReadFailed;
  if (m_hasZNumber && !reader.readUint32(m_zNumber)) return LT_STS_MG3_ReadFailed;
  // Transparent, then default: the same order in which write emits the two pixel records.
  const struct {
    lt_uint8 flag;
    LTIPixel** pixel;
  } parts[] = {{kFlagTransparent, &m_transparentDataPixel}, {kFlagDefault, &m_defaultDataPixel}};
  for (const auto& part : parts) {
    // A pixel whose flag is clear keeps whatever this object held before the read.
    if ((flags & part.flag) == 0) continue;
    // The old pixel is freed and nulled before the record is read, so a failed record leaves null
    // rather than a freed pointer.
    delete *part.pixel;
    *part.pixel = nullptr;
    const LT_STATUS status = readPixelRecord(reader, colorSpaceCode, *part.pixel);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS MG3GeorefData::write(LTIOStreamInf& stream) const {
  LTIOBigEndianWriter writer(stream);
  // The flags come from the current state, so every section written below is announced, in the
  // order read consumes them.
  lt_uint8 flags = 0;
  if (m_hasGeoData) flags |= kFlagGeo;
  if (m_hasZNumber) flags |= kFlagZ;
  if (m_transparentDataPixel != nullptr) flags |= kFlagTransparent;
  if (m_defaultDataPixel != nullptr) flags |= kFlagDefault;
  bool ok = writer.writeUint8(flags);
  if (ok && m_hasGeoData)
    ok = writer.writeFloat64(m_xUL) && writer.writeFloat64(m_yUL) && writer.writeFloat64(m_xLR) &&
         writer.writeFloat64(m_yLR) && writer.writeFloat64(m_xRes) && writer.writeFloat64(m_yRes);
  if (ok && m_hasZNumber) ok = writer.writeUint32(m_zNumber);
  if (ok && m_transparentDataPixel != nullptr) ok = writePixelRecord(writer, *m_transparentDataPixel);
  if (ok && m_defaultDataPixel != nullptr) ok = writePixelRecord(writer, *m_defaultDataPixel);
  return ok ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

}  // namespace Rastrel
