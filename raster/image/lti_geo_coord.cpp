/*
 * Holds an affine placement of an image on the ground: an origin, a resolution and a rotation term
 * per axis, plus an optional WKT. It maps pixels to ground coordinates and back at any
 * magnification, and moves the six numbers to and from a metadata database and a six-line world
 * file. The metadata form stores the Y resolution with its sign flipped, and reading flips it back
 * as a negative value. World files keep the six numbers in their own order and are found beside
 * the image under a name derived from the image's extension.
 */
#include "lti_geo_coord.h"

#include "lti_metadata_acc.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace Rastrel {

// Both resolutions must be nonzero. A null wkt means the placement has no WKT, which is not the
// same as an empty one.
LTIGeoCoord::LTIGeoCoord(double x, double y, double xRes, double yRes, double xRot, double yRot,
                         const char* wkt)
    : m_x(x), m_y(y), m_xRes(xRes), m_yRes(yRes), m_xRot(xRot), m_yRot(yRot) {
  LT_ASSERT(xRes != 0.0);
  LT_ASSERT(yRes != 0.0);
  setWKT(wkt);
}

// Doubles are compared exactly. The WKT text is compared only when both sides have one, so two
// placements without a WKT are equal whatever m_wkt holds.
bool LTIGeoCoord::operator==(const LTIGeoCoord& other) const {
  return m_x == other.m_x && m_y == other.m_y && m_xRes == other.m_xRes && m_yRes == other.m_yRes &&
         m_xRot == other.m_xRot && m_yRot == other.m_yRot && m_hasWkt == other.m_hasWkt &&
         (!m_hasWkt || m_wkt == other.m_wkt);
}

void LTIGeoCoord::getValues(double& x, double& y, double& xRes, double& yRes, double& xRot,
                            double& yRot) const {
  x = m_x;
  y = m_y;
  xRes = m_xRes;
  yRes = m_yRes;
  xRot = m_xRot;
  yRot = m_yRot;
}

void LTIGeoCoord::setValues(double x, double y, double xRes, double yRes, double xRot, double yRot) {
  m_x = x;
  m_y = y;
  m_xRes = xRes;
  m_yRes = yRes;
  m_xRot = xRot;
  m_yRot = yRot;
}

// On running out of memory the string copy's bad_alloc becomes
// LTUtilException(LT_STS_OutOfMemory), and m_hasWkt keeps its old value.
void LTIGeoCoord::setWKT(const char* wkt) {
  try {
    m_wkt = wkt != nullptr ? wkt : "";
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
  m_hasWkt = wkt != nullptr;
}

// Pixel offsets are divided by mag, so a higher magnification means finer pixels. With x 100, xRes
// 2, no rotation and mag 2, column 10 gives (10*2)/2 + 100 = 110.
LT_STATUS LTIGeoCoord::pixelToGeo(double column, double row, double mag, double& x, double& y) const {
  x = (column * m_xRes + row * m_xRot) / mag + m_x;
  y = (column * m_yRot + row * m_yRes) / mag + m_y;
  return LT_STS_Success;
}

LT_STATUS LTIGeoCoord::geoToPixel(double x, double y, double mag, double& column, double& row) const {
  // d is the determinant of the 2x2 resolution/rotation matrix. When it is zero there is no
  // inverse, and column and row are left as they were.
  const double d = m_xRes * m_yRes - m_xRot * m_yRot;
  if (d == 0.0) return LT_STS_Failure;
  const double dx = x - m_x;
  const double dy = y - m_y;
  // This inverts pixelToGeo. With xRes 2, yRes -2, no rotation and origin 100: x 110 gives dx 10,
  // d -4 and column (-2*10)*mag/-4, which is 10 at mag 2.
  column = (m_yRes * dx - m_xRot * dy) * mag / d;
  row = (m_xRes * dy - m_yRot * dx) * mag / d;
  return LT_STS_Success;
}

LT_STATUS LTIGeoCoord::writeMetadata(LTIMetadataDatabase& database) const {
  LTIMetadataAcc acc(database);
  LT_STATUS status = acc.setXYOrigin(m_x, m_y);
  if (status == LT_STS_Success) status = acc.setXResolution(m_xRes);
  // The stored Y resolution is negated, so the usual negative value is written as positive.
  // Rotation is written only when either term is nonzero, and each step runs only after the
  // previous one succeeded.
  if (status == LT_STS_Success) status = acc.setYResolution(-m_yRes);
  if (status == LT_STS_Success && (m_xRot != 0.0 || m_yRot != 0.0)) {
    status = acc.setXRotation(m_xRot);
    if (status == LT_STS_Success) status = acc.setYRotation(m_yRot);
  }
  if (status == LT_STS_Success && m_hasWkt) status = acc.setString(LTI_METADATA_TAG_IMAGE__WKT, m_wkt.c_str());
  return status;
}

LT_STATUS LTIGeoCoord::readMetadata(const LTIMetadataDatabase& database, bool& found) {
  // found requires all three base records. Without them the object is left untouched and the call
  // succeeds.
  found = database.has(LTI_METADATA_TAG_IMAGE__XY_ORIGIN) &&
          database.has(LTI_METADATA_TAG_IMAGE__X_RESOLUTION) &&
          database.has(LTI_METADATA_TAG_IMAGE__Y_RESOLUTION);
  if (!found) return LT_STS_Success;
  LTIMetadataAcc acc(const_cast<LTIMetadataDatabase&>(database));
  double x = 0, y = 0, xRes = 0, yRes = 0, xRot = 0.0, yRot = 0.0;
  LT_STATUS status = acc.getXYOrigin(x, y);
  if (status == LT_STS_Success) status = acc.getXResolution(xRes);
  if (status == LT_STS_Success) status = acc.getYResolution(yRes);
  if (status != LT_STS_Success) return status;
  yRes = std::fabs(yRes);
  if (xRes == 0.0) xRes = 1.0;
  if (yRes == 0.0) yRes = 1.0;
  // Rotation is read only when both terms exist; otherwise both stay 0.
  if (database.has(LTI_METADATA_TAG_IMAGE__X_ROTATION) && database.has(LTI_METADATA_TAG_IMAGE__Y_ROTATION)) {
    status = acc.getXRotation(xRot);
    if (status == LT_STS_Success) status = acc.getYRotation(yRot);
    if (status != LT_STS_Success) return status;
  }
  const char* wkt = nullptr;
  if (database.has(LTI_METADATA_TAG_IMAGE__WKT)) {
    status = acc.getString(LTI_METADATA_TAG_IMAGE__WKT, wkt);
    if (status != LT_STS_Success) return status;
  }
  setValues(x, y, xRes, -yRes, xRot, yRot);
  // With no WKT record the WKT already held is kept. setWKT copies the text.
  if (wkt != nullptr) setWKT(wkt);
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------
// World files

int LTIGeoCoord::scanWorldFileNumbers(const char* text, double (&values)[6]) {
  const char* cursor = text;
  const char* end = text + std::strlen(text);
  int read = 0;
  while (read < 6) {
    while (cursor < end && (*cursor == ' ' || (*cursor >= '\t' && *cursor <= '\r'))) ++cursor;
    const char* start = cursor;
    // from_chars rejects a leading '+', so a single '+' is stepped over. "+-1" and "++1" keep it,
    // so they fail to parse.
    if (start < end && *start == '+' && start + 1 < end && *(start + 1) != '-' && *(start + 1) != '+') ++start;
    double value = 0.0;
    const auto result = std::from_chars(start, end, value);
    // Scanning stops at the first token that is not a number. For "1.5\n+2\nabc" the result is 2.
    if (result.ec != std::errc()) break;
    values[read++] = value;
    cursor = result.ptr;
  }
  return read;
}

std::string LTIGeoCoord::worldFileText() const {
  // World file order: xRes, xRot, yRot, yRes, x, y.
  const double numbers[6] = {m_xRes, m_xRot, m_yRot, m_yRes, m_x, m_y};
  std::string text;
  // 400 characters hold any double in fixed form with 15 decimals: at most 309 integer digits, the
  // sign, the point and the decimals.
  char buffer[400];
  for (double number : numbers) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 15);
    text.append(buffer, result.ptr);
    text.push_back('\n');
  }
  return text;
}

LT_STATUS LTIGeoCoord::readWorldFile(LTIOStreamInf& stream) {
  const int64_t length = LTIOStreamUtils::getStreamLength(stream);
  // Lengths of 2^31 or more are refused so that the read count fits in uint32_t. One extra byte is
  // allocated for the NUL the scanner needs.
  if (length < 0 || length >= (int64_t{1} << 31)) return LT_STS_WorldFileReadFailed;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!text) return LT_STS_OutOfMemory;
  const uint32_t want = static_cast<uint32_t>(length);
  if (stream.read(reinterpret_cast<uint8_t*>(text.get()), want) != want) {
    const LT_STATUS error = stream.getLastError();
    // A short read reports the stream's own error when it has one.
    return error != LT_STS_Success ? error : LT_STS_WorldFileReadFailed;
  }
  text[static_cast<size_t>(length)] = '\0';
  double values[6] = {0, 0, 0, 0, 0, 0};
  if (scanWorldFileNumbers(text.get(), values) < 6) return LT_STS_WorldFileReadFailed;
  // This maps the file order back to setValues' order. Unlike the metadata path, yRes is taken as
  // written, with no sign change, and text after the sixth number is ignored.
  setValues(values[4], values[5], values[0], values[3], values[1], values[2]);
  return LT_STS_Success;
}

LT_STATUS LTIGeoCoord::getWorldFileExtension(const LTFileSpec& fileSpec, char* ext) {
  if (ext == nullptr) return LT_STS_NoWorldFileName;
  const char* raw = fileSpec.getExtension();
  const std::string extension = raw != nullptr ? raw : "";
  // An extension shorter than two characters gives "xxx". ext must have room for four chars.
  if (extension.size() < 2) {
    std::strcpy(ext, "xxx");
    return LT_STS_Success;
  }
  const char first = extension.front();
  const char last = extension.back();
  // The first and last letters are kept. "tif" gives "tfw", "TIF" gives "TFW" and "Tif" gives
  // "Tfw", because 'W' is used only when both letters are uppercase ASCII.
  const bool upper = first >= 'A' && first <= 'Z' && last >= 'A' && last <= 'Z';
  ext[0] = first;
  ext[1] = last;
  ext[2] = upper ? 'W' : 'w';
  ext[3] = '\0';
  return LT_STS_Success;
}

namespace {

LT_STATUS worldFileSpec(const LTFileSpec& imageSpec, bool deriveName, LTFileSpec& worldSpec) {
  worldSpec = imageSpec;
  // Without deriveName the given spec is itself the world file.
  if (!deriveName) return LT_STS_Success;
  char ext[4];
  const LT_STATUS status = LTIGeoCoord::getWorldFileExtension(imageSpec, ext);
  if (status != LT_STS_Success) return status;
  worldSpec.replaceExtension(ext);
  return LT_STS_Success;
}

}  // namespace

LT_STATUS LTIGeoCoord::readWorldFile(const LTFileSpec& fileSpec, bool deriveName, bool& found) {
  found = false;
  LTFileSpec worldSpec;
  const LT_STATUS status = worldFileSpec(fileSpec, deriveName, worldSpec);
  if (status != LT_STS_Success) return status;
  // A missing world file is a success with found false. Once the file exists, found stays true
  // even if reading it fails.
  if (!LTFileUtils::fileExists(worldSpec)) return LT_STS_Success;
  found = true;
  std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFileStream(worldSpec));
  if (!stream || !stream->isOpen()) return LT_STS_WorldFileReadFailed;
  const LT_STATUS readStatus = readWorldFile(*stream);
  stream->close();
  return readStatus;
}

LT_STATUS LTIGeoCoord::writeWorldFile(const LTFileSpec& fileSpec, bool deriveName) const {
  LTFileSpec worldSpec;
  const LT_STATUS status = worldFileSpec(fileSpec, deriveName, worldSpec);
  if (status != LT_STS_Success) return status;
  FILE* file = LTFileUtils::openFile(worldSpec, "w");
  if (file == nullptr) return LT_STS_WorldFileWriteFailed;
  const std::string text = worldFileText();
  const size_t written = std::fwrite(text.data(), 1, text.size(), file);
  // The file is closed even after a short write. Success needs every byte written and fclose to
  // succeed.
  const bool closed = std::fclose(file) == 0;
  return written == text.size() && closed ? LT_STS_Success : LT_STS_WorldFileWriteFailed;
}

}  // namespace Rastrel
