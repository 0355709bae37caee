/*
 * Tests conversions between WKT, GeoTIFF key records and TIFF tags, with GDAL as the judge. A
 * table of geographic, projected and custom systems goes from WKT to records and back, and GDAL
 * compares the result with the original. Our keys are also compared with those of a GeoTIFF that
 * GDAL builds in memory. Further tests cover model tags built from geo-coordinate records, a
 * one-pixel GeoTIFF stream that GDAL must read back, and rational entries. A seeded loop over
 * damaged streams checks that each call gives a status instead of a crash.
 */
#include "lti_geotiff_metadata.h"

#include "assert_recorder.h"
#include "gdal_oracle.h"
#include "georef_test_support.h"
#include "lti_geo_coord.h"
#include "lti_metadata_acc.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace Rastrel {
namespace {

using namespace GdalOracle;

// One coordinate system of the table. make builds a fresh reference on each call, and codeKey with
// code give the record that wktToMetadata must write.
struct SystemCase {
  const char* name;
  std::function<Reference()> make;
  lt_uint16 codeKey;  // 3072 projected, 2048 geographic
  lt_uint16 code;     // 32767: user-defined
};

// A transverse Mercator with no EPSG code, so the writer must fall back to the user-defined code
// 32767 and spell out its parameters as double keys.
Reference customTransverseMercator() {
  Reference r(OSRNewSpatialReference(nullptr));
  OSRSetProjCS(h(r), "Custom transverse Mercator");
  OSRSetWellKnownGeogCS(h(r), "WGS84");
  OSRSetTM(h(r), 0.0, 10.5, 0.9995, 400000.0, 0.0);
  OSRSetLinearUnits(h(r), SRS_UL_METER, 1.0);
  return r;
}

Reference customLambert() {
  Reference r(OSRNewSpatialReference(nullptr));
  OSRSetProjCS(h(r), "Custom Lambert");
  OSRSetWellKnownGeogCS(h(r), "NAD83");
  OSRSetLCC(h(r), 33.0, 45.0, 23.0, -96.0, 1000.0, 2000.0);
  OSRSetLinearUnits(h(r), SRS_UL_METER, 1.0);
  return r;
}

std::vector<SystemCase> systemCases() {
  std::vector<SystemCase> cases;
  // Sixteen cases in all: three geographic, eleven projected and two custom.
  for (int code : {4326, 4269, 4267}) cases.push_back({"geographic", [code] { return fromEPSG(code); }, 2048, lt_uint16(code)});
  for (int code : {26915, 32617, 32717, 3857, 2229, 27700, 3035, 5070, 2154, 3031, 3395})
    cases.push_back({"projected", [code] { return fromEPSG(code); }, 3072, lt_uint16(code)});
  cases.push_back({"transverse Mercator", customTransverseMercator, 3072, 32767});
  cases.push_back({"two-parallel Lambert", customLambert, 3072, 32767});
  return cases;
}

bool hasDoubleParameterKey(const LTIMetadataDatabase& metadata) {
  for (uint32_t i = 0; i < metadata.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    metadata.getRecordAt(i, record);
    // The prefix matches ids whose decimal form starts with 30, such as 3078 or 3088, and only a
    // float64 record counts.
    if (std::strncmp(record->getKeyName(), "GEOTIFF_NUM::30", 15) == 0 &&
        record->getDataType() == LTI_METADATA_DATATYPE_FLOAT64)
      return true;
  }
  return false;
}

TEST(GeoTIFFWKT, KeysAndWKTAgainstGDAL) {
  for (const SystemCase& c : systemCases()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    const Reference reference = c.make();
    ASSERT_NE(nullptr, reference);
    const std::string wkt = wktOf(reference);

    LTIMetadataDatabase metadata;
    ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToMetadata(wkt.c_str(), metadata));
    EXPECT_TRUE(LTIGeoTIFFMetadata::hasGeoTIFFKeys(metadata));
    const std::string codeRecord = "GEOTIFF_NUM::" + std::to_string(c.codeKey) + "::" +
                                   (c.codeKey == 3072 ? "ProjectedCSTypeGeoKey" : "GeographicTypeGeoKey");
    lt_uint16 code = 0;
    ASSERT_EQ(0, LTIMetadataAcc(metadata).getUint16(codeRecord.c_str(), code));
    EXPECT_EQ(c.code, code);
    if (c.code == 32767) {
      EXPECT_TRUE(hasDoubleParameterKey(metadata));
    }

    char* back = nullptr;
    ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToWKT(metadata, back));
    const OwnedText owned = own(back);
    // The round trip is judged by GDAL's comparison of the two systems, not by text.
    EXPECT_TRUE(same(back, reference)) << back;
  }
}

void expectSameKeys(const LTIGeoKeyDirectory& a, const LTIGeoKeyDirectory& b) {
  // Keys are compared by position, so both directories must list them in the same order; any
  // difference in type, count or raw bytes fails.
  ASSERT_EQ(a.getNumKeys(), b.getNumKeys());
  for (lt_uint32 i = 0; i < a.getNumKeys(); ++i) {
    const LTIGeoKey& x = *a.getKey(i);
    const LTIGeoKey& y = *b.getKey(i);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.type, y.type) << "key " << x.id;
    EXPECT_EQ(x.numValues, y.numValues) << "key " << x.id;
    EXPECT_EQ(x.values, y.values) << "key " << x.id;
  }
}

TEST(GeoTIFFWKT, KeysOfAGeoTIFFWrittenByGDALMatchOurs) {
  // A corner of (99, 201) with 2-unit pixels: the transform that the records of geoRecords(100,
  // 200, 2, 2) map to, as the model-tag test shows.
  const double geoTransform[6] = {99.0, 2.0, 0.0, 201.0, 0.0, -2.0};
  for (const SystemCase& c : systemCases()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    const std::string wkt = wktOf(c.make());
    int size = 0;
    unsigned char* buffer = nullptr;
    ASSERT_EQ(CE_None, GTIFMemBufFromWkt(wkt.c_str(), geoTransform, 0, nullptr, &size, &buffer));
    auto stream = memoryStream(std::vector<uint8_t>(buffer, buffer + size));
    // GDAL's buffer is copied into the stream first, so it can be freed at once.
    CPLFree(buffer);
    LTITIFFDirectory gdalFile;
    ASSERT_EQ(0, gdalFile.read(*stream));
    LTIGeoKeyDirectory gdalKeys;
    ASSERT_EQ(0, gdalKeys.readFromTags(gdalFile));

    LTITIFFDirectory ours;
    ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToTags(wkt.c_str(), ours));
    LTIGeoKeyDirectory ourKeys;
    ASSERT_EQ(0, ourKeys.readFromTags(ours));
    ASSERT_GT(ourKeys.getNumKeys(), 0);
    expectSameKeys(gdalKeys, ourKeys);
  }
}

LTIMetadataDatabase geoRecords(double x, double y, double xRes, double yRes) {
  LTIMetadataDatabase metadata;
  LTIMetadataAcc acc(metadata);
  EXPECT_EQ(0, acc.setXYOrigin(x, y));
  EXPECT_EQ(0, acc.setXResolution(xRes));
  EXPECT_EQ(0, acc.setYResolution(yRes));
  return metadata;
}

// Returns an empty vector for a missing tag, so the comparison then fails with the whole expected
// list shown.
std::vector<double> doubles(const LTITIFFDirectory& directory, lt_uint16 tag) {
  const LTITIFFEntry* entry = directory.find(tag);
  if (entry == nullptr) return {};
  const auto* values = static_cast<const double*>(entry->getValues());
  return std::vector<double>(values, values + entry->count);
}

TEST(GeoTIFFModelTags, ScaleTiePointAndRasterType) {
  LTIMetadataDatabase area = geoRecords(100.0, 200.0, 2.0, 2.0);
  LTITIFFDirectory areaTags;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToTags(area, areaTags));
  // The pixel scale (tag 33550) holds the x and y resolutions, with z 0.
  EXPECT_EQ((std::vector<double>{2, 2, 0}), doubles(areaTags, 33550));
  // The tie point (tag 33922) maps raster (0, 0, 0) to (99, 201, 0). The origin is the centre of
  // the first pixel, so the corner lies half a pixel out: 100 − 2/2 = 99 and 200 + 2/2 = 201.
  EXPECT_EQ((std::vector<double>{0, 0, 0, 99, 201, 0}), doubles(areaTags, 33922));
  EXPECT_TRUE(LTIGeoTIFFMetadata::hasGeoTIFFTags(areaTags));

  LTIMetadataDatabase back;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::tagsToMetadata(areaTags, back));
  LTIGeoCoord geo;
  bool found = false;
  ASSERT_EQ(0, geo.readMetadata(back, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(LTIGeoCoord(100.0, 200.0, 2.0, -2.0, 0.0, 0.0), geo);

  LTIMetadataDatabase point = geoRecords(100.0, 200.0, 2.0, 2.0);
  // Raster type 2, pixel-is-point in GeoTIFF, ties the raster origin to (100, 200) without the
  // half-pixel shift.
  ASSERT_EQ(0, LTIMetadataAcc(point).setUint16("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", 2));
  LTITIFFDirectory pointTags;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToTags(point, pointTags));
  EXPECT_EQ((std::vector<double>{0, 0, 0, 100, 200, 0}), doubles(pointTags, 33922));

  LTIMetadataDatabase rotated = geoRecords(100.0, 200.0, 2.0, 2.0);
  ASSERT_EQ(0, LTIMetadataAcc(rotated).setXRotation(0.5));
  LTITIFFDirectory rotatedTags;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToTags(rotated, rotatedTags));
  EXPECT_EQ(nullptr, rotatedTags.find(33550));
  EXPECT_EQ(nullptr, rotatedTags.find(33922));
  // With a rotation, the scale and tie point give way to the 4×4 model transformation (tag 34264).
  // Row by row it reads 2, 0.5, 0, 99; then 0, −2, 0, 201; then zeros; then 0, 0, 0, 1. Read back,
  // the 0.5 lands in the x-rotation slot.
  EXPECT_EQ((std::vector<double>{2, 0.5, 0, 99, 0, -2, 0, 201, 0, 0, 0, 0, 0, 0, 0, 1}), doubles(rotatedTags, 34264));
  LTIMetadataDatabase rotatedBack;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::tagsToMetadata(rotatedTags, rotatedBack));
  ASSERT_EQ(0, geo.readMetadata(rotatedBack, found));
  EXPECT_EQ(LTIGeoCoord(100.0, 200.0, 2.0, -2.0, 0.5, 0.0), geo);

  LTITIFFDirectory none;
  // Without geo records nothing is written, and the empty directory has no GeoTIFF tags.
  ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToTags(LTIMetadataDatabase(), none));
  EXPECT_EQ(0, none.getNumEntries());
  EXPECT_FALSE(LTIGeoTIFFMetadata::hasGeoTIFFTags(none));
}

TEST(GeoTIFFStream, GDALReadsTheOnePixelGeoTIFF) {
  const Reference utm = fromEPSG(26915);
  LTIMetadataDatabase metadata = geoRecords(100.0, 200.0, 2.0, 2.0);
  ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToMetadata(wktOf(utm).c_str(), metadata));
  ASSERT_EQ(0, LTIMetadataAcc(metadata).setHorizontalUnits(2));
  auto stream = memoryStream({});
  ASSERT_EQ(0, LTIGeoTIFFMetadata::writeGeoTIFFStream(metadata, *stream));
  std::vector<uint8_t> bytes = streamBytes(*stream);

  char* wkt = nullptr;
  double geoTransform[6] = {};
  int gcpCount = 0;
  GDAL_GCP* gcps = nullptr;
  // GDAL reads the stream as a GeoTIFF and must find the same system, no GCPs and the corner
  // transform (99, 2, 0, 201, 0, −2).
  ASSERT_EQ(CE_None, GTIFWktFromMemBuf(static_cast<int>(bytes.size()), bytes.data(), &wkt, geoTransform, &gcpCount, &gcps));
  EXPECT_TRUE(same(wkt, utm)) << wkt;
  CPLFree(wkt);
  EXPECT_EQ(0, gcpCount);
  const double expected[6] = {99.0, 2.0, 0.0, 201.0, 0.0, -2.0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(expected[i], geoTransform[i]) << i;

  // Our own reader sees the baseline tags.
  LTITIFFDirectory directory;
  auto again = memoryStream(bytes);
  ASSERT_EQ(0, directory.read(*again));
  // Tag 273 holds the strip offset, and the single pixel stored there is 0.
  const LTITIFFEntry* strip = directory.find(273);
  ASSERT_NE(nullptr, strip);
  const lt_uint32 stripOffset = *static_cast<const lt_uint32*>(strip->getValues());
  ASSERT_LT(stripOffset, bytes.size());
  EXPECT_EQ(0, bytes[stripOffset]);
  // ResolutionUnit (tag 296) is 2, and XResolution (tag 282) is a rational whose quotient is 2.0.
  EXPECT_EQ(2, *static_cast<const uint16_t*>(directory.find(296)->getValues()));
  const auto* xResolution = static_cast<const uint32_t*>(directory.find(282)->getValues());
  EXPECT_DOUBLE_EQ(2.0, double(xResolution[0]) / xResolution[1]);
}

TEST(GeoTIFFStream, NothingToWriteWithoutGeoreferencing) {
  auto stream = memoryStream({});
  ASSERT_EQ(0, LTIGeoTIFFMetadata::writeGeoTIFFStream(LTIMetadataDatabase(), *stream));
  EXPECT_TRUE(streamBytes(*stream).empty());
}

TEST(GeoTIFFStream, RationalEntries) {
  struct Case {
    double value;
    uint32_t numerator;
    uint32_t denominator;
  };
  // 2.0 gives 268435456/134217728, which is 2^28 over 2^27. Zero, negatives and NaN give 0/1. 1e12
  // is past 32 bits and clamps to 4294967295/1, and 268435456.0 is exact over 1.
  const Case cases[] = {
      {2.0, 268435456u, 134217728u}, {0.0, 0u, 1u}, {-3.0, 0u, 1u}, {std::nan(""), 0u, 1u},
      {1e12, 4294967295u, 1u},       {268435456.0, 268435456u, 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LTITIFFDirectory directory;
    ASSERT_EQ(0, LTIGeoTIFFMetadata::addRationalEntry(directory, 282, c.value));
    const auto* rational = static_cast<const uint32_t*>(directory.find(282)->getValues());
    EXPECT_EQ(c.numerator, rational[0]);
    EXPECT_EQ(c.denominator, rational[1]);
  }
}

}  // namespace
}  // namespace Rastrel

namespace Rastrel {
namespace {

// Damaged GeoTIFF files: every byte of a real one may be wrong. Reading the
// directory, its keys, the records and the WKT gives a status or a result,
// never a crash or a read out of bounds (the sanitizer build watches).
TEST(GeoTIFFStream, DamagedFilesGiveStatusesNotCrashes) {
  // Two clean streams, EPSG 26915 and the custom Lambert, each with a citation text so that the
  // GeoAsciiParams tag is there to damage.
  std::vector<std::vector<uint8_t>> originals;
  for (const Reference& reference : {fromEPSG(26915), customLambert()}) {
    LTIMetadataDatabase metadata = geoRecords(100.0, 200.0, 2.0, 2.0);
    ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToMetadata(wktOf(reference).c_str(), metadata));
    ASSERT_EQ(0, LTIMetadataAcc(metadata).setString("GEOTIFF_NUM::3073::PCSCitationGeoKey", "a citation"));
    auto stream = memoryStream({});
    ASSERT_EQ(0, LTIGeoTIFFMetadata::writeGeoTIFFStream(metadata, *stream));
    originals.push_back(streamBytes(*stream));
  }
  uint32_t seed = 20261212;
  // A linear congruential step with a fixed seed keeps runs repeatable, and the shift drops the
  // low bits, whose cycles are short.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int readable = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes = originals[round % originals.size()];
    // Each round overwrites one to four bytes, about a third of them with 0xFF. One round in eight
    // also truncates the stream to a random shorter length, possibly zero.
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < changes; ++i) {
      const size_t at = next() % bytes.size();
      bytes[at] = (next() % 3 == 0) ? static_cast<uint8_t>(0xFF) : static_cast<uint8_t>(next());
    }
    if (next() % 8 == 0) bytes.resize(next() % bytes.size());
    auto stream = memoryStream(bytes);
    LTITIFFDirectory directory;
    // Only streams whose directory still reads go on. Statuses past this point are ignored, since
    // the test requires only no crash and a non-null WKT on success.
    if (directory.read(*stream) != LT_STS_Success) continue;
    ++readable;
    LTIGeoKeyDirectory keys;
    keys.readFromTags(directory);
    LTIMetadataDatabase metadata;
    LTIGeoTIFFMetadata::tagsToMetadata(directory, metadata);
    char* wkt = nullptr;
    if (LTIGeoTIFFMetadata::tagsToWKT(directory, wkt) == LT_STS_Success) {
      EXPECT_NE(nullptr, wkt);
    }
    std::free(wkt);
    char* again = nullptr;
    LTIGeoTIFFMetadata::metadataToWKT(metadata, again);
    std::free(again);
  }
  // More than 100 readable rounds make sure the damage reaches the key and WKT code, not just the
  // directory reader.
  EXPECT_GT(readable, 100);
}

}  // namespace
}  // namespace Rastrel
