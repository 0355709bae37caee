/*
 * Checks the conversion of IMG projection metadata and GeoTIFF EPSG records into WKT. Each result
 * is parsed with GDAL and compared with the system GDAL builds from an EPSG code, or with the
 * expected spheroid, units and parameters. IMGRecords holds one set of records whose defaults
 * describe a projected GRS 1980 system; each test changes a few fields, database() writes them
 * into a metadata database, and fromIMG turns that into a GDAL reference. Other tests cover odd or
 * partial records, runs with the GDAL data override unset, and the unit and state plane zone
 * tables.
 */
#include "lti_geotiff_metadata.h"

#include "gdal_oracle.h"
#include "georef_test_support.h"
#include "lti_metadata_acc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Rastrel {
namespace {

using namespace GdalOracle;

// Dividing by degrees per radian (180 / pi) means a value in degrees times this constant gives
// radians, which is how ParametersMatchGDALsImport writes its angular slots.
constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;

// One set of IMG records with test defaults; parameters starts as 15 zero slots, so tests set
// slots by index and leave the rest at zero.
struct IMGRecords {
  std::string name = "Test system";
  std::string units = "meters";
  // A null type makes database() write only the name and unit records, which is how tests get a
  // local system.
  const char* type = "Projected";
  lt_uint16 number = 0;
  lt_uint16 zone = 0;
  std::vector<double> parameters = std::vector<double>(15, 0.0);
  const char* spheroid = "GRS 1980";
  double semiMajor = 0.0;
  double semiMinor = 0.0;

  // Writes the records into a fresh database and expects every set call to return 0; eccentricity
  // squared and radius are always written as zero, and when type is null nothing after the unit
  // record is written.
  LTIMetadataDatabase database() const {
    LTIMetadataDatabase db;
    LTIMetadataAcc acc(db);
    EXPECT_EQ(0, acc.setString("IMG::PROJECTION:NAME", name.c_str()));
    EXPECT_EQ(0, acc.setString("IMG::HORIZONTAL_UNITS", units.c_str()));
    if (type != nullptr) {
      EXPECT_EQ(0, acc.setString("IMG::PROJECTION:TYPE", type));
      EXPECT_EQ(0, acc.setUint16("IMG::PROJECTION:NUMBER", number));
      EXPECT_EQ(0, acc.setUint16("IMG::PROJECTION:ZONE", zone));
      EXPECT_EQ(0, acc.setFloat64Vector("IMG::PROJECTION:PARAMETERS", parameters.data(),
                                        static_cast<uint32_t>(parameters.size())));
      EXPECT_EQ(0, acc.setString("IMG::SPHEROID:NAME", spheroid));
      EXPECT_EQ(0, acc.setFloat64("IMG::SPHEROID:SEMI_MAJOR_AXIS", semiMajor));
      EXPECT_EQ(0, acc.setFloat64("IMG::SPHEROID:SEMI_MINOR_AXIS", semiMinor));
      EXPECT_EQ(0, acc.setFloat64("IMG::SPHEROID:ECCENTRICITY_SQUARED", 0.0));
      EXPECT_EQ(0, acc.setFloat64("IMG::SPHEROID:RADIUS", 0.0));
    }
    return db;
  }
};

// The reference GDAL builds from the IMG records; null when none results.
Reference fromIMG(const IMGRecords& records) {
  const LTIMetadataDatabase db = records.database();
  // Expected true for every records set passed here, including those with a null type.
  EXPECT_TRUE(LTIGeoTIFFMetadata::hasIMGProjection(db));
  char* wkt = nullptr;
  // A failed conversion yields an empty reference, which the callers' ASSERT_NE then reports.
  if (LTIGeoTIFFMetadata::imgProjectionToWKT(db, wkt) != LT_STS_Success) return nullptr;
  const OwnedText owned = own(wkt);
  return fromWKT(wkt);
}

// Returns GDAL's metres-per-unit factor and copies the unit name into name, or an empty string
// when GDAL gives no name.
double linearUnits(const Reference& r, std::string& name) {
  char* unit = nullptr;
  const double factor = OSRGetLinearUnits(h(r), &unit);
  name = unit != nullptr ? unit : "";
  return factor;
}

TEST(IMGProjection, LocalSystemKeepsTheUnitSpelling) {
  // Each spelling with its expected metres per unit; an unknown word such as furlongs gets 1.0,
  // while the unit name keeps the exact spelling given.
  for (const auto& [spelling, metres] : {std::pair<const char*, double>{"FEET", 0.3048006096012192},
                                         {"Miles", 1609.344}, {"furlongs", 1.0}}) {
    SCOPED_TRACE(spelling);
    IMGRecords records;
    // No type means no projection records, so the result is expected to be a LOCAL_CS named after
    // the records.
    records.type = nullptr;
    records.units = spelling;
    const Reference r = fromIMG(records);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(OSRIsLocal(h(r)));
    EXPECT_STREQ("Test system", OSRGetAttrValue(h(r), "LOCAL_CS", 0));
    std::string unit;
    EXPECT_DOUBLE_EQ(metres, linearUnits(r, unit));
    EXPECT_EQ(spelling, unit);
  }
}

TEST(IMGProjection, UTMSouthOnTheDefaultAxes) {
  IMGRecords records;
  records.number = 1;
  records.zone = 17;
  // The test expects a negative value in slot 3 to give a southern zone, which it checks through
  // north being 0.
  records.parameters[3] = -0.1;
  const Reference r = fromIMG(records);
  ASSERT_NE(nullptr, r);
  EXPECT_TRUE(OSRIsProjected(h(r)));
  int north = 1;
  EXPECT_EQ(17, OSRGetUTMZone(h(r), &north));
  EXPECT_EQ(0, north);
  OGRErr err = OGRERR_NONE;
  // Both axes are left at zero, so the expected axes are GRS 1980's, matching the spheroid name:
  // 6378137 / (6378137 − 6356752.3) ≈ 298.257.
  EXPECT_DOUBLE_EQ(6378137.0, OSRGetSemiMajor(h(r), &err));
  EXPECT_NEAR(6356752.3, OSRGetSemiMinor(h(r), &err), 1e-6);
  EXPECT_NEAR(298.2570248822722, OSRGetInvFlattening(h(r), &err), 1e-9);
  EXPECT_STREQ("GRS 1980", OSRGetAttrValue(h(r), "SPHEROID", 0));
}

TEST(IMGProjection, StatePlaneZones) {
  IMGRecords nad83;
  nad83.number = 2;
  // The zone table maps 3101 to 101, as TablesOfUnitsAndZones asserts.
  nad83.zone = 3101;
  // A semi-major axis with the minor axis left at zero is expected to give the 1983 datum in
  // metres, equal to GDAL's EPSG 26929.
  nad83.semiMajor = 6378137.4;
  const Reference metres = fromIMG(nad83);
  ASSERT_NE(nullptr, metres);
  EXPECT_TRUE(OSRIsSame(h(metres), h(fromEPSG(26929))));

  // Changing only the units to feet keeps the 1983 datum and expects the same feet factor as FEET
  // in the local system test.
  nad83.units = "feet";
  const Reference feet = fromIMG(nad83);
  ASSERT_NE(nullptr, feet);
  std::string unit;
  EXPECT_NEAR(0.3048006096012192, linearUnits(feet, unit), 1e-12);
  EXPECT_NE(nullptr, std::strstr(OSRGetAttrValue(h(feet), "DATUM", 0), "1983"));

  // A fresh records set, so the feet units from above do not carry over.
  IMGRecords nad27 = IMGRecords();
  nad27.number = 2;
  nad27.zone = 3101;
  nad27.semiMajor = 6378206.4;
  // This axis pair is expected to select the 1927 datum instead of the 1983 one.
  nad27.semiMinor = 6356583.8;
  const Reference clarke = fromIMG(nad27);
  ASSERT_NE(nullptr, clarke);
  // NAD27 Alabama East, in the records' metres rather than its own feet.
  EXPECT_STREQ("NAD27 / Alabama East", OSRGetAttrValue(h(clarke), "PROJCS", 0));
  EXPECT_STREQ("North_American_Datum_1927", OSRGetAttrValue(h(clarke), "DATUM", 0));
  OGRErr err = OGRERR_NONE;
  EXPECT_NEAR(-85.8333333333333, OSRGetProjParm(h(clarke), SRS_PP_CENTRAL_MERIDIAN, 0.0, &err), 1e-9);
  // A false easting of 500000 feet given in metres: 500000 × 0.3048006096012192 =
  // 152400.3048006096. The linear units of 1.0 below confirm metres.
  EXPECT_NEAR(152400.3048006096, OSRGetProjParm(h(clarke), SRS_PP_FALSE_EASTING, 0.0, &err), 1e-6);
  EXPECT_DOUBLE_EQ(1.0, linearUnits(clarke, unit));
}

TEST(IMGProjection, ObliqueMercatorWithoutItsFormSetsNoProjection) {
  IMGRecords records;
  records.number = 20;
  // Slot 12 is already zero by default; setting it states the case under test, a zero in that slot
  // with number 20.
  records.parameters[12] = 0.0;
  const Reference r = fromIMG(records);
  ASSERT_NE(nullptr, r);
  EXPECT_STREQ("Test system", OSRGetAttrValue(h(r), "PROJCS", 0));
  // GDAL writes a projected system without a projection as "unnamed".
  const char* projection = OSRGetAttrValue(h(r), "PROJECTION", 0);
  EXPECT_TRUE(projection == nullptr || std::string(projection) == "unnamed") << wktOf(r);
  // No PARAMETER node may appear anywhere in the WKT, yet the geographic system and unit must
  // still be present.
  EXPECT_EQ(std::string::npos, wktOf(r).find("PARAMETER"));
  EXPECT_NE(nullptr, OSRGetAttrValue(h(r), "GEOGCS", 0));
  EXPECT_NE(nullptr, OSRGetAttrValue(h(r), "UNIT", 0));
}

TEST(IMGProjection, ParametersMatchGDALsImport) {
  struct Case {
    int epsg;
    lt_uint16 number;
    std::vector<std::pair<int, double>> degrees;  // parameter index, value in degrees
    // parameter index, value written unconverted (metres or scale)
    std::vector<std::pair<int, double>> plain;
  };
  // Each case names the EPSG system GDAL builds and the IMG number and slot values expected to
  // give the same projection and parameters.
  const Case cases[] = {
      {5070, 3, {{2, 29.5}, {3, 45.5}, {4, -96.0}, {5, 23.0}}, {{6, 0.0}, {7, 0.0}}},
      {2154, 4, {{2, 49.0}, {3, 44.0}, {4, 3.0}, {5, 46.5}}, {{6, 700000.0}, {7, 6600000.0}}},
      {27700, 9, {{4, -2.0}, {5, 49.0}}, {{2, 0.9996012717}, {6, 400000.0}, {7, -100000.0}}},
      {3395, 5, {{4, 0.0}, {5, 0.0}}, {{6, 0.0}, {7, 0.0}}},
  };
  const char* names[] = {"standard_parallel_1", "standard_parallel_2", "latitude_of_center", "longitude_of_center",
                         "latitude_of_origin", "central_meridian", "scale_factor", "false_easting", "false_northing"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epsg);
    IMGRecords records;
    records.number = c.number;
    // Angular entries are converted to radians before they are stored; plain entries go in
    // unchanged.
    for (const auto& [k, value] : c.degrees) records.parameters[k] = value * kRadiansPerDegree;
    for (const auto& [k, value] : c.plain) records.parameters[k] = value;
    const Reference ours = fromIMG(records);
    const Reference gdal = fromEPSG(c.epsg);
    ASSERT_NE(nullptr, ours);
    ASSERT_NE(nullptr, gdal);
    EXPECT_STREQ(OSRGetAttrValue(h(gdal), "PROJECTION", 0), OSRGetAttrValue(h(ours), "PROJECTION", 0));
    int compared = 0;
    for (const char* name : names) {
      OGRErr missing = OGRERR_NONE;
      const double expected = OSRGetProjParm(h(gdal), name, 0.0, &missing);
      // Only parameters that GDAL's own system has are compared; names it lacks are skipped.
      if (missing != OGRERR_NONE) continue;
      ++compared;
      OGRErr err = OGRERR_NONE;
      // The default of -12345.0 makes a parameter missing from our system fail the comparison, as
      // well as setting err.
      EXPECT_NEAR(expected, OSRGetProjParm(h(ours), name, -12345.0, &err), 1e-9) << name;
      EXPECT_EQ(OGRERR_NONE, err) << name;
    }
    // At least four parameters must actually be compared, so a case cannot pass by skipping names
    // on both sides.
    EXPECT_GE(compared, 4);
  }
}

TEST(IMGProjection, EqualAxesAreASphere) {
  IMGRecords records;
  records.number = 1;
  records.zone = 10;
  // Equal axes of 6371000: flattening (a − b) / a is 0, and GDAL reports inverse flattening 0 for
  // a sphere.
  records.semiMajor = records.semiMinor = 6371000.0;
  const Reference r = fromIMG(records);
  ASSERT_NE(nullptr, r);
  OGRErr err = OGRERR_NONE;
  EXPECT_DOUBLE_EQ(6371000.0, OSRGetSemiMajor(h(r), &err));
  EXPECT_DOUBLE_EQ(0.0, OSRGetInvFlattening(h(r), &err));
}

TEST(IMGProjection, OddRecordsStillGiveASystemOrAStatus) {
  // Short parameter lists, axes that are not finite and positive, unknown
  // numbers: each gives a WKT or a status, never a crash.
  std::vector<IMGRecords> odd(4);
  odd[0].number = 20;
  // One element in place of fifteen.
  odd[0].parameters = {0.1};
  odd[1].number = 9;
  // A NaN semi-major axis and a negative semi-minor axis.
  odd[1].semiMajor = std::nan("");
  odd[1].semiMinor = -5.0;
  // A projection number with no meaning to the converter.
  odd[2].number = 999;
  odd[3].number = 15;
  // An unknown type string with number 15.
  odd[3].type = "Internal";
  for (const IMGRecords& records : odd) {
    const LTIMetadataDatabase db = records.database();
    char* wkt = nullptr;
    const LT_STATUS status = LTIGeoTIFFMetadata::imgProjectionToWKT(db, wkt);
    const OwnedText owned = own(wkt);
    // Statuses 0 and 1 are both accepted; only a 0 requires WKT that GDAL can parse.
    EXPECT_TRUE(status == 0 || status == 1) << status;
    if (status == 0) {
      EXPECT_NE(nullptr, fromWKT(wkt));
    }
  }
  // Projection type without name or unit records.
  LTIMetadataDatabase partial;
  LTIMetadataAcc acc(partial);
  // Only the type record is present, with no name, unit or other projection records, and
  // conversion must still succeed.
  ASSERT_EQ(0, acc.setString("IMG::PROJECTION:TYPE", "Projected"));
  char* wkt = nullptr;
  EXPECT_EQ(0, LTIGeoTIFFMetadata::imgProjectionToWKT(partial, wkt));
  // Only the status is checked; the WKT is passed to own without being inspected.
  own(wkt);
}

TEST(EPSGRecords, CodeToWKT) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  // The test expects a projected code on its own to be too little: the conversion returns 50503
  // and leaves wkt null.
  ASSERT_EQ(0, acc.setUint16("GEO::ProjectedCSTypeGeoKey", 26915));
  EXPECT_TRUE(LTIGeoTIFFMetadata::hasEPSGCode(db));
  char* wkt = nullptr;
  EXPECT_EQ(50503, LTIGeoTIFFMetadata::epsgToWKT(db, wkt));
  EXPECT_EQ(nullptr, wkt);

  // With datum and unit records added, the same code converts and must match GDAL's EPSG 26915.
  ASSERT_EQ(0, acc.setUint16("GEO::HORIZONTAL_DATUM", 6269));
  ASSERT_EQ(0, acc.setUint16("IMAGE::HORIZONTAL_UNITS", 9001));
  ASSERT_EQ(0, LTIGeoTIFFMetadata::epsgToWKT(db, wkt));
  const OwnedText owned = own(wkt);
  EXPECT_TRUE(same(wkt, fromEPSG(26915)));

  char* none = nullptr;
  // An unknown code gives 51305 and leaves the output null.
  EXPECT_EQ(51305, LTIGeoTIFFMetadata::epsgCodeToWKT(32767, none));
  EXPECT_EQ(nullptr, none);

  // After removeEPSGCode succeeds, the database no longer reports an EPSG code.
  ASSERT_EQ(0, LTIGeoTIFFMetadata::removeEPSGCode(db));
  EXPECT_FALSE(LTIGeoTIFFMetadata::hasEPSGCode(db));
}

TEST(EPSGRecords, NothingWithoutGdalData) {
  // For this scope the GDAL data override is set to null, and both the EPSG and the IMG conversion
  // are expected to return 51306 with no WKT.
  const GdalDataOverride unset(nullptr);
  char* wkt = nullptr;
  EXPECT_EQ(51306, LTIGeoTIFFMetadata::epsgCodeToWKT(26915, wkt));
  IMGRecords records;
  records.type = nullptr;
  EXPECT_EQ(51306, LTIGeoTIFFMetadata::imgProjectionToWKT(records.database(), wkt));
  EXPECT_EQ(nullptr, wkt);
}

TEST(IMGProjection, TablesOfUnitsAndZones) {
  // Unit names match regardless of case (MILES here, Miles and FEET above), and an unknown name
  // gives 1.0.
  EXPECT_EQ(1609.344, LTIGeoTIFFMetadata::linearUnitFactor("MILES"));
  EXPECT_EQ(0.3048, LTIGeoTIFFMetadata::linearUnitFactor("International_Foot"));
  EXPECT_EQ(1.0, LTIGeoTIFFMetadata::linearUnitFactor("cubits"));
  EXPECT_EQ(101, LTIGeoTIFFMetadata::statePlaneZone(3101));
  // Zone 0 maps to 2500, 6051 maps to 5201, and a number missing from the table gives 0.
  EXPECT_EQ(2500, LTIGeoTIFFMetadata::statePlaneZone(0));
  EXPECT_EQ(5201, LTIGeoTIFFMetadata::statePlaneZone(6051));  // the first of its two pairs
  EXPECT_EQ(0, LTIGeoTIFFMetadata::statePlaneZone(1234));
}

}  // namespace
}  // namespace Rastrel
