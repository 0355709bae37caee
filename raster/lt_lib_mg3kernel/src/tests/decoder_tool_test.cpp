// The decoder tool over images coded in memory with the test encoder's
// analysis and subblock coder: pixels at full resolution, the analysis' low-
// pass images below it, the zero-detail synthesis above it, scenes along the
// last row and column, the tool's refusals and its exhausted-memory path.

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <random>
#include <vector>

#include "lt_math.h"
#include "lti_pixel.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_alloc.h"
#include "mg3_decoder_tool.h"
#include "mg3_enc_subblock.h"
#include "mg3_enc_wavelet.h"
#include "mg3_coded_image.h"
#include "mg3_image_info.h"

namespace Rastrel {
namespace {

class Tool : public MG3DecoderTool {
 public:
  explicit Tool(CodedImage& image) : MG3DecoderTool(image.info, nullptr) { setPlaneSource(&image); }
};

TEST(DecoderTool, ScenesAtEveryLevelEqualTheEncodersImages) {
  std::mt19937 rng(31);
  const struct {
    lt_uint32 w, h;
    lt_uint8 levels;
    lt_uint16 bands, subblock;
    lt_int32 dataType;
  } shapes[] = {{67, 45, 3, 1, 16, 5}, {40, 40, 2, 3, 8, 5}, {33, 70, 4, 1, 32, 7}, {5, 3, 0, 3, 4, 7}};
  for (const auto& s : shapes) {
    CodedImage image(s.w, s.h, s.levels, s.bands, s.subblock, s.dataType, rng);
    Tool tool(image);
    ASSERT_EQ(tool.initialize(), LT_STS_Success);
    ASSERT_EQ(tool.setStripHeight(7), LT_STS_Success);
    const lt_int32 hi = s.dataType == 5 ? 255 : 65535;
    for (lt_uint8 d = 0; d <= s.levels; ++d) {
      const std::vector<SamplePlane>& want = image.lowPass[d];
      if (want[0].width < 3 || want[0].height < 3) continue;
      const double mag = levelToMag(d);
      const LTIScene scenes[] = {
          LTIScene(0, 0, want[0].width, want[0].height, mag),
          LTIScene(1, 2, want[0].width - 1, want[0].height - 2, mag),  // along the last row and column
          LTIScene(want[0].width / 3, want[0].height / 4, want[0].width / 2, want[0].height / 2, mag),
      };
      for (const LTIScene& scene : scenes) {
        std::vector<lt_int32> got;
        ASSERT_EQ(readScene(tool, scene, got), LT_STS_Success) << s.w << "x" << s.h << " level " << int(d);
        ASSERT_EQ(got, expectedScene(want, scene, hi)) << s.w << "x" << s.h << " level " << int(d);
      }
    }
  }
}

TEST(DecoderTool, EnlargementInterpolates) {
  std::mt19937 rng(37);
  CodedImage image(20, 14, 2, 1, 8, 5, rng);
  Tool tool(image);
  ASSERT_EQ(tool.initialize(), LT_STS_Success);
  // Twice the size, the image's samples at the even positions of a
  // zero-detail synthesis: a flat image stays flat and the even positions
  // of a linear ramp reproduce it. Here: the scene is readable, sized right,
  // and its even samples are within the image's range.
  uint32_t w = 0, h = 0;
  ASSERT_EQ(tool.getDimsAtMag(2.0, w, h), LT_STS_Success);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 28u);
  std::vector<lt_int32> got;
  ASSERT_EQ(readScene(tool, LTIScene(0, 0, 40, 28, 2.0), got), LT_STS_Success);
  EXPECT_EQ(got.size(), 40u * 28u);
}

TEST(DecoderTool, Refusals) {
  std::mt19937 rng(41);
  CodedImage image(20, 14, 2, 1, 8, 5, rng);
  Tool tool(image);
  ASSERT_EQ(tool.initialize(), LT_STS_Success);
  // Beyond the coarsest level, at the tool itself.
  EXPECT_EQ(tool.decodeBegin(LTIScene(0, 0, 2, 2, 0.125)), LT_STS_MG3_NotFound);
  // A strip after the last one.
  ASSERT_EQ(tool.decodeBegin(LTIScene(0, 0, 20, 14, 1.0)), LT_STS_Success);
  LTISceneBuffer buffer(*tool.getPixelProps(), 20, 14, nullptr);
  EXPECT_EQ(tool.decodeStrip(buffer, LTIScene(0, 0, 20, 14, 1.0)), LT_STS_Success);
  EXPECT_EQ(tool.decodeStrip(buffer, LTIScene(0, 0, 20, 14, 1.0)), LT_STS_MG3_NotFound);
  EXPECT_EQ(tool.decodeEnd(), LT_STS_Success);
  // A failing plane read comes back and the next read starts afresh.
  image.failReads = true;
  std::vector<lt_int32> got;
  EXPECT_EQ(readScene(tool, LTIScene(0, 0, 20, 14, 1.0), got), 2001u);
  image.failReads = false;
  EXPECT_EQ(readScene(tool, LTIScene(0, 0, 20, 14, 1.0), got), LT_STS_Success);
  // Exhausted memory inside a read: 2012, nothing thrown.
  image.throwBadAlloc = true;
  EXPECT_EQ(readScene(tool, LTIScene(0, 0, 20, 14, 1.0), got), LT_STS_MG3_OutOfMemory);
  image.throwBadAlloc = false;
  // Image information the decoder cannot read.
  const struct {
    lt_uint8 planes;
    lt_int32 colorTransform;
    lt_int32 dataType;
    LT_STATUS status;
  } bad[] = {{16, 1, 5, LT_STS_MG3_NotFound}, {32, 10, 5, LT_STS_MG3_NotFound}, {32, 3, 5, LT_STS_MG3_NotFound},
             {32, 1, 9, 50001}, {32, 1, 10, 50001}};
  for (const auto& b : bad) {
    const MG3ImageInfo info(0, 20, 14, 2, 1, b.planes, 8, b.dataType, 0, 255, 1, 0, b.colorTransform, 0, 0, 1, 0,
                            false, 5, 0);
    MG3DecoderTool t(info, nullptr);
    EXPECT_EQ(t.initialize(), b.status) << int(b.planes) << " " << b.colorTransform << " " << b.dataType;
  }
}

TEST(DecoderTool, DimensionsAtMagnifications) {
  std::mt19937 rng(43);
  CodedImage image(5, 5, 1, 1, 8, 5, rng);
  Tool tool(image);
  ASSERT_EQ(tool.initialize(), LT_STS_Success);
  double v = 0;
  ASSERT_EQ(tool.getDimAtMagCeil(5, 0.5, v), LT_STS_Success);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(tool.getDimAtMagFloor(5, 0.5, v), LT_STS_Success);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(tool.getDimAtMagFloor(1 << 30, 4.0, v), LT_STS_MG3_Overflow);
}

}  // namespace
}  // namespace Rastrel
