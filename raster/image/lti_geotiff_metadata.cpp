/*
 * Moves georeferencing between a metadata database's records, the GeoTIFF tags of an in-memory
 * TIFF directory and WKT, and writes a one-pixel TIFF carrying those tags. Records named
 * GEOTIFF_NUM::<id> and three named GEO:: records are gathered into an LTIGeoKeyDirectory kept
 * sorted by id. writeToTags packs that directory into the key-directory, double-parameter and
 * ASCII-parameter tags, and readFromTags with writeKeyRecords does the reverse. Origin, resolution
 * and rotation records become pixel-scale and tiepoint tags or a transformation matrix. That
 * placement is shifted by half a pixel when the raster type is pixel-is-area. WKT conversions go
 * through libgeotiff under an LTIGdalSession and need GDAL_DATA.
 */
#include "lti_geotiff_metadata.h"

#include "lti_geo_coord.h"
#include "lti_geo_metadata_utils.h"
#include "lti_georef_support.h"
#include "lti_metadata_acc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Rastrel {

namespace {

constexpr const char* kNumPrefix = "GEOTIFF_NUM::";
constexpr const char* kCharPrefix = "GEOTIFF_CHAR::";
// Must stay equal to the length of kNumPrefix, which is 13 characters.
constexpr size_t kNumPrefixLength = 13;
constexpr lt_uint16 kRasterTypeKey = 1025;
// 65534 characters plus the NUL is 65535, the most a 16-bit numValues holds.
constexpr lt_uint32 kMaxKeyText = 65534;  // a text key's count, NUL included, is 16-bit

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The integer at the start of the text the way atoi reads it: blanks, a sign
// and digits; 0 without digits; clamped instead of overflowing.
long long leadingInteger(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  // Only the sign character is consumed here; a following non-digit leaves an empty digit run.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const char* end = text;
  while (*end >= '0' && *end <= '9') ++end;
  unsigned long long value = 0;
  // An empty digit run makes from_chars fail without touching value, which stays 0.
  const auto result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<unsigned long long>::max() / 2;
  // Clamping to 2^40 keeps the negation from overflowing while staying far outside 0..65535.
  // Example: "GEOTIFF_NUM::99999999999999999999" gives 2^40, and collectKeys then fails.
  // "GEOTIFF_NUM::-1" gives -1 and is skipped like a record that is not a key.
  const long long magnitude = static_cast<long long>(std::min<unsigned long long>(value, 1ull << 40));
  return negative ? -magnitude : magnitude;
}

// The key id a record stands for: -1 for a record that is not a key, a
// number outside 0..65535 for a key record with an impossible id.
long long keyIdOfRecord(const char* key) {
  // GEOTIFF_CHAR:: records hold value names that writeKeyRecords produces; they never become keys.
  if (startsWith(key, kCharPrefix)) return -1;
  // Text after the digits is ignored, so "GEOTIFF_NUM::1025::GTRasterTypeGeoKey" gives 1025.
  if (startsWith(key, kNumPrefix)) return leadingInteger(key + kNumPrefixLength);
  if (std::strcmp(key, "GEO::ModelTypeGeoKey") == 0) return 1024;
  if (std::strcmp(key, "GEO::ProjectedCSTypeGeoKey") == 0) return 3072;
  if (std::strcmp(key, "GEO::PCSCitationGeoKey") == 0) return 3073;
  return -1;
}

// Turns the entry constructor's exceptions into statuses; the directory takes ownership of the
// entry.
template <typename T> LT_STATUS addEntry(LTITIFFDirectory& directory, lt_uint16 tag, lt_uint16 type, const T* values,
                                         lt_uint32 count) {
  std::unique_ptr<LTITIFFEntry> entry;
  try {
    entry = std::make_unique<LTITIFFEntry>(tag, type, count, values);
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return directory.add(std::move(entry));
}

// The values of a DOUBLE entry, or null for no entry or another type.
const double* doubleValues(const LTITIFFDirectory& directory, lt_uint16 tag, lt_uint32& count) {
  const LTITIFFEntry* entry = directory.find(tag);
  // An entry without a values buffer also gives null, and count is then left unset.
  if (entry == nullptr || entry->type != TIFF_DOUBLE || entry->getValues() == nullptr) return nullptr;
  count = entry->count;
  return static_cast<const double*>(entry->getValues());
}

// The raster type the records give: 1 (pixel is area) unless a
// GTRasterTypeGeoKey record says otherwise; the named record wins.
lt_uint16 rasterType(const LTIMetadataDatabase& metadata) {
  // The const_cast is there because the accessor takes a non-const database; only reads happen
  // here.
  LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(metadata));
  lt_uint16 type = 1;
  lt_uint16 value = 0;
  if (acc.getUint16("GEOTIFF_NUM::1025", value) == LT_STS_Success) type = value;
  // The named record is read second, so it overrides the bare GEOTIFF_NUM::1025 one.
  if (acc.getUint16("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", value) == LT_STS_Success) type = value;
  return type;
}

LT_STATUS keyFromRecord(const LTIMetadataRecord& record, lt_uint16 id, LTIGeoKey& key) {
  key.id = id;
  uint32_t numDims = 0;
  const uint32_t* dims = nullptr;
  const void* data = record.getArrayData(numDims, dims);
  const uint64_t count = record.getNumValues();
  // A key holds at most 65535 values.
  const auto numbers = [&](lt_uint16 type, uint64_t size) {
    if (count > 65535) return LT_STS_Failure;
    key.type = type;
    key.numValues = static_cast<lt_uint16>(count);
    // Copies size x count raw bytes straight from the record's array data.
    key.values.assign(static_cast<const lt_uint8*>(data), static_cast<const lt_uint8*>(data) + size * count);
    return LT_STS_Success;
  };
  try {
    switch (record.getDataType()) {
      case LTI_METADATA_DATATYPE_UINT16: return numbers(TIFF_SHORT, 2);
      case LTI_METADATA_DATATYPE_FLOAT64: return numbers(TIFF_DOUBLE, 8);
      case LTI_METADATA_DATATYPE_ASCII: {
        // A text key must be exactly one string.
        if (count != 1) return LT_STS_Failure;
        const char* text = static_cast<const char* const*>(data)[0];
        const size_t length = std::strlen(text);
        if (length > kMaxKeyText) return LT_STS_Failure;
        key.type = TIFF_ASCII;
        key.numValues = static_cast<lt_uint16>(length + 1);
        key.values.assign(text, text + length + 1);
        return LT_STS_Success;
      }
      default:
        // Any other data type fails, and that failure ends collectKeys.
        return LT_STS_Failure;
    }
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
}

LT_STATUS collectKeys(const LTIMetadataDatabase& metadata, LTIGeoKeyDirectory& keys) {
  for (uint32_t i = 0; i < metadata.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    if (metadata.getRecordAt(i, record) != LT_STS_Success || record == nullptr) continue;
    const long long id = keyIdOfRecord(record->getKeyName());
    // Records that are not keys are skipped. An impossible id fails the whole collection, and a
    // repeated id is replaced by the later record, since add replaces.
    if (id == -1) continue;
    if (id < 0 || id > 65535) return LT_STS_Failure;
    LTIGeoKey key;
    LT_STATUS status = keyFromRecord(*record, static_cast<lt_uint16>(id), key);
    if (status == LT_STS_Success) status = keys.add(std::move(key));
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS writeModelTags(const LTIMetadataDatabase& metadata, LTITIFFDirectory& directory) {
  const LTIMetadataTag geoTags[] = {LTI_METADATA_TAG_IMAGE__XY_ORIGIN, LTI_METADATA_TAG_IMAGE__X_RESOLUTION,
                                    LTI_METADATA_TAG_IMAGE__Y_RESOLUTION, LTI_METADATA_TAG_IMAGE__X_ROTATION,
                                    LTI_METADATA_TAG_IMAGE__Y_ROTATION};
  // Writes nothing unless at least one of the five placement records exists.
  if (std::none_of(std::begin(geoTags), std::end(geoTags), [&](LTIMetadataTag t) { return metadata.has(t); }))
    return LT_STS_Success;
  LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(metadata));
  double x = 0.0, y = 0.0, xRes = 0.0, yRes = 0.0, xRot = 0.0, yRot = 0.0;
  // A missing or unreadable value stays 0.
  acc.getXYOrigin(x, y);
  acc.getXResolution(xRes);
  acc.getYResolution(yRes);
  acc.getXRotation(xRot);
  acc.getYRotation(yRot);
  yRes = -yRes;
  if (rasterType(metadata) == 1) {
    // The records place the centre of the upper-left pixel; pixel-is-area
    // GeoTIFF places its corner.
    x -= xRes / 2.0;
    y -= yRes / 2.0;
  }
  if (xRot != 0.0 || yRot != 0.0) {
    // The 4x4 matrix is row-major: xRes, xRot, 0, x on the first row, yRot, yRes, 0, y on the
    // second, and 1 in the last cell. Any rotation picks this form over scale and tiepoint.
    const double matrix[16] = {xRes, xRot, 0, x, yRot, yRes, 0, y, 0, 0, 0, 0, 0, 0, 0, 1};
    return addEntry(directory, GEOTIFF_TAG_MODEL_TRANSFORMATION, TIFF_DOUBLE, matrix, 16);
  }
  const double scale[3] = {xRes, -yRes, 0.0};
  // The tiepoint maps raster point (0, 0) to (x, y).
  const double tiepoint[6] = {0.0, 0.0, 0.0, x, y, 0.0};
  LT_STATUS status = addEntry(directory, GEOTIFF_TAG_MODEL_PIXEL_SCALE, TIFF_DOUBLE, scale, 3);
  if (status == LT_STS_Success) status = addEntry(directory, GEOTIFF_TAG_MODEL_TIEPOINT, TIFF_DOUBLE, tiepoint, 6);
  return status;
}

LT_STATUS writeKeyRecords(const LTIGeoKeyDirectory& keys, LTIMetadataDatabase& metadata) {
  LTIMetadataAcc acc(metadata);
  for (lt_uint32 i = 0; i < keys.getNumKeys(); ++i) {
    const LTIGeoKey& key = *keys.getKey(i);
    std::string name;
    std::string valueName;
    {
      // The lock is held only around libgeotiff's name lookups, not around the record writes.
      LTUtilMutexLocker lock(gdalMutex());
      name = GeoTIFFLibrary::keyName(key.id);
      if (key.type == TIFF_SHORT && key.numValues == 1) valueName = GeoTIFFLibrary::valueName(key.id, key.shorts()[0]);
    }
    // Example: id 1025 gives "GEOTIFF_NUM::1025::" plus libgeotiff's name for the key. When that
    // name is GTRasterTypeGeoKey, it is the very record rasterType prefers. An unknown id leaves
    // the part after "::" empty.
    const std::string recordKey = kNumPrefix + std::to_string(key.id) + "::" + name;
    LT_STATUS status = LT_STS_Failure;
    switch (key.type) {
      case TIFF_ASCII: status = acc.setString(recordKey.c_str(), key.text()); break;
      case TIFF_SHORT:
        status = acc.setUint16Vector(recordKey.c_str(), key.shorts(), key.numValues);
        // Each single-value SHORT key also gets a GEOTIFF_CHAR::<name> record holding libgeotiff's
        // name for its value.
        if (status == LT_STS_Success && key.numValues == 1)
          status = acc.setString((kCharPrefix + name).c_str(), valueName.c_str());
        break;
      case TIFF_DOUBLE: status = acc.setFloat64Vector(recordKey.c_str(), key.doubles(), key.numValues); break;
      default: LT_ASSERT(false); break;
    }
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

// The geo-coordinate the model tags give, with its origin at the corner
// GeoTIFF uses; false when they give none.
bool geoFromModelTags(const LTITIFFDirectory& directory, double (&values)[6]) {
  double& x = values[0];
  double& y = values[1];
  double& xRes = values[2];
  double& yRes = values[3];
  double& xRot = values[4];
  double& yRot = values[5];
  lt_uint32 scaleCount = 0, tieCount = 0, matrixCount = 0;
  const double* scale = doubleValues(directory, GEOTIFF_TAG_MODEL_PIXEL_SCALE, scaleCount);
  const double* tie = doubleValues(directory, GEOTIFF_TAG_MODEL_TIEPOINT, tieCount);
  const double* matrix = doubleValues(directory, GEOTIFF_TAG_MODEL_TRANSFORMATION, matrixCount);
  // Scale and tiepoint win over a matrix. Example: scale {2, 3} and tiepoint {10, 20, 0, 500, 900,
  // 0} give xRes 2 and yRes -3. They also give x = 500 - 10 x 2 = 480 and y = 900 - 20 x (-3) =
  // 960. A zero scale falls through to the matrix.
  if (scale != nullptr && scaleCount >= 2 && scale[0] != 0.0 && scale[1] != 0.0 && tie != nullptr && tieCount > 5) {
    xRes = scale[0];
    yRes = -std::fabs(scale[1]);
    xRot = yRot = 0.0;
    x = tie[3] - tie[0] * xRes;
    y = tie[4] - tie[1] * yRes;
    return true;
  }
  // A matrix counts only with exactly 16 values.
  if (matrix != nullptr && matrixCount == 16) {
    x = matrix[3];
    xRes = matrix[0];
    xRot = matrix[1];
    y = matrix[7];
    yRot = matrix[4];
    yRes = matrix[5];
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key directory

const LTIGeoKey* LTIGeoKeyDirectory::find(lt_uint16 id) const {
  // A linear search; the keys are few.
  for (const LTIGeoKey& key : m_keys)
    if (key.id == id) return &key;
  return nullptr;
}

LT_STATUS LTIGeoKeyDirectory::add(LTIGeoKey key) {
  // lower_bound keeps m_keys sorted by id, which writeToTags relies on to emit keys in ascending
  // order.
  const auto place = std::lower_bound(m_keys.begin(), m_keys.end(), key.id,
                                      [](const LTIGeoKey& k, lt_uint16 id) { return k.id < id; });
  try {
    // A key with an id already present replaces the old one, so the count does not grow.
    if (place != m_keys.end() && place->id == key.id) {
      *place = std::move(key);
    } else {
      m_keys.insert(place, std::move(key));
    }
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  m_numKeys = static_cast<lt_uint16>(m_keys.size());
  return LT_STS_Success;
}

LT_STATUS LTIGeoKeyDirectory::readFromTags(const LTITIFFDirectory& directory) {
  const LTITIFFEntry* keyDir = directory.find(GEOTIFF_TAG_GEO_KEY_DIRECTORY);
  // Without a key directory this succeeds and leaves the current keys unchanged.
  if (keyDir == nullptr) return LT_STS_Success;
  if (keyDir->type != TIFF_SHORT || keyDir->count < 4) return LT_STS_Failure;
  const auto* shorts = static_cast<const lt_uint16*>(keyDir->getValues());
  // The header's key count is capped by what the entry holds. Example: 20 shorts allow at most 20
  // / 4 - 1 = 4 keys, whatever shorts[3] says.
  const lt_uint32 numKeys = std::min<lt_uint32>(shorts[3], keyDir->count / 4 - 1);
  const LTITIFFEntry* doubles = directory.find(GEOTIFF_TAG_GEO_DOUBLE_PARAMS);
  const LTITIFFEntry* ascii = directory.find(GEOTIFF_TAG_GEO_ASCII_PARAMS);

  // Keys are collected apart and kept only when all of them are sound.
  LTIGeoKeyDirectory read;
  // Any bad key returns before the commit below, so this directory keeps its earlier keys.
  for (lt_uint32 i = 0; i < numKeys; ++i) {
    const lt_uint16* entry = shorts + 4 * (i + 1);
    const lt_uint16 location = entry[1];
    const lt_uint16 count = entry[2];
    const lt_uint16 valueOrOffset = entry[3];
    LTIGeoKey key;
    key.id = entry[0];
    try {
      // Location 0 means the single SHORT value sits in the entry itself.
      if (location == 0) {
        key.type = TIFF_SHORT;
        key.numValues = 1;
        key.values.resize(2);
        std::memcpy(key.values.data(), &valueOrOffset, 2);
      } else if (location == GEOTIFF_TAG_GEO_DOUBLE_PARAMS) {
        // The key's run of doubles must lie inside the double-parameter tag.
        if (doubles == nullptr || doubles->type != TIFF_DOUBLE || lt_uint32{valueOrOffset} + count > doubles->count)
          return LT_STS_Failure;
        key.type = TIFF_DOUBLE;
        key.numValues = count;
        const auto* first = static_cast<const lt_uint8*>(doubles->getValues()) + 8 * lt_uint64{valueOrOffset};
        key.values.assign(first, first + 8 * lt_uint64{count});
      } else if (location == GEOTIFF_TAG_GEO_ASCII_PARAMS) {
        if (ascii == nullptr || ascii->type != TIFF_ASCII || count == 0 ||
            lt_uint32{valueOrOffset} + count > ascii->count)
          return LT_STS_Failure;
        key.type = TIFF_ASCII;
        key.numValues = count;
        const auto* first = static_cast<const lt_uint8*>(ascii->getValues()) + valueOrOffset;
        key.values.assign(first, first + count);
        key.values.back() = 0;  // the "|" that ends the text
      } else {
        // A key stored in any other tag fails the whole read.
        return LT_STS_Failure;
      }
    } catch (const std::bad_alloc&) {
      return LT_STS_OutOfMemory;
    }
    const LT_STATUS status = read.add(std::move(key));
    if (status != LT_STS_Success) return status;
  }
  // Commit: the sorted keys replace the old set in one step.
  m_keys = std::move(read.m_keys);
  m_numKeys = read.m_numKeys;
  return LT_STS_Success;
}

LT_STATUS LTIGeoKeyDirectory::writeToTags(LTITIFFDirectory& directory) const {
  // No keys means no GeoTIFF key tags are added.
  if (m_keys.empty()) return LT_STS_Success;
  std::vector<lt_uint16> keyEntries;
  std::vector<double> doubles;
  std::vector<char> ascii;
  try {
    // Header of version, revision, minor revision and key count, followed by four shorts per key.
    keyEntries = {1, 1, 0, m_numKeys};
    for (const LTIGeoKey& key : m_keys) {
      lt_uint16 location = 0;
      lt_uint32 value = 0;
      switch (key.type) {
        case TIFF_ASCII:
          // Each text's last byte, its NUL, becomes '|' in the shared ASCII buffer. Example: "ab"
          // and "c" give "ab|c|" and then a final NUL. Their offsets are 0 and 3, and their counts
          // 3 and 2.
          if (key.numValues == 0 || key.values.size() < key.numValues) return LT_STS_Failure;
          location = GEOTIFF_TAG_GEO_ASCII_PARAMS;
          value = static_cast<lt_uint32>(ascii.size());
          ascii.insert(ascii.end(), key.values.begin(), key.values.begin() + key.numValues);
          ascii.back() = '|';
          break;
        case TIFF_SHORT:
          // Only single SHORT values can be written, inline in the key entry.
          if (key.numValues != 1 || key.values.size() < 2) return LT_STS_Failure;
          value = key.shorts()[0];
          break;
        case TIFF_DOUBLE:
          if (key.values.size() < 8 * size_t{key.numValues}) return LT_STS_Failure;
          location = GEOTIFF_TAG_GEO_DOUBLE_PARAMS;
          value = static_cast<lt_uint32>(doubles.size());
          doubles.insert(doubles.end(), key.doubles(), key.doubles() + key.numValues);
          break;
        default:
          LT_ASSERT(false);
          return LT_STS_Failure;
      }
      // Offsets and indexes are 16-bit in the key directory.
      if (value > 65535) return LT_STS_Failure;
      keyEntries.insert(keyEntries.end(), {key.id, location, key.numValues, static_cast<lt_uint16>(value)});
    }
    if (!ascii.empty()) ascii.push_back('\0');
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  // The key directory is added first, then the parameter tags, and each only while the previous
  // add succeeded.
  LT_STATUS status = addEntry(directory, GEOTIFF_TAG_GEO_KEY_DIRECTORY, TIFF_SHORT, keyEntries.data(),
                              static_cast<lt_uint32>(keyEntries.size()));
  if (status == LT_STS_Success && !doubles.empty())
    status = addEntry(directory, GEOTIFF_TAG_GEO_DOUBLE_PARAMS, TIFF_DOUBLE, doubles.data(),
                      static_cast<lt_uint32>(doubles.size()));
  if (status == LT_STS_Success && !ascii.empty())
    status = addEntry(directory, GEOTIFF_TAG_GEO_ASCII_PARAMS, TIFF_ASCII, ascii.data(),
                      static_cast<lt_uint32>(ascii.size()));
  return status;
}

// ---------------------------------------------------------------------------
// Records, tags and WKT

bool LTIGeoTIFFMetadata::hasGeoTIFFKeys(const LTIMetadataDatabase& metadata) {
  for (uint32_t i = 0; i < metadata.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    // A record that cannot be read ends the search with false, even if later records are keys.
    if (metadata.getRecordAt(i, record) != LT_STS_Success || record == nullptr) return false;
    if (startsWith(record->getKeyName(), kNumPrefix) || startsWith(record->getKeyName(), kCharPrefix)) return true;
  }
  return false;
}

LT_STATUS LTIGeoTIFFMetadata::removeGeoTIFFKeys(LTIMetadataDatabase& metadata) {
  for (uint32_t i = metadata.getIndexCount(); i-- > 0;) {
    const LTIMetadataRecord* record = nullptr;
    LT_STATUS status = metadata.getRecordAt(i, record);
    if (status != LT_STS_Success) return status;
    // The name is copied before the removal, which goes by that name.
    const std::string key = record->getKeyName();
    if (startsWith(key.c_str(), kNumPrefix) || startsWith(key.c_str(), kCharPrefix)) {
      status = metadata.remove(key.c_str());
      if (status != LT_STS_Success) return status;
    }
  }
  return LT_STS_Success;
}

bool LTIGeoTIFFMetadata::hasGeoTIFFTags(const LTITIFFDirectory& directory) {
  // Any one of these seven tags is enough.
  for (lt_uint16 tag : {GEOTIFF_TAG_MODEL_PIXEL_SCALE, GEOTIFF_TAG_INTERGRAPH_MATRIX, GEOTIFF_TAG_MODEL_TIEPOINT,
                        GEOTIFF_TAG_MODEL_TRANSFORMATION, GEOTIFF_TAG_GEO_KEY_DIRECTORY,
                        GEOTIFF_TAG_GEO_DOUBLE_PARAMS, GEOTIFF_TAG_GEO_ASCII_PARAMS})
    if (directory.find(tag) != nullptr) return true;
  return false;
}

LT_STATUS LTIGeoTIFFMetadata::metadataToTags(const LTIMetadataDatabase& metadata, LTITIFFDirectory& directory) {
  // Model tags are added first and stay in the directory even if collecting keys then fails.
  LT_STATUS status = writeModelTags(metadata, directory);
  if (status != LT_STS_Success) return status;
  LTIGeoKeyDirectory keys;
  status = collectKeys(metadata, keys);
  if (status != LT_STS_Success) return status;
  // Key records win; the WKT record is converted only when there are none.
  if (keys.getNumKeys() > 0) return keys.writeToTags(directory);
  const char* wkt = nullptr;
  if (metadata.has(LTI_METADATA_TAG_IMAGE__WKT)) {
    status = LTIMetadataAcc(const_cast<LTIMetadataDatabase&>(metadata)).getString(LTI_METADATA_TAG_IMAGE__WKT, wkt);
    if (status != LT_STS_Success) return status;
    return wktToTags(wkt, directory);
  }
  return LT_STS_Success;
}

LT_STATUS LTIGeoTIFFMetadata::tagsToMetadata(const LTITIFFDirectory& directory, LTIMetadataDatabase& metadata) {
  LTIGeoKeyDirectory keys;
  LT_STATUS status = keys.readFromTags(directory);
  // Key records are written before the placement is read, so rasterType sees the raster-type
  // record just written.
  if (status == LT_STS_Success) status = writeKeyRecords(keys, metadata);
  if (status != LT_STS_Success) return status;

  double geo[6] = {};
  if (!geoFromModelTags(directory, geo)) return LT_STS_Success;
  // Corner to pixel centre. Example: x 480, y 960, xRes 2, yRes -3 give 481 and 958.5.
  if (rasterType(metadata) == 1) {
    geo[0] += geo[2] / 2.0;
    geo[1] += geo[3] / 2.0;
  }
  char* wkt = nullptr;
  // A failed WKT conversion does not fail the call; the coordinate is written with a null WKT.
  if (tagsToWKT(directory, wkt) != LT_STS_Success) wkt = nullptr;
  // Frees the WKT on every path out, exceptions included.
  const std::unique_ptr<char, decltype(&std::free)> owned(wkt, &std::free);
  try {
    const LTIGeoCoord coord(geo[0], geo[1], geo[2], geo[3], geo[4], geo[5], wkt);
    return coord.writeMetadata(metadata);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
}

LT_STATUS LTIGeoTIFFMetadata::tagsToWKT(const LTITIFFDirectory& directory, char*& wkt) {
  wkt = nullptr;
  const LT_STATUS status = LTIGeoMetadataUtils::checkGdalData();
  if (status != LT_STS_Success) return status;
  // Without numericC the session only holds the lock and silences errors; the locale is left as it
  // is.
  const LTIGdalSession session(false);
  // The const_cast is there because libgeotiff's handle takes a non-const directory.
  return GeoTIFFLibrary::directoryToWKT(const_cast<LTITIFFDirectory&>(directory), wkt);
}

LT_STATUS LTIGeoTIFFMetadata::metadataToWKT(const LTIMetadataDatabase& metadata, char*& wkt) {
  wkt = nullptr;
  // A scratch directory that only lives for the conversion.
  LTITIFFDirectory directory;
  const LT_STATUS status = metadataToTags(metadata, directory);
  if (status != LT_STS_Success) return status;
  return tagsToWKT(directory, wkt);
}

LT_STATUS LTIGeoTIFFMetadata::wktToTags(const char* wkt, LTITIFFDirectory& directory) {
  const LT_STATUS status = LTIGeoMetadataUtils::checkGdalData();
  if (status != LT_STS_Success) return status;
  // A null WKT fails only once GDAL_DATA has been found.
  if (wkt == nullptr) return LT_STS_Failure;
  const LTIGdalSession session(false);
  return GeoTIFFLibrary::wktToDirectory(wkt, directory);
}

LT_STATUS LTIGeoTIFFMetadata::wktToMetadata(const char* wkt, LTIMetadataDatabase& metadata) {
  LTITIFFDirectory directory;
  const LT_STATUS status = wktToTags(wkt, directory);
  if (status != LT_STS_Success) return status;
  return tagsToMetadata(directory, metadata);
}

// ---------------------------------------------------------------------------
// The one-pixel GeoTIFF

LT_STATUS LTIGeoTIFFMetadata::addShortEntry(LTITIFFDirectory& directory, lt_uint16 tag, lt_uint16 value) {
  return addEntry(directory, tag, TIFF_SHORT, &value, 1);
}

LT_STATUS LTIGeoTIFFMetadata::addLongEntry(LTITIFFDirectory& directory, lt_uint16 tag, lt_uint32 value) {
  return addEntry(directory, tag, TIFF_LONG, &value, 1);
}

LT_STATUS LTIGeoTIFFMetadata::addRationalEntry(LTITIFFDirectory& directory, lt_uint16 tag, double value) {
  // NaN and negative values store 0; values past 2^32 - 1 are clamped.
  if (!(value >= 0.0)) value = 0.0;
  constexpr double maxNumerator = 4294967295.0;
  double numerator = std::min(value, maxNumerator);
  double denominator = 1.0;
  constexpr double limit = 268435456.0;  // 2^28
  // Scales both terms by 8 until either reaches 2^28. Example: 0.5 ends at {536870912,
  // 1073741824}, which is 2^29 / 2^30. Zero skips the loop and gives {0, 1}.
  while (numerator > 0.0 && numerator < limit && denominator < limit) {
    numerator *= 8.0;
    denominator *= 8.0;
  }
  // Adding 0.5 rounds the numerator instead of truncating it.
  const lt_uint32 rational[2] = {static_cast<lt_uint32>(std::min(numerator + 0.5, maxNumerator)),
                                 static_cast<lt_uint32>(denominator)};
  return addEntry(directory, tag, TIFF_RATIONAL, rational, 1);
}

namespace {

LT_STATUS resolutionUnit(const LTIMetadataDatabase& metadata, lt_uint16& unit) {
  unit = 1;
  // The first of the horizontal and vertical unit records that exists decides the unit. A record
  // that is not a scalar UINT16 fails the write.
  for (LTIMetadataTag tag : {LTI_METADATA_TAG_IMAGE__HORIZONTAL_UNITS, LTI_METADATA_TAG_IMAGE__VERTICAL_UNITS}) {
    const LTIMetadataRecord* record = nullptr;
    if (metadata.get(tag, record) != LT_STS_Success || record == nullptr) continue;
    if (record->getDataType() != LTI_METADATA_DATATYPE_UINT16 || !record->isScalar()) return LT_STS_Failure;
    unit = *static_cast<const lt_uint16*>(record->getScalarData());
    return LT_STS_Success;
  }
  return LT_STS_Success;
}

bool writeAll(LTIOStreamInf& stream, const void* bytes, lt_uint32 size) {
  return stream.write(static_cast<const lt_uint8*>(bytes), size) == size;
}

}  // namespace

LT_STATUS LTIGeoTIFFMetadata::writeGeoTIFFStream(const LTIMetadataDatabase& metadata, LTIOStreamInf& stream) {
  LTITIFFDirectory directory;
  LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(metadata));
  double xResolution = 1.0, yResolution = 1.0;
  // Resolutions default to 1, and an unreadable record also leaves 1.
  if (metadata.has(LTI_METADATA_TAG_IMAGE__X_RESOLUTION)) acc.getXResolution(xResolution);
  if (metadata.has(LTI_METADATA_TAG_IMAGE__Y_RESOLUTION)) acc.getYResolution(yResolution);
  lt_uint16 unit = 1;
  LT_STATUS status = resolutionUnit(metadata, unit);
  if (status != LT_STS_Success) return status;
  // The tags of a one-pixel, one-strip image. Tag 296 takes the unit found above.
  for (const auto& [tag, value] : {std::pair<lt_uint16, lt_uint16>{256, 1}, {257, 1}, {259, 1}, {262, 1}, {278, 1},
                                   {279, 1}, {296, unit}})
    if (status == LT_STS_Success) status = addShortEntry(directory, tag, value);
  // A placeholder strip offset, patched once the pixel's position is known.
  if (status == LT_STS_Success) status = addLongEntry(directory, 273, 8);
  if (status == LT_STS_Success) status = addRationalEntry(directory, 282, xResolution);
  if (status == LT_STS_Success) status = addRationalEntry(directory, 283, yResolution);
  if (status != LT_STS_Success) return status;
  const lt_uint16 baseEntries = directory.getNumEntries();

  metadataToTags(metadata, directory);  // whatever it managed to add is written
  // With no georeferencing tags added, nothing is written and the stream is left untouched.
  if (directory.getNumEntries() == baseEntries) return LT_STS_Success;

  // Header, directory records, next-directory offset, the pixel, then the
  // values that do not fit a record; the records are written again once
  // those values have their offsets.
  const lt_uint8 header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  // The directory offset in the header stays 0 until the final patch below.
  if (!writeAll(stream, header, sizeof header)) return LT_STS_TIFF_WriteFailed;
  lt_uint32 directoryOffset = 0;
  const lt_int64 directoryStart = stream.tell();
  const lt_uint32 numEntries = directory.getNumEntries();
  // Count, 12 bytes per record, and then the next-directory offset. Example: a start of 8 with 14
  // entries puts the pixel at 8 + 2 + 168 + 4 = 182.
  const lt_int64 pixelPosition = directoryStart + 2 + 12 * lt_int64{numEntries} + 4;
  if (directoryStart < 0 || pixelPosition >= (lt_int64{1} << 31)) return LT_STS_Failure;
  LTITIFFEntry* stripOffsets = directory.find(273);
  LT_ASSERT(stripOffsets != nullptr && stripOffsets->type == TIFF_LONG);
  const lt_uint32 pixelOffset = static_cast<lt_uint32>(pixelPosition);
  // The strip offset is set in place before the first record pass, so its value is already final
  // there.
  std::memcpy(stripOffsets->getValues(), &pixelOffset, 4);

  const lt_uint16 count16 = static_cast<lt_uint16>(numEntries);
  if (!writeAll(stream, &count16, 2)) return LT_STS_TIFF_WriteFailed;
  for (lt_uint32 i = 0; i < numEntries && status == LT_STS_Success; ++i)
    status = directory.getEntry(i)->writeRecord(stream, false);
  const lt_uint32 nextDirectory = 0;
  const lt_uint8 pixel = 0;
  if (status == LT_STS_Success && (!writeAll(stream, &nextDirectory, 4) || !writeAll(stream, &pixel, 1)))
    status = LT_STS_TIFF_WriteFailed;
  for (lt_uint32 i = 0; i < numEntries && status == LT_STS_Success; ++i)
    status = directory.getEntry(i)->writeValues(stream, false);
  if (status != LT_STS_Success) return status;
  const lt_int64 end = stream.tell();
  // end marks where the values stop. The stream then returns to just past the entry count.
  if (end < 0 || stream.seek(directoryStart + 2, LTIO_SEEK_FROM_START) != LT_STS_Success) return stream.getLastError();
  for (lt_uint32 i = 0; i < numEntries && status == LT_STS_Success; ++i)
    status = directory.getEntry(i)->writeRecord(stream, false);
  if (status != LT_STS_Success) return status;
  directoryOffset = static_cast<lt_uint32>(directoryStart);
  // Patches the header's directory offset at byte 4.
  if (stream.seek(4, LTIO_SEEK_FROM_START) != LT_STS_Success) return stream.getLastError();
  if (!writeAll(stream, &directoryOffset, 4)) return LT_STS_TIFF_WriteFailed;
  // Leaves the stream at the end of what was written.
  if (stream.seek(end, LTIO_SEEK_FROM_START) != LT_STS_Success) return stream.getLastError();
  return LT_STS_Success;
}

}  // namespace Rastrel
