/*
 * Exercises LTIImage's property rules and LTIScene/LTINavigator placement through two kinds of
 * image. PlainImage starts empty and gets its dimensions and pixel props by hand. A
 * SyntheticImageReader from makeReader comes up already initialized. Most checks write a property
 * through the image's setters and read it back either through a getter or through an
 * LTIMetadataAcc over the image's metadata database. The tests show that setDimensions and
 * setPixelProps also update the metadata records and the implicit geo coordinate.
 */
#include "assert_recorder.h"
#include "lti_image_stage.h"
#include "lti_metadata_acc.h"
#include "synthetic_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Rastrel {
namespace {

// An image with nothing but the base rules.
class PlainImage : public LTIImage {
public:
  // PlainImage overrides only the file size, so every other getter shows LTIImage's own defaults.
  int64_t getFileSize() const override { return 1234; }
};

// The caller owns the returned reader; every test here wraps it in a unique_ptr. EXPECT_EQ rather
// than ASSERT_EQ is used because gtest's ASSERT macros can only return from void functions.
SyntheticImageReader* makeReader(uint32_t width, uint32_t height, uint32_t levels = 4) {
  SyntheticImageParams params;
  params.width = width;
  params.height = height;
  params.numLevels = levels;
  auto* reader = new SyntheticImageReader(params);
  EXPECT_EQ(reader->initialize(), LT_STS_Success);
  return reader;
}

TEST(Images, DefaultsAndDimensions) {
  PlainImage image;
  EXPECT_EQ(image.getMinMagnification(), 1.0);
  EXPECT_EQ(image.getMaxMagnification(), 1.0);
  EXPECT_EQ(image.getWidth(), 0u);
  EXPECT_EQ(image.getPixelProps(), nullptr);
  EXPECT_EQ(image.getDefaultDataPixel(), nullptr);
  EXPECT_EQ(image.getGeoCoord(), nullptr);
  EXPECT_EQ(image.getName(), nullptr);
  EXPECT_TRUE(image.getRowSampling());
  // The metadata database exists before initialize, so early writes are safe.
  EXPECT_EQ(image.setDimensions(640, 480), LT_STS_Success);
  ASSERT_NE(image.getGeoCoord(), nullptr);
  // The implicit coordinate puts row 0 at the top: the Y origin is height − 1 = 480 − 1 = 479,
  // with X resolution 1, Y resolution −1 and no rotation.
  EXPECT_EQ(*image.getGeoCoord(), LTIGeoCoord(0.0, 479.0, 1.0, -1.0, 0.0, 0.0));
  EXPECT_TRUE(image.isGeoCoordImplicit());
  LTIMetadataAcc acc(image.getWritableMetadata());
  uint32_t width = 0, height = 0;
  acc.getWidth(width);
  acc.getHeight(height);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  // A second setDimensions leaves the implicit coordinate at 479 rather than recomputing it from
  // the new height 100.
  EXPECT_EQ(image.setDimensions(100, 100), LT_STS_Success);
  EXPECT_EQ(image.getGeoCoord()->getY(), 479.0);
  EXPECT_EQ(image.initialize(), LT_STS_Success);
  EXPECT_EQ(image.setGeoCoord(LTIGeoCoord(5, 6, 2, -2, 0, 0)), LT_STS_Success);
  EXPECT_FALSE(image.isGeoCoordImplicit());
  // Going back to the default rebuilds the coordinate from the current height, so Y becomes 100 −
  // 1 = 99.
  EXPECT_EQ(image.setDefaultGeoCoord(), LT_STS_Success);
  EXPECT_TRUE(image.isGeoCoordImplicit());
  EXPECT_EQ(image.getGeoCoord()->getY(), 99.0);

  PlainImage empty;
  empty.setDimensions(0, 0);
  // This pins the implicit Y origin for a height of 0, which is 2^32 − 1.
  EXPECT_EQ(empty.getGeoCoord()->getY(), 4294967295.0);
}

TEST(Images, BitsPerSampleAndPrecision) {
  PlainImage image;
  LTIMetadataAcc acc(image.getWritableMetadata());
  image.setPixelProps(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT16));
  // Setting pixel props adds no bits-per-sample record when none exists.
  EXPECT_FALSE(image.getMetadata().has(LTI_METADATA_TAG_IMAGE__BITS_PER_SAMPLE));
  acc.setBitsPerSample(12);
  // With a record of 12 present, setting UINT16 props again rewrites it to the type's full 16
  // bits, as the next read shows.
  image.setPixelProps(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT16));
  uint16_t bits16 = 0;
  acc.getBitsPerSample(bits16);
  EXPECT_EQ(bits16, 16);

  struct Case {
    int bitsPerSample;  // -1: no record
    double window;      // 0: no dynamic-range records
    LTIDataType type;
    uint8_t expected;
  };
  // Traced cases: a valid record of 12 is used as it stands. With no record, a window of 4096
  // gives 12 and a window of 256 gives 8. With neither record, the type width is used (16). A
  // record of 0 or of 40, which is wider than UINT16, falls back to 16. FLOAT32 gives 32 even with
  // a record of 12. A window of 1 gives 0, and a window of 1e300 gives 32.
  const Case cases[] = {
      {12, 0, LTI_DATATYPE_UINT16, 12},  {-1, 4096, LTI_DATATYPE_UINT16, 12}, {-1, 0, LTI_DATATYPE_UINT16, 16},
      {-1, 256, LTI_DATATYPE_UINT8, 8},  {-1, 1, LTI_DATATYPE_UINT8, 0},      {0, 0, LTI_DATATYPE_UINT16, 16},
      {40, 0, LTI_DATATYPE_UINT16, 16},  {12, 0, LTI_DATATYPE_FLOAT32, 32},  {-1, 1e300, LTI_DATATYPE_UINT16, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitsPerSample << "/" << c.window);
    PlainImage fresh;
    LTIMetadataAcc freshAcc(fresh.getWritableMetadata());
    if (c.bitsPerSample >= 0) freshAcc.setBitsPerSample(static_cast<uint16_t>(c.bitsPerSample));
    // setDynamicRange stores window = high − low + 1, so passing c.window − 1 as the high end
    // makes the stored window exactly c.window.
    if (c.window != 0) freshAcc.setDynamicRange(0, c.window - 1);
    // The starting value 99 matches no expected result, so each case shows that the call wrote
    // bits.
    uint8_t bits = 99;
    EXPECT_EQ(fresh.getPrecisionFromMetadata(c.type, bits), LT_STS_Success);
    EXPECT_EQ(bits, c.expected);
  }
  PlainImage notScalar;
  const double twoWindows[2] = {1, 2};
  // A two-element window vector beside a scalar level triggers the not-scalar status.
  // getMetadataPrecision then turns that failure into 0.
  LTIMetadataAcc(notScalar.getWritableMetadata()).setFloat64Vector(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, twoWindows, 2);
  LTIMetadataAcc(notScalar.getWritableMetadata()).setFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL, 1.0);
  uint8_t bits = 0;
  EXPECT_EQ(notScalar.getPrecisionFromMetadata(LTI_DATATYPE_UINT8, bits), LT_STS_DynamicRangeNotScalar);
  EXPECT_EQ(notScalar.getMetadataPrecision(LTI_DATATYPE_UINT8), 0);
}

TEST(Images, DimsAtMagnification) {
  PlainImage image;
  image.setDimensions(101, 51);
  uint32_t width = 7, height = 7;
  // Sizes at half magnification: 101 × 0.5 = 50.5 and 51 × 0.5 = 25.5 both come out rounded up,
  // giving 51 by 26.
  EXPECT_EQ(image.getDimsAtMag(0.5, width, height), LT_STS_Success);
  EXPECT_EQ(width, 51u);
  EXPECT_EQ(height, 26u);
  // NaN, zero, negative, infinite and oversized magnifications are all refused. 1e9 × 101 does not
  // fit in 32 bits. In each case the output width and height keep their sentinel 7.
  const double refused[] = {std::nan(""), 0.0, -1.0, std::numeric_limits<double>::infinity(), 1e9};
  for (double mag : refused) {
    width = 7;
    height = 7;
    EXPECT_EQ(image.getDimsAtMag(mag, width, height), LT_STS_MG3_Overflow) << mag;
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);
  }
}

TEST(Images, BackgroundPixelRangeAndPositions) {
  PlainImage cmyk;
  cmyk.setPixelProps(LTIPixel(LTI_COLORSPACE_CMYK, 4, LTI_DATATYPE_UINT8));
  std::unique_ptr<LTIPixel> background(cmyk.createBackgroundPixel());
  // With no default data pixel, the CMYK background has every band at 255 and the RGB background
  // every band at 0. Once a default data pixel is set, the background is a copy of it.
  for (uint16_t b = 0; b < 4; ++b) EXPECT_EQ(background->getSampleValueUint8(b), 255);
  EXPECT_TRUE(cmyk.isFullDynamicRange());
  PlainImage rgb;
  rgb.setPixelProps(LTIPixel(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8));
  background.reset(rgb.createBackgroundPixel());
  for (uint16_t b = 0; b < 3; ++b) EXPECT_EQ(background->getSampleValueUint8(b), 0);
  LTIPixel grey(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  grey.fillSamplesUint8(128);
  rgb.setDefaultDataPixel(&grey);
  background.reset(rgb.createBackgroundPixel());
  EXPECT_EQ(*background, grey);
  LTIPixel narrowMax(grey);
  narrowMax.fillSamplesUint8(200);
  LTIPixel zero(grey);
  zero.fillSamplesUint8(0);
  // A maximum of 200 on 8-bit samples no longer spans the type's full range.
  // writeDynamicRangeMetadata then records that 200 as the high end.
  rgb.setDynamicRange(zero, narrowMax);
  EXPECT_FALSE(rgb.isFullDynamicRange());
  EXPECT_EQ(rgb.writeDynamicRangeMetadata(), LT_STS_Success);
  double low = 0, high = 0;
  LTIMetadataAcc(rgb.getWritableMetadata()).getDynamicRange(low, high);
  EXPECT_EQ(high, 200);

  PlainImage placed;
  placed.setDimensions(11, 21);
  placed.setGeoCoord(LTIGeoCoord(100, 200, 2, -3, 0.5, 0.5));
  // dx = 10 x 2 = 20, dy = 20 x -3 = -60; rotations are not used.
  const double expected[9][2] = {{100, 200}, {110, 200}, {120, 200}, {100, 140}, {110, 140},
                                 {120, 140}, {100, 170}, {110, 170}, {120, 170}};
  // Positions 1–3 run along the top row, 4–6 along the bottom row and 7–9 along the middle row,
  // left to right in each. For 11 × 21 pixels the middle column is 100 + 10 = 110, and the middle
  // row is 200 − 30 = 170.
  for (int position = 1; position <= 9; ++position) {
    double x = -1, y = -1;
    placed.getGeoPosition(position, x, y);
    EXPECT_EQ(x, expected[position - 1][0]) << position;
    EXPECT_EQ(y, expected[position - 1][1]) << position;
  }
  AssertRecorder asserts;
  double x = -1, y = -1;
  // Position 10 lies outside 1–9, so both coordinates come back as 0.
  placed.getGeoPosition(10, x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  // The uncompressed size is 0 whenever either the pixel props or the dimensions are missing.
  // placed has dimensions but no pixel props, and cmyk has pixel props but no dimensions.
  EXPECT_EQ(placed.getUncompressedSize(), 0u);
  EXPECT_EQ(cmyk.getUncompressedSize(), 0u);
}

TEST(Images, CopyPropertiesAndWriteImageMetadata) {
  std::unique_ptr<SyntheticImageReader> source(makeReader(64, 32));
  LTIPixel none(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  none.fillSamplesUint8(7);
  source->setDefaultDataPixel(&none);
  source->setName("source.sid");
  source->setGeoCoord(LTIGeoCoord(10, 20, 0.5, -0.5, 0, 0, "LOCAL_CS[\"x\"]"));
  LTIMetadataAcc(source->getWritableMetadata()).setString("USER::ONLY_IN_SOURCE", "kept");
  // writeImageMetadata records the image's name as the input name and its file size. For this
  // synthetic reader the size is 64 × 32 × 3 = 6144.
  EXPECT_EQ(source->writeImageMetadata(), LT_STS_Success);
  const char* inputName = nullptr;
  double fileSize = 0;
  LTIMetadataAcc sourceAcc(source->getWritableMetadata());
  EXPECT_EQ(sourceAcc.getInputName(inputName), LT_STS_Success);
  EXPECT_STREQ(inputName, "source.sid");
  EXPECT_EQ(sourceAcc.getInputFileSize(fileSize), LT_STS_Success);
  EXPECT_EQ(fileSize, 64.0 * 32 * 3);

  PlainImage target;
  LTIMetadataAcc(target.getWritableMetadata()).setString("USER::ONLY_IN_TARGET", "gone");
  // copyProperties replaces the target's whole metadata database rather than merging into it. The
  // target's own key is dropped, and records come over in the source's order.
  EXPECT_EQ(target.copyProperties(*source), LT_STS_Success);
  EXPECT_EQ(target.getWidth(), 64u);
  EXPECT_EQ(*target.getPixelProps(), *source->getPixelProps());
  EXPECT_EQ(*target.getDefaultDataPixel(), none);
  EXPECT_EQ(*target.getGeoCoord(), *source->getGeoCoord());
  EXPECT_FALSE(target.isGeoCoordImplicit());
  // makeReader's default of 4 levels gives a minimum magnification of 1/2^4 = 1/16, and
  // copyProperties carries it across.
  EXPECT_EQ(target.getMinMagnification(), 1.0 / 16);
  EXPECT_STREQ(target.getName(), "source.sid");
  EXPECT_TRUE(target.getMetadata().has("USER::ONLY_IN_SOURCE"));
  EXPECT_FALSE(target.getMetadata().has("USER::ONLY_IN_TARGET"));
  EXPECT_EQ(target.getMetadata().getIndexCount(), source->getMetadata().getIndexCount());
  for (uint32_t i = 0; i < source->getMetadata().getIndexCount(); ++i) {
    const LTIMetadataRecord* a = nullptr;
    const LTIMetadataRecord* b = nullptr;
    source->getMetadata().getRecordAt(i, a);
    target.getMetadata().getRecordAt(i, b);
    EXPECT_STREQ(a->getKeyName(), b->getKeyName());
  }
}

TEST(Images, SettersTakeTheImagesOwnObjects) {
  std::unique_ptr<SyntheticImageReader> image(makeReader(8, 4));
  LTIPixel none(*image->getPixelProps());
  none.fillSamplesUint8(3);
  image->setDefaultDataPixel(&none);
  // Each setter copies before it lets the old object go.
  EXPECT_EQ(image->setPixelProps(*image->getPixelProps()), LT_STS_Success);
  EXPECT_EQ(image->setDefaultDataPixel(image->getDefaultDataPixel()), LT_STS_Success);
  EXPECT_EQ(image->setGeoCoord(*image->getGeoCoord()), LT_STS_Success);
  EXPECT_EQ(image->setDynamicRange(*image->getDynamicRangeMax(), *image->getDynamicRangeMin()), LT_STS_Success);
  // Copying an image's properties from itself must also succeed and keep the default data pixel
  // unchanged.
  EXPECT_EQ(image->copyProperties(*image), LT_STS_Success);
  EXPECT_EQ(*image->getDefaultDataPixel(), none);
  EXPECT_EQ(image->getDynamicRangeMin()->getSampleValueUint8(0), 255);
}

// Holds the integer pixel extents expected from one LTIScene; there is no lower-right row field.
struct SceneCase {
  LTIScene scene;
  int32_t ulCol, numCols, lrCol, centreCol, ulRow, numRows;
};

TEST(Scenes, WholeRowsAndColumns) {
  // In every case numCols equals lrCol − ulCol + 1: 10 − 1 + 1, 10 − 0 + 1, 0 − 0 + 1 and 13 − 11
  // + 1. A start of 0.5 rounds up to column 1, and a magnification of 0.5 does not change the
  // pixel counts.
  const SceneCase cases[] = {
      {LTIScene(0.5, 0.5, 10.0, 10.0, 1.0), 1, 10, 10, 5, 1, 10},
      {LTIScene(0.4, 0, 10.2, 4, 1.0), 0, 11, 10, 5, 0, 4},
      {LTIScene(-0.5, 0, 1, 1, 1.0), 0, 1, 0, -1, 0, 1},
      {LTIScene(10.5, 10.5, 3, 20, 0.5), 11, 3, 13, 11, 11, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.scene.getUpperLeftCol(), c.ulCol);
    EXPECT_EQ(c.scene.getNumCols(), c.numCols);
    EXPECT_EQ(c.scene.getLowerRightCol(), c.lrCol);
    EXPECT_EQ(c.scene.getCenterCol(), c.centreCol);
    EXPECT_EQ(c.scene.getUpperLeftRow(), c.ulRow);
    EXPECT_EQ(c.scene.getNumRows(), c.numRows);
  }
  // A default-constructed scene has magnification −1.
  EXPECT_EQ(LTIScene().getMag(), -1.0);
}

TEST(Scenes, NavigatorPlacesClipsAndFits) {
  std::unique_ptr<SyntheticImageReader> image(makeReader(100, 50));
  LTINavigator nav(*image);
  // A fresh navigator shows the whole image at magnification 1.
  EXPECT_EQ(nav.getScene(), LTIScene(0, 0, 100, 50, 1.0));
  const LTIScene beyond(50.5, 0, 50, 10, 1.0);
  // 50.5 + 50 = 100.5 runs past the 100 columns. Strict mode refuses the scene but still stores it
  // as given, as the next check shows. Clip mode trims the width to 100 − 50.5 = 49.5.
  EXPECT_EQ(nav.setScene(beyond, LTINavigator::MODE_STRICT), LT_STS_SceneNotPlaceable);
  EXPECT_EQ(nav.getScene(), beyond);
  EXPECT_EQ(nav.setScene(beyond, LTINavigator::MODE_CLIP), LT_STS_Success);
  EXPECT_EQ(nav.getWidth(), 49.5);
  // Touching only the right edge is no intersection.
  EXPECT_EQ(nav.setScene(LTIScene(100, 0, 5, 5, 1.0), LTINavigator::MODE_CLIP), LT_STS_SceneNotPlaceable);
  LTINavigator edge(*image, LTIScene(90, 0, 10, 10, 1.0));
  // A failed intersectScene leaves the navigator's scene as it was.
  EXPECT_FALSE(edge.intersectScene(LTIScene(100, 0, 10, 10, 1.0)));
  EXPECT_EQ(edge.getScene(), LTIScene(90, 0, 10, 10, 1.0));
  // Corners are inclusive, so 10..19 and 20..29 each span 10 pixels.
  nav.setSceneFromCorners(10, 20, 19, 29, 1.0);
  EXPECT_EQ(nav.getScene(), LTIScene(10, 20, 10, 10, 1.0));
  EXPECT_EQ(nav.moveBy(1, 2, LTINavigator::MODE_ASIS), LT_STS_Success);
  EXPECT_EQ(nav.getScene(), LTIScene(11, 22, 10, 10, 1.0));
  EXPECT_EQ(nav.zoomBy(0.5, LTINavigator::MODE_STRICT), LT_STS_SceneNotPlaceable);  // 32 rows > 25
  EXPECT_EQ(nav.setMag(2.0, LTINavigator::MODE_STRICT), LT_STS_SceneNotPlaceable);
  EXPECT_EQ(nav.setSceneToMinMagnification(), LT_STS_Success);
  // At 1/16 the 100 × 50 image is 6.25 × 3.125 pixels, rounded up to 7 × 4.
  EXPECT_EQ(nav.getScene(), LTIScene(0, 0, 7, 4, 1.0 / 16));

  struct FitCase {
    uint32_t width, height;
    LT_STATUS status;
    LTIScene expected;
  };
  // Each fit halves the magnification until the image fits in 512 × 512. 2000 × 1000 needs 0.25 to
  // reach 500 × 250, and 1024 × 512 stops at 0.5 with a width of exactly 512. 512 × 512 still
  // comes back at 0.5. 100000 pixels at the lowest level of 1/16 is 6250, which never fits, so
  // that case fails.
  const FitCase fits[] = {
      {2000, 1000, LT_STS_Success, LTIScene(0, 0, 500, 250, 0.25)},
      {1024, 512, LT_STS_Success, LTIScene(0, 0, 512, 256, 0.5)},
      {512, 512, LT_STS_Success, LTIScene(0, 0, 256, 256, 0.5)},
      {100000, 100000, LT_STS_Failure, LTIScene()},
  };
  for (const auto& f : fits) {
    std::unique_ptr<SyntheticImageReader> big(makeReader(f.width, f.height));
    LTIScene fitted;
    EXPECT_EQ(LTINavigator(*big).fitToSize(512, 512, fitted), f.status) << f.width;
    if (f.status == LT_STS_Success) {
      EXPECT_EQ(fitted, f.expected) << f.width;
    }
  }
  // A minimum magnification of 0 stops when halving reaches nothing.
  PlainImage unbounded;
  unbounded.setDimensions(1000, 1000);
  unbounded.setMagnificationRange(0.0, 1.0);
  LTIScene fitted;
  EXPECT_EQ(LTINavigator(unbounded).fitToSize(0, 0, fitted), LT_STS_Failure);
}

TEST(Scenes, GeographicSetters) {
  std::unique_ptr<SyntheticImageReader> image(makeReader(100, 50));
  image->setGeoCoord(LTIGeoCoord(1000, 2000, 2, -2, 0, 0));
  LTINavigator nav(*image);
  // Pixel = (geo − origin) / resolution: column (1020 − 1000) / 2 = 10, row (2000 − 1980) / 2 =
  // 10. The 40 × 20 ground size becomes 20 × 10 pixels.
  EXPECT_EQ(nav.setSceneFromGeoXYWH(1020, 1980, 40, 20, 1.0), LT_STS_Success);
  EXPECT_EQ(nav.getScene(), LTIScene(10, 10, 20, 10, 1.0));
  // The centre (1040, 1970) is pixel (20, 15), which at magnification 0.5 is (10, 7.5). The ground
  // size shrinks to 10 × 5 pixels, giving an upper left of (10 − 5, 7.5 − 2.5) = (5, 5).
  EXPECT_EQ(nav.setSceneFromGeoCentre(1040, 1970, 40, 20, 0.5), LT_STS_Success);
  EXPECT_EQ(nav.getScene(), LTIScene(5, 5, 10, 5, 0.5));
  LTIGeoCoord sceneGeo;
  // The scene's geo coordinate starts at its own upper left, full-resolution pixel (10, 10), and
  // its resolution doubles to 4 and −4 at half magnification.
  nav.getGeoCoord(sceneGeo);
  EXPECT_EQ(sceneGeo, LTIGeoCoord(1020, 1980, 4, -4, 0, 0));
}

}  // namespace
}  // namespace Rastrel
