// What the MrSID reader's geo-coordinate gets from georeferencing records,
// and the records and tags that are refused on the way.
#include "lti_geotiff_metadata.h"

#include "assert_recorder.h"
#include "gdal_oracle.h"
#include "georef_test_support.h"
#include "lti_metadata_acc.h"
#include "synthetic_mrsid_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace Rastrel {
namespace {

using namespace GdalOracle;

using Records = std::function<void(LTIMetadataDatabase&)>;

// Writes the GeoTIFF key records that wktToMetadata makes from GDAL's WKT of EPSG 26915.
void keyRecords(LTIMetadataDatabase& db) {
  ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToMetadata(wktOf(fromEPSG(26915)).c_str(), db));
}

// Writes a projected code with its datum and unit codes. With all three records the reader builds
// the WKT of 32617; with the code alone it builds none.
void epsgRecords(LTIMetadataDatabase& db) {
  LTIMetadataAcc acc(db);
  ASSERT_EQ(0, acc.setUint16("GEO::ProjectedCSTypeGeoKey", 32617));
  ASSERT_EQ(0, acc.setUint16("GEO::HORIZONTAL_DATUM", 6326));
  ASSERT_EQ(0, acc.setUint16("IMAGE::HORIZONTAL_UNITS", 9001));
}

// Writes two IMG strings, which the reader turns into a local system named after the projection
// name.
void imgRecords(LTIMetadataDatabase& db) {
  LTIMetadataAcc acc(db);
  ASSERT_EQ(0, acc.setString("IMG::PROJECTION:NAME", "Local grid"));
  ASSERT_EQ(0, acc.setString("IMG::HORIZONTAL_UNITS", "meters"));
}

// The reader's geo-coordinate after the records and the geo tags are read.
const LTIGeoCoord* readWith(SyntheticMrSIDReader& reader, const LTIMetadataDatabase& records) {
  // The reader is initialized before anything is added. Then come the records and a geo-coordinate
  // with origin (500, 900) and resolutions 2 and −2. The tests check x 500 or y 900 to show that
  // the coordinate comes through whether or not a WKT is made.
  EXPECT_EQ(0, reader.initialize());
  EXPECT_EQ(0, reader.getWritableMetadata().addAll(records));
  EXPECT_EQ(0, LTIGeoCoord(500.0, 900.0, 2.0, -2.0, 0.0, 0.0).writeMetadata(reader.getWritableMetadata()));
  EXPECT_EQ(0, reader.readGeoCoordFromMetadata());
  return reader.getGeoCoord();
}

TEST(GeoreferencedReader, KeysEPSGAndIMGRecordsGiveTheWKT) {
  struct Case {
    const char* what;
    Records records;
    std::function<bool(const Reference&)> expected;
  };
  const Case cases[] = {
      {"GeoTIFF keys", keyRecords, [](const Reference& r) { return OSRIsSame(h(r), h(fromEPSG(26915))) != 0; }},
      {"EPSG code", epsgRecords, [](const Reference& r) { return OSRIsSame(h(r), h(fromEPSG(32617))) != 0; }},
      {"IMG records", imgRecords,
       [](const Reference& r) {
         // OSRGetAttrValue on LOCAL_CS with child 0 gives the system's name.
         return OSRIsLocal(h(r)) && std::strcmp(OSRGetAttrValue(h(r), "LOCAL_CS", 0), "Local grid") == 0;
       }},
      // Keys come first: with keys and IMG records, the keys' system wins.
      {"keys before IMG", [](LTIMetadataDatabase& db) { keyRecords(db); imgRecords(db); },
       [](const Reference& r) { return OSRIsSame(h(r), h(fromEPSG(26915))) != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LTIMetadataDatabase records;
    c.records(records);
    SyntheticMrSIDReader reader(SyntheticImageParams(), 3, 1, 3);
    const LTIGeoCoord* geo = readWith(reader, records);
    ASSERT_NE(nullptr, geo);
    EXPECT_DOUBLE_EQ(500.0, geo->getX());
    ASSERT_NE(nullptr, geo->getWKT());
    // The WKT is parsed back through GDAL, so the comparison is by meaning and not by text.
    EXPECT_TRUE(c.expected(fromWKT(geo->getWKT()))) << geo->getWKT();
    // The geo tags now carry the WKT too.
    EXPECT_TRUE(reader.getMetadata().has(LTI_METADATA_TAG_IMAGE__WKT));
  }
}

TEST(GeoreferencedReader, NoWKTWithoutGdalDataOrFromBadRecords) {
  const Records withoutWkt[] = {
      keyRecords, epsgRecords, imgRecords,
      // Only the EPSG code: the other two records are missing.
      [](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setUint16("GEO::ProjectedCSTypeGeoKey", 26915)); },
      // A key record of a type keys never have.
      [](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setUint32("GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", 26915)); },
      // An EPSG code GDAL does not know.
      [](LTIMetadataDatabase& db) {
        LTIMetadataAcc acc(db);
        ASSERT_EQ(0, acc.setUint16("GEO::ProjectedCSTypeGeoKey", 1));
        ASSERT_EQ(0, acc.setUint16("GEO::HORIZONTAL_DATUM", 1));
        ASSERT_EQ(0, acc.setUint16("IMAGE::HORIZONTAL_UNITS", 1));
      },
  };
  for (int unset = 0; unset < 2; ++unset) {
    for (size_t i = 0; i < std::size(withoutWkt); ++i) {
      // On the first pass GDAL_DATA keeps its value, so only the three unsound record sets run.
      // The second pass unsets it, and all six sets must give no WKT.
      if (!unset && i < 3) continue;  // these give a WKT when GDAL_DATA is there
      SCOPED_TRACE(std::to_string(unset) + " " + std::to_string(i));
      LTIMetadataDatabase records;
      withoutWkt[i](records);
      // The override is made after the records are written, so wktToMetadata in keyRecords still
      // sees GDAL_DATA and only the reader runs without it.
      const GdalDataOverride gdalData(unset ? nullptr : std::getenv("GDAL_DATA"));
      SyntheticMrSIDReader reader(SyntheticImageParams(), 3, 1, 3);
      const LTIGeoCoord* geo = readWith(reader, records);
      ASSERT_NE(nullptr, geo);
      EXPECT_EQ(nullptr, geo->getWKT());
      // The geo-coordinate itself survives, keeping y 900.
      EXPECT_DOUBLE_EQ(900.0, geo->getY());
    }
  }
}

TEST(GeoreferencedReader, AStoredWKTIsKept) {
  LTIMetadataDatabase records;
  epsgRecords(records);
  // The stored WKT tag wins over the EPSG records and comes back byte for byte.
  ASSERT_EQ(0, LTIMetadataAcc(records).setString(LTI_METADATA_TAG_IMAGE__WKT, "LOCAL_CS[\"stored\"]"));
  SyntheticMrSIDReader reader(SyntheticImageParams(), 3, 1, 3);
  const LTIGeoCoord* geo = readWith(reader, records);
  ASSERT_NE(nullptr, geo);
  EXPECT_STREQ("LOCAL_CS[\"stored\"]", geo->getWKT());
}

// --- Refused records and tags ---------------------------------------------------------

TEST(GeoTIFFRefusals, BadRecords) {
  struct Case {
    const char* what;
    Records records;
  };
  // Makes 65535 bytes of text, one more than the limit in the case name, and 65535 doubles that
  // fill the range a 16-bit index can reach.
  const std::string longText(65535, 'x');
  const std::vector<double> manyDoubles(65535, 1.0);
  const Case cases[] = {
      {"key record of 32-bit values",
       [](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setUint32("GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey", 1)); }},
      {"key id past 16 bits", [](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setUint16("GEOTIFF_NUM::70000", 1)); }},
      {"negative key id", [](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setUint16("GEOTIFF_NUM::-5", 1)); }},
      {"SHORT key of two values",
       [](LTIMetadataDatabase& db) {
         const lt_uint16 two[2] = {1, 2};
         ASSERT_EQ(0, LTIMetadataAcc(db).setUint16Vector("GEOTIFF_NUM::1024", two, 2));
       }},
      {"text over 65534 bytes",
       [&](LTIMetadataDatabase& db) { ASSERT_EQ(0, LTIMetadataAcc(db).setString("GEOTIFF_NUM::1026", longText.c_str())); }},
      {"double index past 16 bits",
       [&](LTIMetadataDatabase& db) {
         LTIMetadataAcc acc(db);
         // Together the three keys need more doubles than a 16-bit offset can index.
         ASSERT_EQ(0, acc.setFloat64Vector("GEOTIFF_NUM::3080", manyDoubles.data(), 65535));
         ASSERT_EQ(0, acc.setFloat64("GEOTIFF_NUM::3081", 1.0));
         ASSERT_EQ(0, acc.setFloat64("GEOTIFF_NUM::3082", 2.0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LTIMetadataDatabase db;
    c.records(db);
    LTITIFFDirectory directory;
    // Every case must fail as a whole: status 1, no GeoKeyDirectory tag, and no WKT handed out.
    EXPECT_EQ(1, LTIGeoTIFFMetadata::metadataToTags(db, directory));
    EXPECT_EQ(nullptr, directory.find(GEOTIFF_TAG_GEO_KEY_DIRECTORY));
    char* wkt = nullptr;
    EXPECT_EQ(1, LTIGeoTIFFMetadata::metadataToWKT(db, wkt));
    EXPECT_EQ(nullptr, wkt);
  }
  // atoi's reading of an id: blanks and trailing text are fine.
  LTIMetadataDatabase db;
  // The id is read as 1024 despite the blank and the trailing text, so the key comes back from the
  // tags.
  ASSERT_EQ(0, LTIMetadataAcc(db).setUint16("GEOTIFF_NUM:: 1024xyz", 2));
  LTITIFFDirectory directory;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::metadataToTags(db, directory));
  LTIGeoKeyDirectory keys;
  ASSERT_EQ(0, keys.readFromTags(directory));
  ASSERT_NE(nullptr, keys.find(1024));
}

TEST(GeoTIFFRefusals, BadTags) {
  struct Case {
    const char* what;
    std::vector<lt_uint16> keyDirectory;
    lt_uint16 keyDirectoryType;
    lt_uint32 doubles;
    const char* ascii;
    LT_STATUS readStatus;
    LT_STATUS wktStatus;
  };
  // Each key directory is a header of four shorts (version, revision, minor revision, key count)
  // followed by four shorts per key. These are the id, the tag holding the value (0 for in place,
  // 34736 for doubles, 34737 for text), the count and the offset.
  const Case cases[] = {
      {"key directory of LONG", {1, 1, 0, 0}, TIFF_LONG, 0, nullptr, 1, 1},
      {"header cut short", {1, 1, 0}, TIFF_SHORT, 0, nullptr, 1, 1},
      {"a text key of no bytes", {1, 1, 0, 1, 1026, 34737, 0, 0}, TIFF_SHORT, 0, "ab|", 1, 1},
      {"a text past its tag", {1, 1, 0, 1, 1026, 34737, 3, 2}, TIFF_SHORT, 0, "ab|", 1, 1},
      {"a text without its tag", {1, 1, 0, 1, 1026, 34737, 3, 0}, TIFF_SHORT, 0, nullptr, 1, 1},
      {"doubles past their tag", {1, 1, 0, 1, 3088, 34736, 2, 1}, TIFF_SHORT, 2, nullptr, 1, 1},
      {"doubles without their tag", {1, 1, 0, 1, 3088, 34736, 1, 0}, TIFF_SHORT, 0, nullptr, 1, 1},
      {"an unknown location", {1, 1, 0, 1, 3088, 33550, 1, 0}, TIFF_SHORT, 0, nullptr, 1, 1},
      // Read only as far as the length allows; libgeotiff would read on, so
      // no WKT is made from it.
      {"more keys than held", {1, 1, 0, 9, 1024, 0, 1, 1}, TIFF_SHORT, 0, nullptr, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LTITIFFDirectory directory;
    addKeyBlock(directory, c.keyDirectory, c.doubles, c.ascii, c.keyDirectoryType);
    LTIGeoKeyDirectory keys;
    // A failed read must leave no keys. The partial "more keys than held" read succeeds, yet
    // tagsToWKT still returns 1 for it.
    EXPECT_EQ(c.readStatus, keys.readFromTags(directory));
    if (c.readStatus != 0) {
      EXPECT_EQ(0, keys.getNumKeys());
    }
    char* wkt = nullptr;
    EXPECT_EQ(c.wktStatus, LTIGeoTIFFMetadata::tagsToWKT(directory, wkt));
    EXPECT_EQ(nullptr, wkt);
    LTIMetadataDatabase db;
    // tagsToMetadata gives the same status as readFromTags, so the record side fails exactly when
    // the key read fails.
    EXPECT_EQ(c.readStatus, LTIGeoTIFFMetadata::tagsToMetadata(directory, db));
  }
  {
    const GdalDataOverride unset(nullptr);
    LTITIFFDirectory empty;
    char* wkt = nullptr;
    // With GDAL_DATA unset, both directions give 51306, the status checkGdalData gives, even for
    // an empty directory or a plain local system.
    EXPECT_EQ(51306, LTIGeoTIFFMetadata::tagsToWKT(empty, wkt));
    EXPECT_EQ(51306, LTIGeoTIFFMetadata::wktToTags("LOCAL_CS[\"x\"]", empty));
  }
}

TEST(GeoTIFFRefusals, RecordScanHelpers) {
  LTIMetadataDatabase db;
  // An empty database has no keys, and a single GEOTIFF_CHAR record is enough to count as one.
  EXPECT_FALSE(LTIGeoTIFFMetadata::hasGeoTIFFKeys(db));
  LTIMetadataAcc acc(db);
  ASSERT_EQ(0, acc.setString("GEOTIFF_CHAR::GTModelTypeGeoKey", "ModelTypeProjected"));
  ASSERT_EQ(0, acc.setString("TEST::OTHER", "kept"));
  EXPECT_TRUE(LTIGeoTIFFMetadata::hasGeoTIFFKeys(db));
  // Removal takes the GeoTIFF record and leaves the TEST:: one.
  ASSERT_EQ(0, LTIGeoTIFFMetadata::removeGeoTIFFKeys(db));
  EXPECT_FALSE(LTIGeoTIFFMetadata::hasGeoTIFFKeys(db));
  EXPECT_EQ(1u, db.getIndexCount());
}

}  // namespace
}  // namespace Rastrel
