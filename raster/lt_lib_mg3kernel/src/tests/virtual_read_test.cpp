// Generation-3 files whose header shows a virtual image (a support cut from
// a stored level, a level offset, or both), written by the test encoder,
// read through the MrSID reader at every level the virtual image has: whole,
// in scenes of a few rows, inside, and with short strips, against the
// encoder's expected pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lt_math.h"
#include "lti_scene.h"
#include "mg3_coded_image.h"
#include "mg3_counting_stream.h"
#include "mg3_enc_pictures.h"
#include "mg3_enc_virtual.h"
#include "mg3_mrsid_reader.h"

namespace Rastrel {
namespace {

using TestSupport::CountingStream;

struct VirtualFile {
  const char* name;
  lt_uint32 width, height;
  lt_uint8 levels;
  lt_uint16 subblock, bands;
  lt_uint8 colour;
  mg3test::VirtualProps props;
  bool corrections;
};

// Supports on odd and even corners, offsets 0 to 2, a support that is a
// whole level, corrections, three bands under the colour transform.
const VirtualFile kFiles[] = {
    {"support", 96, 80, 3, 16, 1, mg3test::kColourNone, {13, 7, 76, 58, 0}, false},
    {"supportEvenCorner", 70, 61, 2, 32, 1, mg3test::kColourNone, {32, 16, 69, 60, 0}, true},
    {"offsetWholeLevel", 96, 80, 3, 16, 1, mg3test::kColourNone, {0, 0, 47, 39, 1}, true},
    {"offsetAndSupportRgb", 101, 77, 3, 8, 3, mg3test::kColourFromRgb, {5, 3, 40, 30, 1}, false},
    {"offsetTwo", 96, 80, 3, 16, 1, mg3test::kColourNone, {1, 2, 20, 17, 2}, true},
};

class VirtualRead : public ::testing::TestWithParam<VirtualFile> {};

TEST_P(VirtualRead, EveryLevelWholeAndInStrips) {
  const VirtualFile& c = GetParam();
  mg3test::EncoderOptions options;
  options.levels = c.levels;
  options.subblockSize = c.subblock;
  options.colourTransform = c.colour;
  options.bypass = mg3test::bypassFromPlane(29);
  if (c.corrections) options.correctionSeed = 3;
  options.virtualProps = c.props;
  const mg3test::EncodedImage image =
      mg3test::encodeImage(mg3test::naturalImage(c.width, c.height, c.bands, 255, c.width * 7 + c.height), options);

  CountingStream stream(image.file());
  stream.open();
  MrSIDImageReaderMG3 reader(&stream, nullptr, 1, 3);
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  const unsigned levels = mg3test::virtualLevels(image.fields);
  EXPECT_EQ(reader.getWidth(), mg3test::virtualWidth(image.fields));
  EXPECT_EQ(reader.getHeight(), mg3test::virtualHeight(image.fields));
  EXPECT_EQ(reader.getNumLevels(), levels);

  for (const lt_uint32 stripHeight : {64u, 5u}) {
    ASSERT_EQ(reader.setStripHeight(stripHeight), LT_STS_Success);
    for (unsigned k = 0; k <= levels; ++k) {
      const std::string at = std::string(c.name) + " level " + std::to_string(k) + ", strips of " +
                             std::to_string(stripHeight);
      const std::vector<mg3test::SamplePlane> want = mg3test::virtualLevel(image, k).bands;
      const lt_uint32 w = want[0].width;
      const lt_uint32 h = want[0].height;
      const double mag = levelToMag(static_cast<lt_int8>(k));
      uint32_t dw = 0, dh = 0;
      ASSERT_EQ(reader.getDimsAtMag(mag, dw, dh), LT_STS_Success) << at;
      EXPECT_EQ(dw, w) << at;
      EXPECT_EQ(dh, h) << at;

      std::vector<lt_int32> got;
      const LTIScene whole(0, 0, w, h, mag);
      ASSERT_EQ(readScene(reader, whole, got), LT_STS_Success) << at;
      EXPECT_EQ(got, expectedScene(want, whole, 255)) << at << ": whole";
      for (lt_uint32 y = 0; y < h; y += 7) {
        const LTIScene rows(0, y, w, std::min<lt_uint32>(7, h - y), mag);
        ASSERT_EQ(readScene(reader, rows, got), LT_STS_Success) << at << " rows from " << y;
        EXPECT_EQ(got, expectedScene(want, rows, 255)) << at << " rows from " << y;
      }
      const LTIScene inside(w / 3, h / 4, std::max<lt_uint32>(1, w / 2), std::max<lt_uint32>(1, h / 2), mag);
      ASSERT_EQ(readScene(reader, inside, got), LT_STS_Success) << at << ": inside";
      EXPECT_EQ(got, expectedScene(want, inside, 255)) << at << ": inside";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VirtualRead, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<VirtualFile>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Rastrel
