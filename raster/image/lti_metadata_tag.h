// The fixed table of well-known metadata tags and their keys.
#pragma once

#include <cstdint>

namespace Rastrel {

// X(number, enumerator suffix, key), in table order.
#define RASTREL_METADATA_TAGS(X)                                               \
  X(0, INVALID, "(invalid)")                                                   \
  X(2, TEST__TestScalar, "TEST::TestScalar")                                   \
  X(3, TEST__TestVector, "TEST::TestVector")                                   \
  X(4, TEST__TestArray, "TEST::TestArray")                                     \
  X(10, IMAGE__SOM, "IMAGE::SOM")                                              \
  X(11, IMAGE__EOM, "IMAGE::EOM")                                              \
  X(100, IMAGE__INPUT_FORMAT, "IMAGE::INPUT_FORMAT")                           \
  X(101, IMAGE__CREATION_DATE, "IMAGE::CREATION_DATE")                         \
  X(102, IMAGE__INPUT_NAME, "IMAGE::INPUT_NAME")                               \
  X(103, IMAGE__NO_DATA_VALUE, "IMAGE::NO_DATA_VALUE")                         \
  X(104, IMAGE__INPUT_LUT, "IMAGE::INPUT_LUT")                                 \
  X(105, IMAGE__NO_DITHER, "IMAGE::NO_DITHER")                                 \
  X(106, IMAGE__INPUT_FILE_SIZE, "IMAGE::INPUT_FILE_SIZE")                     \
  X(107, IMAGE__DYNAMIC_RANGE_WINDOW, "IMAGE::DYNAMIC_RANGE_WINDOW")           \
  X(108, IMAGE__DYNAMIC_RANGE_LEVEL, "IMAGE::DYNAMIC_RANGE_LEVEL")             \
  X(109, IMAGE__TARGET_COMPRESSION_RATIO, "IMAGE::TARGET_COMPRESSION_RATIO")   \
  X(110, IMAGE__COMPRESSION_WEIGHT, "IMAGE::COMPRESSION_WEIGHT")               \
  X(111, IMAGE__COMPRESSION_KWEIGHT, "IMAGE::COMPRESSION_KWEIGHT")             \
  X(112, IMAGE__COMPRESSION_GAMMA, "IMAGE::COMPRESSION_GAMMA")                 \
  X(113, IMAGE__WIDTH, "IMAGE::WIDTH")                                         \
  X(114, IMAGE__HEIGHT, "IMAGE::HEIGHT")                                       \
  X(115, IMAGE__COMPRESSION_BLOCK_SIZE, "IMAGE::COMPRESSION_BLOCK_SIZE")       \
  X(116, IMAGE__COLOR_SCHEME, "IMAGE::COLOR_SCHEME")                           \
  X(117, IMAGE__COMPRESSION_NLEV, "IMAGE::COMPRESSION_NLEV")                   \
  X(118, IMAGE__COMPRESSION_VERSION, "IMAGE::COMPRESSION_VERSION")             \
  X(119, IMAGE__DEFAULT_DATA_VALUE, "IMAGE::DEFAULT_DATA_VALUE")               \
  X(120, IMAGE__TRANSPARENT_DATA_VALUE, "IMAGE::TRANSPARENT_DATA_VALUE")       \
  X(124, IMAGE__XY_ORIGIN, "IMAGE::XY_ORIGIN")                                 \
  X(125, IMAGE__Z_ORIGIN, "IMAGE::Z_ORIGIN")                                   \
  X(126, IMAGE__X_RESOLUTION, "IMAGE::X_RESOLUTION")                           \
  X(127, IMAGE__Y_RESOLUTION, "IMAGE::Y_RESOLUTION")                           \
  X(128, IMAGE__Z_RESOLUTION, "IMAGE::Z_RESOLUTION")                           \
  X(129, IMAGE__X_ROTATION, "IMAGE::X_ROTATION")                               \
  X(130, IMAGE__BITS_PER_SAMPLE, "IMAGE::BITS_PER_SAMPLE")                     \
  X(131, IMAGE__HORIZONTAL_UNITS, "IMAGE::HORIZONTAL_UNITS")                   \
  X(132, IMAGE__VERTICAL_UNITS, "IMAGE::VERTICAL_UNITS")                       \
  X(133, IMAGE__DATA_TYPE, "IMAGE::DATA_TYPE")                                 \
  X(134, IMAGE__Z_UNITS, "IMAGE::Z_UNITS")                                     \
  X(135, IMAGE__Y_ROTATION, "IMAGE::Y_ROTATION")                               \
  X(137, IMAGE__WKT, "IMAGE::WKT")                                             \
  X(138, IMAGE__ENCODING_APPLICATION, "IMAGE::ENCODING_APPLICATION")           \
  X(139, IMAGE__LTI_ESDK_VERSION, "IMAGE::LTI_ESDK_VERSION")                   \
  X(200, GEO__PCSCitationGeoKey, "GEO::PCSCitationGeoKey")                     \
  X(201, GEO__HORIZONTAL_DATUM, "GEO::HORIZONTAL_DATUM")                       \
  X(202, GEO__ModelTypeGeoKey, "GEO::ModelTypeGeoKey")                         \
  X(203, GEO__ProjectedCSTypeGeoKey, "GEO::ProjectedCSTypeGeoKey")             \
  X(204, GEO__HORIZONTAL_COORDSYSTEMZONE, "GEO::HORIZONTAL_COORDSYSTEMZONE")   \
  X(300, USGS__QUADCOMMENT_, "USGS::QUADCOMMENT:")                             \
  X(301, USGS__QUADRECT_, "USGS::QUADRECT:")                                   \
  X(400, IMG__CLASSNAME_, "IMG::CLASSNAME:")                                   \
  X(401, IMG__HORIZONTAL_UNITS, "IMG::HORIZONTAL_UNITS")                       \
  X(402, IMG__TIME_STAMP, "IMG::TIME_STAMP")                                   \
  X(403, IMG__PROJECTION_NAME, "IMG::PROJECTION:NAME")                         \
  X(404, IMG__PROJECTION_TYPE, "IMG::PROJECTION:TYPE")                         \
  X(405, IMG__PROJECTION_PARAMETERS, "IMG::PROJECTION:PARAMETERS")             \
  X(406, IMG__SPHEROID_NAME, "IMG::SPHEROID:NAME")                             \
  X(407, IMG__BYTE_ORDER, "IMG::BYTE_ORDER")                                   \
  X(408, IMG__SPHEROID_SEMI_MAJOR_AXIS, "IMG::SPHEROID:SEMI_MAJOR_AXIS")       \
  X(409, IMG__SPHEROID_SEMI_MINOR_AXIS, "IMG::SPHEROID:SEMI_MINOR_AXIS")       \
  X(410, IMG__SPHEROID_ECCENTRICITY_SQUARED, "IMG::SPHEROID:ECCENTRICITY_SQUARED") \
  X(411, IMG__SPHEROID_RADIUS, "IMG::SPHEROID:RADIUS")                         \
  X(412, IMG__STATISTICS_MEAN, "IMG::STATISTICS:MEAN")                         \
  X(413, IMG__STATISTICS_MEDIAN, "IMG::STATISTICS:MEDIAN")                     \
  X(414, IMG__STATISTICS_MODE, "IMG::STATISTICS:MODE")                         \
  X(415, IMG__STATISTICS_STDDEV, "IMG::STATISTICS:STDDEV")                     \
  X(416, IMG__PROJECTION_NUMBER, "IMG::PROJECTION:NUMBER")                     \
  X(417, IMG__PROJECTION_ZONE, "IMG::PROJECTION:ZONE")                         \
  X(500, ICC__Profile, "ICC::Profile")                                         \
  X(501, PShop__ImageResources, "PShop::ImageResources")                       \
  X(600, USER__COMPANY_NAME, "USER::COMPANY_NAME")                             \
  X(601, USER__COPYRIGHT, "USER::COPYRIGHT")                                   \
  X(602, USER__CREDIT, "USER::CREDIT")                                         \
  X(603, USER__SUMMARY, "USER::SUMMARY")                                       \
  X(604, USER__KEYWORDS, "USER::KEYWORDS")                                     \
  X(605, USER__COMMENTS, "USER::COMMENTS")                                     \
  X(606, USER__IMAGE_ID, "USER::IMAGE_ID")                                     \
  X(607, USER__IMAGING_DATE, "USER::IMAGING_DATE")                             \
  X(608, USER__IMAGING_TIME, "USER::IMAGING_TIME")                             \
  X(609, USER__SOURCE_DEVICE, "USER::SOURCE_DEVICE")                           \
  X(610, USER__SCAN_INFO, "USER::SCAN_INFO")                                   \
  X(611, USER__GEOGRAPHIC_LOCATION, "USER::GEOGRAPHIC_LOCATION")               \
  X(700, ASCII__COMMENT, "ASCII::COMMENT")                                     \
  X(800, GDAL__COORDINATE_SYSTEM, "GDAL::COORDINATE_SYSTEM")                   \
  X(900, IMAGE__STATISTICS_MIN, "IMAGE::STATISTICS:MIN")                       \
  X(901, IMAGE__STATISTICS_MAX, "IMAGE::STATISTICS:MAX")                       \
  X(902, IMAGE__STATISTICS_MEAN, "IMAGE::STATISTICS:MEAN")                     \
  X(903, IMAGE__STATISTICS_STANDARD_DEVIATION, "IMAGE::STATISTICS:STANDARD_DEVIATION") \
  X(10000, ARBITRARY, "")

// Each enumerator takes its number from its row of RASTREL_METADATA_TAGS, so this enum and the
// table in the .cpp stay in step as long as both come from that list; a row added there shows up
// in both. The row numbers run strictly ascending and none is 1, so LTI_METADATA_TAG_NO_KEY can
// use 1 without colliding. metadataKeyToTag returns it for any key not in the table, and
// metadataTagToKey given it finds no row and returns null. A new row must keep its number unique
// and not 1, since both lookups stop at the first match.
enum LTIMetadataTag : int32_t {
// Pastes the suffix after the prefix and ignores the key: X(113, IMAGE__WIDTH, "IMAGE::WIDTH")
// becomes LTI_METADATA_TAG_IMAGE__WIDTH = 113, and metadataKeyToTag("IMAGE::WIDTH") returns that
// same 113 through the table row built from the same line.
#define RASTREL_TAG_ENUM(number, name, key) LTI_METADATA_TAG_##name = number,
  // Each expanded row ends in a comma, so the hand-written enumerator after the list follows
  // directly and the list needs no separator of its own.
  RASTREL_METADATA_TAGS(RASTREL_TAG_ENUM)
#undef RASTREL_TAG_ENUM
  // A tag number with no key: what a key outside the table maps to.
  LTI_METADATA_TAG_NO_KEY = 1
};

// The key of the first row with that tag number, or null.
const char* metadataTagToKey(LTIMetadataTag tag);
// The tag number of the first row whose key equals the text exactly, or 1.
LTIMetadataTag metadataKeyToTag(const char* key);

// One row of the table, the pair both lookups compare against. metadataTagTable returns a pointer
// to the first row and writes the row count to its out parameter. The rows form a constant array
// at namespace scope with static storage, so that pointer needs no freeing and stays valid for the
// whole program.
struct LTIMetadataTagRow {
  // Held as the enum's underlying int32_t rather than as the enum, so metadataKeyToTag casts it
  // back. Every value stored here is one of the enumerators, since both come from the same row of
  // the list.
  int32_t tag;
  // Points at a string literal from the list. It is compared with a caller's text through strcmp,
  // so matching is exact and case-sensitive: "image::width" matches no row and maps to 1.
  const char* key;
};
// The whole table, in order.
const LTIMetadataTagRow* metadataTagTable(uint32_t& rowCount);

}  // namespace Rastrel
