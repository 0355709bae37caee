// Coordinate systems from EPSG codes and IMG projection records, built with
// GDAL's spatial-reference interface. GDAL's headers only (see
// lti_georef_support.h).

#include "lti_geotiff_metadata.h"

#include "lti_gdal_reference.h"
#include "lti_geo_metadata_utils.h"
#include "lti_georef_support.h"
#include "lti_metadata_acc.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace Rastrel {

namespace {

using SpatialReference = LTIGdalReference;

// hasEPSGCode needs any one of these keys, while epsgToWKT needs all three as uint16 and uses only
// the first as the code.
constexpr const char* kEPSGRecords[] = {"GEO::ProjectedCSTypeGeoKey", "GEO::HORIZONTAL_DATUM",
                                        "IMAGE::HORIZONTAL_UNITS"};
// The first two keys (name, units) alone are enough for a local system. The remaining nine
// describe a full projection and spheroid.
constexpr const char* kIMGRecords[] = {"IMG::PROJECTION:NAME",
                                       "IMG::HORIZONTAL_UNITS",
                                       "IMG::PROJECTION:TYPE",
                                       "IMG::PROJECTION:NUMBER",
                                       "IMG::PROJECTION:ZONE",
                                       "IMG::PROJECTION:PARAMETERS",
                                       "IMG::SPHEROID:NAME",
                                       "IMG::SPHEROID:SEMI_MAJOR_AXIS",
                                       "IMG::SPHEROID:SEMI_MINOR_AXIS",
                                       "IMG::SPHEROID:ECCENTRICITY_SQUARED",
                                       "IMG::SPHEROID:RADIUS"};

// Absent keys are skipped. The first failed removal stops the loop and keeps the removals already
// made.
LT_STATUS removeExisting(LTIMetadataDatabase& metadata, const char* const* keys, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!metadata.has(keys[i])) continue;
    const LT_STATUS status = metadata.remove(keys[i]);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

struct LinearUnit {
  const char* name;
  double metres;
};

// Plain feet are US survey feet.
constexpr LinearUnit kLinearUnits[] = {
    {"meters", 1.0}, {"meter", 1.0}, {"m", 1.0},
    {"centimeters", 0.01}, {"centimeter", 0.01}, {"cm", 0.01},
    {"millimeters", 0.001}, {"millimeter", 0.001}, {"mm", 0.001},
    {"kilometers", 1000.0}, {"kilometer", 1000.0}, {"km", 1000.0},
    {"us_survey_feet", 0.3048006096012192}, {"us_survey_foot", 0.3048006096012192},
    {"feet", 0.3048006096012192}, {"foot", 0.3048006096012192}, {"ft", 0.3048006096012192},
    {"international_feet", 0.3048}, {"international_foot", 0.3048},
    {"inches", 0.0254000508001}, {"inch", 0.0254000508001}, {"in", 0.0254000508001},
    {"yards", 0.9144}, {"yard", 0.9144}, {"yd", 0.9144},
    {"miles", 1609.344}, {"mile", 1609.344}, {"mi", 1609.344},
    {"modified_american_feet", 0.304812253}, {"modified_american_foot", 0.304812253},
    {"clarke_feet", 0.3047972651}, {"clarke_foot", 0.3047972651},
    {"indian_feet", 0.3047995142}, {"indian_foot", 0.3047995142},
};

// IMG state-plane zone keys and the USGS zone numbers GDAL takes; searched in
// order, the first matching key wins.
constexpr int kStatePlaneZones[][2] = {
    {3101, 101}, {3126, 102}, {3151, 201}, {3176, 202}, {3201, 203}, {3226, 301}, {3251, 302}, {3276, 401},
    {3301, 402}, {3326, 403}, {3351, 404}, {3376, 405}, {3401, 406}, {3426, 407}, {3451, 501}, {3476, 502},
    {3501, 503}, {3526, 600}, {3551, 700}, {3601, 901}, {3626, 902}, {3576, 903}, {3651, 1001}, {3676, 1002},
    {3701, 1101}, {3726, 1102}, {3751, 1103}, {3776, 1201}, {3801, 1202}, {3826, 1301}, {3851, 1302},
    {3876, 1401}, {3901, 1402}, {3926, 1501}, {3951, 1502}, {3976, 1601}, {4001, 1602}, {4026, 1701},
    {4051, 1702}, {6426, 1703}, {4076, 1801}, {4101, 1802}, {4126, 1900}, {4151, 2001}, {4176, 2002},
    {4201, 2101}, {4226, 2102}, {4251, 2103}, {6351, 2111}, {6376, 2112}, {6401, 2113}, {4276, 2201},
    {4301, 2202}, {4326, 2203}, {4351, 2301}, {4376, 2302}, {4401, 2401}, {4426, 2402}, {4451, 2403},
    {0, 2500}, {4476, 2501}, {4501, 2502}, {4526, 2503}, {0, 2600}, {4551, 2601}, {4576, 2602}, {4601, 2701},
    {4626, 2702}, {4651, 2703}, {4676, 2800}, {4701, 2900}, {4726, 3001}, {4751, 3002}, {4776, 3003},
    {4801, 3101}, {4826, 3102}, {4851, 3103}, {4876, 3104}, {4901, 3200}, {4926, 3301}, {4951, 3302},
    {4976, 3401}, {5001, 3402}, {5026, 3501}, {5051, 3502}, {5076, 3601}, {5101, 3602}, {5126, 3701},
    {5151, 3702}, {5176, 3800}, {0, 3900}, {5201, 3901}, {5226, 3902}, {5251, 4001}, {5276, 4002},
    {5301, 4100}, {5326, 4201}, {5351, 4202}, {5376, 4203}, {5401, 4204}, {5426, 4205}, {5451, 4301},
    {5476, 4302}, {5501, 4303}, {5526, 4400}, {5551, 4501}, {5576, 4502}, {5601, 4601}, {5626, 4602},
    {5651, 4701}, {5676, 4702}, {5701, 4801}, {5726, 4802}, {5751, 4803}, {5776, 4901}, {5801, 4902},
    {5826, 4903}, {5851, 4904}, {6101, 5001}, {6126, 5002}, {6151, 5003}, {6176, 5004}, {6201, 5005},
    {6226, 5006}, {6251, 5007}, {6276, 5008}, {6301, 5009}, {6326, 5010}, {5876, 5101}, {5901, 5102},
    {5926, 5103}, {5951, 5104}, {5976, 5105}, {6001, 5201}, {6026, 5200}, {6076, 5200}, {6051, 5201},
    {6051, 5202}, {0, 5300}, {0, 5400},
};
// Keys of 0 and the repeated key 6051 are part of the table. Lookup takes the first match, so key
// 6051 gives 5201.
static_assert(sizeof kStatePlaneZones / sizeof kStatePlaneZones[0] == 140, "140 state-plane pairs");

const char* datumNameFor(const std::string& name) {
  // EQUAL compares without case. An unknown name is returned as is, pointing into name, and the
  // caller copies it into a string at once.
  if (EQUAL(name.c_str(), "NAD27")) return "North_American_Datum_1927";
  if (EQUAL(name.c_str(), "NAD83")) return "North_American_Datum_1983";
  if (EQUAL(name.c_str(), "WGS 84")) return "WGS_1984";
  return name.c_str();
}

// An axis that is not finite and positive counts as absent.
double axisOr(double axis, double fallback) { return std::isfinite(axis) && axis > 0.0 ? axis : fallback; }

// IMG projection parameters are in radians and GDAL takes degrees; deg() converts with this
// factor.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Applies the projection number's GDAL call; true when it was a state-plane
// call that succeeded.
bool applyProjection(OGRSpatialReferenceH h, const LTIGeoTIFFMetadata::ProjectionDesc& projection, double semiMajor) {
  // A short parameter list reads its missing values as 0.
  const auto p = [&](size_t k) { return k < projection.parameters.size() ? projection.parameters[k] : 0.0; };
  const auto deg = [&](size_t k) { return p(k) * kDegreesPerRadian; };
  // Apart from the state-plane call, the status of the GDAL setters is ignored.
  switch (projection.number) {
    case 0: return false;
    // The zone lies in the northern hemisphere when parameter 3 is zero or positive.
    case 1: OSRSetUTM(h, projection.zone, p(3) >= 0.0); return false;
    case 2: {
      double factor = 1.0;
      const char* unitName = nullptr;
      factor = OSRGetLinearUnits(h, const_cast<char**>(&unitName));
      // The name belongs to the reference and goes with the next change.
      const std::string unit = unitName != nullptr ? unitName : "Meter";
      // The NAD83 state plane is chosen when the semi-major axis is within 1 m of 6378137;
      // otherwise NAD27 is used.
      const bool nad83 = std::fabs(semiMajor - 6378137.0) < 1.0;
      // An IMG zone key with no match becomes zone 0.
      return OSRSetStatePlaneWithUnits(h, LTIGeoTIFFMetadata::statePlaneZone(projection.zone), nad83,
                                       unit.c_str(), factor) == OGRERR_NONE;
    }
    case 3: OSRSetACEA(h, deg(2), deg(3), deg(5), deg(4), p(6), p(7)); return false;
    case 4: OSRSetLCC(h, deg(2), deg(3), deg(5), deg(4), p(6), p(7)); return false;
    case 5: OSRSetMercator(h, deg(5), deg(4), 1.0, p(6), p(7)); return false;
    case 6: OSRSetPS(h, deg(5), deg(4), 1.0, p(6), p(7)); return false;
    case 7: OSRSetPolyconic(h, deg(5), deg(4), p(6), p(7)); return false;
    // When parameter 8 is 0 the second standard parallel repeats the first.
    case 8: OSRSetEC(h, deg(2), p(8) == 0.0 ? deg(2) : deg(3), deg(5), deg(4), p(6), p(7)); return false;
    case 9: OSRSetTM(h, deg(5), deg(4), p(2), p(6), p(7)); return false;
    case 10: OSRSetStereographic(h, deg(5), deg(4), 1.0, p(6), p(7)); return false;
    case 11: OSRSetLAEA(h, deg(5), deg(4), p(6), p(7)); return false;
    case 12: OSRSetAE(h, deg(5), deg(4), p(6), p(7)); return false;
    case 13: OSRSetGnomonic(h, deg(5), deg(4), p(6), p(7)); return false;
    case 14: OSRSetOrthographic(h, deg(5), deg(4), p(6), p(7)); return false;
    case 16: OSRSetSinusoidal(h, deg(4), p(6), p(7)); return false;
    case 17: OSRSetEquirectangular(h, deg(5), deg(4), p(6), p(7)); return false;
    case 18: OSRSetMC(h, 0.0, deg(4), p(6), p(7)); return false;
    case 19: OSRSetVDG(h, deg(4), p(6), p(7)); return false;
    case 20:
      if (p(12) > 0.0) OSRSetHOM(h, deg(5), deg(4), deg(3), 0.0, p(2), p(6), p(7));
      return false;
    // Numbers with no case, 15 among them, become a local system named after the projection.
    default: OSRSetLocalCS(h, projection.name.c_str()); return false;
  }
}

// Only lt_uint16 and double are supported. Any read failure yields the fallback.
template <typename T> T readOr(const LTIMetadataAcc& acc, const char* key, T fallback) {
  T value = fallback;
  if constexpr (std::is_same_v<T, lt_uint16>) {
    if (acc.getUint16(key, value) != LT_STS_Success) value = fallback;
  } else {
    if (acc.getFloat64(key, value) != LT_STS_Success) value = fallback;
  }
  return value;
}

// This returns a copy, so it can throw bad_alloc. imgProjectionToWKT catches that.
std::string textOr(const LTIMetadataAcc& acc, const char* key, const char* fallback) {
  const char* text = nullptr;
  return acc.getString(key, text) == LT_STS_Success && text != nullptr ? text : fallback;
}

}  // namespace

// The match ignores case, so "FEET" gives the US survey foot. A null or unknown name counts as
// metres.
double LTIGeoTIFFMetadata::linearUnitFactor(const char* unitName) {
  if (unitName == nullptr) return 1.0;
  for (const LinearUnit& unit : kLinearUnits)
    if (EQUAL(unitName, unit.name)) return unit.metres;
  return 1.0;
}

// The first pair whose key matches wins, and 0 means no match. A zone key of 0 itself matches the
// first 0 entry and yields 2500.
int LTIGeoTIFFMetadata::statePlaneZone(lt_uint16 zoneKey) {
  for (const auto& pair : kStatePlaneZones)
    if (pair[0] == zoneKey) return pair[1];
  return 0;
}

// ---------------------------------------------------------------------------
// EPSG

bool LTIGeoTIFFMetadata::hasEPSGCode(const LTIMetadataDatabase& metadata) {
  for (const char* key : kEPSGRecords)
    if (metadata.has(key)) return true;
  return false;
}

LT_STATUS LTIGeoTIFFMetadata::epsgToWKT(const LTIMetadataDatabase& metadata, char*& wkt) {
  wkt = nullptr;
  // A read failure on any of the three records returns that failure.
  const LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(metadata));
  lt_uint16 values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const LT_STATUS status = acc.getUint16(kEPSGRecords[i], values[i]);
    if (status != LT_STS_Success) return status;
  }
  return epsgCodeToWKT(values[0], wkt);
}

LT_STATUS LTIGeoTIFFMetadata::epsgCodeToWKT(lt_uint16 code, char*& wkt) {
  wkt = nullptr;
  LT_STATUS status = LTIGeoMetadataUtils::checkGdalData();
  if (status != LT_STS_Success) return status;
  // The session holds the GDAL mutex. The reference is declared after it, so it is destroyed
  // first, while the mutex is still held.
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  const SpatialReference reference(OSRNewSpatialReference(nullptr));
  if (reference == nullptr) return LT_STS_OutOfMemory;
  const auto h = static_cast<OGRSpatialReferenceH>(reference.get());
  // An unknown code, or one GDAL cannot validate, gives LT_STS_GEO_EPSGCode. On success wkt is
  // malloc'd text the caller must free.
  if (OSRImportFromEPSG(h, code) != OGRERR_NONE || OSRValidate(h) != OGRERR_NONE) return LT_STS_GEO_EPSGCode;
  wkt = exportGdalWKT(h, status);
  if (status != LT_STS_Success) return status;
  return wkt != nullptr ? LT_STS_Success : LT_STS_GEO_EPSGCode;
}

LT_STATUS LTIGeoTIFFMetadata::removeEPSGCode(LTIMetadataDatabase& metadata) {
  return removeExisting(metadata, kEPSGRecords, std::size(kEPSGRecords));
}

// ---------------------------------------------------------------------------
// IMG projection records

bool LTIGeoTIFFMetadata::hasIMGProjection(const LTIMetadataDatabase& metadata) {
  // True with the name and units alone, or with all nine projection and spheroid records even when
  // the name or units are missing.
  if (metadata.has(kIMGRecords[0]) && metadata.has(kIMGRecords[1])) return true;
  for (size_t i = 2; i < std::size(kIMGRecords); ++i)
    if (!metadata.has(kIMGRecords[i])) return false;
  return true;
}

LT_STATUS LTIGeoTIFFMetadata::imgProjectionToWKT(const LTIMetadataDatabase& metadata, char*& wkt) {
  wkt = nullptr;
  const LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(metadata));
  UnitsDesc units;
  ProjectionDesc projection;
  try {
    // A missing name reads as empty, a missing unit as metres.
    units.projectionName = textOr(acc, "IMG::PROJECTION:NAME", "");
    units.unitName = textOr(acc, "IMG::HORIZONTAL_UNITS", "Meter");
    // Without a projection type only the name and units count, and buildWKT makes a local system
    // from them.
    if (!metadata.has("IMG::PROJECTION:TYPE")) return buildWKT(nullptr, nullptr, &units, wkt);
    // A type of "Internal" marks a local system.
    projection.isLocal = textOr(acc, "IMG::PROJECTION:TYPE", "") == "Internal";
    projection.number = readOr<lt_uint16>(acc, "IMG::PROJECTION:NUMBER", 0);
    projection.name = units.projectionName;
    projection.zone = readOr<lt_uint16>(acc, "IMG::PROJECTION:ZONE", 0);
    const double* parameters = nullptr;
    uint32_t count = 0;
    // When the vector cannot be read the list stays empty, and every parameter then reads as 0.
    if (acc.getFloat64Vector("IMG::PROJECTION:PARAMETERS", parameters, count) == LT_STS_Success)
      projection.parameters.assign(parameters, parameters + count);
    projection.spheroid.name = textOr(acc, "IMG::SPHEROID:NAME", "");
    projection.spheroid.semiMajorAxis = readOr<double>(acc, "IMG::SPHEROID:SEMI_MAJOR_AXIS", 0.0);
    projection.spheroid.semiMinorAxis = readOr<double>(acc, "IMG::SPHEROID:SEMI_MINOR_AXIS", 0.0);
    projection.spheroid.eccentricitySquared = readOr<double>(acc, "IMG::SPHEROID:ECCENTRICITY_SQUARED", 0.0);
    projection.spheroid.radius = readOr<double>(acc, "IMG::SPHEROID:RADIUS", 0.0);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return buildWKT(nullptr, &projection, &units, wkt);
}

LT_STATUS LTIGeoTIFFMetadata::removeIMGProjection(LTIMetadataDatabase& metadata) {
  return removeExisting(metadata, kIMGRecords, std::size(kIMGRecords));
}

LT_STATUS LTIGeoTIFFMetadata::buildWKT(const DatumDesc* datum, const ProjectionDesc* projection,
                                       const UnitsDesc* units, char*& wkt) {
  wkt = nullptr;
  LT_STATUS status = LTIGeoMetadataUtils::checkGdalData();
  if (status != LT_STS_Success) return status;
  // At least one of projection and units is needed. When projection is null, units is therefore
  // non-null below.
  if (projection == nullptr && units == nullptr) return LT_STS_Failure;
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  const SpatialReference reference(OSRNewSpatialReference(nullptr));
  if (reference == nullptr) return LT_STS_OutOfMemory;
  const auto h = static_cast<OGRSpatialReferenceH>(reference.get());

  if (projection == nullptr) {
    OSRSetLocalCS(h, units->projectionName.c_str());
  } else if (projection->isLocal) {
    OSRSetLocalCS(h, projection->name.c_str());
  } else if (projection->number != 0) {
    OSRSetProjCS(h, projection->name.c_str());
  }
  // Units apply only to projected or local systems. Without a units description, metres are used.
  if (OSRIsProjected(h) || OSRIsLocal(h)) {
    if (units != nullptr) {
      OSRSetLinearUnits(h, units->unitName.c_str(), linearUnitFactor(units->unitName.c_str()));
    } else {
      OSRSetLinearUnits(h, "Meter", 1.0);
    }
  }
  if (projection == nullptr) {
    // Built from units alone, the result must be a local system.
    if (!OSRIsLocal(h)) return LT_STS_Failure;
  } else {
    const SpheroidDesc& spheroid = projection->spheroid;
    const std::string ellipsoidName = spheroid.name;
    const std::string datumName = datum != nullptr ? datumNameFor(datum->name) : spheroid.name;
    // A missing or invalid axis falls back to the WGS 84 value. For example, axes of 6378206.4 and
    // 6356583.8 give an inverse flattening of about 294.98.
    const double semiMajor = axisOr(spheroid.semiMajorAxis, 6378137.0);
    const double semiMinor = axisOr(spheroid.semiMinorAxis, 6356752.3);
    // Equal axes are a sphere: inverse flattening 0.
    const double inverseFlattening = semiMajor == semiMinor ? 0.0 : 1.0 / (1.0 - semiMinor / semiMajor);
    const bool statePlaneSet = applyProjection(h, *projection, semiMajor);
    // GDAL gives every projected system a WGS 84 base of its own, so the
    // records' geographic system is set unless the system is local or the
    // state plane brought its own.
    if (!OSRIsLocal(h) && !statePlaneSet) {
      OSRSetGeogCS(h, datumName.c_str(), datumName.c_str(), ellipsoidName.c_str(), semiMajor, inverseFlattening,
                    nullptr, 0.0, nullptr, 0.0);
      // Datum shifts are applied only for a given datum that does not suppress them.
      // imgProjectionToWKT never passes a datum.
      if (datum != nullptr && !datum->suppressShift)
        OSRSetTOWGS84(h, datum->shift[0], datum->shift[1], datum->shift[2], datum->shift[3], datum->shift[4],
                      datum->shift[5], datum->shift[6]);
    }
  }
  wkt = exportGdalWKT(h, status);
  if (status != LT_STS_Success) return status;
  // When GDAL exports no text and reports no error, the result is LT_STS_Failure.
  return wkt != nullptr ? LT_STS_Success : LT_STS_Failure;
}

}  // namespace Rastrel
