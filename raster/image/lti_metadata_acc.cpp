/*
 * Typed accessors over a metadata database held by reference. Each value family, the ten numeric
 * types and text, gets scalar and vector setters and getters by tag or by key. All of them go
 * through three templates that replace or look up one record and check its data type and shape.
 * Per-tag methods fix the tag and the type. Compound values such as the origin, geo values and
 * compression version are stored as short vectors. Colour space and data type go through code
 * tables, the dynamic range is stored as a window/level pair, and a pixel as one value per band.
 */
#include "lti_metadata_acc.h"

#include "lti_type_dispatch.h"
#include "lti_utils.h"

#include <cstring>
#include <vector>

namespace Rastrel {

namespace {

// Maps each C++ value type to its metadata data type constant. The primary template has no
// definition, so using any other type in the templates below fails to compile. Text is stored as
// an array of const char* with the ASCII type.
template <typename T> struct MetadataTypeOf;
template <> struct MetadataTypeOf<uint8_t> { static constexpr auto value = LTI_METADATA_DATATYPE_UINT8; };
template <> struct MetadataTypeOf<int8_t> { static constexpr auto value = LTI_METADATA_DATATYPE_SINT8; };
template <> struct MetadataTypeOf<uint16_t> { static constexpr auto value = LTI_METADATA_DATATYPE_UINT16; };
template <> struct MetadataTypeOf<int16_t> { static constexpr auto value = LTI_METADATA_DATATYPE_SINT16; };
template <> struct MetadataTypeOf<uint32_t> { static constexpr auto value = LTI_METADATA_DATATYPE_UINT32; };
template <> struct MetadataTypeOf<int32_t> { static constexpr auto value = LTI_METADATA_DATATYPE_SINT32; };
template <> struct MetadataTypeOf<uint64_t> { static constexpr auto value = LTI_METADATA_DATATYPE_UINT64; };
template <> struct MetadataTypeOf<int64_t> { static constexpr auto value = LTI_METADATA_DATATYPE_SINT64; };
template <> struct MetadataTypeOf<float> { static constexpr auto value = LTI_METADATA_DATATYPE_FLOAT32; };
template <> struct MetadataTypeOf<double> { static constexpr auto value = LTI_METADATA_DATATYPE_FLOAT64; };
template <> struct MetadataTypeOf<const char*> { static constexpr auto value = LTI_METADATA_DATATYPE_ASCII; };

// Stored codes of the colour spaces and data types.
struct CodePair {
  // The library enum value, as passed to setColorSpace or setDataType.
  int32_t model;
  // The uint32 value written under the tag in place of model.
  uint32_t stored;
};
// Both tables are one-to-one in each direction, so toStored and toModel are inverses. In
// kDataTypeCodes, model 3 becomes stored 2 and stored 2 reads back as model 3. Codes absent from a
// table are rejected, not passed through.
constexpr CodePair kColorSpaceCodes[] = {{1, 0}, {3, 2}, {4, 3}, {8, 10}};
constexpr CodePair kDataTypeCodes[] = {{1, 0},  {2, 10}, {3, 2}, {4, 11}, {5, 14},
                                       {6, 12}, {7, 1},  {8, 16}, {9, 15}, {10, 13}};

// Linear search where the first matching pair wins; stored is written only on a match.
template <size_t N> bool toStored(const CodePair (&table)[N], int32_t model, uint32_t& stored) {
  for (const auto& pair : table)
    if (pair.model == model) { stored = pair.stored; return true; }
  return false;
}
// Reverse of toStored, searching by stored value; model is left untouched when nothing matches.
template <size_t N> bool toModel(const CodePair (&table)[N], uint32_t stored, int32_t& model) {
  for (const auto& pair : table)
    if (pair.stored == stored) { model = pair.model; return true; }
  return false;
}

}  // namespace

// A null key is rejected before anything changes. The old record under key is removed before the
// new one is built, so if building or adding fails the key is left with no record. For a scalar,
// the count given to the record is forced to 1 whatever count says. The add's status is returned
// through statusOfStep.
template <typename T>
LT_STATUS LTIMetadataAcc::setTyped(const char* key, const T* values, uint32_t count, bool scalar) {
  if (key == nullptr) return LT_STS_Failure;
  m_db.remove(key);
  return statusOfStep([&] {
    const LTIMetadataRecord record(key, MetadataTypeOf<T>::value, values, scalar ? 1u : count);
    return m_db.add(record);
  });
}

// Requires both the exact data type of T and a scalar shape, then copies sizeof(T) bytes of the
// stored value into value. For text, T is const char*, so the pointer itself is copied, not the
// characters. On any failure, value is untouched.
template <typename T> LT_STATUS LTIMetadataAcc::getScalarTyped(const char* key, T& value) const {
  const LTIMetadataRecord* record = nullptr;
  const LT_STATUS status = m_db.get(key, record);
  if (status != LT_STS_Success) return status;
  if (record->getDataType() != MetadataTypeOf<T>::value || !record->isScalar())
    return LT_STS_MetadataWrongType;
  std::memcpy(&value, record->getScalarData(), sizeof(T));
  return LT_STS_Success;
}

// Same checks as getScalarTyped, but a vector shape is required. values receives the record's data
// pointer cast to T and count is set by getVectorData, so no element is copied here.
template <typename T>
LT_STATUS LTIMetadataAcc::getVectorTyped(const char* key, const T*& values, uint32_t& count) const {
  const LTIMetadataRecord* record = nullptr;
  const LT_STATUS status = m_db.get(key, record);
  if (status != LT_STS_Success) return status;
  if (record->getDataType() != MetadataTypeOf<T>::value || !record->isVector())
    return LT_STS_MetadataWrongType;
  values = static_cast<const T*>(record->getVectorData(count));
  return LT_STS_Success;
}

// Expands to the eight overloads of one type: scalar and vector setters and getters, each by tag
// or by key. The tag forms only convert the tag with metadataTagToKey and take the key path.
// Scalar setters hand setTyped the address of their by-value argument with count 1.
#define RASTREL_ACC_FAMILY(Name, T)                                                                  \
  LT_STATUS LTIMetadataAcc::set##Name(LTIMetadataTag tag, T value) {                                  \
    return setTyped<T>(metadataTagToKey(tag), &value, 1, true);                                       \
  }                                                                                                   \
  LT_STATUS LTIMetadataAcc::set##Name(const char* key, T value) { return setTyped<T>(key, &value, 1, true); } \
  LT_STATUS LTIMetadataAcc::set##Name##Vector(LTIMetadataTag tag, const T* values, uint32_t count) {  \
    return setTyped<T>(metadataTagToKey(tag), values, count, false);                                  \
  }                                                                                                   \
  LT_STATUS LTIMetadataAcc::set##Name##Vector(const char* key, const T* values, uint32_t count) {     \
    return setTyped<T>(key, values, count, false);                                                    \
  }                                                                                                   \
  LT_STATUS LTIMetadataAcc::get##Name(LTIMetadataTag tag, T& value) const {                           \
    return getScalarTyped<T>(metadataTagToKey(tag), value);                                           \
  }                                                                                                   \
  LT_STATUS LTIMetadataAcc::get##Name(const char* key, T& value) const { return getScalarTyped<T>(key, value); } \
  LT_STATUS LTIMetadataAcc::get##Name##Vector(LTIMetadataTag tag, const T*& values, uint32_t& count) const { \
    return getVectorTyped<T>(metadataTagToKey(tag), values, count);                                   \
  }                                                                                                   \
  LT_STATUS LTIMetadataAcc::get##Name##Vector(const char* key, const T*& values, uint32_t& count) const { \
    return getVectorTyped<T>(key, values, count);                                                     \
  }
// Ten numeric families, one for each MetadataTypeOf specialization except const char*, which
// setString and getString cover.
RASTREL_ACC_FAMILY(Uint8, uint8_t)
RASTREL_ACC_FAMILY(Sint8, int8_t)
RASTREL_ACC_FAMILY(Uint16, uint16_t)
RASTREL_ACC_FAMILY(Sint16, int16_t)
RASTREL_ACC_FAMILY(Uint32, uint32_t)
RASTREL_ACC_FAMILY(Sint32, int32_t)
RASTREL_ACC_FAMILY(Uint64, uint64_t)
RASTREL_ACC_FAMILY(Sint64, int64_t)
RASTREL_ACC_FAMILY(Float32, float)
RASTREL_ACC_FAMILY(Float64, double)
#undef RASTREL_ACC_FAMILY

LT_STATUS LTIMetadataAcc::setString(LTIMetadataTag tag, const char* text) {
  return setString(metadataTagToKey(tag), text);
}
LT_STATUS LTIMetadataAcc::setString(const char* key, const char* text) {
  // Text goes in as a one-element array of pointers, namely the address of the local text pointer,
  // typed ASCII and scalar.
  return setTyped<const char*>(key, &text, 1, true);
}
LT_STATUS LTIMetadataAcc::getString(LTIMetadataTag tag, const char*& text) const {
  return getString(metadataTagToKey(tag), text);
}
LT_STATUS LTIMetadataAcc::getString(const char* key, const char*& text) const {
  return getScalarTyped<const char*>(key, text);
}

// Each pair fixes a tag and routes to the family of the matching type. getWidth, for example,
// reads IMAGE__WIDTH only if it was stored as a scalar uint32; a record of any other type gives
// the wrong-type status.
#define RASTREL_ACC_TAG(Name, T, Family, Tag)                                                   \
  LT_STATUS LTIMetadataAcc::set##Name(T value) { return set##Family(LTI_METADATA_TAG_##Tag, value); } \
  LT_STATUS LTIMetadataAcc::get##Name(T& value) const { return get##Family(LTI_METADATA_TAG_##Tag, value); }
RASTREL_ACC_TAG(InputFormat, const char*, String, IMAGE__INPUT_FORMAT)
RASTREL_ACC_TAG(CreationDate, const char*, String, IMAGE__CREATION_DATE)
RASTREL_ACC_TAG(InputName, const char*, String, IMAGE__INPUT_NAME)
RASTREL_ACC_TAG(InputFileSize, double, Float64, IMAGE__INPUT_FILE_SIZE)
RASTREL_ACC_TAG(TargetCompressionRatio, float, Float32, IMAGE__TARGET_COMPRESSION_RATIO)
RASTREL_ACC_TAG(CompressionWeight, float, Float32, IMAGE__COMPRESSION_WEIGHT)
RASTREL_ACC_TAG(CompressionKWeight, float, Float32, IMAGE__COMPRESSION_KWEIGHT)
RASTREL_ACC_TAG(CompressionGamma, float, Float32, IMAGE__COMPRESSION_GAMMA)
RASTREL_ACC_TAG(Width, uint32_t, Uint32, IMAGE__WIDTH)
RASTREL_ACC_TAG(Height, uint32_t, Uint32, IMAGE__HEIGHT)
RASTREL_ACC_TAG(CompressionBlockSize, uint32_t, Uint32, IMAGE__COMPRESSION_BLOCK_SIZE)
RASTREL_ACC_TAG(CompressionNLev, uint32_t, Uint32, IMAGE__COMPRESSION_NLEV)
RASTREL_ACC_TAG(XResolution, double, Float64, IMAGE__X_RESOLUTION)
RASTREL_ACC_TAG(YResolution, double, Float64, IMAGE__Y_RESOLUTION)
RASTREL_ACC_TAG(ZResolution, double, Float64, IMAGE__Z_RESOLUTION)
RASTREL_ACC_TAG(XRotation, double, Float64, IMAGE__X_ROTATION)
RASTREL_ACC_TAG(YRotation, double, Float64, IMAGE__Y_ROTATION)
RASTREL_ACC_TAG(BitsPerSample, uint16_t, Uint16, IMAGE__BITS_PER_SAMPLE)
RASTREL_ACC_TAG(HorizontalUnits, uint16_t, Uint16, IMAGE__HORIZONTAL_UNITS)
RASTREL_ACC_TAG(HorizontalDatum, uint16_t, Uint16, GEO__HORIZONTAL_DATUM)
RASTREL_ACC_TAG(ProjectedCSType, uint16_t, Uint16, GEO__ProjectedCSTypeGeoKey)
RASTREL_ACC_TAG(Comment, const char*, String, ASCII__COMMENT)
#undef RASTREL_ACC_TAG

LT_STATUS LTIMetadataAcc::setNoDither() { return setUint8(LTI_METADATA_TAG_IMAGE__NO_DITHER, uint8_t{0}); }
// Reads whatever uint8 is stored under the tag; setNoDither always writes 0.
LT_STATUS LTIMetadataAcc::getNoDither(uint8_t& value) const {
  return getUint8(LTI_METADATA_TAG_IMAGE__NO_DITHER, value);
}

// Stored as a three-element int32 vector in the order major, minor, revision.
LT_STATUS LTIMetadataAcc::setCompressionVersion(int32_t major, int32_t minor, int32_t revision) {
  const int32_t values[3] = {major, minor, revision};
  return setSint32Vector(LTI_METADATA_TAG_IMAGE__COMPRESSION_VERSION, values, 3);
}

// Requires exactly three elements; any other length gives the wrong-type status and leaves values
// untouched. On success, values points at the stored elements with values[0] as major.
LT_STATUS LTIMetadataAcc::getCompressionVersion(const int32_t*& values) const {
  const int32_t* found = nullptr;
  uint32_t count = 0;
  const LT_STATUS status = getSint32Vector(LTI_METADATA_TAG_IMAGE__COMPRESSION_VERSION, found, count);
  if (status != LT_STS_Success) return status;
  if (count != 3) return LT_STS_MetadataWrongType;
  values = found;
  return LT_STS_Success;
}

// Stored as a two-element float64 vector {x, y}.
LT_STATUS LTIMetadataAcc::setXYOrigin(double x, double y) {
  const double values[2] = {x, y};
  return setFloat64Vector(LTI_METADATA_TAG_IMAGE__XY_ORIGIN, values, 2);
}

// Both outputs are written only when the vector has exactly two elements.
LT_STATUS LTIMetadataAcc::getXYOrigin(double& x, double& y) const {
  const double* values = nullptr;
  uint32_t count = 0;
  const LT_STATUS status = getFloat64Vector(LTI_METADATA_TAG_IMAGE__XY_ORIGIN, values, count);
  if (status != LT_STS_Success) return status;
  if (count != 2) return LT_STS_MetadataWrongType;
  x = values[0];
  y = values[1];
  return LT_STS_Success;
}

// Writes the origin, the X and Y resolution, then the X and Y rotation in that order, and stops at
// the first failure. Records written before the failure stay in the database.
LT_STATUS LTIMetadataAcc::setGeoValues(double xOrigin, double yOrigin, double xRes, double yRes,
                                       double xRot, double yRot) {
  LT_STATUS status = setXYOrigin(xOrigin, yOrigin);
  if (status == LT_STS_Success) status = setXResolution(xRes);
  if (status == LT_STS_Success) status = setYResolution(yRes);
  if (status == LT_STS_Success) status = setXRotation(xRot);
  if (status == LT_STS_Success) status = setYRotation(yRot);
  return status;
}

// Reads in the same order as setGeoValues. On failure, outputs read before the failing step are
// already filled and the rest are untouched.
LT_STATUS LTIMetadataAcc::getGeoValues(double& xOrigin, double& yOrigin, double& xRes, double& yRes,
                                       double& xRot, double& yRot) const {
  LT_STATUS status = getXYOrigin(xOrigin, yOrigin);
  if (status == LT_STS_Success) status = getXResolution(xRes);
  if (status == LT_STS_Success) status = getYResolution(yRes);
  if (status == LT_STS_Success) status = getXRotation(xRot);
  if (status == LT_STS_Success) status = getYRotation(yRot);
  return status;
}

namespace {

// Stores a model code under a tag as its stored code; 50003 for a code the
// table does not hold.
template <size_t N>
LT_STATUS setCoded(LTIMetadataAcc& acc, LTIMetadataTag tag, const CodePair (&table)[N], int32_t model) {
  uint32_t stored = 0;
  if (!toStored(table, model, stored)) return LT_STS_Unsupported;
  return acc.setUint32(tag, stored);
}

// Reads the scalar uint32 under tag and maps it back through the table. A missing or wrongly typed
// record passes its status through. A stored code not in the table gives LT_STS_Unsupported with
// model untouched.
template <size_t N, typename Model>
LT_STATUS getCoded(const LTIMetadataAcc& acc, LTIMetadataTag tag, const CodePair (&table)[N], Model& model) {
  uint32_t stored = 0;
  const LT_STATUS status = acc.getUint32(tag, stored);
  if (status != LT_STS_Success) return status;
  int32_t code = 0;
  if (!toModel(table, stored, code)) return LT_STS_Unsupported;
  model = static_cast<Model>(code);
  return LT_STS_Success;
}

}  // namespace

// Colour space and data type are stored as uint32 codes from their tables, not as the enum values
// themselves.
LT_STATUS LTIMetadataAcc::setColorSpace(LTIColorSpace colorSpace) {
  return setCoded(*this, LTI_METADATA_TAG_IMAGE__COLOR_SCHEME, kColorSpaceCodes, colorSpace);
}

LT_STATUS LTIMetadataAcc::getColorSpace(LTIColorSpace& colorSpace) const {
  return getCoded(*this, LTI_METADATA_TAG_IMAGE__COLOR_SCHEME, kColorSpaceCodes, colorSpace);
}

LT_STATUS LTIMetadataAcc::setDataType(LTIDataType dataType) {
  return setCoded(*this, LTI_METADATA_TAG_IMAGE__DATA_TYPE, kDataTypeCodes, dataType);
}

LT_STATUS LTIMetadataAcc::getDataType(LTIDataType& dataType) const {
  return getCoded(*this, LTI_METADATA_TAG_IMAGE__DATA_TYPE, kDataTypeCodes, dataType);
}

// LTIUtils converts the range to a window/level pair, stored as two float64 records with the
// window first. If the window write fails, the level is not written.
LT_STATUS LTIMetadataAcc::setDynamicRange(double dmin, double dmax) {
  double window = 0;
  double level = 0;
  LTIUtils::minMaxToWindowLevel(dmin, dmax, window, level);
  const LT_STATUS status = setFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, window);
  if (status != LT_STS_Success) return status;
  return setFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL, level);
}

// A missing window returns its status with dmin and dmax untouched. Once the window is read, the
// conversion runs and the status of the level read is the one returned.
LT_STATUS LTIMetadataAcc::getDynamicRange(double& dmin, double& dmax) const {
  double window = 0;
  const LT_STATUS status = getFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, window);
  if (status != LT_STS_Success) return status;
  double level = 0;
  const LT_STATUS levelStatus = getFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL, level);
  LTIUtils::windowLevelToMinMax(window, level, dmin, dmax);
  return levelStatus;
}

// The six integer types of 32 bits or fewer are cast straight across, which relies on both enums
// sharing those values. Floating and 64-bit types are mapped by name. Anything else gives INVALID,
// which writePixelToTag turns into LT_STS_Unsupported.
LTIMetadataDataType LTIMetadataAcc::toMetadataDataType(LTIDataType dataType) {
  switch (dataType) {
    case LTI_DATATYPE_UINT8: case LTI_DATATYPE_SINT8: case LTI_DATATYPE_UINT16:
    case LTI_DATATYPE_SINT16: case LTI_DATATYPE_UINT32: case LTI_DATATYPE_SINT32:
      return static_cast<LTIMetadataDataType>(dataType);
    case LTI_DATATYPE_FLOAT32: return LTI_METADATA_DATATYPE_FLOAT32;
    case LTI_DATATYPE_FLOAT64: return LTI_METADATA_DATATYPE_FLOAT64;
    case LTI_DATATYPE_UINT64: return LTI_METADATA_DATATYPE_UINT64;
    case LTI_DATATYPE_SINT64: return LTI_METADATA_DATATYPE_SINT64;
    default: return LTI_METADATA_DATATYPE_INVALID;
  }
}

// Packs every band's sample bytes end to end into one vector record typed after the pixel's data
// type, with one element per band. A three-band uint16 pixel gives six bytes and a count of 3. As
// in setTyped, the old record is removed first.
LT_STATUS LTIMetadataAcc::writePixelToTag(LTIMetadataTag tag, const LTIPixel& pixel) {
  const LTIMetadataDataType type = toMetadataDataType(pixel.getDataType());
  if (type == LTI_METADATA_DATATYPE_INVALID) return LT_STS_Unsupported;
  m_db.remove(tag);
  return statusOfStep([&] {
    std::vector<uint8_t> packed;
    for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
      const uint8_t* value = static_cast<const uint8_t*>(pixel.getSampleValue(b));
      packed.insert(packed.end(), value, value + pixel.getSample(b).getNumBytes());
    }
    const LTIMetadataRecord record(tag, type, packed.data(), uint32_t{pixel.getNumBands()});
    return m_db.add(record);
  });
}

// Fills the pixel's bands from a vector record: each value is read as the
// record's own type and converted, saturating, to the pixel's sample type.
LT_STATUS LTIMetadataAcc::readPixelFromTag(LTIMetadataTag tag, LTIPixel& pixel) const {
  const LTIMetadataRecord* record = nullptr;
  const LT_STATUS status = m_db.get(tag, record);
  if (status != LT_STS_Success) return status;
  if (!record->isVector()) return LT_STS_MetadataNotVector;
  uint32_t count = 0;
  const void* values = record->getVectorData(count);
  if (count < pixel.getNumBands()) return LT_STS_Success;
  for (uint16_t b = 0; b < pixel.getNumBands(); ++b) {
    // The outer dispatch picks the record's element type From, and band b is read at byte offset b
    // * sizeof(From); for float64 elements, band 2 starts at byte 16. memcpy reads the element
    // without relying on the buffer's alignment for From.
    withMetadataType(record->getDataType(), [&](auto recordZero) {
      using From = decltype(recordZero);
      From value;
      std::memcpy(&value, static_cast<const uint8_t*>(values) + size_t{b} * sizeof(From), sizeof(From));
      LTISample& sample = pixel.getSample(b);
      // The inner dispatch picks the sample's own type To, so each band is converted on its own.
      withSampleType(sample.getDataType(), [&](auto pixelZero) {
        using To = decltype(pixelZero);
        const To converted = saturatingCast<To>(value);
        sample.setValue(&converted);
      });
    });
  }
  return LT_STS_Success;
}

// uint8 pixels go to NO_DATA_VALUE; every other data type goes to DEFAULT_DATA_VALUE.
LT_STATUS LTIMetadataAcc::setDefaultDataPixel(const LTIPixel& pixel) {
  const LTIMetadataTag tag = pixel.getDataType() == LTI_DATATYPE_UINT8
                                 ? LTI_METADATA_TAG_IMAGE__NO_DATA_VALUE
                                 : LTI_METADATA_TAG_IMAGE__DEFAULT_DATA_VALUE;
  return writePixelToTag(tag, pixel);
}

// Mirrors setDefaultDataPixel. DEFAULT_DATA_VALUE is read whenever it exists or the pixel is not
// uint8; only a uint8 pixel with no default record reads NO_DATA_VALUE.
LT_STATUS LTIMetadataAcc::getDefaultDataPixel(LTIPixel& pixel) const {
  const bool useDefault = m_db.has(LTI_METADATA_TAG_IMAGE__DEFAULT_DATA_VALUE) ||
                          pixel.getDataType() != LTI_DATATYPE_UINT8;
  return readPixelFromTag(useDefault ? LTI_METADATA_TAG_IMAGE__DEFAULT_DATA_VALUE
                                     : LTI_METADATA_TAG_IMAGE__NO_DATA_VALUE,
                          pixel);
}

// Unlike the default pixel, one tag serves every data type here.
LT_STATUS LTIMetadataAcc::setTransparentDataPixel(const LTIPixel& pixel) {
  return writePixelToTag(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, pixel);
}

LT_STATUS LTIMetadataAcc::getTransparentDataPixel(LTIPixel& pixel) const {
  return readPixelFromTag(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, pixel);
}

// Only three-band uint8 tables with data are stored; anything else returns LT_STS_Unsupported
// before the database changes. The table becomes a two-dimensional uint8 record with dims {bands,
// table size}, e.g. {3, 256} for 256 entries.
LT_STATUS LTIMetadataAcc::setPixelLookupTable(const LTIPixelLookupTable& table) {
  if (table.getNumBands() != 3 || table.getDataType() != LTI_DATATYPE_UINT8 || table.getTable() == nullptr)
    return LT_STS_Unsupported;
  m_db.remove(LTI_METADATA_TAG_IMAGE__INPUT_LUT);
  return statusOfStep([&] {
    const uint32_t dims[2] = {table.getNumBands(), table.getTableSize()};
    const LTIMetadataRecord record(LTI_METADATA_TAG_IMAGE__INPUT_LUT, LTI_METADATA_DATATYPE_UINT8,
                                   table.getTable(), 2, dims);
    return m_db.add(record);
  });
}

LT_STATUS LTIMetadataAcc::getPixelLookupTable(LTIPixelLookupTable*&) const { return LT_STS_Failure; }

namespace {

// Records match when the data type, the dimension count, every dimension and then the data agree.
// Text is compared string by string with strcmp, since the array holds pointers; other types
// compare getDataSize bytes. The numDims and dims outputs of getArrayData are only scratch here.
bool sameRecord(const LTIMetadataRecord& a, const LTIMetadataRecord& b) {
  if (a.getDataType() != b.getDataType() || a.getNumDims() != b.getNumDims()) return false;
  if (!std::equal(a.getDims(), a.getDims() + a.getNumDims(), b.getDims())) return false;
  uint32_t numDims = 0;
  const uint32_t* dims = nullptr;
  const void* valuesA = a.getArrayData(numDims, dims);
  const void* valuesB = b.getArrayData(numDims, dims);
  if (a.getDataType() == LTI_METADATA_DATATYPE_ASCII) {
    const auto* textsA = static_cast<const char* const*>(valuesA);
    const auto* textsB = static_cast<const char* const*>(valuesB);
    for (uint64_t i = 0; i < a.getNumValues(); ++i)
      if (std::strcmp(textsA[i], textsB[i]) != 0) return false;
    return true;
  }
  return std::memcmp(valuesA, valuesB, static_cast<size_t>(a.getDataSize())) == 0;
}

}  // namespace

// Every listed tag must be present in both databases and hold equal records. The first tag that is
// missing from either or differs ends the loop with a nonzero result, so success means all
// thirteen matched.
LT_STATUS LTIMetadataAcc::compareGeoMetadata(const LTIMetadataDatabase& first,
                                             const LTIMetadataDatabase& second) {
  static const LTIMetadataTag tags[] = {
      LTI_METADATA_TAG_IMAGE__X_RESOLUTION,      LTI_METADATA_TAG_IMAGE__Y_RESOLUTION,
      LTI_METADATA_TAG_IMAGE__Z_RESOLUTION,      LTI_METADATA_TAG_IMAGE__HORIZONTAL_UNITS,
      LTI_METADATA_TAG_IMAGE__VERTICAL_UNITS,    LTI_METADATA_TAG_IMAGE__Z_UNITS,
      LTI_METADATA_TAG_IMAGE__DATA_TYPE,         LTI_METADATA_TAG_IMAGE__BITS_PER_SAMPLE,
      LTI_METADATA_TAG_GEO__HORIZONTAL_DATUM,    LTI_METADATA_TAG_GEO__HORIZONTAL_COORDSYSTEMZONE,
      LTI_METADATA_TAG_GEO__ModelTypeGeoKey,     LTI_METADATA_TAG_GEO__ProjectedCSTypeGeoKey,
      LTI_METADATA_TAG_GEO__PCSCitationGeoKey};
  for (const LTIMetadataTag tag : tags) {
    const LTIMetadataRecord* a = nullptr;
    const LTIMetadataRecord* b = nullptr;
    if (first.get(tag, a) != LT_STS_Success || second.get(tag, b) != LT_STS_Success) return 1;
    if (!sameRecord(*a, *b)) return 1;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
