// GeoTIFF information in its three forms - records of a metadata database,
// an ordered list of GeoTIFF keys, the tags of a TIFF directory - and its
// conversions to and from WKT; coordinate systems from EPSG codes and from
// IMG projection records. WKT handed out is a malloc'd text the caller frees.
#pragma once

#include "lti_foundation.h"
#include "lti_metadata_record.h"
#include "lti_tiff_directory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Rastrel {

// The GeoTIFF tags.
enum : lt_uint16 {
  GEOTIFF_TAG_MODEL_PIXEL_SCALE = 33550,
  GEOTIFF_TAG_INTERGRAPH_MATRIX = 33920,
  GEOTIFF_TAG_MODEL_TIEPOINT = 33922,
  GEOTIFF_TAG_MODEL_TRANSFORMATION = 34264,
  GEOTIFF_TAG_GEO_KEY_DIRECTORY = 34735,
  GEOTIFF_TAG_GEO_DOUBLE_PARAMS = 34736,
  GEOTIFF_TAG_GEO_ASCII_PARAMS = 34737,
};

// One GeoTIFF key: a text (numValues counts its NUL), SHORT or DOUBLE values.
struct LTIGeoKey {
  lt_uint16 id = 0;
  lt_uint16 type = 0;  // TIFF_ASCII, TIFF_SHORT or TIFF_DOUBLE
  lt_uint16 numValues = 0;
  std::vector<lt_uint8> values;

  const char* text() const { return reinterpret_cast<const char*>(values.data()); }
  const lt_uint16* shorts() const { return reinterpret_cast<const lt_uint16*>(values.data()); }
  const double* doubles() const { return reinterpret_cast<const double*>(values.data()); }
};

// GeoTIFF keys in ascending id order, no id twice.
class LTIGeoKeyDirectory {
public:
  lt_uint16 getNumKeys() const { return m_numKeys; }
  const LTIGeoKey* getKey(lt_uint32 index) const { return index < m_keys.size() ? &m_keys[index] : nullptr; }
  const LTIGeoKey* find(lt_uint16 id) const;

  // Inserts at the key's place; a key with the same id is replaced.
  LT_STATUS add(LTIGeoKey key);

  // Reads the keys of 34735 with their values from 34736 and 34737; 0 with
  // no keys when there is no 34735. 1 for a directory that is not SHORT or
  // too short for its header, a key of another location, a text key of no
  // bytes, or a key reaching past its parameter tag; nothing is kept then.
  LT_STATUS readFromTags(const LTITIFFDirectory& directory);
  // Writes 34735, 34736 and 34737 for the keys (nothing for none). 1 for a
  // key that cannot be expressed (SHORT keys hold one value; offsets, indexes
  // and texts must fit 16 bits); 8 for memory.
  LT_STATUS writeToTags(LTITIFFDirectory& directory) const;

private:
  std::vector<LTIGeoKey> m_keys;
  lt_uint16 m_numKeys = 0;
};

class LTIGeoTIFFMetadata {
public:
  // --- GeoTIFF keys in metadata, tags and WKT ---------------------------------
  static bool hasGeoTIFFKeys(const LTIMetadataDatabase& metadata);
  static LT_STATUS removeGeoTIFFKeys(LTIMetadataDatabase& metadata);
  static bool hasGeoTIFFTags(const LTITIFFDirectory& directory);

  static LT_STATUS metadataToTags(const LTIMetadataDatabase& metadata, LTITIFFDirectory& directory);
  static LT_STATUS tagsToMetadata(const LTITIFFDirectory& directory, LTIMetadataDatabase& metadata);
  static LT_STATUS tagsToWKT(const LTITIFFDirectory& directory, char*& wkt);
  static LT_STATUS metadataToWKT(const LTIMetadataDatabase& metadata, char*& wkt);
  static LT_STATUS wktToTags(const char* wkt, LTITIFFDirectory& directory);
  static LT_STATUS wktToMetadata(const char* wkt, LTIMetadataDatabase& metadata);

  // A little-endian TIFF of one pixel carrying the metadata's georeferencing.
  static LT_STATUS writeGeoTIFFStream(const LTIMetadataDatabase& metadata, LTIOStreamInf& stream);

  static LT_STATUS addShortEntry(LTITIFFDirectory& directory, lt_uint16 tag, lt_uint16 value);
  static LT_STATUS addLongEntry(LTITIFFDirectory& directory, lt_uint16 tag, lt_uint32 value);
  // One RATIONAL; values past 2^32 - 1 are clamped, NaN and negatives give 0.
  static LT_STATUS addRationalEntry(LTITIFFDirectory& directory, lt_uint16 tag, double value);

  // --- EPSG codes ----------------------------------------------------------------
  static bool hasEPSGCode(const LTIMetadataDatabase& metadata);
  static LT_STATUS epsgToWKT(const LTIMetadataDatabase& metadata, char*& wkt);
  static LT_STATUS epsgCodeToWKT(lt_uint16 code, char*& wkt);
  static LT_STATUS removeEPSGCode(LTIMetadataDatabase& metadata);

  // --- IMG projection records -------------------------------------------------
  struct SpheroidDesc {
    std::string name;
    double semiMajorAxis = 0.0;
    double semiMinorAxis = 0.0;
    double eccentricitySquared = 0.0;
    double radius = 0.0;
  };
  struct ProjectionDesc {
    bool isLocal = false;
    lt_uint16 number = 0;
    std::string name;
    lt_uint16 zone = 0;
    std::vector<double> parameters;
    SpheroidDesc spheroid;
  };
  struct UnitsDesc {
    std::string projectionName;
    std::string unitName;
  };
  struct DatumDesc {
    std::string name;
    bool suppressShift = false;
    double shift[7] = {};  // dx, dy, dz, rx, ry, rz, scale
  };

  static bool hasIMGProjection(const LTIMetadataDatabase& metadata);
  static LT_STATUS imgProjectionToWKT(const LTIMetadataDatabase& metadata, char*& wkt);
  static LT_STATUS removeIMGProjection(LTIMetadataDatabase& metadata);
  // Each description may be absent.
  static LT_STATUS buildWKT(const DatumDesc* datum, const ProjectionDesc* projection, const UnitsDesc* units,
                            char*& wkt);

  // Metres per unit of a linear-unit name (any case); 1.0 for a name it
  // does not know.
  static double linearUnitFactor(const char* unitName);
  // The USGS state-plane zone number of an IMG zone key (0 for none).
  static int statePlaneZone(lt_uint16 zoneKey);
};

}  // namespace Rastrel
