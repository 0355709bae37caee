/*
 * Implements scene geometry and the navigator that places a scene on an image. LTIScene turns its
 * five doubles (x, y, width, height, magnification) into corner points and, through roundToInt,
 * into inclusive pixel indices. LTINavigator changes its inherited fields only through store. The
 * XYWH, corner, centre and full-image setters store unchecked. moveBy, moveTo, zoomBy and setMag
 * go through setScene, whose mode may test the scene against the image's size and magnification
 * range, or clip it to the image. The geo setters convert geographic positions to pixels with the
 * image's geo-coordinate, or a default-constructed one when the image has none, then reuse the
 * pixel setters.
 */
#include "lti_scene.h"

#include "lti_geo_coord.h"
#include "lti_image.h"

#include <algorithm>
#include <cmath>

namespace Rastrel {

LTIScene::LTIScene(double x, double y, double width, double height, double magnification)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_mag(magnification) {
  // Only the size and the magnification are asserted, so x and y may be negative or lie outside
  // any image.
  LT_ASSERT(m_width > 0.0);
  LT_ASSERT(m_height > 0.0);
  LT_ASSERT(magnification > 0.0);
}

bool LTIScene::operator==(const LTIScene& other) const {
  // Exact double comparison, so scenes that differ by rounding noise compare unequal.
  return m_x == other.m_x && m_y == other.m_y && m_width == other.m_width && m_height == other.m_height &&
         m_mag == other.m_mag;
}

bool LTIScene::isWellFormed() const {
  // The default scene (width 0, magnification -1) fails this test.
  return std::isfinite(m_x) && std::isfinite(m_y) && std::isfinite(m_width) && std::isfinite(m_height) &&
         std::isfinite(m_mag) && m_width > 0 && m_height > 0 && m_mag > 0;
}

void LTIScene::getCornerPoints(double& x0, double& y0, double& x1, double& y1) const {
  x0 = m_x;
  y0 = m_y;
  // x1 and y1 are the right and lower edges, one past the last covered pixel.
  x1 = m_x + m_width;
  y1 = m_y + m_height;
}

void LTIScene::getAllPoints(double& ulX, double& ulY, double& urX, double& urY, double& llX, double& llY,
                            double& lrX, double& lrY, double& cX, double& cY) const {
  ulX = m_x;
  ulY = m_y;
  // The upper-right corner shares the upper-left's y, and the lower-left shares its x.
  urX = getUpperRightX();
  urY = m_y;
  llX = m_x;
  llY = getLowerLeftY();
  lrX = getLowerRightX();
  lrY = getLowerRightY();
  cX = getCenterX();
  cY = getCenterY();
}

int32_t LTIScene::getUpperLeftCol() const { return roundToInt(m_x); }
int32_t LTIScene::getUpperLeftRow() const { return roundToInt(m_y); }

int32_t LTIScene::getNumCols() const {
  // Both edges are rounded and then subtracted, so the count comes from the rounded edges, not
  // from a rounded width; x 10 and width 6 give 16 - 10 = 6.
  const int32_t numCols = roundToInt(m_x + m_width) - roundToInt(m_x);
  LT_ASSERT(numCols >= 0);
  return numCols;
}

int32_t LTIScene::getNumRows() const {
  const int32_t numRows = roundToInt(m_y + m_height) - roundToInt(m_y);
  LT_ASSERT(numRows >= 0);
  return numRows;
}

// Counts the columns from the rounded left edge to the rounded midpoint; x 10 and width 6 give 13
// - 10 = 3.
int32_t LTIScene::getNumColsToCenter() const { return roundToInt(m_x + m_width / 2) - roundToInt(m_x); }
int32_t LTIScene::getNumRowsToCenter() const { return roundToInt(m_y + m_height / 2) - roundToInt(m_y); }

void LTIScene::getCornerIndices(int32_t& ulCol, int32_t& ulRow, int32_t& lrCol, int32_t& lrRow) const {
  ulCol = getUpperLeftCol();
  ulRow = getUpperLeftRow();
  // Lower-right indices are inclusive, via getUpperRightCol and getLowerLeftRow.
  lrCol = getLowerRightCol();
  lrRow = getLowerRightRow();
}

void LTIScene::getAllIndices(int32_t& ulCol, int32_t& ulRow, int32_t& urCol, int32_t& urRow, int32_t& llCol,
                             int32_t& llRow, int32_t& lrCol, int32_t& lrRow, int32_t& cCol,
                             int32_t& cRow) const {
  ulCol = getUpperLeftCol();
  ulRow = getUpperLeftRow();
  urCol = getUpperRightCol();
  urRow = getUpperRightRow();
  llCol = getLowerLeftCol();
  llRow = getLowerLeftRow();
  lrCol = getLowerRightCol();
  lrRow = getLowerRightRow();
  cCol = getCenterCol();
  cRow = getCenterRow();
}

// ---------------------------------------------------------------------------

LTINavigator::LTINavigator(const LTIImage& image, const LTIScene& scene) : LTIScene(scene), m_image(image) {}

LTINavigator::LTINavigator(const LTIImage& image) : m_image(image) {
  // Starts on the whole image at magnification 1, the same scene that setSceneToFullImage stores.
  store(0, 0, image.getWidth(), image.getHeight(), 1.0);
}

void LTINavigator::store(double x, double y, double width, double height, double mag) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  m_mag = mag;
}

LT_STATUS LTINavigator::setScene(const LTIScene& scene, int32_t mode) {
  // The scene is copied in before the mode is checked, so a failed STRICT or CLIP check still
  // leaves the new scene in place.
  LTIScene::operator=(scene);
  switch (mode) {
    case MODE_ASIS: return LT_STS_Success;
    case MODE_STRICT: return isSceneInImage() ? LT_STS_Success : LT_STS_SceneNotPlaceable;
    case MODE_CLIP: return clipToImage() ? LT_STS_Success : LT_STS_SceneNotPlaceable;
    default: LT_ASSERT(0); return 2;
  }
}

bool LTINavigator::isSceneInImage() const {
  // A negative origin or magnification is rejected before the image is queried.
  if (m_x < 0 || m_y < 0 || m_mag < 0) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  if (m_image.getDimsAtMag(m_mag, width, height) != LT_STS_Success) return false;
  // The size is taken at this scene's own magnification, so one rectangle can fit at one
  // magnification and not at another.
  if (m_x + m_width > width || m_y + m_height > height) return false;
  // Even a rectangle that fits must also have a magnification inside the image's range.
  return m_mag >= m_image.getMinMagnification() && m_mag <= m_image.getMaxMagnification();
}

bool LTINavigator::clipToImage() {
  uint32_t width = 0;
  uint32_t height = 0;
  if (m_image.getDimsAtMag(m_mag, width, height) != LT_STS_Success) return false;
  // An image with no pixels at this magnification cannot be clipped to.
  if (width == 0 || height == 0) return false;
  // The clip rectangle uses the scene's own magnification, so store keeps m_mag unchanged.
  return intersectScene(LTIScene(0, 0, width, height, m_mag));
}

bool LTINavigator::intersectScene(const LTIScene& other) {
  const LTISceneRect a(other);
  const LTISceneRect b(*this);
  // Intersection example: this (0,0,100,100) and other (50,50,200,200) give r = (50,50) to
  // (100,100), a 50 by 50 scene.
  const LTISceneRect r(std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1));
  if (r.x1 < r.x0 || r.y1 < r.y0) return false;
  // Overlaps no wider or taller than 1e-8, such as shared edges, count as empty and leave the
  // scene unchanged.
  if (std::fabs(r.getWidth()) <= 1e-8 || std::fabs(r.getHeight()) <= 1e-8) return false;
  store(r.x0, r.y0, r.getWidth(), r.getHeight(), m_mag);
  return true;
}

void LTINavigator::roundScene() {
  // Each field is rounded on its own and the magnification is kept.
  store(roundToInt(m_x), roundToInt(m_y), roundToInt(m_width), roundToInt(m_height), m_mag);
}

LT_STATUS LTINavigator::setSceneFromXYWH(double x, double y, double width, double height, double mag) {
  store(x, y, width, height, mag);
  return LT_STS_Success;
}

LT_STATUS LTINavigator::setSceneFromCorners(double x0, double y0, double x1, double y1, double mag) {
  // Corners are inclusive: x0 10 and x1 19 give a width of 10.
  store(x0, y0, x1 - x0 + 1, y1 - y0 + 1, mag);
  return LT_STS_Success;
}

LT_STATUS LTINavigator::setSceneFromCentre(double cx, double cy, double width, double height, double mag) {
  // Centre 50 with width 20 gives x 40.
  store(cx - width / 2, cy - height / 2, width, height, mag);
  return LT_STS_Success;
}

LT_STATUS LTINavigator::moveBy(double dx, double dy, int32_t mode) {
  // Every relative move goes through setScene, so the given mode applies to the moved scene.
  return setScene(LTIScene(m_x + dx, m_y + dy, m_width, m_height, m_mag), mode);
}

LT_STATUS LTINavigator::moveTo(double x, double y, int32_t mode) {
  return setScene(LTIScene(x, y, m_width, m_height, m_mag), mode);
}

LT_STATUS LTINavigator::zoomBy(double factor, int32_t mode) {
  // Only the magnification is scaled; x, y, width and height keep their pixel values at the new
  // magnification.
  return setScene(LTIScene(m_x, m_y, m_width, m_height, m_mag * factor), mode);
}

LT_STATUS LTINavigator::setMag(double mag, int32_t mode) {
  return setScene(LTIScene(m_x, m_y, m_width, m_height, mag), mode);
}

LT_STATUS LTINavigator::setSceneToFullImage() {
  // Uses magnification 1 whatever the image's magnification range.
  store(0, 0, m_image.getWidth(), m_image.getHeight(), 1.0);
  return LT_STS_Success;
}

LT_STATUS LTINavigator::setSceneToMinMagnification() {
  const double mag = m_image.getMinMagnification();
  uint32_t width = 0;
  uint32_t height = 0;
  const LT_STATUS status = m_image.getDimsAtMag(mag, width, height);
  // On failure the status is passed on and the scene is left as it was.
  if (status != LT_STS_Success) return status;
  store(0, 0, width, height, mag);
  return LT_STS_Success;
}

LT_STATUS LTINavigator::fitToSize(uint32_t maxWidth, uint32_t maxHeight, LTIScene& scene) const {
  // Starts at the image's maximum magnification, capped at 256, and halves it until width is at
  // most maxWidth and height is below maxHeight. For example 4, then 2, then 1, then 0.5. Only the
  // out scene is written, not the navigator.
  double mag = std::min(m_image.getMaxMagnification(), 256.0);
  uint32_t width = 0;
  uint32_t height = 0;
  LT_STATUS status = m_image.getDimsAtMag(mag, width, height);
  if (status != LT_STS_Success) return status;
  while (width > maxWidth || height >= maxHeight) {
    mag /= 2;
    // The !(mag > 0) test also ends the loop when halving reaches zero or the magnification is
    // NaN.
    if (mag < m_image.getMinMagnification() || !(mag > 0)) return LT_STS_Failure;
    status = m_image.getDimsAtMag(mag, width, height);
    if (status != LT_STS_Success) return status;
  }
  scene = LTIScene(0, 0, width, height, mag);
  return LT_STS_Success;
}

void makeSceneGeoCoord(LTIGeoCoord& sceneGeo, const LTIGeoCoord& imageGeo, const LTIScene& scene) {
  const double mag = scene.getMag();
  double x = 0;
  double y = 0;
  // The geo origin is the scene's rounded upper-left pixel, converted at the scene's
  // magnification.
  imageGeo.pixelToGeo(roundToInt(scene.getX()), roundToInt(scene.getY()), mag, x, y);
  // The image's own values divided: nothing here is asserted against, as a
  // tiny resolution from a file may divide to 0.
  sceneGeo = imageGeo;
  // Resolution and rotation shrink with magnification: an xRes of 30 at magnification 2 becomes
  // 15.
  sceneGeo.setValues(x, y, imageGeo.getXRes() / mag, imageGeo.getYRes() / mag, imageGeo.getXRot() / mag,
                     imageGeo.getYRot() / mag);
}

void LTINavigator::getGeoCoord(LTIGeoCoord& geo) const {
  const LTIGeoCoord* imageGeo = m_image.getGeoCoord();
  // Falls back to a default-constructed LTIGeoCoord when the image reports none.
  makeSceneGeoCoord(geo, imageGeo != nullptr ? *imageGeo : LTIGeoCoord(), *this);
}

LT_STATUS LTINavigator::setSceneFromGeoXYWH(double gx, double gy, double gWidth, double gHeight, double mag) {
  const LTIGeoCoord geo = m_image.getGeoCoord() != nullptr ? *m_image.getGeoCoord() : LTIGeoCoord();
  LT_ASSERT(geo.getXRot() == 0.0);
  LT_ASSERT(geo.getYRot() == 0.0);
  double col = 0;
  double row = 0;
  const LT_STATUS status = geo.geoToPixel(gx, gy, mag, col, row);
  if (status != LT_STS_Success) return status;
  // Pixel size is |mag * ground size / resolution|: magnification 1, gWidth 300 and xRes 30 give
  // 10 columns, and abs covers a negative resolution.
  return setSceneFromXYWH(col, row, std::fabs(mag * gWidth / geo.getXRes()),
                          std::fabs(mag * gHeight / geo.getYRes()), mag);
}

LT_STATUS LTINavigator::setSceneFromGeoCorners(double gx0, double gy0, double gx1, double gy1, double mag) {
  const LTIGeoCoord geo = m_image.getGeoCoord() != nullptr ? *m_image.getGeoCoord() : LTIGeoCoord();
  LT_ASSERT(geo.getXRot() == 0.0);
  LT_ASSERT(geo.getYRot() == 0.0);
  double col0 = 0, row0 = 0, col1 = 0, row1 = 0;
  LT_STATUS status = geo.geoToPixel(gx0, gy0, mag, col0, row0);
  // The second corner is converted only if the first one succeeded, so the first failing status is
  // the one returned.
  if (status == LT_STS_Success) status = geo.geoToPixel(gx1, gy1, mag, col1, row1);
  if (status != LT_STS_Success) return status;
  return setSceneFromCorners(col0, row0, col1, row1, mag);
}

LT_STATUS LTINavigator::setSceneFromGeoCentre(double cx, double cy, double gWidth, double gHeight, double mag) {
  // The upper-left is found by subtracting half the width from cx and adding half the height to
  // cy, then the XYWH form does the rest.
  return setSceneFromGeoXYWH(cx - gWidth / 2, cy + gHeight / 2, gWidth, gHeight, mag);
}

}  // namespace Rastrel
