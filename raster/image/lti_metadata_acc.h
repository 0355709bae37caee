// Typed access to a metadata database: one setter and getter per value type
// and per well-known tag, the image library's encodings, and areas of interest.
#pragma once

#include "lti_foundation.h"
#include "lti_metadata_record.h"
#include "lti_pixel.h"

#include <cstdint>

namespace Rastrel {

// Used only by reference in this header; the AOI source includes its definition.
class LTIScene;

// Holds no values of its own: every call reads or writes records in the referenced database, so
// accessors built over the same database see each other's changes.
class LTIMetadataAcc {
public:
  // Only a reference is kept, so the database must outlive the accessor.
  explicit LTIMetadataAcc(LTIMetadataDatabase& database) : m_db(database) {}

  // Typed family. Every setter replaces the record; getters give 50503 for
  // no record and 50021 for another data type or a record of the wrong
  // shape (not a scalar, not a vector), leaving their outputs untouched.
#define RASTREL_ACC_FAMILY(Name, T)                                                      \
  LT_STATUS set##Name(LTIMetadataTag tag, T value);                                       \
  LT_STATUS set##Name(const char* key, T value);                                          \
  LT_STATUS set##Name##Vector(LTIMetadataTag tag, const T* values, uint32_t count);       \
  LT_STATUS set##Name##Vector(const char* key, const T* values, uint32_t count);          \
  LT_STATUS get##Name(LTIMetadataTag tag, T& value) const;                                \
  LT_STATUS get##Name(const char* key, T& value) const;                                   \
  LT_STATUS get##Name##Vector(LTIMetadataTag tag, const T*& values, uint32_t& count) const; \
  LT_STATUS get##Name##Vector(const char* key, const T*& values, uint32_t& count) const;
  // Each line declares, for one element type, the scalar and vector setters and getters by tag and
  // by key. Vector getters hand back the record's data pointer and its element count.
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
  LT_STATUS setString(LTIMetadataTag tag, const char* text);
  // Text is a scalar ASCII record, and getString gives back the stored pointer.
  LT_STATUS setString(const char* key, const char* text);
  LT_STATUS getString(LTIMetadataTag tag, const char*& text) const;
  LT_STATUS getString(const char* key, const char*& text) const;

  // Per-tag operations.
#define RASTREL_ACC_TAG(Name, T)              \
  LT_STATUS set##Name(T value);               \
  LT_STATUS get##Name(T& value) const;
  // Each tag accessor is fixed to one type; reading a tag stored as another type gives the
  // wrong-type status.
  RASTREL_ACC_TAG(InputFormat, const char*)
  RASTREL_ACC_TAG(CreationDate, const char*)
  RASTREL_ACC_TAG(InputName, const char*)
  RASTREL_ACC_TAG(InputFileSize, double)
  RASTREL_ACC_TAG(TargetCompressionRatio, float)
  RASTREL_ACC_TAG(CompressionWeight, float)
  RASTREL_ACC_TAG(CompressionKWeight, float)
  RASTREL_ACC_TAG(CompressionGamma, float)
  RASTREL_ACC_TAG(Width, uint32_t)
  RASTREL_ACC_TAG(Height, uint32_t)
  RASTREL_ACC_TAG(CompressionBlockSize, uint32_t)
  RASTREL_ACC_TAG(CompressionNLev, uint32_t)
  RASTREL_ACC_TAG(XResolution, double)
  RASTREL_ACC_TAG(YResolution, double)
  RASTREL_ACC_TAG(ZResolution, double)
  RASTREL_ACC_TAG(XRotation, double)
  RASTREL_ACC_TAG(YRotation, double)
  RASTREL_ACC_TAG(BitsPerSample, uint16_t)
  RASTREL_ACC_TAG(HorizontalUnits, uint16_t)
  RASTREL_ACC_TAG(HorizontalDatum, uint16_t)
  RASTREL_ACC_TAG(ProjectedCSType, uint16_t)
  RASTREL_ACC_TAG(Comment, const char*)
#undef RASTREL_ACC_TAG
  LT_STATUS setNoDither();
  LT_STATUS getNoDither(uint8_t& value) const;
  // Stored as a three-element int32 vector; the getter accepts exactly three elements and nothing
  // else.
  LT_STATUS setCompressionVersion(int32_t major, int32_t minor, int32_t revision);
  LT_STATUS getCompressionVersion(const int32_t*& values) const;
  // Stored as a two-element float64 vector.
  LT_STATUS setXYOrigin(double x, double y);
  LT_STATUS getXYOrigin(double& x, double& y) const;

  // Written and read field by field, stopping at the first failure.
  LT_STATUS setGeoValues(double xOrigin, double yOrigin, double xRes, double yRes, double xRot, double yRot);
  LT_STATUS getGeoValues(double& xOrigin, double& yOrigin, double& xRes, double& yRes, double& xRot,
                         double& yRot) const;
  // Stored as uint32 table codes; an enum value or stored code outside the table is unsupported.
  LT_STATUS setColorSpace(LTIColorSpace colorSpace);
  LT_STATUS getColorSpace(LTIColorSpace& colorSpace) const;
  LT_STATUS setDataType(LTIDataType dataType);
  LT_STATUS getDataType(LTIDataType& dataType) const;
  // Stored as window and level records, converted from and back to the minimum and maximum.
  LT_STATUS setDynamicRange(double dmin, double dmax);
  LT_STATUS getDynamicRange(double& dmin, double& dmax) const;
  // The tag depends on the pixel's data type: uint8 uses the no-data tag, every other type the
  // default-data tag.
  LT_STATUS setDefaultDataPixel(const LTIPixel& pixel);
  LT_STATUS getDefaultDataPixel(LTIPixel& pixel) const;
  LT_STATUS setTransparentDataPixel(const LTIPixel& pixel);
  LT_STATUS getTransparentDataPixel(LTIPixel& pixel) const;
  // Only three-band uint8 tables are accepted.
  LT_STATUS setPixelLookupTable(const LTIPixelLookupTable& table);
  LT_STATUS getPixelLookupTable(LTIPixelLookupTable*& table) const;

  // Compares a fixed list of resolution, unit, data type and geo tags; success only when each is
  // present in both databases and equal.
  static LT_STATUS compareGeoMetadata(const LTIMetadataDatabase& first, const LTIMetadataDatabase& second);
  // Maps a pixel data type to the metadata element type used for pixel records, or INVALID for a
  // type without one.
  static LTIMetadataDataType toMetadataDataType(LTIDataType dataType);

  // Areas of interest (records under "IMAGE::AOI::<index>::").
  LT_STATUS setAOI(uint16_t index, const double* xValues, const double* yValues, uint32_t count,
                   double magnification, int32_t method, double weight, const char* overlay,
                   int32_t overlayLayer, const char* name, const char* comment, const char* url);
  // Stores the scene as four corner points, in the order getAOIAsScene recognises as a rectangle.
  LT_STATUS setAOIFromScene(uint16_t index, const LTIScene& scene, int32_t method, double weight,
                            const char* overlay, int32_t overlayLayer, const char* name,
                            const char* comment, const char* url);
  // Takes the lowest index, counting from 0, for which getAOIAsScene does not succeed, and sets
  // index before storing.
  LT_STATUS addAOI(uint16_t& index, const LTIScene& scene, int32_t method, double weight,
                   const char* overlay, int32_t overlayLayer, const char* name, const char* comment,
                   const char* url);
  // count is the smaller of the X and Y record lengths.
  LT_STATUS getAOI(uint16_t index, const double*& xValues, const double*& yValues, uint32_t& count,
                   double& magnification, int32_t& method, double& weight, const char** overlay,
                   int32_t* overlayLayer, const char** name, const char** comment,
                   const char** url) const;
  // Succeeds only for four points in setAOIFromScene's corner order. Any other shape gives
  // LT_STS_AreaNotRectangle, with scene set to the bounding box when that box has area.
  LT_STATUS getAOIAsScene(uint16_t index, LTIScene& scene, int32_t& method, double& weight,
                          const char** overlay, int32_t* overlayLayer, const char** name,
                          const char** comment, const char** url) const;
  // Rewrites each AOI, from index 0 upward, in coordinates relative to the scene and clamped to
  // it. Stops at the first index that does not read back.
  LT_STATUS clipAOIsToScene(const LTIScene& scene);
  // The array is allocated with malloc; the caller frees it.
  LT_STATUS getAOIIndices(uint16_t*& indices, uint32_t& count) const;
  // The index a key names, or -1 (also for an index outside 0..65535).
  static int32_t getAOIIndexOfKey(const LTIMetadataRecord& record);

private:
  // Key-based cores behind every public typed accessor; the tag overloads reach them through
  // metadataTagToKey.
  template <typename T> LT_STATUS setTyped(const char* key, const T* values, uint32_t count, bool scalar);
  template <typename T> LT_STATUS getScalarTyped(const char* key, T& value) const;
  template <typename T> LT_STATUS getVectorTyped(const char* key, const T*& values, uint32_t& count) const;
  // Pixel records hold one element per band, in the pixel's metadata type.
  LT_STATUS readPixelFromTag(LTIMetadataTag tag, LTIPixel& pixel) const;
  LT_STATUS writePixelToTag(LTIMetadataTag tag, const LTIPixel& pixel);

  LTIMetadataDatabase& m_db;
};

}  // namespace Rastrel
