// The test encoder's own tests: its double-precision transform against the
// published line values and impulse responses, forward then synthesis gives
// the input back, the derived tolerance, and the files it writes parse with
// the test writer's layout reader and hold the quantised indices.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "../../tests/layout_check.h"
#include "mg2_test_encoder.h"

namespace mg2enc {
namespace {

double largestDifference(const Planes& a, const Planes& b) {
  double largest = 0;
  for (std::size_t p = 0; p < a.size(); ++p) {
    for (std::size_t i = 0; i < a[p].values.size(); ++i) {
      largest = std::max(largest, std::fabs(a[p].values[i] - b[p].values[i]));
    }
  }
  return largest;
}

// ---------------------------------------------------------------------------
// Transform

// The synthesis of constant and impulse lines gives the published values.
TEST(Mg2Encoder, SynthesisGivesThePublishedLineValues) {
  const std::size_t n = 40;
  std::vector<double> ones(n / 2, 1.0), zeros(n / 2, 0.0), line(n);
  synthesiseLine(ones.data(), n / 2, zeros.data(), n / 2, line.data());
  EXPECT_NEAR(line[20], 0.81289309, 2e-7);
  EXPECT_NEAR(line[21], 0.81289327, 2e-7);
  synthesiseLine(zeros.data(), n / 2, ones.data(), n / 2, line.data());
  EXPECT_NEAR(line[20], -0.61508703, 2e-7);
  EXPECT_NEAR(line[21], 0.61508703, 2e-7);

  const double lowResponse[7] = {-0.074194, -0.046777, 0.480641, 0.906447, 0.480641, -0.046777, -0.074194};
  const double highResponse[9] = {0.032906, 0.020746, -0.096228, -0.328289, 0.741732,
                                  -0.328289, -0.096228, 0.020746, 0.032906};
  const std::size_t k = 10;
  std::vector<double> impulse(n / 2, 0.0);
  impulse[k] = 1.0;
  synthesiseLine(impulse.data(), n / 2, zeros.data(), n / 2, line.data());
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(line[2 * k - 3 + i], lowResponse[i], 6e-7) << i;
  synthesiseLine(zeros.data(), n / 2, impulse.data(), n / 2, line.data());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(line[2 * k - 3 + i], highResponse[i], 6e-7) << i;
}

// Every line length 1 to 20: the analysis splits ceil / floor and the
// synthesis gives the line back; a line of 1 is passed on.
TEST(Mg2Encoder, LinesComeBack) {
  for (std::size_t n = 1; n <= 20; ++n) {
    std::vector<double> line(n), low((n + 1) / 2), high(n / 2), back(n);
    for (std::size_t i = 0; i < n; ++i) line[i] = std::sin(1.7 * i) * 100 + 3 * i;
    analyseLine(line.data(), n, low.data(), high.data());
    if (n == 1) {
      EXPECT_EQ(low[0], line[0]);
    }
    synthesiseLine(low.data(), low.size(), high.data(), high.size(), back.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], line[i], 1e-10) << "n " << n << " i " << i;
  }
}

struct Shape {
  std::int64_t width, height;
  std::uint32_t bands, levels;
};

// Forward colour and transform, then the reference synthesis and colour
// matrix: the pixels come back, and each level's low-pass band is what the
// synthesis to that level gives.
TEST(Mg2Encoder, ForwardThenSynthesisGivesTheInputBack) {
  const Shape shapes[] = {{1, 1, 1, 0}, {1, 7, 1, 3}, {5, 3, 3, 2}, {2, 2, 1, 5}, {64, 48, 1, 3}, {37, 29, 3, 5}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " levels " + std::to_string(s.levels));
    const Planes pixels = testPicture(s.width, s.height, s.bands, 255, 7);
    const Decomposition d = analyse(forwardColour(pixels), s.levels);
    ASSERT_EQ(d.layout.size(), 3 * s.levels + 1);
    for (std::size_t i = 0; i < d.layout.size(); ++i) {
      EXPECT_EQ(d.subbands[i][0].width, d.layout[i].width);
      EXPECT_EQ(d.subbands[i][0].height, d.layout[i].height);
    }
    EXPECT_LT(largestDifference(inverseColour(synthesise(d.layout, d.subbands)), pixels), 1e-9);
    for (std::uint32_t level = 1; level <= s.levels; ++level) {
      EXPECT_LT(largestDifference(synthesise(d.layout, d.subbands, level), d.lowPass[level]), 1e-9);
    }
  }
}

// ---------------------------------------------------------------------------
// Scales, bin widths, quantiser

TEST(Mg2Encoder, ScalesAndLevelFactorsAreTheDecodersValues) {
  const std::vector<SubbandInfo> layout = subbandLayout(10, 7, 1);
  ASSERT_EQ(layout.size(), 4u);
  EXPECT_EQ(layout[0].scale, 1.3215904f);
  EXPECT_EQ(layout[1].scale, 1.0f);
  EXPECT_EQ(layout[2].scale, 1.0f);
  EXPECT_EQ(layout[3].scale, 0.7566641f);
  EXPECT_TRUE(layout[1].xHigh && !layout[1].yHigh);
  EXPECT_TRUE(!layout[2].xHigh && layout[2].yHigh);
  EXPECT_EQ(layout[1].width, 5);
  EXPECT_EQ(layout[1].height, 4);
  EXPECT_EQ(layout[2].height, 3);
  EXPECT_EQ(levelFactor(0), 1.0f);
  EXPECT_EQ(levelFactor(1), 0.6607952f);
  EXPECT_EQ(levelFactor(2), 0.4366503f);
}

// Dequantisation gives the published values, and every coefficient comes back
// within 0.56 w, with and without dither.
TEST(Mg2Encoder, QuantiserKeepsEveryValueWithinItsBin) {
  EXPECT_EQ(dequantise(1, 1.0f), 1.06f);
  EXPECT_EQ(dequantise(-1, 1.0f), -1.06f);
  EXPECT_EQ(dequantise(46, 1.0f), 46.06f);
  EXPECT_EQ(dequantise(1, 2.0f), 2.12f);
  EXPECT_EQ(quantise(0.49, 1.0f), 0);
  EXPECT_EQ(quantise(0.5, 1.0f), 1);
  EXPECT_EQ(quantise(-0.5, 1.0f), -1);
  EXPECT_EQ(ditherAt(129, 129, 0, 0), 0.144467f);
  EXPECT_EQ(ditherAt(5, 0, 0, 0), 0.0f);
  for (const float dither : {0.0f, -0.201814f, 0.185233f}) {
    for (double v = -40.0; v <= 40.0; v += 0.0371) {
      const float w = 0.73f;
      EXPECT_LE(std::fabs(dequantise(quantise(v, w, dither), w, dither) - v), 0.56 * w + 1e-5) << v;
    }
  }
  EXPECT_THROW(quantise(1e6, 1.0f), std::range_error);
}

// ---------------------------------------------------------------------------
// Tolerance

// The derivation's check: 64 x 48, one band, 3 levels: about 7.26 B, so
// B = 0.1 gives exact pixels.
TEST(Mg2Encoder, DerivedToleranceOfTheCheckCase) {
  EncodeOptions options;
  options.levels = 3;
  options.binWidth = 0.1f;
  const Encoded e = encode(testPicture(64, 48, 1, 255, 3), options);
  EXPECT_NEAR(quantisationSum(e) / 0.1, 7.26, 0.01);
  EXPECT_LT(errorBound(e), 0.5);
  EXPECT_EQ(pixelTolerance(e), 0);
  EXPECT_EQ(largestDifference(referenceDecode(e), e.pixels), 0.0);
}

// ---------------------------------------------------------------------------
// Files

struct Case {
  std::string name;
  Shape shape;
  EncodeOptions options;
};

std::vector<Case> fileCases() {
  auto options = [](std::uint32_t levels, float b, std::uint32_t bits, bool dithered, std::int32_t block,
                    std::int32_t record) {
    EncodeOptions o;
    o.levels = levels;
    o.binWidth = b;
    o.bitsPerSample = bits;
    o.dithered = dithered;
    o.ditherX = 3;
    o.ditherY = 126;
    o.blockWidth = o.blockHeight = block;
    o.recordWidth = record;
    o.recordHeight = record > 4 ? record / 2 : record;
    return o;
  };
  return {
      {"one band, one block, level 0", {13, 9, 1, 0}, options(0, 1.0f, 8, false, 0, 32)},
      {"one band, 3 levels, fine", {64, 48, 1, 3}, options(3, 0.1f, 8, false, 0, 16)},
      {"one band, coarse, grid", {40, 33, 1, 2}, options(2, 8.0f, 8, false, 7, 4)},
      {"three bands, dithered, grid", {37, 29, 3, 5}, options(5, 2.0f, 8, true, 5, 3)},
      {"three bands, 16 bits", {21, 17, 3, 2}, options(2, 40.0f, 16, false, 0, 8)},
      {"one band, 16 bits, dithered", {9, 30, 1, 4}, options(4, 64.0f, 16, true, 4, 2)},
      {"a column of 1", {1, 19, 1, 3}, options(3, 0.5f, 8, false, 0, 1)},
  };
}

TEST(Mg2Encoder, FilesParseAndHoldTheIndices) {
  for (const Case& c : fileCases()) {
    SCOPED_TRACE(c.name);
    const double maxValue = c.options.bitsPerSample == 16 ? 65535 : 255;
    const Encoded e = encode(testPicture(c.shape.width, c.shape.height, c.shape.bands, maxValue, 11), c.options);
    mg2test::checkAgainstLayout(e.file, c.shape.bands);
    const std::string bytes(e.file.bytes.begin(), e.file.bytes.end());
    EXPECT_EQ(bytes.find("IMAGE::NO_DITHER") != std::string::npos, !c.options.dithered);
    EXPECT_EQ(bytes.find("IMAGE::DATA_TYPE") != std::string::npos, c.options.bitsPerSample == 16);
    for (const SubbandInfo& info : e.decomposition.layout) {
      if (info.width == 0 || info.height == 0) {
        EXPECT_FALSE(e.file.subbands[info.number]);
        continue;
      }
      const mg2test::WrittenSubband& subband = e.file.subband(info.number);
      EXPECT_EQ(subband.ditherX, 3);
      for (std::size_t k = 0; k < subband.blocks.size(); ++k) {
        const Rect& r = subband.blocks[k].rect;
        for (std::uint32_t b = 0; b < c.shape.bands; ++b) {
          const mg2test::WrittenBand& band = e.file.band(info.number, k, b);
          EXPECT_EQ(band.binWidth, c.options.binWidth);
          std::size_t i = 0;
          for (std::int64_t y = r.y0; y <= r.y1; ++y) {
            for (std::int64_t x = r.x0; x <= r.x1; ++x, ++i) {
              ASSERT_EQ(band.coefficients[i], e.indices[info.number][b][static_cast<std::size_t>(y * info.width + x)]);
            }
          }
        }
      }
    }
    // What a decoder of these indices gives lies within the derived tolerance.
    EXPECT_LE(largestDifference(referenceDecode(e), e.pixels), static_cast<double>(pixelTolerance(e)));
    for (std::uint32_t level = 1; level <= c.options.levels; ++level) {
      const Planes decoded = [&] {
        Planes p = synthesise(e.decomposition.layout, e.dequantised, level);
        for (Plane& plane : p) {
          for (double& v : plane.values) v *= levelFactor(level);
        }
        return inverseColour(p);
      }();
      Planes clamped = decoded;
      for (Plane& plane : clamped) {
        for (double& v : plane.values) v = std::trunc(std::clamp(v + 0.5, 0.0, maxValue));
      }
      EXPECT_LE(largestDifference(clamped, expectedAtLevel(e, level)), levelTolerance(e, level)) << level;
    }
  }
}

// Zero bands left out: a block band is absent exactly where its indices are
// all zero, and the file still parses and holds the rest.
TEST(Mg2Encoder, ZeroBandsLeftOut) {
  EncodeOptions o;
  o.levels = 2;
  o.binWidth = 40.0f;
  o.blockWidth = o.blockHeight = 8;
  o.recordWidth = o.recordHeight = 4;
  o.omitZeroBands = true;
  const Encoded e = encode(testPicture(40, 33, 3, 255, 11), o);
  mg2test::checkAgainstLayout(e.file, 3);
  std::size_t absent = 0, present = 0;
  for (const SubbandInfo& info : e.decomposition.layout) {
    const mg2test::WrittenSubband& subband = e.file.subband(info.number);
    for (const mg2test::WrittenBlock& block : subband.blocks) {
      const Rect& r = block.rect;
      for (std::uint32_t b = 0; b < 3; ++b) {
        bool zero = true;
        for (std::int64_t y = r.y0; y <= r.y1; ++y) {
          for (std::int64_t x = r.x0; x <= r.x1; ++x) {
            zero = zero && e.indices[info.number][b][static_cast<std::size_t>(y * info.width + x)] == 0;
          }
        }
        EXPECT_EQ(block.bands[b].has_value(), !zero);
        (zero ? absent : present) += 1;
      }
    }
  }
  EXPECT_GT(absent, 0u);
  EXPECT_GT(present, 0u);
}

// A flat picture with zero bands left out: every detail subband holds no
// band, the three of one level name one table when shared, and every order
// reads as the canonical file, with the metadata at the end or first. The
// tables first cannot hold the low-pass band's data (its end is subband
// 1's table) and are refused.
TEST(Mg2Encoder, FlatPictureSharesTheDetailTablesInEveryOrder) {
  using Order = mg2test::Arrangement::Order;
  for (std::uint32_t bands : {1u, 3u}) {
    SCOPED_TRACE(bands);
    Planes flat;  // one colour, not grey: every low-pass band holds data
    for (std::uint32_t b = 0; b < bands; ++b) flat.emplace_back(64, 48, 100.0 + 60.0 * b);
    EncodeOptions o;
    o.levels = 3;
    o.recordWidth = o.recordHeight = 16;
    o.omitZeroBands = true;
    const Encoded canonical = encode(flat, o);
    mg2test::checkAgainstLayout(canonical.file, bands);
    for (const SubbandInfo& info : canonical.decomposition.layout) {
      for (const auto& band : canonical.file.subband(info.number).blocks.at(0).bands) {
        EXPECT_EQ(band.has_value(), info.number == 0) << info.number;
      }
    }
    for (Order order : {Order::kTableThenData, Order::kDataThenTable, Order::kDataThenTables,
                        Order::kDataThenTablesReversed, Order::kTablesThenData}) {
      for (bool first : {false, true}) {
        for (bool share : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(order) << (first ? ", metadata first" : "")
                                            << (share ? ", shared" : ""));
          o.arrangement = {order, first, true, share};
          if (order == Order::kTablesThenData) {
            EXPECT_THROW(encode(flat, o), std::invalid_argument);
            continue;
          }
          const Encoded e = encode(flat, o);
          mg2test::checkAgainstLayout(e.file, bands);
          mg2test::expectSameContent(canonical.file, e.file, bands);
          std::set<std::size_t> tables;
          for (const auto& subband : e.file.subbands) tables.insert(subband->table);
          EXPECT_EQ(tables.size(), share ? 1 + o.levels : 1 + 3 * o.levels);
          for (std::uint32_t level = 0; level < o.levels; ++level) {
            const std::size_t s = 1 + 3 * level;
            EXPECT_EQ(e.file.subband(s + 1).table == e.file.subband(s).table, share);
            EXPECT_EQ(e.file.subband(s + 2).table == e.file.subband(s).table, share);
          }
          EXPECT_EQ(e.file.metadataAt == e.file.headerEnd, first);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Streaming generator

// The streamed file is byte for byte the test writer's file of the same
// coefficients, and that one follows the layout.
TEST(Mg2Encoder, GeneratorWritesTheWritersFile) {
  GeneratorOptions o;
  o.width = 301;
  o.height = 97;
  o.levels = 3;
  o.blockSize = 40;
  o.recordSize = 16;
  o.nonZeroShare = 0.05;
  o.seed = 5;
  const std::string path = "mg2_generator_" + std::to_string(::getpid()) + ".sid";
  const std::uint64_t size = generateFile(path, o);
  std::ifstream in(path, std::ios::binary);
  const Bytes streamed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(path.c_str());
  const mg2test::WrittenFile written = mg2test::writeFile(generatorSpec(o));
  mg2test::checkAgainstLayout(written, o.bands);
  EXPECT_EQ(size, streamed.size());
  EXPECT_TRUE(streamed == written.bytes);
  // Mostly zero: far fewer bytes than samples.
  EXPECT_LT(streamed.size() * 4, std::uint64_t{o.width} * o.height * o.bands);
}

}  // namespace
}  // namespace mg2enc
