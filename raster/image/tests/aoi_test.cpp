/*
 * Tests of the area-of-interest accessors of LTIMetadataAcc on a bare LTIMetadataDatabase. They
 * cover round trips between a scene and the corner lists under IMAGE::AOI::n::REGION::X and ::Y,
 * how names, methods and weights are written and read back, what getAOIAsScene gives for shapes
 * that are not rectangles, clipping to a scene, and collecting indices from keys. valuesOf reads a
 * float64 vector record so that the stored corners can be compared directly.
 */
#include "assert_recorder.h"
#include "lti_metadata_acc.h"
#include "lti_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace Rastrel {
namespace {

// The accessor takes a non-const database, hence the const_cast. If the read leaves the pointer
// null and the count 0, the result is an empty vector.
std::vector<double> valuesOf(const LTIMetadataDatabase& db, const char* key) {
  const double* values = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(LTIMetadataAcc(const_cast<LTIMetadataDatabase&>(db)).getFloat64Vector(key, values, count), LT_STS_Success);
  return std::vector<double>(values, values + count);
}

TEST(AreasOfInterest, SceneRoundTrip) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  // Scene (10, 20, 30, 40) has its upper-left corner at column 10, row 20 and is 30 by 40, so its
  // corners are x 10 or 10 + 30 = 40 and y 20 or 20 + 40 = 60, stored upper-left, upper-right,
  // lower-left, lower-right.
  EXPECT_EQ(acc.setAOIFromScene(0, LTIScene(10, 20, 30, 40, 0.5), 0, 2.5, nullptr, -1, "field", nullptr, nullptr),
            LT_STS_Success);
  EXPECT_EQ(valuesOf(db, "IMAGE::AOI::0::REGION::X"), (std::vector<double>{10, 40, 10, 40}));
  EXPECT_EQ(valuesOf(db, "IMAGE::AOI::0::REGION::Y"), (std::vector<double>{20, 20, 60, 60}));
  LTIScene scene;
  // The method starts at -5 so that the check below proves the read wrote it.
  int32_t method = -5;
  double weight = 0;
  const char* name = nullptr;
  EXPECT_EQ(acc.getAOIAsScene(0, scene, method, weight, nullptr, nullptr, &name, nullptr, nullptr), LT_STS_Success);
  EXPECT_EQ(scene, LTIScene(10, 20, 30, 40, 0.5));
  EXPECT_EQ(method, 0);
  EXPECT_EQ(weight, 2.5);
  EXPECT_STREQ(name, "field");

  // An empty name removes the record; no name leaves it.
  EXPECT_EQ(acc.setAOIFromScene(0, LTIScene(10, 20, 30, 40, 0.5), 1, 0, nullptr, -1, nullptr, nullptr, nullptr),
            LT_STS_Success);
  EXPECT_TRUE(db.has("IMAGE::AOI::0::NAME"));
  EXPECT_EQ(acc.setAOIFromScene(0, LTIScene(10, 20, 30, 40, 0.5), 1, 0, nullptr, -1, "", nullptr, nullptr),
            LT_STS_Success);
  EXPECT_FALSE(db.has("IMAGE::AOI::0::NAME"));

  const double x[1] = {1};
  // A point count of 0 fails and leaves no region record behind.
  EXPECT_EQ(acc.setAOI(1, x, x, 0, 1, 0, 0, nullptr, -1, nullptr, nullptr, nullptr), LT_STS_Failure);
  EXPECT_FALSE(db.has("IMAGE::AOI::1::REGION::X"));
  EXPECT_EQ(acc.setAOI(1, x, x, 1, 1, 5, 0, "roads", 3, nullptr, nullptr, nullptr), LT_STS_Success);
  const char* methodText = nullptr;
  acc.getString("IMAGE::AOI::1::METHOD", methodText);
  // Method code 5 is stored as this text, and getAOI below reads that text back as -1.
  EXPECT_STREQ(methodText, "unknown 5");
  // With a weight of 0, no WEIGHT record is written.
  EXPECT_FALSE(db.has("IMAGE::AOI::1::WEIGHT"));
  const double* xs = nullptr;
  const double* ys = nullptr;
  uint32_t count = 0;
  double mag = 0;
  const char* overlay = nullptr;
  int32_t layer = 0;
  EXPECT_EQ(acc.getAOI(1, xs, ys, count, mag, method, weight, &overlay, &layer, nullptr, nullptr, nullptr),
            LT_STS_Success);
  EXPECT_EQ(method, -1);
  EXPECT_STREQ(overlay, "roads");
  EXPECT_EQ(layer, 3);
}

TEST(AreasOfInterest, ShapesThatAreNoRectangle) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  const double fiveX[5] = {0, 10, 0, 10, 5};
  const double fiveY[5] = {0, 0, 8, 8, 12};
  ASSERT_EQ(acc.setAOI(0, fiveX, fiveY, 5, 1, 1, 0, nullptr, -1, nullptr, nullptr, nullptr), LT_STS_Success);
  LTIScene scene;
  int32_t method = 0;
  double weight = 0;
  EXPECT_EQ(acc.getAOIAsScene(0, scene, method, weight, nullptr, nullptr, nullptr, nullptr, nullptr),
            LT_STS_AreaNotRectangle);
  // The status is AreaNotRectangle, yet the scene is still the bounding box: x from 0 to 10 gives
  // 10 columns and y from 0 to 12 gives 12 rows.
  EXPECT_EQ(scene, LTIScene(0, 0, 10, 12, 1));
  // The index starts at 99 so the check shows that addAOI wrote it.
  uint16_t index = 99;
  EXPECT_EQ(acc.addAOI(index, LTIScene(1, 1, 2, 2, 1), 1, 0, nullptr, -1, nullptr, nullptr, nullptr), LT_STS_Success);
  EXPECT_EQ(index, 0);  // the five-point area cannot be read as a scene
  EXPECT_EQ(acc.addAOI(index, LTIScene(1, 1, 2, 2, 1), 1, 0, nullptr, -1, nullptr, nullptr, nullptr), LT_STS_Success);
  EXPECT_EQ(index, 1);

  const double threeX[3] = {4, 9, 6};
  const double threeY[3] = {1, 2, 7};
  acc.setAOI(2, threeX, threeY, 3, 1, 1, 0, nullptr, -1, nullptr, nullptr, nullptr);
  EXPECT_EQ(acc.getAOIAsScene(2, scene, method, weight, nullptr, nullptr, nullptr, nullptr, nullptr),
            LT_STS_AreaNotRectangle);
  // Bounding box of the triangle: x from 4 to 9 gives 5 columns, and y from 1 to 7 gives 6 rows.
  EXPECT_EQ(scene, LTIScene(4, 1, 5, 6, 1));

  const double flatX[4] = {3, 8, 3, 8};
  const double flatY[4] = {5, 5, 5, 5};
  acc.setAOI(3, flatX, flatY, 4, 1, 1, 0, nullptr, -1, nullptr, nullptr, nullptr);
  // All the y values are 5, so the box has no height; here the scene is left exactly as it was,
  // although the status is the same as for the shapes above.
  LTIScene untouched(1, 2, 3, 4, 1);
  scene = untouched;
  EXPECT_EQ(acc.getAOIAsScene(3, scene, method, weight, nullptr, nullptr, nullptr, nullptr, nullptr),
            LT_STS_AreaNotRectangle);
  EXPECT_EQ(scene, untouched);

  // X and Y of different lengths: only the points both hold are handed out.
  const double longX[6] = {0, 1, 2, 3, 4, 5};
  acc.setFloat64Vector("IMAGE::AOI::4::REGION::X", longX, 2);
  acc.setFloat64Vector("IMAGE::AOI::4::REGION::Y", longX, 6);
  acc.setString("IMAGE::AOI::4::METHOD", "shift outer");
  acc.setFloat64("IMAGE::AOI::4::MAGNIFICATION", 1.0);
  const double* xs = nullptr;
  const double* ys = nullptr;
  uint32_t count = 0;
  double mag = 0;
  EXPECT_EQ(acc.getAOI(4, xs, ys, count, mag, method, weight, nullptr, nullptr, nullptr, nullptr, nullptr),
            LT_STS_Success);
  EXPECT_EQ(count, 2u);
  // The text "shift outer" reads back as method 2.
  EXPECT_EQ(method, 2);
}

TEST(AreasOfInterest, ClipAndIndices) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  const double x[3] = {90, 120, 200};
  const double y[3] = {100, 130, 150};
  acc.setAOI(0, x, y, 3, 1, 1, 0, nullptr, -1, "kept", nullptr, nullptr);
  // Points are shifted by the scene's upper-left corner (100, 100) and held within 0..50: x 90,
  // 120, 200 become 0, 20, 50, and y 100, 130, 150 become 0, 30, 50.
  EXPECT_EQ(acc.clipAOIsToScene(LTIScene(100, 100, 50, 50, 1)), LT_STS_Success);
  EXPECT_EQ(valuesOf(db, "IMAGE::AOI::0::REGION::X"), (std::vector<double>{0, 20, 50}));
  EXPECT_EQ(valuesOf(db, "IMAGE::AOI::0::REGION::Y"), (std::vector<double>{0, 30, 50}));
  EXPECT_TRUE(db.has("IMAGE::AOI::0::NAME"));

  LTIMetadataDatabase keyed;
  LTIMetadataAcc keys(keyed);
  keys.setFloat64("IMAGE::AOI::3::MAGNIFICATION", 1);
  keys.setFloat64("OTHER::KEY", 1);
  keys.setFloat64("IMAGE::AOI::1::MAGNIFICATION", 1);
  keys.setFloat64("IMAGE::AOI::3::WEIGHT", 1);
  keys.setFloat64("IMAGE::AOI::-7::WEIGHT", 1);
  keys.setFloat64("IMAGE::AOI::4000000000::WEIGHT", 1);
  keys.setFloat64("IMAGE::AOI::65536::WEIGHT", 1);
  uint16_t* indices = nullptr;
  uint32_t count = 0;
  // Only indices that fit a uint16 count, each once, in the order they first appear: 3 (twice),
  // then 1. The indices -7, 4000000000 and 65536, and OTHER::KEY, are skipped.
  EXPECT_EQ(keys.getAOIIndices(indices, count), LT_STS_Success);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(indices[0], 3);
  EXPECT_EQ(indices[1], 1);
  // The caller owns the returned array and releases it with std::free.
  std::free(indices);
  const LTIMetadataRecord* record = nullptr;
  keyed.get("IMAGE::AOI::-7::WEIGHT", record);
  // A negative index and a key outside IMAGE::AOI both give -1.
  EXPECT_EQ(LTIMetadataAcc::getAOIIndexOfKey(*record), -1);
  keyed.get("OTHER::KEY", record);
  EXPECT_EQ(LTIMetadataAcc::getAOIIndexOfKey(*record), -1);

  LTIMetadataDatabase empty;
  // An empty database still succeeds, with a null array and a count of 0.
  EXPECT_EQ(LTIMetadataAcc(empty).getAOIIndices(indices, count), LT_STS_Success);
  EXPECT_EQ(indices, nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace Rastrel
