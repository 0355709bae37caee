// Whole images through the encoder and back through the plain decoding of
// the tests: planes to coefficients, the inverse colour transform, 5/3
// synthesis level by level. The files go through the test-file writer's own
// checks in every layout, version and order.

#include <gtest/gtest.h>

#include <sstream>

#include "mg3_enc_image.h"
#include "mg3_enc_pictures.h"
#include "reference_decoding.h"

namespace mg3test {
namespace {

// Swaps each colour code for the one that runs the transform the other way: 4 and 7 apply
// colourToRgb, 10 and 13 apply colourFromRgb. Any other code, including none, maps to itself.
std::uint8_t inverseCode(std::uint8_t code) {
  switch (code) {
    case 4:
      return 10;
    case 7:
      return 13;
    case 10:
      return 4;
    case 13:
      return 7;
    default:
      return code;
  }
}

// Undoes the header's colour transform on bands 0 to 2 of every subband.
std::vector<SubbandBands> undoColour(std::vector<SubbandBands> subbands, std::uint8_t code) {
  // Needs at least three bands unless the code is none. A fourth band is left as it is.
  if (code == kColourNone) return subbands;
  for (SubbandBands& bands : subbands) {
    for (std::size_t i = 0; i < bands[0].samples.size(); ++i) {
      const Triple t = applyColourCode(
          inverseCode(code), {bands[0].samples[i], bands[1].samples[i], bands[2].samples[i]});
      for (std::size_t b = 0; b < 3; ++b) bands[b].samples[i] = t[b];
    }
  }
  return subbands;
}

// Adds with plain int32 arithmetic, not the 32-bit wrapping sum the virtual-image code uses.
SamplePlane added(const SamplePlane& a, const SamplePlane& b) {
  SamplePlane out = a;
  for (std::size_t i = 0; i < out.samples.size(); ++i) out.samples[i] += b.samples[i];
  return out;
}

// Synthesises from subband 0 up, checking every level's low-pass image on
// the way; returns the full-resolution image.
PixelImage synthesiseAll(const EncodedImage& image, const std::vector<SubbandBands>& subbands) {
  const unsigned levels = image.fields.levels;
  PixelImage current;
  current.bands = subbands[0];
  for (unsigned j = 1; j <= levels; ++j) {
    // j = 1 is the coarsest stage. Example: levels 2 gives t = 2 with subbands 1 to 4 aimed at
    // lowPass[1], then t = 1 with subbands 5 to 8 aimed at lowPass[0], the pixels.
    const unsigned t = levels - j + 1;  // the analysis step this stage undoes
    const unsigned base = 4 * (j - 1);
    const PixelImage& target = image.lowPass[t - 1];
    PixelImage next(target.width, target.height, 0);
    for (std::size_t b = 0; b < current.bands.size(); ++b) {
      // The low-pass of step t is the running image plus that step's correction subband, and it
      // must match the encoder's own record of that low-pass.
      const SamplePlane low = added(current.bands[b], subbands[base + 1][b]);
      EXPECT_EQ(low, image.lowPass[t].bands[b]) << "low-pass after step " << t << ", band " << b;
      next.bands.push_back(refdec::synthesise(low, subbands[base + 2][b], subbands[base + 3][b],
                                              subbands[base + 4][b], target.width, target.height));
    }
    current = std::move(next);
  }
  // current starts as a default PixelImage holding only bands, so its size is set here. With 0
  // levels the loop never runs, and the result is subband 0 as it stands.
  current.width = image.pixels.width;
  current.height = image.pixels.height;
  return current;
}

struct Case {
  const char* name;
  std::uint32_t width, height;
  std::uint8_t levels;
  std::uint16_t subblock;
  std::uint16_t bands;
  bool sixteenBits;
  std::uint8_t colour;
  int bypass;  // 0 none, 1 all, 2 odd planes, 3 from plane 26
  std::vector<int> lastPlanes;
  bool corrections;
};

ImageBypassRule bypassOf(int kind) {
  switch (kind) {
    case 1:
      return bypassAll();
    case 2:
      return bypassOddPlanes();
    case 3:
      return bypassFromPlane(26);
    default:
      return bypassNone();
  }
}

// The cases cover 0 levels, one row, two columns, 8- and 16-bit formats, every bypass kind and
// colour codes 1, 4, 7, 10 and 13.
const Case kCases[] = {
    {"grey8", 37, 29, 2, 8, 1, false, 1, 0, {}, false},
    {"grey16Raw", 33, 20, 3, 4, 1, true, 1, 1, {}, false},
    {"rgb8From", 40, 24, 2, 16, 3, false, 10, 2, {}, false},
    {"rgb8To", 19, 23, 1, 8, 3, false, 4, 3, {}, true},
    {"rgba8From", 21, 18, 2, 8, 4, false, 13, 0, {}, false},
    {"rgba16To", 16, 9, 1, 4, 4, true, 7, 2, {}, true},
    {"rgb16Corrections", 50, 31, 3, 8, 3, true, 10, 3, {}, true},
    {"noLevels", 13, 7, 0, 4, 3, false, 10, 0, {}, false},
    {"oneRow", 27, 1, 2, 8, 1, false, 1, 0, {}, false},
    {"oneColumnPair", 2, 19, 1, 4, 1, false, 1, 0, {}, false},
};

class ImageRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ImageRoundTrip, PlanesDecodeBackToThePixels) {
  const Case& c = GetParam();
  EncoderOptions options;
  options.levels = c.levels;
  options.subblockSize = c.subblock;
  options.colourTransform = c.colour;
  options.format = c.sixteenBits ? unsigned16() : unsigned8();
  options.bypass = bypassOf(c.bypass);
  if (c.corrections) options.correctionSeed = 9;
  const PixelImage pixels =
      naturalImage(c.width, c.height, c.bands, options.format.rangeMax, c.width * 31 + c.height);
  const EncodedImage image = encodeImage(pixels, options);

  EXPECT_EQ(image.fields.planes, 32);
  EXPECT_EQ(image.fields.colorTransform, c.colour);
  ASSERT_EQ(image.lowPass.size(), c.levels + 1u);
  EXPECT_EQ(image.lowPass[0], pixels);
  const std::vector<SubbandBands> decoded = refdec::decodeSubbands(image.fields, image.planes);
  // These planes are lossless, so decoding gives back exactly the stored, colour-transformed
  // subbands.
  ASSERT_EQ(decoded, image.decoded);
  ASSERT_EQ(decoded, image.stored);
  ASSERT_EQ(undoColour(decoded, c.colour), image.subbands);
  EXPECT_EQ(synthesiseAll(image, image.subbands), pixels);
  if (c.corrections) {
    bool anyCorrection = false;
    for (unsigned j = 1; j <= c.levels; ++j) {
      // Subbands 4j - 3 (1, 5, 9) are the low-pass corrections. With a correction seed at least
      // one of them must be nonzero in band 0.
      for (const std::int32_t v : image.subbands[4 * j - 3][0].samples) anyCorrection |= v != 0;
    }
    EXPECT_TRUE(anyCorrection || c.levels == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(ImageEncoder, LossyBandsDecodeToTheirExpectation) {
  EncoderOptions options;
  options.levels = 2;
  options.subblockSize = 8;
  options.colourTransform = kColourFromRgb;
  // Band 1 stops at plane 31 and so stays lossless, while bands 0 and 2 are cut.
  options.lastPlanes = {29, 31, 27};  // bands with different last planes
  options.bypass = bypassFromPlane(28);
  const EncodedImage image = encodeImage(naturalImage(30, 22, 3, 255, 4), options);
  const std::vector<SubbandBands> decoded = refdec::decodeSubbands(image.fields, image.planes);
  EXPECT_EQ(decoded, image.decoded);
  EXPECT_NE(image.decoded, image.stored);
  EXPECT_EQ(image.decoded[3][1], image.stored[3][1]);  // band 1 is lossless
  for (const CodedSubblock& sub : image.planes) {
    for (const CodedPlane& plane : sub.planes) {
      // A plane's index packs band * 32 + plane. Each coded plane must lie between 1 and its
      // band's last plane.
      const unsigned band = plane.index / 32;
      EXPECT_LE(static_cast<int>(plane.index % 32), options.lastPlanes[band]);
      EXPECT_GE(plane.index % 32, 1u);
    }
  }
}

TEST(ImageEncoder, FourthBandPassesTheColourTransformUntouched) {
  EncoderOptions options;
  options.levels = 1;
  options.subblockSize = 8;
  options.colourTransform = kColourFromRgb4;
  const EncodedImage image = encodeImage(naturalImage(12, 10, 4, 255, 8), options);
  std::size_t changed = 0;
  for (std::size_t s = 0; s < image.stored.size(); ++s) {
    EXPECT_EQ(image.stored[s][3], image.subbands[s][3]);
    changed += image.stored[s][1] != image.subbands[s][1] ? 1 : 0;
  }
  // Band 1 differs from the untransformed subband in all subbands but one.
  EXPECT_EQ(changed, image.stored.size() - 1);  // all but the zero correction
}

TEST(ImageEncoder, RefusesOptionsThatDoNotFit) {
  const PixelImage grey = naturalImage(8, 8, 1, 255, 1);
  EncoderOptions options;
  options.colourTransform = kColourFromRgb;
  // The four refusals: a colour transform on a one-band image, a subblock size of 0, a last plane
  // of 32, and an empty image.
  EXPECT_THROW(encodeImage(grey, options), std::invalid_argument);
  options.colourTransform = kColourNone;
  options.subblockSize = 0;
  EXPECT_THROW(encodeImage(grey, options), std::invalid_argument);
  options.subblockSize = 4;
  options.lastPlanes = {32};
  EXPECT_THROW(encodeImage(grey, options), std::invalid_argument);
  EXPECT_THROW(encodeImage(PixelImage(), EncoderOptions()), std::invalid_argument);
}

// One file in every layout, version and order: the writer's own checks pass
// and the plane records it wrote hold exactly the coded planes.
TEST(ImageEncoder, FilesInEveryLayoutVersionAndOrder) {
  EncoderOptions options;
  options.levels = 2;
  options.subblockSize = 4;
  options.colourTransform = kColourFromRgb;
  options.planeMSE = true;
  options.bypass = bypassOddPlanes();
  const PixelImage pixels = naturalImage(23, 14, 3, 255, 2);
  std::size_t codedPlanes = 0;
  // Runs 3 layouts x 2 versions x 2 orders, 12 files in all. Each file must carry one record with
  // data per coded plane and one truth entry per coded subblock.
  for (const std::uint8_t layout : {kLayoutInterleaved, kLayoutDataFirst, kLayoutRasterBlock}) {
    for (const std::uint8_t version : {0, 1}) {
      for (const std::uint8_t order : {kOrderSubband, kOrderPipe}) {
        options.planeset = planesetOptions(order, layout, version, layout == kLayoutRasterBlock ? 3 : 1);
        const EncodedImage image = encodeImage(pixels, options);
        codedPlanes = 0;
        for (const CodedSubblock& sub : image.planes) codedPlanes += sub.planes.size();
        const PlaneFile file = image.planeFile();
        std::size_t withData = 0;
        for (const RecordPlace& record : file.layout.records) withData += record.hasData ? 1 : 0;
        EXPECT_EQ(withData, codedPlanes);
        EXPECT_EQ(file.layout.truth.size(), image.planes.size());
        const Bytes& bytes = file.bytes;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{'m', 's', 'i', 'd'}));
        const std::size_t header = file.header.body;
        EXPECT_EQ(bytes[header + header_offset::kPlanes], 32);
        EXPECT_EQ(bytes[header + header_offset::kColorTransform], kColourFromRgb);
        EXPECT_EQ(bytes[header + header_offset::kColorSpace], 10);
        EXPECT_EQ(bytes[file.planeset.body], order);
        EXPECT_EQ(bytes[file.planeset.body + 1], layout);
      }
    }
  }
  // codedPlanes holds the count from the last file, which makes sure the files had real content.
  EXPECT_GT(codedPlanes, 100u);
}

TEST(ImageEncoder, WithoutGroundTruthTheSamePlanes) {
  EncoderOptions options;
  options.levels = 2;
  options.subblockSize = 8;
  options.colourTransform = kColourFromRgb;
  const PixelImage pixels = naturalImage(20, 20, 3, 255, 6);
  const EncodedImage full = encodeImage(pixels, options);
  // Dropping the ground truth empties the four reference members but must leave the file bytes and
  // the pixels unchanged.
  options.keepGroundTruth = false;
  const EncodedImage lean = encodeImage(pixels, options);
  EXPECT_TRUE(lean.subbands.empty() && lean.stored.empty() && lean.decoded.empty() &&
              lean.lowPass.empty());
  EXPECT_EQ(lean.file(), full.file());
  EXPECT_EQ(lean.pixels, pixels);
}

}  // namespace
}  // namespace mg3test
