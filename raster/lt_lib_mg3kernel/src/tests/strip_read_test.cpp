// Reads by strips and tiles, as a viewer or the Java host makes them: every
// scene equals the encoder's image at its level whether it continues the
// previous read or not; scenes that continue one another decode each
// subblock once, as a whole read does; a strip buffer taller than the last
// strip is accepted.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "lt_math.h"
#include "lti_pixel.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_coded_image.h"
#include "mg3_counting_stream.h"
#include "mg3_decoder_tool.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_planes.h"

namespace Rastrel {
namespace {

class Tool : public MG3DecoderTool {
 public:
  explicit Tool(CodedImage& image) : MG3DecoderTool(image.info, nullptr) { setPlaneSource(&image); }
};

constexpr lt_uint32 kWidth = 90;
constexpr lt_uint32 kHeight = 300;

// The scenes of a level cut into strips of `rows` rows, top to bottom.
std::vector<LTIScene> strips(const SamplePlane& level, lt_int32 rows, double mag, lt_int32 x0 = 0) {
  std::vector<LTIScene> out;
  const lt_int32 h = static_cast<lt_int32>(level.height);
  for (lt_int32 y = 0; y < h; y += rows)
    out.emplace_back(x0, y, static_cast<lt_int32>(level.width) - x0, std::min(rows, h - y), mag);
  return out;
}

// Reads each scene in turn; every one must equal the image at its level.
void expectScenes(LTIImageStage& stage, CodedImage& image, const std::vector<LTIScene>& scenes) {
  for (const LTIScene& scene : scenes) {
    const lt_uint32 level = static_cast<lt_uint32>(magToLevel(scene.getMag()));
    std::vector<lt_int32> got;
    ASSERT_EQ(readScene(stage, scene, got), LT_STS_Success)
        << scene.getUpperLeftCol() << "," << scene.getUpperLeftRow() << " mag " << scene.getMag();
    ASSERT_EQ(got, expectedScene(image.lowPass[level], scene, 255))
        << scene.getUpperLeftCol() << "," << scene.getUpperLeftRow() << " mag " << scene.getMag();
  }
}

TEST(StripReads, ContinuingScenesDecodeEachSubblockOnce) {
  std::mt19937 rng(71);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  for (lt_uint32 level : {0u, 2u}) {
    const SamplePlane& plane = image.lowPass[level][0];
    const double mag = levelToMag(static_cast<lt_int32>(level));
    Tool whole(image);
    ASSERT_EQ(whole.initialize(), LT_STS_Success);
    image.reads = 0;
    expectScenes(whole, image, strips(plane, static_cast<lt_int32>(plane.height), mag));
    const int wholeReads = image.reads;
    for (lt_int32 rows : {1, 7, 64, 256}) {
      for (lt_uint32 toolStrip : {5u, 64u}) {
        SCOPED_TRACE(testing::Message() << "level " << level << ", " << rows << "-row scenes, tool strips of "
                                        << toolStrip);
        Tool tool(image);
        ASSERT_EQ(tool.initialize(), LT_STS_Success);
        ASSERT_EQ(tool.setStripHeight(toolStrip), LT_STS_Success);
        image.reads = 0;
        expectScenes(tool, image, strips(plane, rows, mag));
        EXPECT_EQ(image.reads, wholeReads);
        // Read again from the top: the last strip ended the image, so the
        // first one starts afresh.
        expectScenes(tool, image, strips(plane, rows, mag));
      }
    }
  }
}

TEST(StripReads, OtherScenesBetweenContinuingOnesStartAfresh) {
  std::mt19937 rng(73);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  Tool tool(image);
  ASSERT_EQ(tool.initialize(), LT_STS_Success);
  const SamplePlane& full = image.lowPass[0][0];
  const SamplePlane& half = image.lowPass[1][0];
  std::vector<LTIScene> scenes = strips(full, 64, 1.0);
  // Another magnification, other columns and a tile between the strips.
  scenes.insert(scenes.begin() + 2, LTIScene(0, 64, half.width, 40, 0.5));
  scenes.insert(scenes.begin() + 4, LTIScene(3, 192, kWidth - 3, 10, 1.0));
  scenes.insert(scenes.begin() + 5, LTIScene(10, 100, 30, 30, 1.0));
  expectScenes(tool, image, scenes);
  // Tiles in raster order: the tile below another never continues the
  // previous read, which lies to its right.
  std::vector<LTIScene> tiles;
  for (lt_int32 y = 0; y < static_cast<lt_int32>(kHeight); y += 64)
    for (lt_int32 x = 0; x < static_cast<lt_int32>(kWidth); x += 64)
      tiles.emplace_back(x, y, std::min<lt_int32>(64, kWidth - x), std::min<lt_int32>(64, kHeight - y), 1.0);
  expectScenes(tool, image, tiles);
  // Strips of the right part of the image only.
  expectScenes(tool, image, strips(full, 33, 1.0, 41));
}

TEST(StripReads, AReadEndedEarlyIsNotContinued) {
  std::mt19937 rng(79);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  Tool tool(image);
  ASSERT_EQ(tool.initialize(), LT_STS_Success);
  ASSERT_EQ(tool.setStripHeight(16), LT_STS_Success);
  const LTIScene first(0, 0, kWidth, 64, 1.0);
  LTISceneBuffer buffer(*tool.getPixelProps(), kWidth, 16, nullptr);
  ASSERT_EQ(tool.readBegin(first), LT_STS_Success);
  ASSERT_EQ(tool.readStrip(buffer, tool.getStripScene(0)), LT_STS_Success);
  ASSERT_EQ(tool.readEnd(), LT_STS_Success);
  expectScenes(tool, image, {LTIScene(0, 64, kWidth, 64, 1.0), LTIScene(0, 128, kWidth, 64, 1.0)});
}

struct OpenFile {
  std::unique_ptr<TestSupport::CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
};

void openFile(CodedImage& image, std::uint8_t layout, OpenFile& out) {
  mg3test::HeaderFields f = mg3test::headerFields(image.info.getWidth(), image.info.getHeight(),
                                                  image.info.getNumLevels(), image.info.getSubblockSize(),
                                                  image.info.getNumBands(), 32);
  f.domainBits = mg3test::kDomainUint8;
  f.rangeMin = 0;
  f.rangeMax = 255;
  f.colorSpace = 10;
  f.colorTransform = 1;
  const mg3test::PlaneFile file =
      mg3test::planeFile(f, planeContent(image), mg3test::planesetOptions(mg3test::kOrderPipe, layout, 1, 3));
  out.stream = std::make_unique<TestSupport::CountingStream>(file.bytes);
  out.stream->open();
  out.reader = std::make_unique<MrSIDImageReaderMG3>(out.stream.get(), nullptr, 1, 3);
  ASSERT_EQ(out.reader->initialize(), LT_STS_Success);
}

TEST(StripReads, FilesOfEveryLayoutReadByStripsAndTiles) {
  std::mt19937 rng(83);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  for (std::uint8_t layout : {mg3test::kLayoutInterleaved, mg3test::kLayoutDataFirst,
                              mg3test::kLayoutRasterBlock}) {
    SCOPED_TRACE(testing::Message() << "layout " << int(layout));
    OpenFile f;
    openFile(image, layout, f);
    for (lt_uint32 level : {0u, 1u, 3u})
      expectScenes(*f.reader, image,
                   strips(image.lowPass[level][0], 7, levelToMag(static_cast<lt_int32>(level))));
    expectScenes(*f.reader, image, {LTIScene(64, 64, 26, 64, 1.0), LTIScene(64, 128, 26, 64, 1.0)});
  }
}

// A 300-row image streamed through one 64-row buffer with readBegin and
// readStrip: the last strip (44 rows) fills the top of the buffer.
TEST(StripReads, ABufferTallerThanTheLastStrip) {
  std::mt19937 rng(89);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  OpenFile f;
  openFile(image, mg3test::kLayoutDataFirst, f);
  MrSIDImageReaderMG3& reader = *f.reader;
  ASSERT_EQ(reader.setStripHeight(64), LT_STS_Success);
  const LTIScene full(0, 0, kWidth, kHeight, 1.0);
  LTISceneBuffer buffer(*reader.getPixelProps(), kWidth, 64, nullptr);
  ASSERT_EQ(reader.readBegin(full), LT_STS_Success);
  ASSERT_EQ(reader.getNumStrips(), 5u);
  std::vector<lt_int32> got;
  for (uint32_t i = 0; i < reader.getNumStrips(); ++i) {
    const LTIScene strip = reader.getStripScene(i);
    ASSERT_EQ(reader.readStrip(buffer, strip), LT_STS_Success) << i;
    for (int32_t y = 0; y < strip.getNumRows(); ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint16_t b = 0; b < 3; ++b)
          got.push_back(*static_cast<const lt_uint8*>(buffer.getWindowBandPosition(x, static_cast<uint32_t>(y), b)));
  }
  ASSERT_EQ(reader.readEnd(), LT_STS_Success);
  EXPECT_EQ(got, expectedScene(image.lowPass[0], full, 255));
}

// A read keeps its streams open from its first strip to its end instead of
// opening them around each strip: a whole read in 19 strips opens no more
// streams than a read of one strip, and gives back all it opened. A read
// whose stream fails part-way, as a file that goes away, fails with the
// stream's read failure at that strip and gives its streams back; the next
// read opens them afresh and gives the image.
TEST(StripReads, AReadKeepsItsStreamsOpenUntilItEnds) {
  std::mt19937 rng(97);
  CodedImage image(kWidth, kHeight, 3, 3, 16, 5, rng);
  OpenFile f;
  openFile(image, mg3test::kLayoutDataFirst, f);
  MrSIDImageReaderMG3& reader = *f.reader;
  ASSERT_EQ(reader.setStripHeight(16), LT_STS_Success);
  TestSupport::StreamCounts& counts = f.stream->counts();
  const LTIScene full(0, 0, kWidth, kHeight, 1.0);
  struct Use {
    lt_uint32 opens, closes;
  };
  const auto use = [&](const LTIScene& scene) {
    const TestSupport::StreamCounts before = counts;
    std::vector<lt_int32> got;
    EXPECT_EQ(readScene(reader, scene, got), LT_STS_Success);
    return Use{counts.opens - before.opens, counts.closes - before.closes};
  };
  const Use strip = use(LTIScene(0, 0, kWidth, 16, 1.0));
  const Use whole = use(full);
  EXPECT_LE(whole.opens, strip.opens);
  EXPECT_EQ(whole.opens, whole.closes);

  // The file's data is read at the first strip and again further down: after
  // the first strip, its next read fails.
  const TestSupport::StreamCounts before = counts;
  LTISceneBuffer buffer(*reader.getPixelProps(), kWidth, 16, nullptr);
  ASSERT_EQ(reader.readBegin(full), LT_STS_Success);
  ASSERT_GT(reader.getNumStrips(), 2u);
  ASSERT_EQ(reader.readStrip(buffer, reader.getStripScene(0)), LT_STS_Success);
  counts.failReadAt = counts.reads + 1;
  LT_STATUS failed = LT_STS_Success;
  uint32_t i = 1;
  for (; i < reader.getNumStrips() && failed == LT_STS_Success; ++i)
    failed = reader.readStrip(buffer, reader.getStripScene(i));
  EXPECT_EQ(failed, LT_STS_MG3_ReadFailed);
  EXPECT_LT(i, reader.getNumStrips());
  reader.readEnd();
  EXPECT_EQ(counts.opens - before.opens, counts.closes - before.closes);
  expectScenes(reader, image, {full});
}

}  // namespace
}  // namespace Rastrel
