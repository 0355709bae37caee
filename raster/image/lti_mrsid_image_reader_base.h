// The base of every MrSID reader: the two usage options, the generation
// detection and the operations that turn metadata records into image
// properties.
#pragma once

#include "lti_image_stage.h"
#include "lti_metadata_record.h"
#include "lti_pixel.h"

#include <cstdint>

namespace Rastrel {

// Usage options. The first: for generation 3 the memory model of the plane
// sources (1 the default, 2 partial, 3 or 4 full); for generation 2 the value
// 4 caches every block the reader loads. The second: 2 keeps the image stream
// open between uses. Both are passed on unchanged to the readers made here.
class MrSIDImageReaderBase : public LTIGeoImageReader {
public:
  MrSIDImageReaderBase(int32_t usageOption1, int32_t usageOption2, bool useWorldFile);

  int32_t getUsageOption1() const { return m_usageOption1; }
  int32_t getUsageOption2() const { return m_usageOption2; }

  virtual uint8_t getNumLevels() const = 0;
  virtual void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const = 0;

  // Generation 2 (version byte 1 or 2) or 3 (version byte 3) from the first
  // 8 bytes; 50607 for another magic or version, the stream's error (at
  // least 1) when fewer than 8 bytes arrive. The stream is put back at its
  // start whatever the outcome.
  static LT_STATUS detectGeneration(LTIOStreamInf& stream, int32_t& generation);
  // The same over a file of its own; 50607 when it cannot be opened.
  static LT_STATUS detectGeneration(const LTFileSpec& fileSpec, int32_t& generation);

  // The lookup table of IMAGE::INPUT_LUT (null without the record; the
  // caller deletes it): 50605 for a record that is not an array, 50602 for an
  // unsupported record type or shape. One band gives a grey table, three an
  // RGB one.
  static LT_STATUS readPixelLookupTable(const LTIMetadataDatabase& database, LTIPixelLookupTable*& table);
  // New default-data and transparent-data pixels shaped like the pixel
  // properties (the caller deletes them); a value the metadata does not
  // record leaves its pixel null. On a failure both are null.
  static LT_STATUS readSpecialPixels(const LTIMetadataDatabase& database, const LTIPixel& pixelProps,
                                     LTIPixel*& defaultDataPixel, LTIPixel*& transparentDataPixel);
  static LT_STATUS readDynamicRangePixels(const LTIMetadataDatabase& database, const LTIPixel& pixelProps,
                                          LTIPixel*& defaultDataPixel, LTIPixel*& transparentDataPixel) {
    return readSpecialPixels(database, pixelProps, defaultDataPixel, transparentDataPixel);
  }

  // With both dynamic-range records, replaces minimum and maximum by the
  // range they describe and sets found; otherwise leaves them untouched.
  LT_STATUS readDynamicRangeMetadata(bool& found, double& minimum, double& maximum) const;
  // The geo-coordinate from the geo tags of the metadata; incomplete tags
  // leave the image's geo-coordinate as it is.
  LT_STATUS readGeoCoordFromMetadata();
  LT_STATUS writeGeoCoordToMetadata();

private:
  int32_t m_usageOption1;
  int32_t m_usageOption2;
};

}  // namespace Rastrel
