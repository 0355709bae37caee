// Virtual images: the coefficients a virtual support keeps, planes that code
// exactly those, and the expected pixels of every level of the virtual image.

#include <gtest/gtest.h>

#include <string>

#include "mg3_enc_pictures.h"
#include "mg3_enc_virtual.h"
#include "reference_decoding.h"

namespace mg3test {
namespace {

HeaderFields fieldsWith(std::uint32_t width, std::uint32_t height, std::uint8_t levels, const VirtualProps& v) {
  HeaderFields fields = headerFields(width, height, levels, 32, 1, 32);
  fields.setVirtual(v);
  return fields;
}

void expectRange(const CodedRange& r, std::int64_t first, std::int64_t last, const std::string& what) {
  EXPECT_EQ(r.first, first) << what;
  EXPECT_EQ(r.last, last) << what;
}

// Hand-worked from the rule: 100 x 60, 2 levels, subblocks of 32, support
// columns 10..49 and rows 20..39 of the full resolution.
TEST(VirtualImage, KeptRectanglesByHand) {
  const HeaderFields fields = fieldsWith(100, 60, 2, {10, 20, 49, 39, 0});
  // Subband 1 (and 0): two halvings, low-pass both ways: columns 10>>2 ..
  // ((49-1)>>2)+1, rows 20>>2 .. ((39-1)>>2)+1.
  for (const std::uint8_t subband : {0, 1}) {
    const CodedRect r = codedRect(fields, subband, 0);
    expectRange(r.columns, 2, 13, "columns of subband " + std::to_string(subband));
    expectRange(r.rows, 5, 10, "rows of subband " + std::to_string(subband));
  }
  // Subband 8 (50 x 30, two subblocks a row): one halving, high-pass both
  // ways: columns (10>>1)-1 .. ((49-1)>>1)+1 = 4..25, rows 9..20; the second
  // subblock (columns 32..49) keeps nothing.
  const CodedRect first = codedRect(fields, 8, 0);
  expectRange(first.columns, 4, 25, "subband 8 columns");
  expectRange(first.rows, 9, 20, "subband 8 rows");
  EXPECT_TRUE(codedRect(fields, 8, 1).empty());
  // Subband 6 (high-pass horizontally only): rows as the low-pass 10..20.
  const CodedRect six = codedRect(fields, 6, 0);
  expectRange(six.columns, 4, 25, "subband 6 columns");
  expectRange(six.rows, 10, 20, "subband 6 rows");
  // With a level offset of 1 the support lies in the 50 x 30 grid of level
  // 1: subband 5 is that grid's own (no halving) and keeps the support itself,
  // cut to its subblocks; subband 1 is one halving below it.
  const HeaderFields offset = fieldsWith(100, 60, 2, {3, 4, 40, 20, 1});
  const CodedRect same = codedRect(offset, 5, 1);
  expectRange(same.columns, 0, 8, "subband 5, second subblock, columns 32..40");
  expectRange(same.rows, 4, 20, "subband 5 rows");
  const CodedRect below = codedRect(offset, 1, 0);
  expectRange(below.columns, 1, 20, "subband 1 columns");
  expectRange(below.rows, 2, 10, "subband 1 rows");
  // Subbands finer than the virtual image's full resolution keep nothing:
  // with an offset of 2, those of the first analysis step (5 to 8).
  const HeaderFields two = fieldsWith(100, 60, 2, {1, 1, 10, 10, 2});
  for (const std::uint8_t subband : {5, 6, 7, 8}) EXPECT_TRUE(codedRect(two, subband, 0).empty()) << int(subband);
  expectRange(codedRect(two, 1, 0).columns, 1, 10, "offset 2, subband 1 columns");
  // Without virtual properties every subblock is kept whole.
  const HeaderFields plain = headerFields(100, 60, 2, 32, 1, 32);
  const CodedRect whole = codedRect(plain, 8, 1);
  expectRange(whole.columns, 0, 17, "whole columns");
  expectRange(whole.rows, 0, 29, "whole rows");
}

struct VirtualCase {
  const char* name;
  std::uint32_t width, height;
  std::uint8_t levels;
  std::uint16_t subblock, bands;
  std::uint8_t colour;
  VirtualProps props;
  bool corrections;
};

const VirtualCase kVirtualCases[] = {
    {"support", 96, 80, 3, 16, 1, kColourNone, {13, 7, 76, 58, 0}, false},
    {"offsetWholeLevel", 96, 80, 3, 16, 1, kColourNone, {0, 0, 47, 39, 1}, true},
    {"offsetAndSupportRgb", 101, 77, 3, 8, 3, kColourFromRgb, {5, 3, 40, 30, 1}, false},
    {"offsetTwo", 96, 80, 3, 16, 1, kColourNone, {1, 2, 20, 17, 2}, true},
};

class VirtualRoundTrip : public ::testing::TestWithParam<VirtualCase> {};

EncodedImage encodeCase(const VirtualCase& c) {
  EncoderOptions options;
  options.levels = c.levels;
  options.subblockSize = c.subblock;
  options.colourTransform = c.colour;
  options.bypass = bypassFromPlane(29);
  if (c.corrections) options.correctionSeed = 5;
  options.virtualProps = c.props;
  return encodeImage(naturalImage(c.width, c.height, c.bands, 255, c.width + c.height), options);
}

// The planes decode, rectangle by rectangle, to the kept coefficients.
TEST_P(VirtualRoundTrip, PlanesCodeTheKeptCoefficients) {
  const EncodedImage image = encodeCase(GetParam());
  ASSERT_TRUE(image.fields.virtualProps.has_value());
  EXPECT_NE(image.fields.flags & kFlagVirtualProps, 0u);
  const std::vector<SubbandBands> kept = keptCoefficients(image.fields, image.stored);
  EXPECT_EQ(image.decoded, kept);
  const std::vector<SubbandGrid> grids = subbandGrids(image.fields);
  const std::uint32_t size = image.fields.subblockSize;
  std::size_t coded = 0;
  for (std::size_t s = 0; s < grids.size(); ++s) {
    for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
      const CodedRect r = codedRect(image.fields, static_cast<std::uint8_t>(s), j);
      const CodedSubblock* sub = findSubblock(image.planes, static_cast<std::uint8_t>(s), j);
      if (r.empty()) {
        EXPECT_EQ(sub, nullptr);
        continue;
      }
      coded += sub != nullptr;
      const auto x0 = static_cast<std::uint32_t>((j % grids[s].cols) * size + r.columns.first);
      const auto y0 = static_cast<std::uint32_t>((j / grids[s].cols) * size + r.rows.first);
      const auto w = static_cast<std::uint32_t>(r.columns.last - r.columns.first + 1);
      const auto h = static_cast<std::uint32_t>(r.rows.last - r.rows.first + 1);
      for (unsigned b = 0; b < image.fields.bands; ++b) {
        refdec::BandDecoder decoder(static_cast<int>(s), w, h);
        const std::vector<std::int32_t> values = decoder.decode(refdec::bandPlanes(sub, b));
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(values[y * w + x], kept[s][b].at(x0 + x, y0 + y)) << s << " " << j << " " << b;
          }
        }
      }
    }
  }
  EXPECT_GT(coded, 0u);
  // A support smaller than its level leaves whole subblocks out.
  const VirtualProps& v = GetParam().props;
  if (v.x0 > 0 || v.y0 > 0) {
    EXPECT_LT(coded, static_cast<std::size_t>(totalSubblocks(image.fields)));
  }
}

// The kept coefficients are all the support needs: every level of the
// virtual image is the stored image's low-pass image of that level, cut.
TEST_P(VirtualRoundTrip, EveryLevelIsTheStoredLevelCut) {
  const VirtualCase& c = GetParam();
  const EncodedImage image = encodeCase(c);
  const unsigned levels = virtualLevels(image.fields);
  EXPECT_EQ(levels, c.levels - c.props.levelOffset);
  EXPECT_EQ(virtualWidth(image.fields), static_cast<std::uint32_t>(c.props.x1 - c.props.x0 + 1));
  EXPECT_EQ(virtualHeight(image.fields), static_cast<std::uint32_t>(c.props.y1 - c.props.y0 + 1));
  for (unsigned k = 0; k <= levels; ++k) {
    const PixelImage got = virtualLevel(image, k);
    const PixelImage& stored = image.lowPass[c.props.levelOffset + k];
    const std::uint32_t x0 = static_cast<std::uint32_t>(c.props.x0) >> k;
    const std::uint32_t y0 = static_cast<std::uint32_t>(c.props.y0) >> k;
    const std::uint32_t w = ((c.props.x1 - c.props.x0 + 1) + (1u << k) - 1) >> k;
    const std::uint32_t h = ((c.props.y1 - c.props.y0 + 1) + (1u << k) - 1) >> k;
    ASSERT_EQ(got.width, w) << k;
    ASSERT_EQ(got.height, h) << k;
    ASSERT_EQ(got.bands.size(), c.bands);
    for (std::size_t b = 0; b < c.bands; ++b) {
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          ASSERT_EQ(got.bands[b].at(x, y), stored.bands[b].at(x0 + x, y0 + y))
              << "level " << k << " band " << b << " at " << x << ", " << y;
        }
      }
    }
  }
  EXPECT_THROW(virtualLevel(image, levels + 1), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualRoundTrip, ::testing::ValuesIn(kVirtualCases),
                         [](const ::testing::TestParamInfo<VirtualCase>& p) { return std::string(p.param.name); });

TEST(VirtualImage, RefusesPropertiesThatDoNotFit) {
  const PixelImage pixels = naturalImage(40, 30, 1, 255, 1);
  const struct {
    VirtualProps props;
    std::vector<int> lastPlanes;
    const char* what;
  } cases[] = {
      {{0, 0, 19, 14, 3}, {}, "offset beyond the levels"},
      {{0, 0, 20, 14, 1}, {}, "support beyond level 1 (20 x 15)"},
      {{-1, 0, 10, 10, 0}, {}, "negative corner"},
      {{5, 5, 4, 9, 0}, {}, "empty support"},
      {{0, 0, 9, 9, 0}, {20}, "lossy band"},
  };
  for (const auto& c : cases) {
    EncoderOptions options;
    options.levels = 2;
    options.virtualProps = c.props;
    options.lastPlanes = c.lastPlanes;
    EXPECT_THROW(encodeImage(pixels, options), std::invalid_argument) << c.what;
  }
}

}  // namespace
}  // namespace mg3test
