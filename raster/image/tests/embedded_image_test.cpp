/*
 * Tests the filter that places a child image at a pixel offset on a fixed 60 by 50 canvas filled
 * with a background pixel. expectedCanvas recomputes the synthetic reader's sample formula for
 * each canvas pixel. Those bytes are compared with reads through read() and strip by strip, at
 * several strip heights, magnifications and scenes. RecordingStage wraps the child so tests can
 * check the order of child read calls, including restarts, interruptions and failures. Other tests
 * cover exact and fuzzy transparency, the statuses initialize() returns for unsupported children
 * or mismatched pixels, and the band buffer set's reuse of its memory.
 */
#include "assert_recorder.h"
#include "filter_test_helpers.h"
#include "lti_embedded_image.h"
#include "recording_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Rastrel {
namespace {

constexpr uint32_t kCanvasW = 60;
constexpr uint32_t kCanvasH = 50;
// Background sample for every band; no synthetic sample is constrained to avoid it, so the tests
// compare positions rather than searching for this value.
constexpr uint8_t kBackground = 200;

// Child defaults are 37 by 29 pixels with three bands and two levels, so mag 0.5 can be read. The
// placement is north-up with origin (1000, 2000) and 2 units per pixel, and the canvas
// geo-coordinate checks derive from it.
SyntheticImageParams childParams(uint32_t width = 37, uint32_t height = 29, uint16_t bands = 3) {
  SyntheticImageParams p;
  p.width = width;
  p.height = height;
  p.numBands = bands;
  p.numLevels = 2;
  p.hasGeoCoord = true;
  p.geoCoord = LTIGeoCoord(1000, 2000, 2, -2, 0, 0);
  return p;
}

// Canvas pixel (c, r) at mag: the child's pixel (c - round(x mag), r -
// round(y mag)) inside the child, the background elsewhere.
uint8_t expectedCanvas(const SyntheticImageParams& child, double xPos, double yPos, double mag, uint32_t band,
                       int64_t c, int64_t r) {
  // Worked example: xPos 2.5 at mag 0.5 gives nearest(1.25) = 1, so canvas column 1 holds child
  // column 0. The child spans ceil(37 × 0.5) = 19 columns, through canvas column 19.
  const int64_t cc = c - nearest(xPos * mag);
  const int64_t rr = r - nearest(yPos * mag);
  const int64_t w = int64_t(std::ceil(child.width * mag));
  const int64_t h = int64_t(std::ceil(child.height * mag));
  // Pixels left of or above the child (negative offsets) and past its scaled size all get the
  // background.
  if (cc < 0 || rr < 0 || cc >= w || rr >= h) return kBackground;
  // The level term comes from the magnification, so mag 0.5 reads the child's level 1 samples.
  return syntheticByte(band, cc, rr, levelOf(mag));
}

std::vector<uint8_t> expectedScene(const SyntheticImageParams& child, double xPos, double yPos,
                                   const LTIScene& scene) {
  std::vector<uint8_t> bytes;
  // The scene's origin is rounded the same way as the placement, so fractional scene origins land
  // on whole canvas pixels.
  const int64_t c0 = nearest(scene.getX());
  const int64_t r0 = nearest(scene.getY());
  // Band-major, then rows, then columns: the same order windowBytes produces from a buffer.
  for (uint32_t band = 0; band < child.numBands; ++band)
    for (int64_t j = 0; j < scene.getNumRows(); ++j)
      for (int64_t i = 0; i < scene.getNumCols(); ++i)
        bytes.push_back(expectedCanvas(child, xPos, yPos, scene.getMag(), band, c0 + i, r0 + j));
  return bytes;
}

struct Canvas {
  Canvas(LTIImageStage* child, double x, double y, const LTIPixel* transparent = nullptr) {
    // The background pixel is built from a 1 by 1 params set that carries the child's band count,
    // so its band count matches the child.
    const LTIPixel background = syntheticPixel(childParams(1, 1, child->getNumBands()), kBackground);
    image = std::make_unique<LTIEmbeddedImage>(child, kCanvasW, kCanvasH, x, y, &background, transparent, false);
  }
  // Owns the filter only; the child is borrowed and must outlive the canvas.
  std::unique_ptr<LTIEmbeddedImage> image;
};

TEST(EmbeddedImage, PixelsFollowThePlacementAtEveryStripHeight) {
  const SyntheticImageParams params = childParams();
  SyntheticImageReader child(params);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  // Whole, fractional and negative placements (the child partly off the top left), plus x 70,
  // which lies wholly right of the 60-column canvas.
  const double positions[][2] = {{0, 0}, {5, 3}, {2.5, 7.4}, {-3, -2}, {70, 10}};
  for (const auto& pos : positions) {
    Canvas canvas(&child, pos[0], pos[1]);
    ASSERT_EQ(canvas.image->initialize(), LT_STS_Success);
    EXPECT_EQ(canvas.image->getWidth(), kCanvasW);
    // Placing the child at pixel x moves the canvas origin x pixels left, giving 1000 − 2x. With a
    // y resolution of −2, the same move gives 2000 + 2y.
    EXPECT_EQ(canvas.image->getGeoCoord()->getX(), 1000 - 2 * pos[0]);
    EXPECT_EQ(canvas.image->getGeoCoord()->getY(), 2000 + 2 * pos[1]);
    for (double mag : {1.0, 0.5}) {
      // Canvas size at this magnification: at mag 0.5 it is ceil(60 × 0.5) = 30 by 25.
      const double w = std::ceil(kCanvasW * mag);
      const double h = std::ceil(kCanvasH * mag);
      // A full scene, an inset one, and one with a fractional origin that must round to the same
      // pixels as expectedScene.
      const LTIScene scenes[] = {LTIScene(0, 0, w, h, mag), LTIScene(3, 2, w - 9, h - 7, mag),
                                 LTIScene(3.25, 2.2, w - 12, h - 10, mag)};
      for (const auto& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "position " << pos[0] << "," << pos[1] << " mag " << mag << " scene "
                                        << scene.getX() << "," << scene.getY());
        const std::vector<uint8_t> expected = expectedScene(params, pos[0], pos[1], scene);
        // A strip of one row, a strip height that does not divide the canvas, and one taller than
        // the whole canvas.
        for (uint32_t stripHeight : {1u, 7u, 64u}) {
          LT_STATUS status = 1;
          EXPECT_EQ(readWhole(*canvas.image, scene, stripHeight, status), expected) << stripHeight;
          EXPECT_EQ(status, LT_STS_Success);
        }
      }
    }
  }
}

TEST(EmbeddedImage, ASceneMissingTheChildOnlyFillsTheBackground) {
  SyntheticImageReader reader(childParams());
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  RecordingStage child(&reader, false);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  // x 70 is past the 60-column canvas, so no scene can touch the child.
  Canvas canvas(&child, 70, 10);
  ASSERT_EQ(canvas.image->initialize(), LT_STS_Success);
  const LTIScene scene(0, 0, kCanvasW, kCanvasH, 1.0);
  LT_STATUS status = 1;
  const std::vector<uint8_t> bytes = readWhole(*canvas.image, scene, 7, status);
  EXPECT_EQ(status, LT_STS_Success);
  EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), kBackground));
  // The child must not be read at all, not even begun and ended.
  EXPECT_TRUE(child.calls().empty());
  // With no overlap the scene costs nothing, and clipScene reports that nothing remains.
  EXPECT_EQ(canvas.image->getSceneCost(scene), 0);
  LTIScene clipped;
  EXPECT_FALSE(canvas.image->clipScene(scene, clipped));
}

struct CallCase {
  const char* name;
  uint32_t childHeight;
  double yPos;
  uint32_t stripHeight;
  // strips to read before ending; -1 reads them all
  int stopAfter;
  // the child's calls as letters, in order
  const char* letters;
  int lettersAfterFirstStrip;  // calls made by the end of the first strip
};

TEST(EmbeddedImage, ChildReadsAreBegunAndEndedOnce) {
  // Trace of the restart case: the child starts at canvas row 3, so strip 0 (rows 0–6) reads child
  // rows 0–3. That read is ended and a new one begins for strips 1–4 (rows 7–34, the child ending
  // at row 31): B S E then B S S S S E.
  const CallCase cases[] = {
      {"child from a strip boundary", 29, 0, 7, -1, "BSSSSSE", 2},
      {"restart at the strip boundary", 29, 3, 7, -1, "BSEBSSSSE", 4},
      {"child inside one strip", 5, 3, 64, -1, "BSE", 3},
      {"interrupted read closed at the end", 29, 0, 7, 2, "BSSE", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticImageReader reader(childParams(37, c.childHeight));
    ASSERT_EQ(reader.initialize(), LT_STS_Success);
    RecordingStage child(&reader, false);
    ASSERT_EQ(child.initialize(), LT_STS_Success);
    Canvas canvas(&child, 5, c.yPos);
    ASSERT_EQ(canvas.image->initialize(), LT_STS_Success);
    ASSERT_EQ(canvas.image->setStripHeight(c.stripHeight), LT_STS_Success);
    const LTIScene scene(0, 0, kCanvasW, kCanvasH, 1.0);
    LTISceneBuffer buffer(*canvas.image->getPixelProps(), kCanvasW, kCanvasH, nullptr);
    size_t afterFirst = 0;
    EXPECT_EQ(readStripwise(*canvas.image, scene, buffer, c.stopAfter,
                            [&](uint32_t i) {
                              if (i == 0) afterFirst = child.calls().size();
                            }),
              LT_STS_Success);
    EXPECT_EQ(child.callLetters(), c.letters);
    EXPECT_EQ(afterFirst, size_t(c.lettersAfterFirstStrip));
    if (std::string(c.letters) == "BSEBSSSSE") {
      // The first read covers the first strip's four child rows, the second
      // the rest from child row 4.
      EXPECT_EQ(child.calls()[0].scene.getNumRows(), 4);
      EXPECT_EQ(child.calls()[3].scene.getY(), 4.0);
      EXPECT_EQ(child.calls()[3].scene.getNumRows(), 25);
    }
    // Only complete reads are compared byte for byte; the interrupted case checks just its calls.
    if (c.stopAfter < 0) {
      const SyntheticImageParams params = childParams(37, c.childHeight);
      EXPECT_EQ(windowBytes(buffer), expectedScene(params, 5, c.yPos, scene));
    }
  }
}

TEST(EmbeddedImage, AFailingChildStripLeavesNoReadOpen) {
  SyntheticImageReader reader(childParams());
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  RecordingStage child(&reader, false);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  // The test expects the failing child call's status 4321 to come back from read(), and the
  // child's read still to be ended, giving BSSE.
  child.failOnCall(3, 4321);
  Canvas canvas(&child, 5, 0);
  ASSERT_EQ(canvas.image->initialize(), LT_STS_Success);
  LT_STATUS status = 0;
  readWhole(*canvas.image, LTIScene(0, 0, kCanvasW, kCanvasH, 1.0), 7, status);
  EXPECT_EQ(status, 4321u);
  EXPECT_EQ(child.callLetters(), "BSSE");
}

struct TransparencyCase {
  double mag;
  int distance;  // of the child's first pixel below the transparent value
  bool fuzzy;
  bool shown;
};

TEST(EmbeddedImage, TransparencyExactAndFuzzy) {
  // A grey child: pixel (0, 0) of level l is 31 l. The tolerance is 16 per
  // band at magnification 1 and 32 at 0.5, squared distance against it.
  const TransparencyCase cases[] = {
      {1.0, 0, false, false}, {1.0, 1, false, true}, {1.0, 4, true, false},
      {1.0, 5, true, true},   {0.5, 5, true, false}, {0.5, 6, true, true},
  };
  SyntheticImageParams params = childParams(20, 20, 1);
  SyntheticImageReader child(params);
  ASSERT_EQ(child.initialize(), LT_STS_Success);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mag " << c.mag << " distance " << c.distance << " fuzzy " << c.fuzzy);
    // Band 0 of pixel (0, 0) at level l is 31 l, so the value is 0 at mag 1 and 31 at mag 0.5.
    const uint8_t value = static_cast<uint8_t>(31 * levelOf(c.mag));
    // The transparent value sits distance above the child's first pixel.
    const LTIPixel transparent = syntheticPixel(params, value + c.distance);
    Canvas canvas(&child, 0, 0, &transparent);
    ASSERT_EQ(canvas.image->initialize(), LT_STS_Success);
    EXPECT_EQ(canvas.image->setFuzzyTransparency(c.fuzzy), LT_STS_Success);
    LT_STATUS status = 1;
    const LTIScene scene(0, 0, 4, 4, c.mag);
    const std::vector<uint8_t> bytes = readWhole(*canvas.image, scene, 64, status);
    ASSERT_EQ(status, LT_STS_Success);
    // Worked case: at mag 1 with distance 4, 4² = 16 is within the tolerance of 16, so the
    // background shows. With distance 5, 25 exceeds it and the child pixel shows. At mag 0.5, 25 ≤
    // 32 hides the pixel and 36 shows it.
    EXPECT_EQ(bytes[0], c.shown ? value : kBackground);
    // Pixel (3, 0) is 21 more than pixel (0, 0), well beyond either tolerance, so it always shows.
    EXPECT_EQ(bytes[3], syntheticByte(0, 3, 0, levelOf(c.mag)));  // far from the transparent value
  }
}

TEST(EmbeddedImage, InitializeStatuses) {
  AssertRecorder asserts;
  // Makes an initialized 10 by 10 synthetic child of the given type and band count.
  auto reader = [](LTIDataType type, uint16_t bands) {
    SyntheticImageParams p = childParams(10, 10, bands);
    p.dataType = type;
    auto r = std::make_unique<SyntheticImageReader>(p);
    EXPECT_EQ(r->initialize(), LT_STS_Success);
    return r;
  };
  // Builds a 20 by 20 canvas with the child at (1, 1) and returns only its initialize() status.
  auto status = [](LTIImageStage* child, const LTIPixel* background, const LTIPixel* transparent) {
    LTIEmbeddedImage image(child, 20, 20, 1, 1, background, transparent, false);
    return image.initialize();
  };
  auto rgb = reader(LTI_DATATYPE_UINT8, 3);
  auto twoBands = reader(LTI_DATATYPE_UINT8, 2);
  const LTIPixel threeBands(LTI_COLORSPACE_MULTISPECTRAL, 3, LTI_DATATYPE_UINT8);
  const LTIPixel wide(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT16);
  const LTIPixel multi(LTI_COLORSPACE_MULTISPECTRAL, 3, LTI_DATATYPE_UINT8);
  // A null child is refused as unsupported.
  EXPECT_EQ(status(nullptr, nullptr, nullptr), LT_STS_Unsupported);
  // 32-bit integer and 64-bit float children are refused, while a five-band 32-bit float child is
  // accepted.
  EXPECT_EQ(status(reader(LTI_DATATYPE_UINT32, 3).get(), nullptr, nullptr), LT_STS_EmbeddedDataType);
  EXPECT_EQ(status(reader(LTI_DATATYPE_FLOAT64, 1).get(), nullptr, nullptr), LT_STS_EmbeddedDataType);
  EXPECT_EQ(status(reader(LTI_DATATYPE_FLOAT32, 5).get(), nullptr, nullptr), LT_STS_Success);
  // A three-band background for a two-band child gives a band count mismatch.
  EXPECT_EQ(status(twoBands.get(), &threeBands, nullptr), LT_STS_BandCountMismatch);
  // A 16-bit transparent pixel for an 8-bit child gives a data type mismatch.
  EXPECT_EQ(status(rgb.get(), nullptr, &wide), LT_STS_DataTypeMismatch);
  // A multispectral background for this child gives a color space mismatch.
  EXPECT_EQ(status(rgb.get(), &multi, nullptr), LT_STS_ColorSpaceMismatch);
  EXPECT_EQ(status(rgb.get(), nullptr, nullptr), LT_STS_Success);

  RecordingStage yiq(rgb.get(), false);
  ASSERT_EQ(yiq.initialize(), LT_STS_Success);
  ASSERT_EQ(yiq.setPixelProps(LTIPixel(LTI_COLORSPACE_YIQ, 3, LTI_DATATYPE_UINT8)), LT_STS_Success);
  // Only the child's color space changes to YIQ, and that alone makes initialize() refuse it.
  EXPECT_EQ(status(&yiq, nullptr, nullptr), LT_STS_EmbeddedColorSpace);

  // A child without a geo-coordinate when the canvas is made cannot be
  // placed: the filter lacks what it needs (not memory).
  RecordingStage late(rgb.get(), false);
  // The canvas is built before the child is initialized.
  LTIEmbeddedImage image(&late, 20, 20, 1, 1, nullptr, nullptr, false);
  ASSERT_EQ(late.initialize(), LT_STS_Success);
  EXPECT_EQ(image.initialize(), LT_STS_Unsupported);
}

TEST(EmbeddedImage, BandBufferSetsGrowAndKeepTheirMemory) {
  LTIBandBufferSet set(LTIPixel(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT16));
  // Nothing has been allocated yet, so a request for zero pixels fails.
  EXPECT_FALSE(set.reserve(0));
  EXPECT_TRUE(set.reserve(10));
  EXPECT_TRUE(set.wasReallocated());
  void* band1 = set.getBandBuffer(1);
  ASSERT_NE(band1, nullptr);
  // Once memory exists, a zero-pixel request succeeds.
  EXPECT_TRUE(set.reserve(0));
  EXPECT_TRUE(set.reserve(10));
  // Reserving the same size again keeps the allocation, and the band pointer is unchanged.
  EXPECT_FALSE(set.wasReallocated());
  EXPECT_EQ(set.getBandBuffer(1), band1);
  set.fill(0xAB);
  // 10 pixels of 2 bytes make 20 bytes per band, so index 19 is the last filled byte.
  EXPECT_EQ(static_cast<uint8_t*>(set.getBandBuffer(2))[19], 0xAB);
  EXPECT_FALSE(set.reserve(0x80000000u));  // 2^31 pixels of 2 bytes do not fit 32 bits
  // After the refused request, the test expects no buffer for band 3.
  EXPECT_EQ(set.getBandBuffer(3), nullptr);
}

}  // namespace
}  // namespace Rastrel
