// The strip decoder: the pixel conversion table (single pixels and rows), the subband tree against a
// double-precision decode of the same indices, and strip-wise reads that give
// the same bytes whatever the strip height.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "mg2_decoder.h"
#include "mg2_fileDBInfo.h"
#include "test_support/mg2_pyramid.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

using TestSupport::Pyramid;

struct PixelCase {
  const char* what;
  LTIDataType type;
  std::vector<float> in;        // one value per input band
  std::vector<double> expected; // one value per output band
  LT_STATUS status = 0;
};

LTIColorSpace spaceFor(std::size_t bands) {
  return bands == 1 ? LTI_COLORSPACE_GRAYSCALE : bands == 3 ? LTI_COLORSPACE_RGB : LTI_COLORSPACE_CMYK;
}

double sampleAt(const LTISceneBuffer& buffer, uint16_t band, LTIDataType type) {
  const void* data = buffer.getTotalBandData(band);
  if (type == LTI_DATATYPE_UINT8) return *static_cast<const lt_uint8*>(data);
  if (type == LTI_DATATYPE_UINT16) return *static_cast<const lt_uint16*>(data);
  return *static_cast<const float*>(data);
}

TEST(Mg2Decoder, PixelConversionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PixelCase cases[] = {
      {"grey 254.6", LTI_DATATYPE_UINT8, {254.6f}, {255}},
      {"grey 254.4", LTI_DATATYPE_UINT8, {254.4f}, {254}},
      {"grey -3", LTI_DATATYPE_UINT8, {-3.0f}, {0}},
      {"grey 300", LTI_DATATYPE_UINT8, {300.0f}, {255}},
      {"grey 16-bit 70000", LTI_DATATYPE_UINT16, {70000.0f}, {65535}},
      {"grey 16-bit 1000.5", LTI_DATATYPE_UINT16, {1000.5f}, {1001}},
      {"float 254.6", LTI_DATATYPE_FLOAT32, {254.6f}, {double(static_cast<float>(double(254.6f) + 0.5))}},
      {"float -3", LTI_DATATYPE_FLOAT32, {-3.0f}, {0}},
      {"NaN", LTI_DATATYPE_UINT8, {nan}, {0}},
      {"NaN float", LTI_DATATYPE_FLOAT32, {nan}, {0}},
      {"infinity", LTI_DATATYPE_UINT8, {std::numeric_limits<float>::infinity()}, {255}},
      {"three bands grey", LTI_DATATYPE_UINT8, {100, 0, 0}, {100, 100, 100}},
      {"three bands", LTI_DATATYPE_UINT8, {100, 10, 0}, {109, 97, 89}},
      {"four bands", LTI_DATATYPE_UINT8, {100, 0, 0, 255}, {255, 255, 255, 55}},
      {"four bands 16-bit", LTI_DATATYPE_UINT16, {0, 0, 0, 0}, {0, 0, 0, 65535}},
      {"four float bands", LTI_DATATYPE_FLOAT32, {100, 0, 0, 255}, {7, 7, 7, 7}, 8118},
      {"sample type", LTI_DATATYPE_SINT16, {1}, {7}, 50602},
  };
  for (const PixelCase& c : cases) {
    const LTIPixel pixel(spaceFor(c.in.size()), static_cast<uint16_t>(c.in.size()), c.type);
    LTISceneBuffer buffer(pixel, 1, 1, nullptr);
    for (uint16_t b = 0; b < c.in.size(); ++b) std::memset(buffer.getTotalBandData(b), 7, pixel.getSample(b).getNumBytes());
    std::vector<const float*> planes;
    for (const float& v : c.in) planes.push_back(&v);
    ASSERT_EQ(mg2WritePixels(buffer, planes.data(), static_cast<lt_uint32>(planes.size()), 1, 1), c.status) << c.what;
    for (uint16_t b = 0; b < c.expected.size(); ++b) {
      if (c.status != 0) {
        // Nothing written: the fill bytes are still there.
        EXPECT_EQ(*static_cast<const lt_uint8*>(buffer.getTotalBandData(b)), 7) << c.what;
      } else {
        EXPECT_EQ(sampleAt(buffer, b, c.type), c.expected[b]) << c.what << " band " << b;
      }
    }
  }
  // A band count other than 1, 3 or 4.
  const LTIPixel two(LTI_COLORSPACE_MULTISPECTRAL, 2, LTI_DATATYPE_UINT8);
  LTISceneBuffer buffer(two, 1, 1, nullptr);
  const float v = 1.0f;
  const float* planes[2] = {&v, &v};
  EXPECT_EQ(mg2WritePixels(buffer, planes, 2, 1, 1), 50601u);
}

// The decoder's float planes against the double-precision decode of the same
// indices: within 2^-14 of the largest value.
// Rows of three-band pixels (odd and even widths, a window inside a wider
// buffer) convert to 8-bit samples exactly as each pixel does on its own:
// out-of-range, NaN, infinite and rounding-edge values among ordinary ones.
TEST(Mg2Decoder, ThreeBandRowsConvertAsSinglePixels) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {100.0f, -3.0f, 254.5f, 254.49f, 300.0f, std::numeric_limits<float>::quiet_NaN(),
                               inf,    -inf,  0.49f,  -0.6f,   1e30f,  -1e30f, 255.0f, 0.5f};
  // Ordinary values with fractions of every kind.
  for (int k = 0; k < 40; ++k) values.push_back(static_cast<float>(k * 6.37 - 8.0));
  const lt_uint32 n = static_cast<lt_uint32>(values.size());
  const LTIPixel pixel(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  for (lt_uint32 cols : {1u, 2u, 5u, 8u, 9u}) {
    const lt_uint32 rows = 20;
    // Band b of pixel i takes values[(i * (b + 2) + b) % n]: every value meets every other.
    std::vector<std::vector<float>> planes(3, std::vector<float>(rows * cols));
    for (lt_uint32 b = 0; b < 3; ++b)
      for (lt_uint32 i = 0; i < rows * cols; ++i) planes[b][i] = values[(i * (b + 2) + b) % n];
    LTISceneBuffer total(pixel, cols + 3, rows, nullptr);
    LTISceneBuffer window(total, 0, 0, cols, rows);
    const float* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    ASSERT_EQ(mg2WritePixels(window, p, 3, rows, cols), 0u);
    for (lt_uint32 i = 0; i < rows * cols; ++i) {
      LTISceneBuffer one(pixel, 1, 1, nullptr);
      const float* q[3] = {&planes[0][i], &planes[1][i], &planes[2][i]};
      ASSERT_EQ(mg2WritePixels(one, q, 3, 1, 1), 0u);
      for (uint16_t b = 0; b < 3; ++b)
        EXPECT_EQ(*static_cast<const lt_uint8*>(window.getWindowBandPosition(i % cols, i / cols, b)),
                  *static_cast<const lt_uint8*>(one.getTotalBandData(b)))
            << cols << " columns, pixel " << i << " band " << b;
    }
  }
}

TEST(Mg2Decoder, TreeMatchesDoublePrecisionDecode) {
  struct Case {
    std::int64_t width, height;
    int levels, bands;
    float binWidth;
    TestSupport::PyramidLayout layout;
  };
  const Case cases[] = {
      {64, 48, 3, 1, 0.1f, {}},
      {13, 11, 2, 3, 2.0f, {8, 4, 3}},
      {37, 5, 3, 1, 1.0f, {16, 5, 2}},
      {9, 17, 4, 1, 0.5f, {}},
      {20, 20, 0, 1, 1.0f, {}},
  };
  for (const Case& c : cases) {
    const Pyramid pyramid = TestSupport::randomPyramid(c.width, c.height, c.levels, c.bands, c.binWidth, 7);
    const mg2test::WrittenFile file = mg2test::writeFile(TestSupport::pyramidFileSpec(pyramid, c.layout));
    auto stream = TestSupport::memoryStream(file.bytes);
    MG2FileDBInfo db(*stream, false, false, false);
    ASSERT_EQ(db.read(), 0u);
    for (int e = 0; e <= c.levels; ++e) {
      const std::vector<TestSupport::Plane> reference = TestSupport::referenceDecode(pyramid, e);
      const LTIRect support = db.getSupportAtLevel(e);
      auto root = MG2Subband::create(db, support, e);
      MG2RestartList restart;
      ASSERT_EQ(db.openStream(), 0u);
      root->decodeLeaves(db, e, restart, nullptr);
      root->synthesize(nullptr);
      double largest = 0;
      for (const auto& plane : reference)
        for (double v : plane) largest = std::max(largest, std::fabs(v));
      for (int b = 0; b < c.bands; ++b) {
        const float* plane = root->getPlane(static_cast<lt_uint32>(b));
        ASSERT_NE(plane, nullptr);
        for (std::size_t i = 0; i < reference[static_cast<std::size_t>(b)].size(); ++i)
          ASSERT_NEAR(plane[i], reference[static_cast<std::size_t>(b)][i], largest / 16384)
              << c.width << "x" << c.height << " level " << e << " band " << b << " at " << i;
      }
      EXPECT_EQ(restart.size(), 0u);
    }
  }
}

// Strip heights 1, 5, 64 and the whole height give the same bytes, for
// scenes starting at odd rows and reaching the image's edges, dithered or
// not, at magnifications 1, 1/2 and 2; a read left unfinished, then a new
// one, starts at strip 0.
TEST(Mg2Decoder, StripHeightsGiveIdenticalBytes) {
  for (const bool dithered : {true, false}) {
    const Pyramid pyramid = TestSupport::randomPyramid(45, 70, 3, 3, 1.5f, 11);
    std::optional<mg2test::Bytes> metadata;
    if (!dithered) metadata = mg2test::classicalBlock({mg2test::noDitherRecord()});
    const mg2test::WrittenFile file =
        mg2test::writeFile(TestSupport::pyramidFileSpec(pyramid, {16, 8, 3, 1, 2}, metadata));
    TestSupport::OpenedReader opened = TestSupport::openReader(file.bytes);
    ASSERT_EQ(opened.status, 0u);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.isDithered(), dithered);
    const LTIScene scenes[] = {LTIScene(0, 0, 45, 70, 1.0), LTIScene(3, 7, 42, 63, 1.0), LTIScene(1, 3, 21, 32, 0.5),
                               LTIScene(5, 9, 80, 131, 2.0)};
    for (const LTIScene& scene : scenes) {
      std::vector<std::vector<lt_uint8>> first;
      for (const uint32_t height : {1u, 5u, 64u, static_cast<uint32_t>(scene.getNumRows())}) {
        ASSERT_EQ(reader.setStripHeight(height), 0u);
        const TestSupport::SceneRead read = TestSupport::readScene(reader, scene);
        ASSERT_EQ(read.status, 0u) << height;
        if (first.empty()) {
          first = read.bands;
          // A picture, not a flat field.
          const std::set<lt_uint8> values(first[0].begin(), first[0].end());
          EXPECT_GT(values.size(), 20u);
        } else {
          EXPECT_EQ(read.bands, first) << "strip height " << height << " scene row " << scene.getUpperLeftRow();
        }
      }
      // Unfinished: two strips, then a whole new read.
      ASSERT_EQ(reader.setStripHeight(5), 0u);
      ASSERT_EQ(reader.readBegin(scene), 0u);
      const LTIPixel& props = *reader.getPixelProps();
      LTISceneBuffer strip(props, static_cast<uint32_t>(scene.getNumCols()), 5, nullptr);
      ASSERT_EQ(reader.readStrip(strip, reader.getStripScene(0)), 0u);
      ASSERT_EQ(reader.readStrip(strip, reader.getStripScene(1)), 0u);
      EXPECT_EQ(TestSupport::readScene(reader, scene).bands, first);
    }
  }
}

}  // namespace
}  // namespace Rastrel
