/*
 * Exercises LTISceneBuffer, a block of samples in several bands with a window inside it. A buffer
 * either allocates zeroed bands or wraps caller band pointers. Sub-window constructors share the
 * parent's storage and add their offsets to the parent's. The tests move window samples out and
 * back in band-sequential (BSQ), pixel-interleaved (BIP), per-band, stream and strided layouts,
 * and check that windows outside the block are refused. They also cover mergeWindow's no-data
 * rules, copyBandWindow, byteSwapWindow and addAlignment.
 */
#include "assert_recorder.h"
#include "lti_scene_buffer.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace Rastrel {
namespace {

// Three uint8 bands give one byte per sample and 12 bytes per 4 x 3 band.
const LTIPixel kRgb(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);

// Three caller bands of 4 x 3 samples; sample (c, r) of band b is 100 b + 10 r + c.
struct CallerBands {
  CallerBands() {
    for (int b = 0; b < 3; ++b)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) bands[b][r * 4 + c] = static_cast<uint8_t>(100 * b + 10 * r + c);
    // A buffer built on pointers writes straight into bands.
    for (int b = 0; b < 3; ++b) pointers[b] = bands[b];
  }
  uint8_t bands[3][12];
  void* pointers[3];
};

// The window (1, 1) of 3 x 2 samples, band-sequential and pixel-interleaved.
const std::vector<uint8_t> kWindowBSQ = {11, 12, 13, 21, 22, 23, 111, 112, 113, 121, 122, 123, 211, 212, 213, 221, 222, 223};
// BIP puts the three bands of each pixel side by side: 11, 111 and 211 are pixel (1, 1) of bands
// 0, 1 and 2. BSQ lists band 0's six samples first.
const std::vector<uint8_t> kWindowBIP = {11, 111, 211, 12, 112, 212, 13, 113, 213, 21, 121, 221, 22, 122, 222, 23, 123, 223};

// The whole blocks after a window import into zero bands.
std::vector<uint8_t> importedBands(const LTISceneBuffer& buffer) {
  // Reads the whole 4 x 3 block of every band, not just the window, so any write outside the
  // window would show.
  std::vector<uint8_t> all;
  for (uint16_t b = 0; b < 3; ++b) {
    const uint8_t* band = static_cast<const uint8_t*>(buffer.getTotalBandData(b));
    all.insert(all.end(), band, band + 12);
  }
  return all;
}

std::vector<uint8_t> expectedImport() {
  std::vector<uint8_t> all(36, 0);
  CallerBands source;
  for (int b = 0; b < 3; ++b)
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) all[b * 12 + r * 4 + c] = source.bands[b][r * 4 + c];
  return all;
}

TEST(SceneBuffers, OwnershipAndSubWindows) {
  // Owned storage starts zeroed, 5 x 4 = 20 bytes per band.
  LTISceneBuffer owned(kRgb, 5, 4, nullptr);
  for (uint16_t b = 0; b < 3; ++b) {
    const uint8_t* band = static_cast<const uint8_t*>(owned.getTotalBandData(b));
    EXPECT_EQ(std::vector<uint8_t>(band, band + 20), std::vector<uint8_t>(20, 0));
  }
  CallerBands caller;
  {
    LTISceneBuffer over(kRgb, 4, 3, caller.pointers);
    caller.pointers[0] = nullptr;  // the buffer keeps its own copy of the array
    // The band data is the caller's array itself, not a copy.
    EXPECT_EQ(over.getTotalBandData(0), caller.bands[0]);
    // Offsets (2, 1) leave a window of 4 - 2 by 3 - 1, that is 2 x 2.
    LTISceneBuffer sub(over, 2, 1);
    EXPECT_EQ(sub.getWindowColOffset(), 2u);
    EXPECT_EQ(sub.getWindowRowOffset(), 1u);
    EXPECT_EQ(sub.getWindowNumCols(), 2u);
    EXPECT_EQ(sub.getWindowNumRows(), 2u);
    *static_cast<uint8_t*>(sub.getWindowBandPosition(1, 1, 2)) = 77;
    EXPECT_EQ(caller.bands[2][2 * 4 + 3], 77);
    // isInWindow takes total-block coordinates. sub's window starts at (2, 1), so (1, 1) is
    // outside it.
    EXPECT_TRUE(over.isInWindow(3, 2));
    EXPECT_TRUE(sub.isInWindow(2, 1));
    EXPECT_FALSE(sub.isInWindow(1, 1));
  }
  EXPECT_EQ(caller.bands[1][5], 111);  // caller bands outlive the buffer untouched
  LTISceneBuffer parent(kRgb, 10, 10, 1, 2, 8, 7, nullptr);
  // The offsets add up to (1 + 2, 2 + 3) = (3, 5), and the window shrinks to 8 - 2 by 7 - 3.
  LTISceneBuffer sub(parent, 2, 3);
  EXPECT_EQ(sub.getWindowColOffset(), 3u);
  EXPECT_EQ(sub.getWindowRowOffset(), 5u);
  EXPECT_EQ(sub.getWindowNumCols(), 6u);
  EXPECT_EQ(sub.getWindowNumRows(), 4u);
  *static_cast<uint8_t*>(sub.getWindowBandData(0)) = 9;
  // The window origin (3, 5) is index 5 * 10 + 3 of the parent's band 0.
  EXPECT_EQ(static_cast<uint8_t*>(parent.getTotalBandData(0))[5 * 10 + 3], 9);
  AssertRecorder asserts;
  // A three-band pixel has no band 3, so both the window accessor and the total accessor throw.
  EXPECT_THROW(sub.getWindowBandData(3), LTUtilException);
  EXPECT_THROW(sub.getTotalBandPosition(0, 0, 3), LTUtilException);
}

TEST(SceneBuffers, WindowsOutsideTheBlockAreRefused) {
  LTISceneBuffer parent(kRgb, 10, 10, 2, 2, 6, 6, nullptr);
  // Each case overruns the block. The cases are: 3 + 2 > 4 columns; 4 + 1 > 4 rows; an offset or
  // size of 0xFFFFFFFF whose sum wraps in 32 bits; a sub-window offset of 7 or size of 9 past the
  // parent's 6 x 6 window; and 0xFFFFFFF0 + 20, which also wraps.
  const std::function<void()> refused[] = {
      [] { LTISceneBuffer b(kRgb, 4, 4, 3, 0, 2, 1, nullptr); },
      [] { LTISceneBuffer b(kRgb, 4, 4, 0, 4, 1, 1, nullptr); },
      [] { LTISceneBuffer b(kRgb, 4, 4, 0xFFFFFFFFu, 0, 2, 1, nullptr); },
      [] { LTISceneBuffer b(kRgb, 4, 4, 1, 1, 0xFFFFFFFFu, 1, nullptr); },
      [&] { LTISceneBuffer b(parent, 7, 0); },
      [&] { LTISceneBuffer b(parent, 0, 0, 9, 1); },
      [&] { LTISceneBuffer b(parent, 0xFFFFFFF0u, 0, 20, 1); },
  };
  for (const auto& construct : refused) EXPECT_EQ(thrownStatus(construct), LT_STS_SceneBufferTooSmall);
  // An empty window at the far corner (4, 4) fits and is accepted.
  EXPECT_EQ(thrownStatus([] { LTISceneBuffer b(kRgb, 4, 4, 4, 4, 0, 0, nullptr); }), LT_STS_Success);
}

TEST(SceneBuffers, ExportBlockStreamAndBandForms) {
  CallerBands caller;
  // The window at (1, 1), 3 x 2 in size, over the caller bands has the layouts of kWindowBSQ and
  // kWindowBIP.
  const LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, caller.pointers);
  void* block = nullptr;
  // The block form allocates the 18 bytes, and the caller frees them with delete[].
  ASSERT_EQ(buffer.exportDataBSQ(block), LT_STS_Success);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 18), kWindowBSQ);
  delete[] static_cast<uint8_t*>(block);
  block = nullptr;
  ASSERT_EQ(buffer.exportDataBIP(block), LT_STS_Success);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 18), kWindowBIP);
  delete[] static_cast<uint8_t*>(block);

  void** bands = nullptr;
  // The void** form allocates an array of band pointers; each band and the array itself are freed
  // with delete[].
  ASSERT_EQ(buffer.exportDataBSQ(bands), LT_STS_Success);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bands[b]), static_cast<uint8_t*>(bands[b]) + 6),
              std::vector<uint8_t>(kWindowBSQ.begin() + 6 * b, kWindowBSQ.begin() + 6 * b + 6));
    delete[] static_cast<uint8_t*>(bands[b]);
  }
  delete[] bands;

  auto bsq = memoryStream({});
  // Streams receive the same bytes as the memory-block forms.
  ASSERT_EQ(buffer.exportDataBSQ(*bsq), LT_STS_Success);
  EXPECT_EQ(streamBytes(*bsq), kWindowBSQ);
  auto bip = memoryStream({});
  ASSERT_EQ(buffer.exportDataBIP(*bip), LT_STS_Success);
  EXPECT_EQ(streamBytes(*bip), kWindowBIP);

  std::vector<uint8_t> strided(3 * 64, 0xEE);
  // Arguments 2, 8 and 64 act as byte steps between pixels, rows and bands. Band 1, window row 1,
  // column 2 sits at 1 * 64 + 1 * 8 + 2 * 2 and holds 123. Band 2 starts at 128 with 211, and gap
  // bytes keep 0xEE.
  ASSERT_EQ(buffer.exportDataStrided(strided.data(), 2, 8, 64), LT_STS_Success);
  EXPECT_EQ(strided[64 * 1 + 8 * 1 + 2 * 2], 123);
  EXPECT_EQ(strided[64 * 2 + 0], 211);
  EXPECT_EQ(strided[1], 0xEE);
}

TEST(SceneBuffers, ImportBlockStreamAndBandForms) {
  // Every import below writes only the window and must produce this same block.
  const std::vector<uint8_t> expected = expectedImport();
  {
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    ASSERT_EQ(buffer.importDataBSQ(static_cast<const void*>(kWindowBSQ.data())), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), expected);
  }
  {
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    ASSERT_EQ(buffer.importDataBIP(static_cast<const void*>(kWindowBIP.data())), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), expected);
  }
  {
    std::vector<uint8_t> copy = kWindowBSQ;
    // Per-band pointers into one BSQ copy, six bytes apart.
    void* bands[3] = {copy.data(), copy.data() + 6, copy.data() + 12};
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    ASSERT_EQ(buffer.importDataBSQ(bands), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), expected);
  }
  {
    auto stream = memoryStream(kWindowBSQ);
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    ASSERT_EQ(buffer.importDataBSQ(*stream), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), expected);
  }
  {
    auto stream = memoryStream(kWindowBIP);
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    ASSERT_EQ(buffer.importDataBIP(*stream), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), expected);
  }
  {
    // The stream is one byte short of the 18 a 3 x 2 RGB window needs. The import fails and every
    // band stays zero, so no partial data is written.
    auto shortStream = memoryStream(std::vector<uint8_t>(kWindowBIP.begin(), kWindowBIP.end() - 1));
    LTISceneBuffer buffer(kRgb, 4, 3, 1, 1, 3, 2, nullptr);
    EXPECT_NE(buffer.importDataBIP(*shortStream), LT_STS_Success);
    EXPECT_EQ(importedBands(buffer), std::vector<uint8_t>(36, 0));
  }
}

TEST(SceneBuffers, MixedSampleSizesAndWideTypes) {
  const LTISample samples[2] = {LTISample(LTI_COLOR_UNKNOWN, LTI_DATATYPE_UINT8),
                                LTISample(LTI_COLOR_UNKNOWN, LTI_DATATYPE_UINT16)};
  // Band 0 takes one byte per sample and band 1 takes two, so a BIP pixel is 3 bytes.
  LTISceneBuffer mixed(LTIPixel(samples, 2, LTI_COLORSPACE_MULTISPECTRAL), 2, 1, nullptr);
  // Pixel 0 is 1 followed by bytes 0x34, 0x12; pixel 1 is 2 followed by 0x78, 0x56.
  const uint8_t bip[6] = {1, 0x34, 0x12, 2, 0x78, 0x56};
  ASSERT_EQ(mixed.importDataBIP(static_cast<const void*>(bip)), LT_STS_Success);
  void* bsq = nullptr;
  ASSERT_EQ(mixed.exportDataBSQ(bsq), LT_STS_Success);
  // BSQ puts band 0's two bytes before band 1's four, keeping their byte order.
  const std::vector<uint8_t> expectedBsq = {1, 2, 0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bsq), static_cast<uint8_t*>(bsq) + 6), expectedBsq);
  delete[] static_cast<uint8_t*>(bsq);
  void* none = nullptr;
  // BIP import accepted the mixed widths, but BIP export to a block returns
  // LT_STS_UnsupportedDataType.
  EXPECT_EQ(mixed.exportDataBIP(none), LT_STS_UnsupportedDataType);
  // Swaps the two 16-bit samples and returns 2. The 8-bit band is left as it was, and band 1's
  // first sample now reads 0x12, 0x34.
  EXPECT_EQ(mixed.byteSwapWindow(), 2);
  EXPECT_EQ(*static_cast<uint8_t*>(mixed.getWindowBandData(0)), 1);
  EXPECT_EQ(static_cast<uint8_t*>(mixed.getWindowBandData(1))[0], 0x12);
  EXPECT_EQ(static_cast<uint8_t*>(mixed.getWindowBandData(1))[1], 0x34);

  LTISceneBuffer doubles(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_FLOAT64), 2, 2, nullptr);
  // FLOAT64 BIP export is refused as well and leaves the pointer null.
  EXPECT_EQ(doubles.exportDataBIP(none), LT_STS_UnsupportedDataType);
  EXPECT_EQ(none, nullptr);
  // Rounds up to the next multiple of 4: 13 becomes 16, and 16 stays 16.
  EXPECT_EQ(LTISceneBuffer::addAlignment(13, 4), 16u);
  EXPECT_EQ(LTISceneBuffer::addAlignment(16, 4), 16u);
}

struct MergeCase {
  double mag;  // <= 0: the exact rule
  uint8_t src;
  uint8_t dst;
  uint8_t result;
};

TEST(SceneBuffers, MergeRules) {
  const LTIPixel grey(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT8);
  LTIPixel noData(grey);
  noData.fillSamplesUint8(0);
  // No-data is 0, and the exact rule skips only a source equal to it. With a positive mag, a
  // source near no-data is held back when the destination is far from no-data (3 over 200 stays
  // 200), but copied when the destination is near or equal to no-data (3 over 2, 3 over 0).
  // Nearness is wider at 0.5: there 5 is held back and 6 passes, while at 1 and 2 the value 5
  // passes.
  const MergeCase cases[] = {
      {-1, 0, 200, 200}, {-1, 5, 200, 5},  {1, 5, 200, 5},   {1, 3, 2, 3},     {1, 3, 200, 200},
      {2, 3, 200, 200},  {2, 5, 200, 5},   {0.5, 5, 200, 200}, {0.5, 6, 200, 6}, {1, 3, 0, 3},
      {1, 0, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mag << " " << int(c.src) << " over " << int(c.dst));
    LTISceneBuffer src(grey, 1, 1, nullptr);
    LTISceneBuffer dst(grey, 1, 1, nullptr);
    *static_cast<uint8_t*>(src.getWindowBandData(0)) = c.src;
    *static_cast<uint8_t*>(dst.getWindowBandData(0)) = c.dst;
    EXPECT_EQ(dst.mergeWindow(src, &noData, c.mag), LT_STS_Success);
    EXPECT_EQ(*static_cast<uint8_t*>(dst.getWindowBandData(0)), c.result);
  }

  // Exact rule over three bands: only sources that are no-data in every band are skipped.
  CallerBands source;
  // Pixel 0 is no-data in all three bands; pixel 1 is no-data only in band 0.
  source.bands[0][0] = source.bands[1][0] = source.bands[2][0] = 0;
  source.bands[0][1] = 0;
  LTISceneBuffer src(kRgb, 4, 3, source.pointers);
  LTISceneBuffer dst(kRgb, 4, 3, nullptr);
  for (uint16_t b = 0; b < 3; ++b) std::memset(dst.getTotalBandData(b), 9, 12);
  LTIPixel rgbNone(kRgb);
  rgbNone.fillSamplesUint8(0);
  EXPECT_EQ(dst.mergeWindow(src, &rgbNone), LT_STS_Success);
  // Pixel 0 is skipped, so band 1 keeps 9. Pixel 1 is copied whole, writing 0 into band 0 and 101
  // into band 1.
  EXPECT_EQ(static_cast<uint8_t*>(dst.getTotalBandData(1))[0], 9);
  EXPECT_EQ(static_cast<uint8_t*>(dst.getTotalBandData(0))[1], 0);
  EXPECT_EQ(static_cast<uint8_t*>(dst.getTotalBandData(1))[1], 101);

  // Without a no-data pixel any type is copied as it is.
  LTISceneBuffer dsrc(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_FLOAT64), 2, 2, nullptr);
  LTISceneBuffer ddst(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_FLOAT64), 3, 3, nullptr);
  *static_cast<double*>(dsrc.getWindowBandPosition(1, 1, 0)) = 2.5;
  EXPECT_EQ(ddst.mergeWindow(dsrc, nullptr), LT_STS_Success);
  EXPECT_EQ(*static_cast<double*>(ddst.getWindowBandPosition(1, 1, 0)), 2.5);
  LTIPixel doubleNone(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_FLOAT64);
  // A FLOAT64 no-data pixel is refused, although the same buffers merged without one.
  EXPECT_EQ(ddst.mergeWindow(dsrc, &doubleNone), LT_STS_UnsupportedDataType);

  // A source larger than the destination is refused.
  AssertRecorder asserts;
  // The buffer the method is called on receives the data, and a 3 x 3 source does not fit the 2 x
  // 2 destination.
  EXPECT_EQ(dsrc.mergeWindow(ddst, nullptr), LT_STS_SceneBufferTooSmall);
  EXPECT_EQ(dsrc.copyBandWindow(0, ddst, 0), LT_STS_SceneBufferTooSmall);
  // copyBandWindow in the other direction, from the smaller buffer into the larger, succeeds.
  EXPECT_EQ(ddst.copyBandWindow(0, dsrc, 0), LT_STS_Success);
  // A uint8 destination and a FLOAT64 source are refused because their data types differ.
  EXPECT_EQ(dst.mergeWindow(ddst, nullptr), LT_STS_DataTypeMismatch);
}

}  // namespace
}  // namespace Rastrel
