// Round trips through the test encoder, which is written apart from the
// decoder: every decoded pixel lies within the tolerance derived from the
// quantiser's error and the synthesis norms, at full resolution and at every
// coarser level, and the decoder's float planes lie within float rounding of
// a double-precision synthesis of the same dequantised coefficients.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mg2_fileDBInfo.h"
#include "mg2_subband.h"
#include "mg2_test_encoder.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

// One table row: picture size, number of bands, bits per sample (8 or 16), wavelet levels, block
// size (used for both block width and height), record size, quantiser bin width and whether the
// file is dithered.
struct RoundTrip {
  const char* what;
  std::int64_t width, height;
  std::uint32_t bands, bits, levels;
  std::int32_t block, recordWidth, recordHeight;
  float binWidth;
  bool dithered;
};

// Samples of a read as doubles, band after band.
std::vector<std::vector<double>> samplesOf(const TestSupport::SceneRead& read, std::uint32_t bits) {
  std::vector<std::vector<double>> out;
  for (const auto& band : read.bands) {
    std::vector<double> values;
    if (bits == 8) {
      values.assign(band.begin(), band.end());
    } else {
      // A 16-bit sample is two bytes copied in host byte order. The loop needs i + 1 < size, so an
      // odd trailing byte is dropped rather than read past the end.
      for (std::size_t i = 0; i + 1 < band.size(); i += 2) {
        lt_uint16 v;
        std::memcpy(&v, band.data() + i, 2);
        values.push_back(v);
      }
    }
    out.push_back(std::move(values));
  }
  return out;
}

// Largest |decoded - expected| over all bands.
double largestError(const std::vector<std::vector<double>>& decoded, const mg2enc::Planes& expected) {
  double worst = 0;
  for (std::size_t b = 0; b < expected.size(); ++b) {
    // A size mismatch is reported but does not stop the test. The inner loop compares only the
    // shorter length, so a short decode still yields an error figure.
    EXPECT_EQ(decoded[b].size(), expected[b].values.size());
    for (std::size_t i = 0; i < expected[b].values.size() && i < decoded[b].size(); ++i)
      worst = std::max(worst, std::fabs(decoded[b][i] - expected[b].values[i]));
  }
  return worst;
}

TEST(Mg2RoundTrip, Table) {
  const RoundTrip cases[] = {
      {"64 x 48 grey, B 0.1: exact", 64, 48, 1, 8, 3, 0, 32, 32, 0.1f, false},
      {"RGB, a grid of blocks, dithered", 37, 29, 3, 8, 2, 16, 8, 4, 1.0f, true},
      {"16-bit grey, four levels", 50, 33, 1, 16, 4, 0, 16, 16, 64.0f, false},
      {"16-bit RGB, dithered", 23, 17, 3, 16, 3, 8, 5, 3, 20.0f, true},
      {"coarse level of 1 sample", 8, 8, 1, 8, 3, 0, 4, 4, 0.5f, false},
      {"coarse level of 2 samples", 16, 13, 3, 8, 3, 0, 3, 7, 0.5f, true},
      {"coarse level of 3 samples", 24, 20, 1, 8, 3, 4, 2, 2, 0.5f, false},
      {"coarse level of 4 samples", 32, 27, 1, 8, 3, 0, 32, 1, 0.5f, false},
      {"no levels", 13, 9, 1, 8, 0, 0, 4, 4, 0.5f, false},
      {"five levels", 100, 70, 3, 8, 5, 32, 16, 16, 2.0f, true},
      {"coarse bin width", 40, 40, 1, 8, 3, 0, 32, 32, 8.0f, false},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    // The top sample value follows the bit depth: 255 for 8-bit cases and 65535 for 16-bit cases.
    const double maxValue = c.bits == 8 ? 255.0 : 65535.0;
    const mg2enc::Planes pixels = mg2enc::testPicture(c.width, c.height, c.bands, maxValue, 17);
    mg2enc::EncodeOptions options;
    options.levels = c.levels;
    options.binWidth = c.binWidth;
    options.bitsPerSample = c.bits;
    options.dithered = c.dithered;
    options.ditherX = 3;
    options.ditherY = 121;
    options.blockWidth = options.blockHeight = c.block;
    options.recordWidth = c.recordWidth;
    options.recordHeight = c.recordHeight;
    const mg2enc::Encoded encoded = mg2enc::encode(pixels, options);
    TestSupport::OpenedReader opened = TestSupport::openReader(encoded.file.bytes);
    ASSERT_EQ(opened.status, 0u);
    MG2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.isDithered(), c.dithered);
    const LTIDataType type = c.bits == 8 ? LTI_DATATYPE_UINT8 : LTI_DATATYPE_UINT16;
    ASSERT_EQ(reader.getDataType(), type);

    const TestSupport::SceneRead full =
        TestSupport::readScene(reader, LTIScene(0, 0, double(c.width), double(c.height), 1.0), type);
    ASSERT_EQ(full.status, 0u);
    // The tolerance comes from the encoder's own bookkeeping, not from the decoder. Only the first
    // row (64 wide, bin width 0.1) must round-trip exactly, with a tolerance of 0.
    const std::int64_t tolerance = mg2enc::pixelTolerance(encoded);
    if (c.width == 64 && c.binWidth == 0.1f) {
      EXPECT_EQ(tolerance, 0);
    }
    EXPECT_LE(largestError(samplesOf(full, c.bits), pixels), double(tolerance));

    // Level e is read at magnification 2^-e; for example, e = 2 gives 0.25. The scene size is
    // taken from the expected planes at that level. With levels = 0 the loop does not run.
    for (std::uint32_t e = 1; e <= c.levels; ++e) {
      const mg2enc::Planes expected = mg2enc::expectedAtLevel(encoded, e);
      const double mag = std::ldexp(1.0, -static_cast<int>(e));
      const TestSupport::SceneRead level = TestSupport::readScene(
          reader, LTIScene(0, 0, double(expected[0].width), double(expected[0].height), mag), type);
      ASSERT_EQ(level.status, 0u) << "level " << e;
      EXPECT_LE(largestError(samplesOf(level, c.bits), expected), mg2enc::levelTolerance(encoded, e)) << "level " << e;
    }

    // The float planes of the whole image against the double synthesis of
    // the coefficients the encoder says the decoder reconstructs.
    auto stream = TestSupport::memoryStream(encoded.file.bytes);
    // A second database is opened over a fresh memory stream of the same bytes, apart from the
    // reader used above. This lets the subband tree be driven directly.
    MG2FileDBInfo db(*stream, c.dithered, false, false);
    ASSERT_EQ(db.read(), 0u);
    ASSERT_EQ(db.openStream(), 0u);
    // The root covers level 0's whole support. Its leaves are decoded first and then synthesised,
    // since synthesize works on coefficients that decodeLeaves has filled in.
    auto root = MG2Subband::create(db, db.getSupportAtLevel(0), 0);
    MG2RestartList restart;
    root->decodeLeaves(db, 0, restart, nullptr);
    root->synthesize(nullptr);
    const mg2enc::Planes reference =
        mg2enc::synthesise(encoded.decomposition.layout, encoded.dequantised, 0);
    const double slack = mg2enc::floatSlack(encoded);
    for (std::uint32_t b = 0; b < c.bands; ++b) {
      const float* plane = root->getPlane(b);
      ASSERT_NE(plane, nullptr);
      double worst = 0;
      // The plane is indexed the same way as the reference values, one contiguous block per band.
      for (std::size_t i = 0; i < reference[b].values.size(); ++i)
        worst = std::max(worst, std::fabs(double(plane[i]) - reference[b].values[i]));
      EXPECT_LE(worst, slack) << "band " << b;
    }
  }
}

}  // namespace
}  // namespace Rastrel
