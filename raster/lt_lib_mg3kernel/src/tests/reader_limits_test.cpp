// The MrSID reader at the edges of what it reports: sizes at magnifications
// inside and outside each reader's range (generation 3, generation 2, a
// composite), with expectations written by hand from the image sizes; and
// colour tables of every kind, which neither stop a generation-3 image
// opening nor change its samples (the test encoder's pixels).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "mg2_test_fixtures.h"
#include "mg3_coded_image.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"
#include "mg3_grey_members.h"
#include "mg3_open_file.h"

namespace Rastrel {
namespace {

using Opened = TestSupport::OpenFile;

struct DimsRow {
  double mag;
  LT_STATUS status;
  uint32_t width;
  uint32_t height;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN, infinity, -1, 0, below the minimum, the minimum, 1, the maximum, the
// first magnification at which the width would pass 2^31 - 1, and 2^20.
std::vector<DimsRow> rowsFor(uint32_t width, uint32_t height, int levels, int maxUp) {
  const double minMag = std::ldexp(1.0, -levels);
  return {
      {kNaN, 2020, 0, 0},
      {kInf, 2020, 0, 0},
      {-1.0, 2020, 0, 0},
      {0.0, 2020, 0, 0},
      {minMag / 2, 2020, 0, 0},
      {minMag, 0, width >> levels, height >> levels},
      {1.0, 0, width, height},
      {std::ldexp(1.0, maxUp), 0, width << maxUp, height << maxUp},
      {std::ldexp(1.0, maxUp + 1), 2020, 0, 0},
      {std::ldexp(1.0, 20), 2020, 0, 0},
  };
}

void expectDims(MrSIDImageReader& reader, const std::vector<DimsRow>& rows) {
  for (const DimsRow& row : rows) {
    SCOPED_TRACE(row.mag);
    uint32_t width = 7;
    uint32_t height = 7;
    EXPECT_EQ(reader.getDimsAtMag(row.mag, width, height), row.status);
    EXPECT_EQ(width, row.status == 0 ? row.width : 7u);
    EXPECT_EQ(height, row.status == 0 ? row.height : 7u);
  }
}

// 4096 x 64 at 2^18 is 2^30 x 2^24; at 2^19 the width would be 2^31.
TEST(ReaderLimits, DimsAtMagOfAWideGenerationThreeImage) {
  mg3test::HeaderFields fields = mg3test::headerFields(4096, 64, 2, 32, 1, 32);
  fields.colorSpace = 1;
  Opened opened(mg3test::planeFile(fields, {}).bytes);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(opened.reader->getKind(), MrSIDImageReader::kMG3SingleReader);
  EXPECT_EQ(opened.reader->getMinMagnification(), 0.25);
  EXPECT_EQ(opened.reader->getMaxMagnification(), std::ldexp(1.0, 18));
  expectDims(*opened.reader, rowsFor(4096, 64, 2, 18));
}

TEST(ReaderLimits, DimsAtMagOfAWideGenerationTwoImage) {
  const TestSupport::Generation2Grey grey = TestSupport::generation2Grey(4096, 64, 2, 7);
  Opened opened(grey.encoded.file.bytes);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(opened.reader->getKind(), MrSIDImageReader::kMG2Reader);
  EXPECT_EQ(opened.reader->getMinMagnification(), 0.25);
  EXPECT_EQ(opened.reader->getMaxMagnification(), std::ldexp(1.0, 18));
  expectDims(*opened.reader, rowsFor(4096, 64, 2, 18));
}

// Two 2048 x 32 members side by side make a 4096 x 32 composite; each
// member alone could go to 2^19, the whole only to 2^18.
TEST(ReaderLimits, DimsAtMagOfAWideComposite) {
  const mg3test::CompositeFile file = mg3test::compositeFile(
      {TestSupport::greyMember(1, 2048, 32, 0.0, 0.0, 3), TestSupport::greyMember(2, 2048, 32, 2048.0, 0.0, 4)});
  Opened opened(file.bytes);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(opened.reader->getKind(), MrSIDImageReader::kMG3CompositeReader);
  EXPECT_EQ(opened.reader->getWidth(), 4096u);
  EXPECT_EQ(opened.reader->getHeight(), 32u);
  EXPECT_EQ(opened.reader->getMinMagnification(), 0.5);
  EXPECT_EQ(opened.reader->getMaxMagnification(), std::ldexp(1.0, 18));
  expectDims(*opened.reader, rowsFor(4096, 32, 1, 18));
}

// A classical metadata block holding one colour table record.
mg3test::Bytes withColourTable(const mg3test::Bytes& file, std::uint32_t bands,
                               const std::vector<std::uint16_t>& values, bool wide) {
  const mg2test::ClassicalRecord record = mg2test::colourTableRecord(bands, values, wide);
  mg3test::Bytes out = file;
  mg3test::putBytes(out, mg3test::packet(mg3test::metadataPacketType(mg3test::kMetadataClassical, 0, 0),
                                         mg3test::metadataBody(mg2test::classicalBlock({record}))));
  return out;
}

TEST(ReaderLimits, ColourTablesOfEveryKindOpenAndReadTheSamples) {
  mg3test::EncoderOptions options;
  options.levels = 1;
  options.subblockSize = 16;
  const mg3test::EncodedImage image = mg3test::encodeImage(mg3test::noiseImage(20, 12, 1, 0, 255, 9), options);
  const LTIScene whole(0, 0, 20, 12, 1.0);
  struct Row {
    const char* what;
    std::uint32_t bands;
    std::vector<std::uint16_t> values;
    bool wide;
  };
  const Row rows[] = {
      {"grey", 1, {9, 8, 7, 6}, false},
      {"16-bit", 3, {1000, 2000, 3000, 4000, 5000, 60000}, true},
      {"RGB", 3, {10, 20, 30, 40, 50, 60}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Opened opened(withColourTable(image.file(), row.bands, row.values, row.wide));
    ASSERT_EQ(opened.status, 0u);
    const LTIPixelLookupTable* table = opened.reader->getPixelLookupTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getNumBands(), row.bands);
    EXPECT_EQ(table->getTableSize(), row.values.size() / row.bands);
    std::unique_ptr<LTIPixel> last(table->getTableEntry(table->getTableSize() - 1));
    EXPECT_EQ(row.wide ? last->getSampleValueUint16(row.bands - 1) : last->getSampleValueUint8(row.bands - 1),
              row.values.back());
    std::vector<lt_int32> samples;
    ASSERT_EQ(readScene(*opened.reader, whole, samples), 0u);
    EXPECT_EQ(samples, expectedScene(image.pixels.bands, whole, 255));
  }
}

}  // namespace
}  // namespace Rastrel
