// Files whose pieces the test encoder places in other orders than its own:
// data before tables, all data first with the tables in order or reversed,
// tables first, metadata first, byte-identical tables written once and named
// by every subband that has them. Each decodes, whole and at coarser levels,
// to exactly the samples of the file of the same pixels in the encoder's
// usual order, which lies within the encoder's tolerance of the pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "mg2_fileDBInfo.h"
#include "mg2_test_encoder.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

using Order = mg2test::Arrangement::Order;

constexpr std::uint32_t kLevels = 3;
constexpr std::int64_t kWidth = 64;
constexpr std::int64_t kHeight = 48;

// The textured test picture when `grey` is negative, else one grey level:
// every detail band all zero (and with grey 0 every band).
mg2enc::Planes pictureFor(double grey) {
  if (grey < 0) return mg2enc::testPicture(kWidth, kHeight, 1, 255.0, 5);
  return mg2enc::Planes{mg2enc::Plane(kWidth, kHeight, grey)};
}

// The samples at magnification 2^-level.
TestSupport::SceneRead readAtLevel(MG2ImageReader& reader, std::uint32_t level) {
  lt_uint32 width = 0;
  lt_uint32 height = 0;
  const double mag = std::ldexp(1.0, -static_cast<int>(level));
  EXPECT_EQ(reader.getDimsAtMag(mag, width, height), 0u);
  return TestSupport::readScene(reader, LTIScene(0, 0, width, height, mag));
}

// Largest |decoded - expected| of one band.
double largestError(const std::vector<lt_uint8>& decoded, const mg2enc::Plane& expected) {
  double worst = 0;
  EXPECT_EQ(decoded.size(), expected.values.size());
  for (std::size_t i = 0; i < decoded.size() && i < expected.values.size(); ++i)
    worst = std::max(worst, std::fabs(decoded[i] - expected.values[i]));
  return worst;
}

// Subbands present, and the distinct block tables they read.
std::pair<std::size_t, std::size_t> subbandsAndTables(const mg2test::Bytes& bytes) {
  auto stream = TestSupport::memoryStream(bytes);
  MG2FileDBInfo db(*stream, true, true, false);
  EXPECT_EQ(db.read(), 0u);
  std::size_t subbands = 0;
  std::set<const MG2FileBlockTable*> tables;
  for (lt_uint32 s = 0; s < db.getNumSubbands(); ++s) {
    if (const auto* info = static_cast<const MG2FileSubbandInfo*>(db.getSubband(s))) {
      ++subbands;
      tables.insert(&info->getTable());
    }
  }
  return {subbands, tables.size()};
}

mg2test::Arrangement arrangement(Order order, bool metadataFirst, bool trailingBytes, bool shareTables) {
  mg2test::Arrangement a;
  a.order = order;
  a.metadataFirst = metadataFirst;
  a.trailingBytes = trailingBytes;
  a.shareTables = shareTables;
  return a;
}

constexpr double kTextured = -1.0;

// Every order of the pieces the writer holds for these pictures: with data
// in every subband the tables may follow their data, all the data, in order
// or reversed; tables first and metadata first leave the data of no subband
// but the last present one before the next piece, so they take grey
// pictures, whose detail bands hold no data. Dithered 8-bit files need no
// metadata, undithered ones carry IMAGE::NO_DITHER in it.
TEST(Mg2Layouts, EveryArrangementDecodesLikeTheEncodersOrder) {
  const struct {
    const char* what;
    double grey;
    bool metadata;
    mg2test::Arrangement arrangement;
  } rows[] = {
      {"each subband's data before its table, no metadata, the last table ends the file", kTextured, false,
       arrangement(Order::kDataThenTable, false, false, false)},
      {"each subband's data before its table, metadata at the end", kTextured, true,
       arrangement(Order::kDataThenTable, false, true, false)},
      {"all data, then the tables in order, no metadata", kTextured, false,
       arrangement(Order::kDataThenTables, false, true, false)},
      {"all data, then the tables in order, the last table ends the file", kTextured, false,
       arrangement(Order::kDataThenTables, false, false, false)},
      {"all data, then the tables in order, metadata at the end", kTextured, true,
       arrangement(Order::kDataThenTables, false, true, false)},
      {"all data, then the tables in reverse order, metadata at the end", kTextured, true,
       arrangement(Order::kDataThenTablesReversed, false, true, false)},
      {"all data, then the tables in reverse order, the first table ends the file", kTextured, false,
       arrangement(Order::kDataThenTablesReversed, false, false, false)},
      {"tables first, no metadata, the last table (of blocks without data) ends the file", 0.0, false,
       arrangement(Order::kTablesThenData, false, false, false)},
      {"metadata first, detail bands without data", 117.0, true, arrangement(Order::kTableThenData, true, true, false)},
      {"metadata first, all data then the tables", 117.0, true, arrangement(Order::kDataThenTables, true, true, false)},
      {"identical all-zero subbands name one table", 117.0, true, arrangement(Order::kTableThenData, false, true, true)},
      {"one table per level named by its subbands, metadata first", 117.0, true,
       arrangement(Order::kTableThenData, true, false, true)},
      {"shared tables after all the data, no metadata, the last table ends the file", 117.0, false,
       arrangement(Order::kDataThenTables, false, false, true)},
      {"shared tables first, no metadata", 0.0, false, arrangement(Order::kTablesThenData, false, false, true)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const mg2enc::Planes pixels = pictureFor(row.grey);
    mg2enc::EncodeOptions options;
    options.levels = kLevels;
    options.binWidth = 1.0f;
    options.blockWidth = options.blockHeight = 16;
    options.recordWidth = options.recordHeight = 8;
    options.omitZeroBands = row.grey >= 0;
    options.dithered = !row.metadata;
    options.ditherX = 3;
    options.ditherY = 121;
    const mg2enc::Encoded canonical = mg2enc::encode(pixels, options);
    options.arrangement = row.arrangement;
    const mg2enc::Encoded arranged = mg2enc::encode(pixels, options);
    ASSERT_NE(arranged.file.bytes, canonical.file.bytes);
    ASSERT_EQ(arranged.file.metadataAt != 0, row.metadata);

    TestSupport::OpenedReader reference = TestSupport::openReader(canonical.file.bytes);
    TestSupport::OpenedReader opened = TestSupport::openReader(arranged.file.bytes);
    ASSERT_EQ(reference.status, 0u);
    EXPECT_EQ(opened.status, 0u);
    if (opened.status != 0) continue;
    for (std::uint32_t level = 0; level <= 2; ++level) {
      const TestSupport::SceneRead expected = readAtLevel(*reference.reader, level);
      const TestSupport::SceneRead read = readAtLevel(*opened.reader, level);
      ASSERT_EQ(expected.status, 0u) << "level " << level;
      ASSERT_EQ(read.status, 0u) << "level " << level;
      EXPECT_EQ(read.bands, expected.bands) << "level " << level;
      // The usual order within the encoder's tolerance of its pixels.
      if (level == 0) {
        EXPECT_LE(largestError(expected.bands[0], canonical.pixels[0]), double(mg2enc::pixelTolerance(canonical)));
      } else {
        const mg2enc::Planes coarse = mg2enc::expectedAtLevel(canonical, level);
        EXPECT_LE(largestError(expected.bands[0], coarse[0]), mg2enc::levelTolerance(canonical, level))
            << "level " << level;
      }
    }
    // Shared tables are written, and read, once: the three detail subbands
    // of each level name one table, and so does the low-pass band of the
    // coarsest level when it holds no data either.
    const auto [subbands, tables] = subbandsAndTables(arranged.file.bytes);
    EXPECT_EQ(subbands, mg2test::numSubbands(kLevels));
    const std::size_t shared = row.grey == 0.0 ? kLevels : 1 + kLevels;
    EXPECT_EQ(tables, row.arrangement.shareTables ? shared : subbands);
  }
}

}  // namespace
}  // namespace Rastrel
