// The in-memory plane store, the sparse-image generator and the pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "mg3_enc_pictures.h"
#include "mg3_enc_planes.h"
#include "mg3_enc_sparse.h"
#include "reference_decoding.h"

namespace mg3test {
namespace {

// Encodes a 10 x 6 three-band picture with one level and subblocks of 4, coding planes 30 and up
// in bypass. It then checks every store lookup against the encoder's own list of coded subblocks.
TEST(PlaneStore, LooksUpPlanesBySubblockAndBand) {
  EncoderOptions options;
  options.levels = 1;
  options.subblockSize = 4;
  options.colourTransform = kColourFromRgb;
  options.bypass = bypassFromPlane(30);
  const EncodedImage image = encodeImage(naturalImage(10, 6, 3, 255, 3), options);
  const InMemoryPlaneStore store(image.planes);
  for (const CodedSubblock& sub : image.planes) {
    // The store keeps subblocks in the order it was given: the lookup must return the element of
    // content() at the same index that sub has in image.planes.
    ASSERT_EQ(store.subblock(sub.subband, sub.subblock), &store.content()[static_cast<std::size_t>(
                                                             &sub - image.planes.data())]);
    std::size_t total = 0;
    for (unsigned band = 0; band < 3; ++band) {
      const std::vector<BandPlane> planes = store.bandPlanes(sub.subband, sub.subblock, band);
      for (std::size_t n = 0; n < planes.size(); ++n) {
        // bypassFromPlane(30) makes every plane numbered 30 or higher a bypass plane and every
        // lower one not.
        EXPECT_EQ(planes[n].bypass, planes[n].plane >= 30);
        EXPECT_FALSE(planes[n].bytes->empty());
        if (n > 0) {
          // A band's planes come back in consecutive plane numbers, with no gap between
          // neighbours.
          EXPECT_EQ(planes[n].plane, planes[n - 1].plane + 1);
        }
      }
      total += planes.size();
    }
    // The three bands together account for every coded plane of the subblock, none of them twice.
    EXPECT_EQ(total, sub.planes.size());
    // planeArray has one slot per plane index, null where the subblock codes no plane, so the
    // nulls are 96 minus the coded planes.
    const std::vector<const CodedPlane*> array = store.planeArray(sub.subband, sub.subblock, 3);
    ASSERT_EQ(array.size(), 96u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(array.begin(), array.end(), nullptr)),
              96 - sub.planes.size());
    for (const CodedPlane& plane : store.subblock(sub.subband, sub.subblock)->planes) {
      EXPECT_EQ(array[plane.index], &plane);
    }
  }
  // Unknown subbands give a null pointer and an empty list rather than throwing.
  EXPECT_EQ(store.subblock(99, 0), nullptr);
  EXPECT_TRUE(store.bandPlanes(99, 0, 0).empty());
  // hasPlaneData is true for subband 0, subblock 0 with every bit of the last argument set, and
  // false for a subband that was never coded.
  EXPECT_TRUE(store.hasPlaneData(0, 0, ~std::uint64_t{0}));
  EXPECT_FALSE(store.hasPlaneData(77, 0, 5));
}

TEST(PlaneStore, RefusesDuplicates) {
  PlaneContent content = {CodedSubblock{1, 2, {}}, CodedSubblock{1, 2, {}}};
  // Two subblocks with the same subband 1 and subblock 2 make the constructor throw, even though
  // neither carries a plane.
  EXPECT_THROW(InMemoryPlaneStore{content}, std::invalid_argument);
}

// 301 x 203 is not a multiple of 16, so subblocks at the right and bottom edges of a subband can
// be narrower than 16.
SparseImageSpec smallSparse(std::uint8_t colour) {
  SparseImageSpec spec;
  spec.width = 301;
  spec.height = 203;
  spec.levels = 3;
  spec.subblockSize = 16;
  spec.busyPercent = 30;
  spec.colourTransform = colour;
  return spec;
}

TEST(SparseImage, PlanesDecodeToTheGeneratedCoefficients) {
  for (const std::uint8_t colour : {kColourNone, kColourFromRgb}) {
    const SparseImageSpec spec = smallSparse(colour);
    const HeaderFields fields = sparseImageFields(spec);
    const std::vector<SubbandBands> decoded =
        refdec::decodeSubbands(fields, sparseImagePlanes(spec));
    const std::vector<SubbandGrid> grids = subbandGrids(fields);
    std::size_t busy = 0;
    for (std::size_t s = 0; s < grids.size(); ++s) {
      for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
        // Subblock j is at column j % cols and row j / cols of its subband's grid of 16-sample
        // subblocks; with 5 columns, j = 7 starts at x0 = 32, y0 = 16.
        const std::uint32_t x0 = static_cast<std::uint32_t>((j % grids[s].cols) * 16);
        const std::uint32_t y0 = static_cast<std::uint32_t>((j / grids[s].cols) * 16);
        // The generated truth is laid out row by row with this clipped width, so index k maps to
        // (k % w, k / w).
        const std::uint32_t w = std::min<std::uint32_t>(16, grids[s].width - x0);
        for (unsigned b = 0; b < 3; ++b) {
          const std::vector<std::int32_t> truth =
              sparseSubblockCoefficients(spec, static_cast<std::uint8_t>(s), j, b);
          bool nonZero = false;
          for (std::size_t k = 0; k < truth.size(); ++k) {
            const auto x = static_cast<std::uint32_t>(k % w);
            const auto y = static_cast<std::uint32_t>(k / w);
            ASSERT_EQ(decoded[s][b].at(x0 + x, y0 + y), truth[k]) << s << "/" << j << "/" << b;
            nonZero |= truth[k] != 0;
          }
          // Only detail subbands (s > 0) count as busy, and each band of a subblock counts once.
          if (s > 0 && nonZero) ++busy;
        }
      }
    }
    EXPECT_GT(busy, 10u);
    const std::int32_t chroma = decoded[0][1].at(0, 0);
    // Subband 0 must be non-zero at (3, 3); without a colour transform band 1 at (0, 0) must be
    // non-zero too, while with the transform only band 0 is checked.
    EXPECT_EQ(decoded[0][0].at(3, 3) != 0 && (colour == kColourNone ? chroma != 0 : true), true);
  }
}

TEST(SparseImage, FilesAreSmallAndRepeatable) {
  SparseImageSpec spec;
  spec.width = 2000;
  spec.height = 1500;
  spec.planeset = planesetOptions(kOrderPipe, kLayoutDataFirst, 1);
  const Bytes file = sparseImageFile(spec);
  // A 2000 x 1500 sparse file stays under 200000 bytes, and two builds from the same spec are
  // byte-identical.
  EXPECT_LT(file.size(), 200000u);
  EXPECT_EQ(file, sparseImageFile(spec));
  // A subblock index of 2^30 lies outside every subband of this image and is refused.
  EXPECT_THROW(sparseSubblockCoefficients(spec, 0, 1u << 30, 0), std::invalid_argument);
  spec.colourTransform = kColourToRgb;
  EXPECT_THROW(sparseImageFields(spec), std::invalid_argument);
}

TEST(Pictures, RepeatableAndInRange) {
  const PixelImage a = naturalImage(64, 48, 3, 255, 5);
  // The same arguments give the same picture; changing only the last argument gives a different
  // one.
  EXPECT_EQ(a, naturalImage(64, 48, 3, 255, 5));
  EXPECT_NE(a, naturalImage(64, 48, 3, 255, 6));
  std::int32_t low = 255;
  std::int32_t high = 0;
  for (const SamplePlane& band : a.bands) {
    for (const std::int32_t v : band.samples) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  EXPECT_GE(low, 0);
  EXPECT_LE(high, 255);
  EXPECT_GT(high - low, 60);  // not flat
  // Negative samples are allowed: this noise picture is checked to stay within -3..3 inclusive.
  const PixelImage n = noiseImage(5, 4, 2, -3, 3, 1);
  for (const SamplePlane& band : n.bands) {
    for (const std::int32_t v : band.samples) EXPECT_TRUE(v >= -3 && v <= 3);
  }
}

// The textured picture stays in range, repeats by its seed and has far more
// detail between neighbouring samples than the natural picture under it.
TEST(Pictures, TexturedIsBusierThanNatural) {
  // Sums the absolute difference between each sample and its left neighbour over every row and
  // band; a flat picture scores 0.
  const auto roughness = [](const PixelImage& image) {
    double sum = 0;
    for (const SamplePlane& band : image.bands)
      for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 1; x < image.width; ++x) sum += std::abs(band.at(x, y) - band.at(x - 1, y));
    return sum;
  };
  const PixelImage t = texturedImage(128, 96, 3, 255, 5);
  EXPECT_EQ(t, texturedImage(128, 96, 3, 255, 5));
  EXPECT_NE(t, texturedImage(128, 96, 3, 255, 6));
  for (const SamplePlane& band : t.bands)
    for (const std::int32_t v : band.samples) ASSERT_TRUE(v >= 0 && v <= 255);
  EXPECT_GT(roughness(t), 2 * roughness(naturalImage(128, 96, 3, 255, 5)));
}

TEST(Pictures, PnmFiles) {
  PixelImage rgb(2, 1, 3);
  rgb.bands[0].samples = {1, 2};
  rgb.bands[1].samples = {3, 4};
  rgb.bands[2].samples = {5, 300};
  // The file lives in gtest's temporary directory and is removed once read back.
  const std::string path = ::testing::TempDir() + "mg3enc_pictures.ppm";
  writePnm(path, rgb, 65535);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 25 bytes are the 13-byte P6 header followed by 12 sample bytes: 2 pixels x 3 bands x 2 bytes.
  // A maximum of 65535 needs two bytes per sample, and the bands are interleaved pixel by pixel.
  EXPECT_EQ(text, std::string("P6\n2 1\n65535\n\0\1\0\3\0\5\0\2\0\4\1\x2C", 25));
  std::remove(path.c_str());
  // A sample of 300 exceeds a maximum of 255, so the write throws; a two-band picture is refused
  // too, since PNM holds only one or three bands.
  EXPECT_THROW(writePnm(path, rgb, 255), std::invalid_argument);
  EXPECT_THROW(writePnm(path, PixelImage(2, 2, 2), 255), std::invalid_argument);
}

}  // namespace
}  // namespace mg3test
