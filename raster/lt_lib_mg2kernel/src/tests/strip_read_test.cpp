// Generation-2 reads by strips and tiles give the samples of the whole read;
// reads that continue one another decode every leaf coefficient once, as the
// whole read does, and any other read starts afresh; a strip buffer taller
// than the last strip is accepted.

#include <gtest/gtest.h>

#include <cmath>

#include "mg2_decoder.h"
#include "mg2_fileDBInfo.h"
#include "mg2_test_encoder.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

constexpr std::int64_t kWidth = 120;
constexpr std::int64_t kHeight = 300;

mg2enc::Encoded picture() {
  const mg2enc::Planes pixels = mg2enc::testPicture(kWidth, kHeight, 3, 255.0, 23);
  mg2enc::EncodeOptions options;
  options.levels = 3;
  options.binWidth = 2.0f;
  options.bitsPerSample = 8;
  options.dithered = true;
  options.blockWidth = options.blockHeight = 64;
  options.recordWidth = options.recordHeight = 16;
  return mg2enc::encode(pixels, options);
}

// Rows y0.. of a read of `width` columns, band after band.
void expectRows(const TestSupport::SceneRead& part, const TestSupport::SceneRead& whole, std::int64_t x0,
                std::int64_t y0, std::int64_t cols, std::int64_t wholeCols) {
  ASSERT_EQ(part.status, 0u);
  for (std::size_t b = 0; b < whole.bands.size(); ++b) {
    const std::int64_t rows = static_cast<std::int64_t>(part.bands[b].size()) / cols;
    for (std::int64_t y = 0; y < rows; ++y)
      for (std::int64_t x = 0; x < cols; ++x)
        ASSERT_EQ(part.bands[b][static_cast<std::size_t>(y * cols + x)],
                  whole.bands[b][static_cast<std::size_t>((y0 + y) * wholeCols + x0 + x)])
            << "band " << b << " at " << x0 + x << "," << y0 + y;
  }
}

lt_uint64 decodedCoefficients(const MG2ImageReader& reader) {
  return reader.getDecoder() != nullptr ? reader.getDecoder()->getDecodedCoefficients() : 0;
}

bool continued(const MG2ImageReader& reader) {
  return reader.getDecoder() != nullptr && reader.getDecoder()->isContinuation();
}

TEST(Mg2StripReads, StripsAndTilesEqualTheWholeRead) {
  const mg2enc::Encoded encoded = picture();
  TestSupport::OpenedReader opened = TestSupport::openReader(encoded.file.bytes);
  ASSERT_EQ(opened.status, 0u);
  MG2ImageReader& reader = *opened.reader;
  for (int level : {0, 1}) {
    const double mag = std::ldexp(1.0, -level);
    const std::int64_t w = (kWidth + (1 << level) - 1) >> level;
    const std::int64_t h = (kHeight + (1 << level) - 1) >> level;
    lt_uint64 before = decodedCoefficients(reader);
    const TestSupport::SceneRead whole =
        TestSupport::readScene(reader, LTIScene(0, 0, double(w), double(h), mag));
    ASSERT_EQ(whole.status, 0u);
    const lt_uint64 wholeDecoded = decodedCoefficients(reader) - before;
    ASSERT_GT(wholeDecoded, 0u);
    for (std::int64_t rows : {1, 7, 64, 256}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", strips of " << rows);
      before = decodedCoefficients(reader);
      for (std::int64_t y = 0; y < h; y += rows) {
        const std::int64_t n = std::min(rows, h - y);
        expectRows(TestSupport::readScene(reader, LTIScene(0, double(y), double(w), double(n), mag)), whole, 0, y, w,
                   w);
        // The first strip follows a read that ended on the image's last row.
        EXPECT_EQ(continued(reader), y > 0) << "row " << y;
      }
      EXPECT_EQ(decodedCoefficients(reader) - before, wholeDecoded);
    }
    for (std::int64_t y = 0; y < h; y += 64)
      for (std::int64_t x = 0; x < w; x += 64) {
        const std::int64_t cols = std::min<std::int64_t>(64, w - x);
        const std::int64_t rows = std::min<std::int64_t>(64, h - y);
        expectRows(TestSupport::readScene(reader, LTIScene(double(x), double(y), double(cols), double(rows), mag)),
                   whole, x, y, cols, w);
      }
  }
}

// Strips read top to bottom, each its own read, read every record once, as
// the whole read does (it reads its own strips of 16 rows).
TEST(Mg2StripReads, RecordsAreReadOnce) {
  const mg2enc::Encoded encoded = picture();
  const auto recordBytes = [&](std::int64_t rows) {
    TestSupport::OpenedReader opened = TestSupport::openReader(encoded.file.bytes);
    EXPECT_EQ(opened.status, 0u);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.setStripHeight(16), 0u);
    for (std::int64_t y = 0; y < kHeight; y += rows)
      EXPECT_EQ(TestSupport::readScene(reader, LTIScene(0, double(y), double(kWidth),
                                                         double(std::min(rows, kHeight - y)), 1.0))
                    .status,
                0u);
    return reader.getDatabase()->getRecordBytesRead();
  };
  const lt_uint64 whole = recordBytes(kHeight);
  EXPECT_GT(whole, 0u);
  for (std::int64_t rows : {1, 7, 64}) EXPECT_EQ(recordBytes(rows), whole) << rows << "-row strips";
}

// Strips of 64 rows top to bottom with other reads between them: a tile, a
// strip of other columns, another magnification, a read ended early. The
// strip after each starts afresh and still gives the samples of the whole
// read; the strip after it continues again. A strip read twice is read
// afresh the second time.
TEST(Mg2StripReads, OtherReadsBetweenStripsStartAfresh) {
  const mg2enc::Encoded encoded = picture();
  TestSupport::OpenedReader opened = TestSupport::openReader(encoded.file.bytes);
  ASSERT_EQ(opened.status, 0u);
  MG2ImageReader& reader = *opened.reader;
  const TestSupport::SceneRead whole = TestSupport::readScene(reader, LTIScene(0, 0, double(kWidth), double(kHeight), 1.0));
  ASSERT_EQ(whole.status, 0u);
  const auto strip = [](std::int64_t y, std::int64_t x0 = 0) {
    return LTIScene(double(x0), double(y), double(kWidth - x0), double(std::min<std::int64_t>(64, kHeight - y)), 1.0);
  };
  struct Between {
    const char* what;
    LTIScene scene;
  };
  const Between betweens[] = {
      {"a tile", LTIScene(16, 70, 32, 32, 1.0)},
      {"other columns", strip(64, 8)},
      {"another magnification", LTIScene(0, 32, 60, 32, 0.5)},
  };
  for (const Between& between : betweens) {
    SCOPED_TRACE(between.what);
    ASSERT_EQ(TestSupport::readScene(reader, strip(0)).status, 0u);
    ASSERT_EQ(TestSupport::readScene(reader, between.scene).status, 0u);
    expectRows(TestSupport::readScene(reader, strip(64)), whole, 0, 64, kWidth, kWidth);
    EXPECT_FALSE(continued(reader));
    expectRows(TestSupport::readScene(reader, strip(128)), whole, 0, 128, kWidth, kWidth);
    EXPECT_TRUE(continued(reader));
  }
  {
    SCOPED_TRACE("the same rows again");
    ASSERT_EQ(TestSupport::readScene(reader, strip(0)).status, 0u);
    expectRows(TestSupport::readScene(reader, strip(64)), whole, 0, 64, kWidth, kWidth);
    EXPECT_TRUE(continued(reader));
    expectRows(TestSupport::readScene(reader, strip(64)), whole, 0, 64, kWidth, kWidth);
    EXPECT_FALSE(continued(reader));
  }
  {
    SCOPED_TRACE("a read ended early");
    ASSERT_EQ(reader.setStripHeight(16), 0u);
    ASSERT_EQ(TestSupport::readScene(reader, strip(0)).status, 0u);
    const LTIScene next = strip(64);
    LTISceneBuffer buffer(*reader.getPixelProps(), kWidth, 64, nullptr);
    ASSERT_EQ(reader.readBegin(next), 0u);
    ASSERT_EQ(reader.getNumStrips(), 4u);
    ASSERT_EQ(reader.readStrip(buffer, reader.getStripScene(0)), 0u);
    EXPECT_TRUE(continued(reader));
    ASSERT_EQ(reader.readEnd(), 0u);
    expectRows(TestSupport::readScene(reader, strip(128)), whole, 0, 128, kWidth, kWidth);
    EXPECT_FALSE(continued(reader));
    expectRows(TestSupport::readScene(reader, strip(192)), whole, 0, 192, kWidth, kWidth);
    EXPECT_TRUE(continued(reader));
  }
}

// A 300-row image streamed through one 64-row buffer with readBegin and
// readStrip: the last strip (44 rows) fills the top of the buffer.
TEST(Mg2StripReads, ABufferTallerThanTheLastStrip) {
  const mg2enc::Encoded encoded = picture();
  TestSupport::OpenedReader opened = TestSupport::openReader(encoded.file.bytes);
  ASSERT_EQ(opened.status, 0u);
  MG2ImageReader& reader = *opened.reader;
  const LTIScene full(0, 0, double(kWidth), double(kHeight), 1.0);
  const TestSupport::SceneRead whole = TestSupport::readScene(reader, full);
  ASSERT_EQ(whole.status, 0u);
  ASSERT_EQ(reader.setStripHeight(64), 0u);
  LTISceneBuffer buffer(*reader.getPixelProps(), kWidth, 64, nullptr);
  ASSERT_EQ(reader.readBegin(full), 0u);
  ASSERT_EQ(reader.getNumStrips(), 5u);
  for (uint32_t i = 0; i < reader.getNumStrips(); ++i) {
    const LTIScene strip = reader.getStripScene(i);
    ASSERT_EQ(reader.readStrip(buffer, strip), 0u) << i;
    for (uint16_t b = 0; b < 3; ++b)
      for (int32_t y = 0; y < strip.getNumRows(); ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(*static_cast<const lt_uint8*>(buffer.getWindowBandPosition(x, static_cast<uint32_t>(y), b)),
                    whole.bands[b][static_cast<std::size_t>((i * 64 + static_cast<uint32_t>(y)) * kWidth + x)])
              << "strip " << i << " band " << b;
  }
  ASSERT_EQ(reader.readEnd(), 0u);
}

}  // namespace
}  // namespace Rastrel
