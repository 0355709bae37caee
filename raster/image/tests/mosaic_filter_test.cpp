#include "assert_recorder.h"
#include "filter_test_helpers.h"
#include "lti_metadata_acc.h"
#include "lti_mosaic_filter.h"
#include "recording_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Rastrel {
namespace {

// A 3-band tile of the given size whose upper-left pixel lies at ground
// (x, y), with square pixels of side res; rows run down the ground (y
// resolution -res) unless mirrored.
SyntheticImageParams tile(uint32_t width, uint32_t height, double x, double y, double res = 1, bool mirrored = false) {
  SyntheticImageParams p;
  p.width = width;
  p.height = height;
  p.numBands = 3;
  p.numLevels = 2;
  p.hasGeoCoord = true;
  p.geoCoord = mirrored ? LTIGeoCoord(x, -y, res, res, 0, 0) : LTIGeoCoord(x, y, res, -res, 0, 0);
  return p;
}

// Overlapping tiles 0 and 1, tile 1 with transparent holes, tile 2 across a
// gap, tile 3 at resolution 2 over tile 1.
std::vector<SyntheticImageParams> fourTiles(bool mirrored) {
  std::vector<SyntheticImageParams> tiles = {tile(40, 30, 0, 0, 1, mirrored), tile(30, 25, 24, -10, 1, mirrored),
                                             tile(20, 20, 80, -6, 1, mirrored), tile(15, 10, 30, -24, 2, mirrored)};
  tiles[1].hasTransparentPixel = true;
  tiles[1].transparentValue = 77;
  tiles[1].holeX0 = 4;
  tiles[1].holeX1 = 12;
  tiles[1].holeY0 = 2;
  tiles[1].holeY1 = 8;
  return tiles;
}

// The painter's composition in ground coordinates: the mosaic (upper-left
// at ground (0, 0), unit pixels) at magnification mag; each mosaic pixel
// takes, from the highest tile covering its upper-left corner with a pixel
// that is not transparent, the tile pixel at the power-of-two magnification
// the tile is read at; 0 where no tile shows.
std::vector<uint8_t> paint(const std::vector<SyntheticImageParams>& tiles, const LTIScene& scene) {
  const double mag = scene.getMag();
  const int64_t cols = scene.getNumCols();
  const int64_t rows = scene.getNumRows();
  std::vector<uint8_t> bytes(size_t(3 * cols * rows), 0);
  for (const auto& t : tiles) {
    const double res = std::fabs(t.geoCoord.getXRes());
    const double tileX = t.geoCoord.getX();
    const double tileTop = t.geoCoord.getYRes() < 0 ? t.geoCoord.getY() : -t.geoCoord.getY();
    // Tiles are read at the power of two nearest their own magnification,
    // within their range 1/4 to 1.
    const double own = mag * res;
    const double childMag = std::clamp(std::exp2(std::floor(std::log2(own / 0.75))), 0.25, 1.0);
    const int level = levelOf(childMag);
    const int64_t w = int64_t(std::ceil(t.width * childMag));
    const int64_t h = int64_t(std::ceil(t.height * childMag));
    for (int64_t j = 0; j < rows; ++j)
      for (int64_t i = 0; i < cols; ++i) {
        const double groundX = (nearest(scene.getX()) + i) / mag;
        const double groundY = -(nearest(scene.getY()) + j) / mag;
        const double col = std::floor((groundX - tileX) / res * childMag);
        const double row = std::floor((tileTop - groundY) / res * childMag);
        if (col < 0 || row < 0 || col >= w || row >= h) continue;
        const bool hole = t.hasTransparentPixel && (int64_t(col) << level) >= t.holeX0 &&
                          (int64_t(col) << level) < t.holeX1 && (int64_t(row) << level) >= t.holeY0 &&
                          (int64_t(row) << level) < t.holeY1;
        if (hole) continue;
        for (uint32_t b = 0; b < 3; ++b)
          bytes[size_t((b * rows + j) * cols + i)] = syntheticByte(b, int64_t(col), int64_t(row), level);
      }
  }
  return bytes;
}

TEST(MosaicFilter, FourTilesEqualThePaintersComposition) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "positive y resolutions" : "negative y resolutions");
    const auto tiles = fourTiles(mirrored);
    RecordingStageManager manager(tiles);
    LTIMosaicFilter mosaic(&manager, nullptr, true, true, false);
    ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
    EXPECT_EQ(mosaic.getWidth(), 100u);
    EXPECT_EQ(mosaic.getHeight(), 44u);
    EXPECT_EQ(mosaic.getGeoCoord()->getX(), 0.0);
    EXPECT_EQ(mosaic.getGeoCoord()->getY(), 0.0);
    EXPECT_EQ(mosaic.getGeoCoord()->getYRes(), mirrored ? 1.0 : -1.0);
    EXPECT_EQ(mosaic.getMinMagnification(), 0.125);
    EXPECT_EQ(mosaic.getMaxMagnification(), 2.0);
    for (double mag : {1.0, 0.5}) {
      const LTIScene scenes[] = {LTIScene(0, 0, 100 * mag, 44 * mag, mag), LTIScene(6, 4, 70 * mag, 30 * mag, mag)};
      for (const auto& scene : scenes) {
        const std::vector<uint8_t> expected = paint(fourTiles(false), scene);
        for (uint32_t stripHeight : {1u, 16u, 64u}) {
          SCOPED_TRACE(testing::Message() << "mag " << mag << " strip height " << stripHeight << " scene x "
                                          << scene.getX());
          LT_STATUS status = 1;
          EXPECT_EQ(readWhole(mosaic, scene, stripHeight, status), expected);
          EXPECT_EQ(status, LT_STS_Success);
          EXPECT_EQ(manager.live(), 0);
        }
      }
    }
  }
}

// Tiles on the mosaic's grid and range, read between powers of two: each
// reaches the mosaic at the mosaic's own scale, resampled from the power of
// two it is read at, also when a mosaic that keeps its tiles read them at a
// power of two before.
TEST(MosaicFilter, TilesBetweenPowersOfTwoReachTheMosaicAtItsScale) {
  const std::vector<SyntheticImageParams> tiles = {tile(40, 32, 0, 0), tile(24, 32, 48, -8)};
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "tiles given back" : "tiles kept");
    RecordingStageManager manager(tiles);
    LTIMosaicFilter mosaic(&manager, nullptr, true, true, false);
    ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
    mosaic.setReleaseTiles(release);
    ASSERT_EQ(mosaic.getWidth(), 72u);
    ASSERT_EQ(mosaic.getHeight(), 40u);
    for (double mag : {1.0, 0.75, 0.5, 0.375}) {
      SCOPED_TRACE(testing::Message() << "mag " << mag);
      const LTIScene scene(0, 0, std::ceil(72 * mag), std::ceil(40 * mag), mag);
      LT_STATUS status = 1;
      EXPECT_EQ(readWhole(mosaic, scene, 16, status), paint(tiles, scene));
      EXPECT_EQ(status, LT_STS_Success);
    }
  }
}

TEST(MosaicFilter, FuzzyTransparencyReachesTheTiles) {
  // Grey tiles: the upper one, one column to the right, has transparent
  // value 3. At mosaic pixel (1, 0) it holds 0 over the lower one's 7:
  // exactly 0 is not 3, so it shows; fuzzily 0 lies within the tolerance
  // (squared distance 9 of 16) and 7 does not lie nearer, so 7 stays.
  SyntheticImageParams low = tile(4, 4, 0, 0);
  SyntheticImageParams high = tile(4, 4, 1, 0);
  low.numBands = high.numBands = 1;
  high.hasTransparentPixel = true;
  high.transparentValue = 3;
  for (bool fuzzy : {false, true}) {
    RecordingStageManager manager({low, high});
    LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
    ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
    ASSERT_EQ(mosaic.setFuzzyTransparency(fuzzy), LT_STS_Success);
    EXPECT_EQ(mosaic.getFuzzyTransparency(), fuzzy);
    LT_STATUS status = 1;
    const auto bytes = readWhole(mosaic, LTIScene(0, 0, 5, 4, 1), 64, status);
    ASSERT_EQ(status, LT_STS_Success);
    EXPECT_EQ(bytes[1], fuzzy ? 7 : 0);
    EXPECT_EQ(bytes[4], 21);  // the upper tile's column 3, far from 3
  }
}

// Strip s of height 16 covers mosaic rows [16 s, 16 s + 16); no tile edge
// lies on a strip boundary.
struct Span {
  uint32_t top, bottom;
};

TEST(MosaicFilter, TilesAreMadeWhenNeededAndGivenBackWhenIdle) {
  const Span spans[] = {{0, 21}, {5, 40}, {20, 37}, {45, 61}};
  std::vector<SyntheticImageParams> tiles;
  for (uint32_t i = 0; i < 4; ++i) tiles.push_back(tile(10 + 3 * i, spans[i].bottom - spans[i].top, 7.0 * i, -double(spans[i].top)));
  const uint32_t stripHeight = 16;
  const uint32_t numStrips = 4;
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "released" : "kept");
    RecordingStageManager manager(tiles);
    {
      LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
      ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
      ASSERT_EQ(mosaic.getHeight(), 61u);
      EXPECT_EQ(manager.live(), 0);
      manager.clearEvents();
      mosaic.setReleaseTiles(release);
      ASSERT_EQ(mosaic.setStripHeight(stripHeight), LT_STS_Success);
      const LTIScene scene(0, 0, mosaic.getWidth(), 61, 1.0);
      LTISceneBuffer buffer(*mosaic.getPixelProps(), mosaic.getWidth(), 61, nullptr);
      std::vector<size_t> eventsAfterStrip;
      ASSERT_EQ(readStripwise(mosaic, scene, buffer, -1, [&](uint32_t) { eventsAfterStrip.push_back(manager.events().size()); }),
                LT_STS_Success);
      // Expected: tile t made in strip top / 16 and, when released, given
      // back in the strip after its last, or at the end of the read.
      std::vector<std::vector<StageEvent>> expected(numStrips + 1);
      for (uint32_t t = 0; t < 4; ++t) expected[spans[t].top / stripHeight].push_back({StageEvent::Create, t});
      for (uint32_t t = 0; release && t < 4; ++t)
        expected[std::min((spans[t].bottom - 1) / stripHeight + 1, numStrips)].push_back({StageEvent::Release, t});
      size_t from = 0;
      for (uint32_t s = 0; s <= numStrips; ++s) {
        const size_t to = s < numStrips ? eventsAfterStrip[s] : manager.events().size();
        const std::vector<StageEvent> seen(manager.events().begin() + long(from), manager.events().begin() + long(to));
        EXPECT_EQ(seen, expected[s]) << "strip " << s;
        from = to;
      }
      EXPECT_EQ(manager.live(), release ? 0 : 4);
      EXPECT_EQ(mosaic.getNumTilesHeld(), release ? 0u : 4u);
    }
    EXPECT_EQ(manager.live(), 0);
  }
}

TEST(MosaicFilter, TileReadsEndWithTheirLastStrip) {
  // Tile reads observed through the tiles themselves: open after the strip
  // the tile begins in, closed after its last strip.
  const std::vector<SyntheticImageParams> tiles = {tile(20, 21, 0, 0), tile(20, 35, 3, -5)};
  class Watch : public RecordingStageManager {
  public:
    using RecordingStageManager::RecordingStageManager;
    LT_STATUS createImageStage(uint32_t index, LTIImageStage*& stage) override {
      const LT_STATUS status = RecordingStageManager::createImageStage(index, stage);
      held[index] = static_cast<SyntheticImageReader*>(stage);
      return status;
    }
    LT_STATUS releaseImageStage(uint32_t index, LTIImageStage* stage) override {
      held[index] = nullptr;
      return RecordingStageManager::releaseImageStage(index, stage);
    }
    bool readOpen(uint32_t index) const {
      return held[index] != nullptr && held[index]->getDecodeBeginCalls() > held[index]->getDecodeEndCalls();
    }
    SyntheticImageReader* held[2] = {nullptr, nullptr};
  };
  Watch manager(tiles);
  LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
  ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
  ASSERT_EQ(mosaic.setStripHeight(16), LT_STS_Success);
  LTISceneBuffer buffer(*mosaic.getPixelProps(), mosaic.getWidth(), mosaic.getHeight(), nullptr);
  // Tile 0: rows 0-20, strips 0 and 1; tile 1: rows 5-39, strips 0 to 2.
  const bool open0[] = {true, false, false};
  const bool open1[] = {true, true, false};
  ASSERT_EQ(readStripwise(mosaic, LTIScene(0, 0, mosaic.getWidth(), mosaic.getHeight(), 1), buffer, -1,
                          [&](uint32_t s) {
                            EXPECT_EQ(manager.readOpen(0), open0[s]) << s;
                            EXPECT_EQ(manager.readOpen(1), open1[s]) << s;
                          }),
            LT_STS_Success);
  // An interrupted read: the open tile reads are closed and the tiles given back.
  ASSERT_EQ(readStripwise(mosaic, LTIScene(0, 0, mosaic.getWidth(), mosaic.getHeight(), 1), buffer, 1, [](uint32_t) {}),
            LT_STS_Success);
  EXPECT_EQ(manager.live(), 0);
}

TEST(MosaicFilter, InitializeGathersNamesSizesRangeAndGeoCoordinate) {
  std::vector<SyntheticImageParams> tiles = {tile(10, 10, 100, 50), tile(10, 10, 110, 50), tile(10, 10, 100, 40)};
  const char* names[] = {"a.sid", "b.sid", "c.sid"};
  const double ranges[][2] = {{10, 200}, {5, 100}, {20, 250}};
  for (size_t i = 0; i < 3; ++i) {
    tiles[i].inputName = names[i];
    tiles[i].inputFileSize = 1000.0 * double(i + 1);
    tiles[i].dynamicRangeMin = ranges[i][0];
    tiles[i].dynamicRangeMax = ranges[i][1];
  }
  tiles[0].geoCoord.setWKT("LOCAL_CS[\"tiles\"]");
  {
    RecordingStageManager manager(tiles);
    LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
    ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
    LTIMetadataAcc acc(mosaic.getWritableMetadata());
    const char* name = nullptr;
    ASSERT_EQ(acc.getInputName(name), LT_STS_Success);
    EXPECT_STREQ(name, "a.sid, b.sid, c.sid");
    double size = 0;
    ASSERT_EQ(acc.getInputFileSize(size), LT_STS_Success);
    EXPECT_EQ(size, 6000.0);
    EXPECT_EQ(mosaic.getFileSize(), 3 * 300);
    for (uint16_t b = 0; b < 3; ++b) {
      EXPECT_EQ(mosaic.getDynamicRangeMin()->getSampleValueUint8(b), 5);
      EXPECT_EQ(mosaic.getDynamicRangeMax()->getSampleValueUint8(b), 250);
    }
    EXPECT_EQ(*mosaic.getGeoCoord(), LTIGeoCoord(100, 50, 1, -1, 0, 0, "LOCAL_CS[\"tiles\"]"));
    EXPECT_EQ(mosaic.getWidth(), 20u);
    EXPECT_EQ(mosaic.getHeight(), 20u);
    EXPECT_EQ(manager.live(), 0);
  }
  tiles[2].inputName = nullptr;
  RecordingStageManager manager(tiles);
  LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
  ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
  const char* name = nullptr;
  ASSERT_EQ(LTIMetadataAcc(mosaic.getWritableMetadata()).getInputName(name), LT_STS_Success);
  EXPECT_STREQ(name, "a.sid, b.sid, ");
}

struct StatusCase {
  const char* name;
  std::vector<SyntheticImageParams> tiles;
  bool loose, finest;
  LT_STATUS expected;
};

TEST(MosaicFilter, InitializeStatuses) {
  AssertRecorder asserts;  // geo-coordinates of zero resolution are asserted against
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto with = [](SyntheticImageParams p, auto change) {
    change(p);
    return p;
  };
  const SyntheticImageParams a = tile(10, 10, 0, 0);
  const SyntheticImageParams b = tile(10, 10, 10, 0);
  const std::vector<StatusCase> cases = {
      {"agreeing tiles", {a, b}, false, false, LT_STS_Success},
      {"no tiles", {}, false, false, LT_STS_FilterStageUnavailable},
      {"data type", {a, with(b, [](auto& p) { p.dataType = LTI_DATATYPE_UINT16; })}, false, false, LT_STS_DataTypeMismatch},
      {"colour space", {a, with(b, [](auto& p) { p.numBands = 1; })}, false, false, LT_STS_ColorSpaceMismatch},
      {"band count",
       {with(a, [](auto& p) { p.numBands = 2; }), with(b, [](auto& p) { p.numBands = 5; })}, false, false,
       LT_STS_BandCountMismatch},
      {"x sign", {a, with(b, [](auto& p) { p.geoCoord.setXRes(-1); })}, false, false, LT_STS_MosaicXResolution},
      {"y sign", {a, with(b, [](auto& p) { p.geoCoord.setYRes(1); })}, false, false, LT_STS_MosaicYResolution},
      {"x resolution differs", {a, with(b, [](auto& p) { p.geoCoord.setXRes(2); })}, false, false, LT_STS_MosaicXResolution},
      {"y resolution differs", {a, with(b, [](auto& p) { p.geoCoord.setYRes(-2); })}, false, false, LT_STS_MosaicYResolution},
      {"finest: ratio 3", {a, with(b, [](auto& p) { p.geoCoord.setXRes(3); p.geoCoord.setYRes(-3); })}, false, true,
       LT_STS_MosaicResolutionRatio},
      {"finest: y ratio 3", {a, with(b, [](auto& p) { p.geoCoord.setXRes(2); p.geoCoord.setYRes(-3); })}, false, true,
       LT_STS_MosaicResolutionSquare},
      {"finest: ratios 2 and 4", {a, with(b, [](auto& p) { p.geoCoord.setXRes(2); p.geoCoord.setYRes(-4); })}, false,
       true, LT_STS_MosaicXResolution},
      {"finest: ratio 2.01", {a, with(b, [](auto& p) { p.geoCoord.setXRes(2.01); p.geoCoord.setYRes(-2.01); })}, false,
       true, LT_STS_Success},
      {"both flags: any ratio", {a, with(b, [](auto& p) { p.geoCoord.setXRes(3); p.geoCoord.setYRes(-5); })}, true, true,
       LT_STS_Success},
      {"loose: x stretched", {a, with(b, [](auto& p) { p.geoCoord.setXRes(1.2); })}, true, false, LT_STS_MosaicXResolution},
      {"loose: within a pixel", {a, with(b, [](auto& p) { p.geoCoord.setXRes(1.05); })}, true, false, LT_STS_Success},
      {"zero x resolution", {a, with(b, [](auto& p) { p.geoCoord.setXRes(0); })}, true, true, LT_STS_MosaicXResolution},
      {"NaN y resolution", {a, with(b, [](auto& p) { p.geoCoord.setYRes(nan); })}, true, true, LT_STS_MosaicYResolution},
      {"infinite x resolution", {a, with(b, [](auto& p) { p.geoCoord.setXRes(inf); })}, true, true, LT_STS_MosaicXResolution},
      {"zero resolution on tile 0", {with(a, [](auto& p) { p.geoCoord.setYRes(0); }), b}, true, true,
       LT_STS_MosaicYResolution},
      {"infinite origin", {a, with(b, [](auto& p) { p.geoCoord.setX(inf); })}, true, true, LT_STS_MosaicXResolution},
      {"NaN origin", {a, with(b, [](auto& p) { p.geoCoord.setY(nan); })}, true, true, LT_STS_MosaicYResolution},
      {"empty extent", {with(a, [](auto& p) { p.width = 0; })}, false, false, LT_STS_MosaicXResolution},
      {"width beyond 32 bits", {a, with(b, [](auto& p) { p.geoCoord.setX(3e9); })}, false, false,
       LT_STS_MosaicXResolution},
      {"height beyond 32 bits", {a, with(b, [](auto& p) { p.geoCoord.setY(-3e9); })}, false, false,
       LT_STS_MosaicYResolution},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStageManager manager(c.tiles);
    EXPECT_EQ(LTIMosaicFilter::checkTiles(&manager, c.loose, c.finest), c.expected);
    EXPECT_EQ(manager.live(), 0);
  }
  RecordingStageManager failing({a, b});
  failing.failCreate(1, 4242);
  EXPECT_EQ(LTIMosaicFilter::checkTiles(&failing, false, false), 4242u);
  EXPECT_EQ(failing.live(), 0);
  RecordingStageManager nulls({a, b});
  nulls.giveNullFor(0);
  EXPECT_EQ(LTIMosaicFilter::checkTiles(&nulls, false, false), LT_STS_FilterStageUnavailable);

  // A tile made but never initialized has neither pixel properties nor a
  // geo-coordinate: it cannot be placed.
  class BareTile : public RecordingStageManager {
  public:
    using RecordingStageManager::RecordingStageManager;
    LT_STATUS createImageStage(uint32_t index, LTIImageStage*& stage) override {
      if (index != 1) return RecordingStageManager::createImageStage(index, stage);
      stage = new SyntheticImageReader(params(index));
      return LT_STS_Success;
    }
    LT_STATUS releaseImageStage(uint32_t index, LTIImageStage* stage) override {
      if (index != 1) return RecordingStageManager::releaseImageStage(index, stage);
      delete stage;
      return LT_STS_Success;
    }
  };
  BareTile bare({a, b});
  EXPECT_EQ(LTIMosaicFilter::checkTiles(&bare, false, false), LT_STS_MosaicXResolution);
  EXPECT_EQ(bare.live(), 0);
}

TEST(MosaicFilter, CostAndFailuresInTheMiddleOfARead) {
  RecordingStageManager manager({tile(100, 100, 0, 0), tile(100, 100, 100, 0)});
  LTIMosaicFilter mosaic(&manager, nullptr, false, false, false);
  ASSERT_EQ(mosaic.initialize(), LT_STS_Success);
  const LTIScene scene(0, 0, 200, 100, 1);
  // Each tile costs 29 kilobytes, less than the mosaic's own 58.
  EXPECT_EQ(mosaic.getSceneCost(scene), 58);
  EXPECT_EQ(mosaic.getSceneCost(LTIScene(0, 0, 20, 10, 1)), 0);
  EXPECT_EQ(manager.live(), 0);
  // A tile that cannot be made fails the strip; nothing stays held.
  manager.failCreate(1, 999);
  LT_STATUS status = 0;
  readWhole(mosaic, scene, 64, status);
  EXPECT_EQ(status, 999u);
  EXPECT_EQ(manager.live(), 0);
  EXPECT_EQ(mosaic.getSceneCost(scene), 29);  // tile 1 cannot be made and is skipped
  EXPECT_EQ(manager.live(), 0);
  LTIScene clipped;
  EXPECT_FALSE(mosaic.clipScene(scene, clipped));
}

}  // namespace
}  // namespace Rastrel
