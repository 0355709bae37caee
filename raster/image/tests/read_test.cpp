/*
 * Tests reading from SyntheticImageReader. The first test reads scenes at every level and several
 * strip heights and compares the band-sequential bytes with the painting formula. The protocol
 * tests subclass the reader to log each decodeStrip call and attach progress and interrupt
 * callbacks. A table of scenes, buffers and failures then goes through read, which must give the
 * right status, strip sequence, begin and end counts and progress reports. The last tests cover
 * how a failing strip leaves the buffer, strip-height checks, scene cost and clipping, world-file
 * defaults and filling a buffer with one pixel.
 */
#include "assert_recorder.h"
#include "lti_utils.h"
#include "synthetic_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Rastrel {
namespace {

// ---------------------------------------------------------------------------
// Synthetic reads against the formula

struct ImageKind {
  uint32_t width, height;
  uint16_t bands;
  LTIDataType type;
};

// The painted value, computed here again: (97 b + 7 c + 13 r + 31 level)
// cut to the sample width.
uint32_t expectedSample(LTIDataType type, uint32_t band, int64_t col, int64_t row, int level) {
  // Example: band 2, column 10, row 0, level 0 gives 194 + 70 = 264, which UINT8 keeps as 264 &
  // 0xFF = 8.
  const int64_t value = 97 * int64_t{band} + 7 * col + 13 * row + 31 * int64_t{level};
  return static_cast<uint32_t>(value) & (type == LTI_DATATYPE_UINT8 ? 0xFFu : 0xFFFFu);
}

std::vector<uint8_t> readScene(SyntheticImageReader& reader, const LTIScene& scene, uint32_t stripHeight,
                               LT_STATUS& status) {
  // The height is set on every call, so each read uses its own; the buffer is exactly the scene's
  // size.
  EXPECT_EQ(reader.setStripHeight(stripHeight), LT_STS_Success);
  LTISceneBuffer buffer(*reader.getPixelProps(), static_cast<uint32_t>(scene.getNumCols()),
                        static_cast<uint32_t>(scene.getNumRows()), nullptr);
  status = reader.read(scene, buffer);
  void* block = nullptr;
  // A null block makes exportDataBSQ allocate one, freed with delete[] once the bytes are copied
  // out.
  EXPECT_EQ(buffer.exportDataBSQ(block), LT_STS_Success);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block),
                             static_cast<uint8_t*>(block) + buffer.getWindowNumPixels() * reader.getPixelProps()->getNumBytesPerPixel());
  delete[] static_cast<uint8_t*>(block);
  return bytes;
}

TEST(SyntheticReads, EveryStripHeightGivesTheFormula) {
  const ImageKind kinds[] = {{100, 60, 3, LTI_DATATYPE_UINT8}, {37, 23, 1, LTI_DATATYPE_UINT16}};
  for (const auto& kind : kinds) {
    SyntheticImageParams params;
    params.width = kind.width;
    params.height = kind.height;
    params.numBands = kind.bands;
    params.dataType = kind.type;
    params.numLevels = 2;
    SyntheticImageReader reader(params);
    ASSERT_EQ(reader.initialize(), LT_STS_Success);
    for (int level = 0; level <= 2; ++level) {
      // Level n is read at magnification 2^−n, and its size rounds up: 37 × 1/4 = 9.25 gives 10
      // columns.
      const double mag = std::ldexp(1.0, -level);
      const double w = std::ceil(kind.width * mag);
      const double h = std::ceil(kind.height * mag);
      // The fractional scenes make the reader round each origin to whole pixels; firstCol and
      // firstRow below model that.
      const LTIScene scenes[] = {
          LTIScene(0, 0, w, h, mag),                    // whole
          LTIScene(2.3, 1.6, w / 2 - 0.2, h / 2 + 0.7, mag),  // fractional origin
          LTIScene(w - 5.4, h - 3.4, 5.4, 3.4, mag),    // at the lower right edge
          LTIScene(-0.3, 0.2, 4.1, h - 0.2, mag),       // at the left edge, up to the bottom
      };
      for (const auto& scene : scenes) {
        SCOPED_TRACE(testing::Message() << kind.bands << " bands, mag " << mag << ", scene " << scene.getX() << ","
                                        << scene.getY() << " " << scene.getWidth() << "x" << scene.getHeight());
        LT_STATUS status = 1;
        // Height 1 gives the reference; 7, 64 and 100000, taller than any image here, must give
        // identical bytes.
        const std::vector<uint8_t> reference = readScene(reader, scene, 1, status);
        ASSERT_EQ(status, LT_STS_Success);
        for (uint32_t stripHeight : {7u, 64u, 100000u}) {
          EXPECT_EQ(readScene(reader, scene, stripHeight, status), reference) << stripHeight;
          EXPECT_EQ(status, LT_STS_Success);
        }
        const int64_t cols = scene.getNumCols();
        const int64_t rows = scene.getNumRows();
        const uint32_t width = LTIUtils::getNumBytes(kind.type);
        // Origins round to the nearest pixel: x 2.3 gives floor(2.8) = 2 and y 1.6 gives
        // floor(2.1) = 2; x −0.3 gives 0, and the max keeps the column from going negative.
        const int64_t firstCol = std::max<int64_t>(0, static_cast<int64_t>(std::floor(scene.getX() + 0.5)));
        const int64_t firstRow = static_cast<int64_t>(std::floor(scene.getY() + 0.5));
        size_t mismatches = 0;
        for (uint32_t b = 0; b < kind.bands; ++b)
          for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) {
              uint32_t got = 0;
              // Band-sequential layout: band b, row r, column c starts at byte ((b × rows + r) ×
              // cols + c) × width.
              std::memcpy(&got, &reference[((b * rows + r) * cols + c) * width], width);
              // Counting mismatches makes a wrong scene one failure, not one per pixel.
              mismatches += got != expectedSample(kind.type, b, firstCol + c, firstRow + r, level);
            }
        EXPECT_EQ(mismatches, 0u);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The read protocol

// Records what the read protocol hands the decoder.
class RecordingReader : public SyntheticImageReader {
public:
  using SyntheticImageReader::SyntheticImageReader;
  // One decodeStrip call: strip top in scene coordinates, its row count and the buffer row it is
  // written at.
  struct Strip {
    double y;
    int32_t rows;
    uint32_t windowRowOffset;
  };
  // Logs before delegating, so a strip whose decoding fails is still recorded.
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& strip) override {
    strips.push_back({strip.getY(), strip.getNumRows(), buffer.getWindowRowOffset()});
    return SyntheticImageReader::decodeStrip(buffer, strip);
  }
  std::vector<Strip> strips;
};

class ProgressRecorder : public LTIProgressCallback {
public:
  // Keeps every fraction in order and always returns success, so progress never stops a read.
  LT_STATUS reportProgress(float fraction) override {
    reports.push_back(fraction);
    return LT_STS_Success;
  }
  std::vector<float> reports;
};

class InterruptAt : public LTIInterruptCallback {
public:
  explicit InterruptAt(uint32_t call) : m_call(call) {}
  // Counts every check and returns 4242 only on the configured call, success on all others.
  LT_STATUS checkInterrupt() override { return ++calls == m_call ? 4242 : LT_STS_Success; }
  uint32_t calls = 0;

private:
  uint32_t m_call;
};

// Defaults describe a 3-band image and a matching UINT8 RGB buffer; each case overrides only what
// it tests.
struct ProtocolCase {
  const char* name;
  LTIScene scene;
  uint32_t stripHeight;
  LT_STATUS status;
  std::vector<RecordingReader::Strip> strips;  // checked when status is 0 or interrupted
  std::vector<float> progress;                 // checked when not empty
  uint32_t interruptCall = 0;
  int32_t bufferColsLess = 0;
  uint16_t bands = 3;
  LTIDataType bufferType = LTI_DATATYPE_UINT8;
  LTIColorSpace bufferColorSpace = LTI_COLORSPACE_RGB;
  uint16_t bufferBands = 3;
  // The reader's decode call with this number fails with status 77; cases with 0 do not fail.
  uint32_t failOnDecodeCall = 0;
};

TEST(ReadProtocol, Table) {
  AssertRecorder asserts;  // the refused scenes are reported as they are built
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // "64 + 36 rows": 100 rows at height 64 give strips at y 0 and 64 with 64 and 36 rows, written
  // at buffer rows 0 and 64; progress runs 0, 0, 64/100, 1. "strips at 10.5": 20 rows in strips of
  // 8 give 8, 8 and 4 rows starting at 10.5, 18.5 and 26.5. An x of −0.4 rounds to column 0 and
  // reads; −0.6 rounds to −1 and is clipped.
  const ProtocolCase cases[] = {
      {"64 + 36 rows", LTIScene(0, 0, 10, 100, 1), 64, 0, {{0, 64, 0}, {64, 36, 64}}, {0, 0, 0.64f, 1}},
      {"one strip of 64", LTIScene(3, 5, 10, 64, 1), 64, 0, {{5, 64, 0}}, {0, 0, 1}},
      {"0.4 rows", LTIScene(0, 0, 10, 0.4, 1), 64, 0, {}, {0, 1}},
      {"strips at 10.5", LTIScene(0, 10.5, 10, 20, 1), 8, 0, {{10.5, 8, 0}, {18.5, 8, 8}, {26.5, 4, 16}}, {}},
      {"interrupt on third call", LTIScene(0, 0, 10, 100, 1), 16, 4242, {{0, 16, 0}, {16, 16, 16}}, {0, 0, 1}, 3},
      {"decode failure", LTIScene(0, 0, 10, 100, 1), 16, 77, {{0, 16, 0}, {16, 16, 16}}, {0, 0, 1}, 0, 0, 3,
       LTI_DATATYPE_UINT8, LTI_COLORSPACE_RGB, 3, 2},
      {"x -0.4 accepted", LTIScene(-0.4, 0, 10, 10, 1), 64, 0, {{0, 10, 0}}, {}},
      {"x -0.6 clipped", LTIScene(-0.6, 0, 10, 10, 1), 64, LT_STS_SceneClipped, {}, {}},
      {"right of the image", LTIScene(300, 0, 10, 10, 1), 64, LT_STS_SceneNotPlaceable, {}, {}},
      {"zero width", LTIScene(0, 0, 0, 10, 1), 64, LT_STS_SceneNotPlaceable, {}, {}},
      {"NaN x", LTIScene(nan, 0, 10, 10, 1), 64, LT_STS_SceneNotPlaceable, {}, {}},
      {"infinite height", LTIScene(0, 0, 10, inf, 1), 64, LT_STS_SceneNotPlaceable, {}, {}},
      {"empty strip windows", LTIScene(0.1, 0, 0.3, 10, 1), 64, LT_STS_EmptyStripWindow, {}, {}},
      {"magnification 2", LTIScene(0, 0, 10, 10, 2), 64, LT_STS_MagnificationOutOfRange, {}, {}},
      {"magnification NaN", LTIScene(0, 0, 10, 10, nan), 64, LT_STS_MagnificationOutOfRange, {}, {}},
      {"magnification 0", LTIScene(0, 0, 10, 10, 0), 64, LT_STS_MagnificationOutOfRange, {}, {}},
      {"magnification below range", LTIScene(0, 0, 10, 10, 1.0 / 64), 64, LT_STS_MagnificationOutOfRange, {}, {}},
      {"buffer one column short", LTIScene(0, 0, 10, 10, 1), 64, LT_STS_SceneBufferTooSmall, {}, {}, 0, 1},
      {"buffer of another type", LTIScene(0, 0, 10, 10, 1), 64, LT_STS_DataTypeMismatch, {}, {}, 0, 0, 3,
       LTI_DATATYPE_UINT16},
      {"buffer of another colour space", LTIScene(0, 0, 10, 10, 1), 64, LT_STS_ColorSpaceMismatch, {}, {}, 0, 0, 3,
       LTI_DATATYPE_UINT8, LTI_COLORSPACE_YIQ},
      {"buffer of another band count", LTIScene(0, 0, 10, 10, 1), 64, LT_STS_BandCountMismatch, {}, {}, 0, 0, 2,
       LTI_DATATYPE_UINT8, LTI_COLORSPACE_MULTISPECTRAL, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticImageParams params;
    params.width = 200;
    params.height = 200;
    params.numBands = c.bands;
    params.failOnDecodeCall = c.failOnDecodeCall;
    params.failStatus = 77;
    RecordingReader reader(params);
    ASSERT_EQ(reader.initialize(), LT_STS_Success);
    ASSERT_EQ(reader.setStripHeight(c.stripHeight), LT_STS_Success);
    ProgressRecorder progress;
    InterruptAt interrupt(c.interruptCall);
    reader.setProgressDelegate(&progress);
    if (c.interruptCall != 0) reader.setInterruptDelegate(&interrupt);
    // An ill-formed scene (NaN, infinite) gets a 10-column, 10-row buffer, any size at least 1;
    // then bufferColsLess is subtracted so the size check alone gives SceneBufferTooSmall.
    const uint32_t cols = static_cast<uint32_t>(std::max(c.scene.isWellFormed() ? c.scene.getNumCols() : 10, 1)) -
                          static_cast<uint32_t>(c.bufferColsLess);
    const uint32_t rows = static_cast<uint32_t>(std::max(c.scene.isWellFormed() ? c.scene.getNumRows() : 10, 1));
    LTISceneBuffer buffer(LTIPixel(c.bufferColorSpace, c.bufferBands, c.bufferType), cols, rows, nullptr);
    EXPECT_EQ(reader.read(c.scene, buffer), c.status);
    // Begin and end run once whenever decoding starts, including interrupted, failing and
    // empty-strip-window reads; scenes or buffers refused first reach neither.
    const bool decoded = c.status == 0 || c.interruptCall != 0 || c.failOnDecodeCall != 0 ||
                         c.status == LT_STS_EmptyStripWindow;
    EXPECT_EQ(reader.getDecodeBeginCalls(), decoded ? 1u : 0u);
    EXPECT_EQ(reader.getDecodeEndCalls(), decoded ? 1u : 0u);  // readEnd runs after a failed loop too
    ASSERT_EQ(reader.strips.size(), c.strips.size());
    for (size_t i = 0; i < c.strips.size(); ++i) {
      EXPECT_EQ(reader.strips[i].y, c.strips[i].y) << i;
      EXPECT_EQ(reader.strips[i].rows, c.strips[i].rows) << i;
      EXPECT_EQ(reader.strips[i].windowRowOffset, c.strips[i].windowRowOffset) << i;
    }
    if (!c.progress.empty()) {
      EXPECT_EQ(progress.reports, c.progress);
    }
    if (c.interruptCall != 0) {
      // The checker is called a fourth time after returning 4242 on the third.
      EXPECT_EQ(interrupt.calls, 4u);
    }
  }
}

TEST(ReadProtocol, FailedStripLeavesLaterRowsAsTheyWere) {
  SyntheticImageParams params;
  params.width = 20;
  params.height = 40;
  params.failOnDecodeCall = 2;
  // Strip 1 (rows 0–15) decodes, the second decode fails with 1234, and read returns that status.
  params.failStatus = 1234;
  SyntheticImageReader reader(params);
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  reader.setStripHeight(16);
  LTISceneBuffer buffer(*reader.getPixelProps(), 20, 40, nullptr);
  EXPECT_EQ(reader.read(LTIScene(0, 0, 20, 40, 1), buffer), 1234u);
  const uint8_t* band0 = static_cast<const uint8_t*>(buffer.getWindowBandData(0));
  // Row 15, the last of the good strip, holds the formula value; rows 16 and 39, in and after the
  // failed strip, keep the buffer's initial zero.
  EXPECT_EQ(band0[15 * 20 + 3], expectedSample(LTI_DATATYPE_UINT8, 0, 3, 15, 0));
  EXPECT_EQ(band0[16 * 20 + 3], 0);
  EXPECT_EQ(band0[39 * 20 + 19], 0);
}

TEST(ReadProtocol, StripHeightCostAndFill) {
  AssertRecorder asserts;
  SyntheticImageParams params;
  params.width = 1000;
  params.height = 1000;
  SyntheticImageReader reader(params);
  ASSERT_EQ(reader.initialize(), LT_STS_Success);
  EXPECT_EQ(reader.getStripHeight(), 64u);
  // Height 0 is refused and the previous 64 stays.
  EXPECT_EQ(reader.setStripHeight(0), LT_STS_Failure);
  EXPECT_EQ(reader.getStripHeight(), 64u);
  EXPECT_EQ(reader.getSceneCost(LTIScene(0, 0, 1000, 1000, 1)), 2929);
  LTIScene clipped;
  // A scene running 10 columns past the 1000-column image keeps only the 10 inside.
  EXPECT_TRUE(reader.clipScene(LTIScene(990, 0, 20, 5, 1), clipped));
  EXPECT_EQ(clipped, LTIScene(990, 0, 10, 5, 1));
  EXPECT_FALSE(reader.getUseWorldFile());
  bool found = true;
  // With no world file in use, a null path succeeds and reports none found.
  EXPECT_EQ(reader.readWorldFile(nullptr, found), LT_STS_Success);
  EXPECT_FALSE(found);

  LTISceneBuffer buffer(*reader.getPixelProps(), 4, 3, nullptr);
  LTIPixel colour(*reader.getPixelProps());
  const uint8_t bands[3] = {10, 20, 30};
  colour.setSamplesUint8(bands);
  // A 3×2 scene in a 4×3 buffer fills only the top-left 3×2 block; column 3 and row 2 stay zero.
  EXPECT_EQ(reader.fillWithPixel(LTIScene(0, 0, 3, 2, 1), buffer, colour), LT_STS_Success);
  const uint8_t* band2 = static_cast<const uint8_t*>(buffer.getWindowBandData(2));
  EXPECT_EQ(band2[0], 30);
  EXPECT_EQ(band2[1 * 4 + 2], 30);
  EXPECT_EQ(band2[1 * 4 + 3], 0);
  EXPECT_EQ(band2[2 * 4 + 0], 0);
  // The fill pixel must match the buffer in type and bands, and the scene must fit its 4 columns.
  EXPECT_EQ(reader.fillWithPixel(LTIScene(0, 0, 3, 2, 1), buffer, LTIPixel(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT16)),
            LT_STS_DataTypeMismatch);
  EXPECT_EQ(reader.fillWithPixel(LTIScene(0, 0, 3, 2, 1), buffer, LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT8)),
            LT_STS_BandCountMismatch);
  EXPECT_EQ(reader.fillWithPixel(LTIScene(0, 0, 5, 2, 1), buffer, colour), LT_STS_SceneBufferTooSmall);
  // Succeeds over the whole buffer, yet band 2's first sample still holds 30 from the earlier
  // fill.
  EXPECT_EQ(reader.fillWithDefaultDataPixel(LTIScene(0, 0, 4, 3, 1), buffer), LT_STS_Success);
  EXPECT_EQ(band2[0], 30);
}

}  // namespace
}  // namespace Rastrel
