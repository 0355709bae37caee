// Scenes (a rectangle at a magnification) and the navigator that binds one to an image.
#pragma once

#include "lti_foundation.h"

#include <cstdint>

namespace Rastrel {

class LTIImage;
class LTIGeoCoord;

// A rectangle in an image's pixel space at one magnification. x and y are the upper-left corner,
// and width and height reach toward larger x and y. Every getter is derived from the five stored
// doubles.
class LTIScene {
public:
  LTIScene() = default;
  LTIScene(double x, double y, double width, double height, double magnification);
  LTIScene(const LTIScene&) = default;
  LTIScene& operator=(const LTIScene&) = default;

  bool operator==(const LTIScene& other) const;
  bool operator!=(const LTIScene& other) const { return !(*this == other); }

  double getX() const { return m_x; }
  double getY() const { return m_y; }
  double getUpperLeftX() const { return m_x; }
  double getUpperLeftY() const { return m_y; }
  double getLowerLeftX() const { return m_x; }
  double getUpperRightY() const { return m_y; }
  double getWidth() const { return m_width; }
  double getHeight() const { return m_height; }
  double getMag() const { return m_mag; }
  // Right and lower edges are x + width and y + height as doubles, whereas the Col and Row getters
  // below give inclusive integer indices.
  double getUpperRightX() const { return m_x + m_width; }
  double getLowerRightX() const { return m_x + m_width; }
  double getLowerLeftY() const { return m_y + m_height; }
  double getLowerRightY() const { return m_y + m_height; }
  double getCenterX() const { return m_x + m_width / 2; }
  double getCenterY() const { return m_y + m_height / 2; }
  void getCornerPoints(double& x0, double& y0, double& x1, double& y1) const;
  void getAllPoints(double& ulX, double& ulY, double& urX, double& urY, double& llX, double& llY,
                    double& lrX, double& lrY, double& cX, double& cY) const;

  int32_t getUpperLeftCol() const;
  int32_t getUpperLeftRow() const;
  int32_t getLowerLeftCol() const { return getUpperLeftCol(); }
  int32_t getUpperRightRow() const { return getUpperLeftRow(); }
  int32_t getNumCols() const;
  int32_t getNumRows() const;
  // Inclusive last column: x 10 and width 6 give 6 columns and an upper-right column of 15.
  int32_t getUpperRightCol() const { return getUpperLeftCol() + getNumCols() - 1; }
  int32_t getLowerRightCol() const { return getUpperRightCol(); }
  int32_t getLowerLeftRow() const { return getUpperLeftRow() + getNumRows() - 1; }
  int32_t getLowerRightRow() const { return getLowerLeftRow(); }
  int32_t getNumColsToCenter() const;
  int32_t getNumRowsToCenter() const;
  // The centre is counted from the upper-left: x 10 and width 6 give getNumColsToCenter 3 and
  // centre column 12.
  int32_t getCenterCol() const { return getUpperLeftCol() + getNumColsToCenter() - 1; }
  int32_t getCenterRow() const { return getUpperLeftRow() + getNumRowsToCenter() - 1; }
  void getCornerIndices(int32_t& ulCol, int32_t& ulRow, int32_t& lrCol, int32_t& lrRow) const;
  void getAllIndices(int32_t& ulCol, int32_t& ulRow, int32_t& urCol, int32_t& urRow, int32_t& llCol,
                     int32_t& llRow, int32_t& lrCol, int32_t& lrRow, int32_t& cCol, int32_t& cRow) const;

  // True when all five values are finite, the size positive and the
  // magnification positive.
  bool isWellFormed() const;

protected:
  double m_x = 0.0;
  double m_y = 0.0;
  double m_width = 0.0;
  double m_height = 0.0;
  // The default of -1 keeps a default scene from passing isWellFormed until a positive
  // magnification is stored.
  double m_mag = -1.0;
};

// A rectangle by its corners.
struct LTISceneRect {
  LTISceneRect(double ax0, double ay0, double ax1, double ay1) : x0(ax0), y0(ay0), x1(ax1), y1(ay1) {}
  // x1 and y1 are the scene's lower-right doubles, so getWidth and getHeight give back the scene's
  // width and height.
  explicit LTISceneRect(const LTIScene& scene)
      : x0(scene.getX()), y0(scene.getY()), x1(scene.getLowerRightX()), y1(scene.getLowerRightY()) {}
  double getWidth() const { return x1 - x0; }
  double getHeight() const { return y1 - y0; }
  double x0, y0, x1, y1;
};

// The navigator is itself the scene (getScene returns *this). Its setters rewrite the inherited
// fields for the one image it refers to.
class LTINavigator : public LTIScene {
public:
  // MODE_ASIS accepts the scene unchecked. MODE_STRICT reports LT_STS_SceneNotPlaceable unless
  // isSceneInImage holds. MODE_CLIP trims the scene to the image at its magnification.
  enum Mode { MODE_ASIS = 1, MODE_STRICT = 2, MODE_CLIP = 3 };

  LTINavigator(const LTIImage& image, const LTIScene& scene);
  explicit LTINavigator(const LTIImage& image);

  const LTIImage& getImage() const { return m_image; }
  const LTIScene& getScene() const { return *this; }

  LT_STATUS setScene(const LTIScene& scene, int32_t mode);
  bool isSceneInImage() const;
  bool clipToImage();
  bool intersectScene(const LTIScene& other);
  void roundScene();

  LT_STATUS setSceneFromXYWH(double x, double y, double width, double height, double mag);
  LT_STATUS setSceneFromCorners(double x0, double y0, double x1, double y1, double mag);
  LT_STATUS setSceneFromCentre(double cx, double cy, double width, double height, double mag);
  LT_STATUS moveBy(double dx, double dy, int32_t mode);
  LT_STATUS moveTo(double x, double y, int32_t mode);
  LT_STATUS zoomBy(double factor, int32_t mode);
  LT_STATUS setMag(double mag, int32_t mode);
  LT_STATUS setSceneToFullImage();
  LT_STATUS setSceneToMinMagnification();
  LT_STATUS fitToSize(uint32_t maxWidth, uint32_t maxHeight, LTIScene& scene) const;

  void getGeoCoord(LTIGeoCoord& geo) const;
  LT_STATUS setSceneFromGeoXYWH(double gx, double gy, double gWidth, double gHeight, double mag);
  LT_STATUS setSceneFromGeoCorners(double gx0, double gy0, double gx1, double gy1, double mag);
  LT_STATUS setSceneFromGeoCentre(double cx, double cy, double gWidth, double gHeight, double mag);

private:
  // Writes the five fields directly, without the positive-size asserts of the LTIScene
  // constructor.
  void store(double x, double y, double width, double height, double mag);

  // Held by reference: the image must outlive the navigator, and the navigator can never be bound
  // to another image.
  const LTIImage& m_image;
};

// The geo-coordinate of a scene of an image whose geo-coordinate is imageGeo.
void makeSceneGeoCoord(LTIGeoCoord& sceneGeo, const LTIGeoCoord& imageGeo, const LTIScene& scene);

}  // namespace Rastrel
