// Composite files read as map viewers read them: tiles and strips of a view
// at whatever magnification the view has. Every window must equal the same
// rows and columns of the whole image read at that magnification, whatever
// the members' placement (on and off the mosaic's grid, coarser pixels,
// overlaps, gaps, positive y resolutions). Between powers of two every
// member must reach the view at the view's own scale: the whole image there
// is the read at the power of two its members are read at, resampled by
// nearest neighbour. Runs with LT_ABORT_ON_ASSERT set, so an assertion
// reached from a file or a legal call ends the test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lti_scene.h"
#include "mg3_coded_image.h"
#include "mg3_composite_image_reader.h"
#include "mg3_container.h"
#include "mg3_counting_stream.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"
#include "mg3_grey_members.h"
#include "mg3_mrsid_reader.h"
#include "mg3_open_file.h"

namespace Rastrel {
namespace {

using TestSupport::OpenFile;

// A member of one band: its size, the position of its upper-left corner on
// the ground and its pixel size (x, y).
struct Placement {
  std::uint32_t width, height;
  double x, y, xRes, yRes;
};

mg3test::CompositeMember member(std::uint32_t id, const Placement& p, std::uint32_t seed, std::uint8_t levels = 1) {
  mg3test::EncoderOptions options;
  options.levels = levels;
  options.subblockSize = 16;
  mg3test::CompositeMember m;
  m.imageID = id;
  m.image = mg3test::encodeImage(mg3test::noiseImage(p.width, p.height, 1, 60, 250, seed), options);
  m.georef = mg3test::placedAt(p.x, p.y, p.xRes, p.yRes, p.width, p.height);
  return m;
}

mg3test::Bytes compositeOf(const std::vector<Placement>& placements, std::uint32_t seed, std::uint8_t levels = 1) {
  std::vector<mg3test::CompositeMember> members;
  for (std::size_t i = 0; i < placements.size(); ++i)
    members.push_back(member(std::uint32_t(i + 1), placements[i], seed * 100 + std::uint32_t(i), levels));
  return mg3test::compositeFile(members).bytes;
}


// The whole image at one magnification, read once.
struct Whole {
  std::uint32_t width = 0, height = 0;
  std::vector<lt_int32> pixels;
  lt_int32 at(std::int32_t x, std::int32_t y) const { return pixels[std::size_t(y) * width + std::size_t(x)]; }
};

std::string windowName(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double mag) {
  std::ostringstream s;
  s << "window (" << x << ", " << y << ", " << w << " x " << h << ") at " << mag;
  return s.str();
}

// Reads the window and compares it with the crop of the whole read; the
// first differing pixel is named.
::testing::AssertionResult windowIsCrop(MrSIDImageReaderMG3& reader, const Whole& whole, std::int32_t x,
                                        std::int32_t y, std::int32_t w, std::int32_t h, double mag) {
  std::vector<lt_int32> got;
  const LT_STATUS status = readScene(reader, LTIScene(x, y, w, h, mag), got);
  if (status != LT_STS_Success)
    return ::testing::AssertionFailure() << windowName(x, y, w, h, mag) << ": status " << status;
  for (std::int32_t j = 0; j < h; ++j)
    for (std::int32_t i = 0; i < w; ++i) {
      const lt_int32 expected = whole.at(x + i, y + j);
      const lt_int32 value = got[std::size_t(j) * std::size_t(w) + std::size_t(i)];
      if (value != expected)
        return ::testing::AssertionFailure() << windowName(x, y, w, h, mag) << ": pixel (" << x + i << ", " << y + j
                                             << ") is " << value << ", the whole image has " << expected;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult readWhole(LTIImageStage& reader, double mag, Whole& whole) {
  const LT_STATUS dims = reader.getDimsAtMag(mag, whole.width, whole.height);
  if (dims != LT_STS_Success) return ::testing::AssertionFailure() << "size at " << mag << ": " << dims;
  const LT_STATUS status = readScene(reader, LTIScene(0, 0, whole.width, whole.height, mag), whole.pixels);
  if (status != LT_STS_Success) return ::testing::AssertionFailure() << "whole image at " << mag << ": " << status;
  return ::testing::AssertionSuccess();
}

// The magnifications a view may take: every power of two of the mosaic's
// range up to 2, and values between and above them.
std::vector<double> viewMagnifications(const LTIImage& image) {
  std::vector<double> mags = {0.3, 0.4628, 0.75, 1.5, 3.0};
  for (double m = image.getMinMagnification(); m <= 2.0; m *= 2) mags.push_back(m);
  return mags;
}

// Seeded members: one on the mosaic's grid, others off it by fractions of a
// pixel, one at twice and one at four times the pixel size, overlapping and
// leaving gaps; mirrored, every y resolution is positive and y grows upward.
// With oneResolution only the members of the mosaic's pixel size are kept,
// so that they share its grid and range.
std::vector<Placement> seededPlacements(std::uint32_t seed, bool mirrored, bool oneResolution) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  // Width, height, distance right and down from the first member's corner,
  // pixel size in x and y.
  const double plan[][6] = {
      {24, 18, 0, 0, 1, 1},  // on the grid, which the others are placed from
      {17, 13, uniform(8, 16), uniform(4, 10), 1, 1},
      {9, 7, uniform(28, 34), uniform(0, 6), 2, 2},
      {8, 6, uniform(2, 10), uniform(20, 26), 4, 4},
      {11, 9, uniform(36, 42), uniform(24, 30), 1, oneResolution ? 1 : 1 + uniform(-1e-3, 1e-3)},
  };
  std::vector<Placement> out;
  for (const auto& p : plan) {
    if (oneResolution && (p[4] != 1 || p[5] != 1)) continue;
    const double yUL = 5000.0 - p[3];
    out.push_back({std::uint32_t(p[0]), std::uint32_t(p[1]), 1000.0 + p[2], mirrored ? -yUL : yUL, p[4],
                   mirrored ? p[5] : -p[5]});
  }
  return out;
}

TEST(CompositeWindows, EveryWindowIsACropOfTheWholeImage) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const bool mirrored = seed == 2;
    // Members of one resolution and range (two levels, down to 1/4) reach
    // the mosaic without resampling at powers of two only.
    const bool oneResolution = seed == 4;
    SCOPED_TRACE(testing::Message() << "seed " << seed << (mirrored ? " mirrored" : "")
                                    << (oneResolution ? " one resolution" : ""));
    OpenFile file(compositeOf(seededPlacements(seed, mirrored, oneResolution), seed, oneResolution ? 2 : 1));
    ASSERT_EQ(file.status, LT_STS_Success);
    MrSIDImageReaderMG3& reader = *file.reader;
    std::mt19937 rng(seed);
    for (double mag : viewMagnifications(reader)) {
      Whole whole;
      ASSERT_TRUE(readWhole(reader, mag, whole));
      const std::int32_t w = std::int32_t(whole.width), h = std::int32_t(whole.height);
      for (std::int32_t y = 0; y < h; ++y) ASSERT_TRUE(windowIsCrop(reader, whole, 0, y, w, 1, mag));
      for (int k = 0; k < 12; ++k) {
        const std::int32_t x0 = std::int32_t(rng() % std::uint32_t(w));
        const std::int32_t y0 = std::int32_t(rng() % std::uint32_t(h));
        const std::int32_t ww = 1 + std::int32_t(rng() % std::uint32_t(w - x0));
        const std::int32_t hh = 1 + std::int32_t(rng() % std::uint32_t(h - y0));
        ASSERT_TRUE(windowIsCrop(reader, whole, x0, y0, ww, hh, mag));
      }
    }
  }
}

// Fixed rows of windows that once differed from the whole image.
TEST(CompositeWindows, WindowsThatOnceDiffered) {
  const struct {
    const char* name;
    std::vector<Placement> members;
    double mag;
    std::int32_t x, y, w, h;
  } cases[] = {
      {"one-row strip at 1.5, row 22 of 24",
       {{16, 16, 100, 300, 1, -1}, {12, 6, 116, 292, 1, -1}},
       1.5, 0, 22, 42, 1},
      {"a member's y resolution off by a thousandth, at 1",
       {{16, 16, 100, 300, 1, -1}, {12, 10, 108, 296, 1, -1.001}},
       1.0, 0, 9, 20, 1},
      {"window (3, 7, 11 x 3) at 0.4628 beside a member of twice the pixel size",
       {{16, 16, 100, 300, 1, -1}, {12, 6, 116, 292, 2, -2}},
       0.4628, 3, 7, 11, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile file(compositeOf(c.members, 7));
    ASSERT_EQ(file.status, LT_STS_Success);
    Whole whole;
    ASSERT_TRUE(readWhole(*file.reader, c.mag, whole));
    ASSERT_LE(std::uint32_t(c.x + c.w), whole.width);
    ASSERT_LE(std::uint32_t(c.y + c.h), whole.height);
    EXPECT_TRUE(windowIsCrop(*file.reader, whole, c.x, c.y, c.w, c.h, c.mag));
    for (std::int32_t y = 0; y < std::int32_t(whole.height); ++y)
      EXPECT_TRUE(windowIsCrop(*file.reader, whole, 0, y, std::int32_t(whole.width), 1, c.mag));
  }
}

// Resolutions a member's block may hold that no mosaic can use: a status at
// open or at read, never an assertion.
TEST(CompositeWindows, UnusableMemberResolutionsGiveAStatus) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {0.0, -0.0, nan, 1e308}) {
    for (int where = 0; where < 6; ++where) {
      // In x, in y or both; in the first member or the second.
      const bool inX = where % 3 != 1, inY = where % 3 != 0, first = where >= 3;
      SCOPED_TRACE(testing::Message() << "resolution " << bad << (inX ? " in x" : "") << (inY ? " in y" : "")
                                      << (first ? " of the first member" : " of the second member"));
      const Placement odd = {12, 10, 116, 294, inX ? bad : 1.0, inY ? bad : -1.0};
      const Placement plain = {16, 16, 100, 300, 1, -1};
      OpenFile file(compositeOf(first ? std::vector<Placement>{odd, plain} : std::vector<Placement>{plain, odd}, 9));
      if (file.status != LT_STS_Success) {
        EXPECT_TRUE(file.status == LT_STS_MosaicXResolution || file.status == LT_STS_MosaicYResolution)
            << file.status;
        continue;
      }
      // A member that keeps its own place instead reads like any other.
      Whole whole;
      ASSERT_TRUE(readWhole(*file.reader, 1.0, whole));
      EXPECT_TRUE(windowIsCrop(*file.reader, whole, 1, 2, 5, 4, 1.0));
      ASSERT_TRUE(readWhole(*file.reader, 0.5, whole));
    }
    // One image alone, read through the single-image reader: its decoder is
    // made at the first read, which gives the status.
    // A huge resolution places it far away and is read.
    const LT_STATUS expected = std::isfinite(bad) && bad != 0.0 ? LT_STS_Success : LT_STS_MosaicXResolution;
    OpenFile alone(compositeOf({{12, 10, 116, 294, bad, bad}}, 9));
    if (alone.status == LT_STS_Success) {
      std::vector<lt_int32> got;
      EXPECT_EQ(readScene(*alone.reader, LTIScene(0, 0, 12, 10, 1.0), got), expected);
    } else {
      EXPECT_EQ(alone.status, expected);
    }
  }
}

// Magnifications between powers of two, each with the power of two a
// reader serves it at (its nearest level: twice the scale at 1.5, the full
// scale at 0.75).
const struct Between {
  double mag, servedAt;
} kBetween[] = {{1.5, 2.0}, {0.75, 1.0}, {3.0, 4.0}, {0.4628, 0.5}};

// Nearest neighbour from absolute pixel indexes: pixel i of a read at mag
// shows pixel floor(i x servedAt / mag) of the read at servedAt.
std::int32_t servedIndex(std::int64_t i, const Between& b) {
  return std::int32_t(std::floor(double(i) * (b.servedAt / b.mag)));
}

// A file's images as one composite reader, whatever their count.
struct OpenComposite {
  explicit OpenComposite(const mg3test::Bytes& bytes) : stream(bytes), container(&stream, 0) {
    stream.open();
    status = container.initialize();
    if (status == LT_STS_Success) status = reader.initialize();
  }
  TestSupport::CountingStream stream;
  MG3FileSimpleContainer container;
  MG3CompositeImageReader reader{&container, nullptr, 0, nullptr, 1, 3};
  LT_STATUS status = LT_STS_Success;
};

// A grey member with two levels (down to 1/4), on a grid of one unit a
// pixel from (100, 300), y downwards; generation 2 when asked.
struct GreyMember {
  std::uint32_t width, height;
  std::int32_t x, y;  // upper-left pixel in the mosaic's pixels
  bool generation2;
};

mg3test::CompositeMember scaleMember(std::uint32_t id, const GreyMember& g, std::uint32_t seed) {
  const mg3test::GeorefRecord at = mg3test::placedAt(100.0 + g.x, 300.0 - g.y, 1, -1, g.width, g.height);
  if (g.generation2) return mg3test::generation2Member(id, TestSupport::generation2Grey(g.width, g.height, 2, seed).encoded, at);
  return member(id, {g.width, g.height, 100.0 + g.x, 300.0 - g.y, 1, -1}, seed, 2);
}

// A member's pixels in a read at mag: from round(x x mag) for ceil(width x
// mag) pixels, and the same down.
struct Span {
  std::int64_t x0, y0, x1, y1;
  bool contains(std::int64_t c, std::int64_t r) const { return c >= x0 && c < x1 && r >= y0 && r < y1; }
  // Within `band` pixels of an edge, on either side.
  bool nearEdge(std::int64_t c, std::int64_t r, std::int64_t band) const {
    const bool rowsMeet = r >= y0 - band && r < y1 + band;
    const bool colsMeet = c >= x0 - band && c < x1 + band;
    return (rowsMeet && (std::llabs(c - x0) <= band || std::llabs(c - x1) <= band)) ||
           (colsMeet && (std::llabs(r - y0) <= band || std::llabs(r - y1) <= band));
  }
};

// Whether every pixel of the whole read equals what `expected` (c, r, out)
// gives, where it gives anything (it returns false for a pixel it leaves
// out); the first difference is named. Counts the pixels compared.
template <typename Expected>
::testing::AssertionResult pixelsMatch(const Whole& whole, Expected expected, std::size_t& compared) {
  compared = 0;
  for (std::int32_t r = 0; r < std::int32_t(whole.height); ++r)
    for (std::int32_t c = 0; c < std::int32_t(whole.width); ++c) {
      lt_int32 value = 0;
      if (!expected(c, r, value)) continue;
      ++compared;
      if (whole.at(c, r) != value)
        return ::testing::AssertionFailure() << "pixel (" << c << ", " << r << ") is " << whole.at(c, r)
                                             << ", expected " << value;
    }
  return ::testing::AssertionSuccess();
}

Span spanAt(const GreyMember& g, double mag) {
  const std::int64_t x0 = std::int64_t(std::floor(g.x * mag + 0.5)), y0 = std::int64_t(std::floor(g.y * mag + 0.5));
  return {x0, y0, x0 + std::int64_t(std::ceil(g.width * mag)), y0 + std::int64_t(std::ceil(g.height * mag))};
}

// Members of one resolution and range, generation 3 and 2, overlapping and
// leaving a gap: between powers of two each reaches the whole image at the
// image's own scale. The read at mag must equal, member by member in file
// order, the read at the power of two it is served at resampled by nearest
// neighbour from the member's own pixel indexes; the background shows where
// no member lies. Pixels within two of a member's edge are not compared:
// their nearest source may lie across that edge, in another member or the
// background, at the power of two.
TEST(CompositeScale, MembersReachTheImageAtItsOwnScale) {
  // Wide enough for 0.4628 to differ from 1/2 inside each member: there
  // pixel k of a member shows pixel floor(1.08 k), k itself only below 13.
  const std::vector<GreyMember> layout = {
      {40, 36, 0, 0, false}, {48, 40, 24, 16, true}, {36, 32, 96, 8, false}};
  std::vector<mg3test::CompositeMember> members;
  for (std::size_t i = 0; i < layout.size(); ++i)
    members.push_back(scaleMember(std::uint32_t(i + 1), layout[i], std::uint32_t(40 + i)));
  OpenFile file(mg3test::compositeFile(members).bytes);
  ASSERT_EQ(file.status, LT_STS_Success);
  ASSERT_EQ(file.reader->getKind(), MrSIDImageReader::kMG3CompositeReader);
  ASSERT_EQ(file.reader->getWidth(), 132u);
  ASSERT_EQ(file.reader->getHeight(), 56u);
  for (const Between& b : kBetween) {
    SCOPED_TRACE(testing::Message() << "magnification " << b.mag << ", served at " << b.servedAt);
    Whole atMag, served;
    ASSERT_TRUE(readWhole(*file.reader, b.mag, atMag));
    ASSERT_TRUE(readWhole(*file.reader, b.servedAt, served));
    ASSERT_EQ(atMag.width, std::uint32_t(std::ceil(132 * b.mag)));
    ASSERT_EQ(atMag.height, std::uint32_t(std::ceil(56 * b.mag)));
    auto expected = [&](std::int64_t c, std::int64_t r, lt_int32& value) {
      value = 0;
      for (const GreyMember& g : layout) {
        const Span span = spanAt(g, b.mag);
        if (span.nearEdge(c, r, 2)) return false;
        if (span.contains(c, r))
          value = served.at(std::int32_t(g.x * b.servedAt) + servedIndex(c - span.x0, b),
                            std::int32_t(g.y * b.servedAt) + servedIndex(r - span.y0, b));
      }
      return true;
    };
    std::size_t compared = 0;
    EXPECT_TRUE(pixelsMatch(atMag, expected, compared));
    EXPECT_GT(compared, std::size_t(atMag.width) * atMag.height / 3) << "compared " << compared;
  }
}

// A composite of one member against the member read alone, as a single
// image, at the power of two and resampled by nearest neighbour: every
// pixel. The image alone keeps its reader's level rule.
TEST(CompositeScale, OneMemberEqualsTheImageAloneResampled) {
  for (const GreyMember& g : {GreyMember{40, 30, 0, 0, false}, GreyMember{48, 32, 0, 0, true}}) {
    SCOPED_TRACE(g.generation2 ? "generation 2" : "generation 3");
    const mg3test::CompositeMember m = scaleMember(5, g, 77);
    const mg3test::Bytes file = mg3test::compositeFile({m}).bytes;
    OpenComposite composite(file);
    ASSERT_EQ(composite.status, LT_STS_Success);
    OpenFile alone(g.generation2 ? *m.generation2File : file);
    ASSERT_EQ(alone.status, LT_STS_Success);
    ASSERT_NE(alone.reader->getKind(), MrSIDImageReader::kMG3CompositeReader);
    for (const Between& b : kBetween) {
      SCOPED_TRACE(testing::Message() << "magnification " << b.mag << ", served at " << b.servedAt);
      std::uint32_t w = 0, h = 0, servedW = 0, servedH = 0;
      ASSERT_EQ(alone.reader->getDimsAtMag(b.mag, w, h), LT_STS_Success);
      ASSERT_EQ(alone.reader->getDimsAtMag(b.servedAt, servedW, servedH), LT_STS_Success);
      EXPECT_EQ(w, servedW);
      EXPECT_EQ(h, servedH);
      Whole atMag, served;
      ASSERT_TRUE(readWhole(composite.reader, b.mag, atMag));
      ASSERT_TRUE(readWhole(*alone.reader, b.servedAt, served));
      ASSERT_EQ(atMag.width, std::uint32_t(std::ceil(g.width * b.mag)));
      ASSERT_EQ(atMag.height, std::uint32_t(std::ceil(g.height * b.mag)));
      std::size_t compared = 0;
      EXPECT_TRUE(pixelsMatch(
          atMag,
          [&](std::int64_t c, std::int64_t r, lt_int32& value) {
            value = served.at(servedIndex(c, b), servedIndex(r, b));
            return true;
          },
          compared));
    }
  }
}

}  // namespace
}  // namespace Rastrel
