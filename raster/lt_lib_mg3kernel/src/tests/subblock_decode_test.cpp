// Subblock decoding against fixtures worked out by hand: a 3 x 2 subblock of
// bypass planes and a 2 x 1 subblock of coded planes (its decisions coded
// with the test MQ encoder). Round trips over many sizes and plane mixes run
// against the test encoder in the file tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

#include "mg3_subblock_decode.h"
#include "mg3_enc_subblock.h"
#include "mg3_test_mq_encoder.h"

namespace Rastrel {
namespace {

using Bytes = std::vector<lt_uint8>;

struct Planes {
  explicit Planes(int bands) : views(static_cast<std::size_t>(bands) * MG3_PLANES_PER_BAND) {}
  void set(int band, int plane, const Bytes& bytes, bool bypass) {
    store.push_back(bytes);
    MG3PlaneView& v = views[static_cast<std::size_t>(band) * MG3_PLANES_PER_BAND + plane];
    v.data = store.back().data();
    v.length = store.back().size();
    v.hasData = true;
    v.useBypass = bypass;
  }
  std::vector<MG3PlaneView> views;
  std::list<Bytes> store;
};

SubblockInitInfo geometry(lt_uint16 w, lt_uint16 h, lt_uint8 subband, lt_uint16 bands = 1) {
  SubblockInitInfo sii;
  sii.numBands = bands;
  sii.subband = subband;
  sii.width = w;
  sii.height = h;
  sii.firstCol = 0;
  sii.lastCol = w - 1;
  sii.firstRow = 0;
  sii.lastRow = h - 1;
  return sii;
}

std::vector<lt_int32> decodeOne(const SubblockInitInfo& sii, const Planes& planes) {
  std::vector<lt_int32> out(std::size_t{sii.width} * sii.height, 12345);
  lt_int32* base = out.data();
  SubblockDecode(sii).decode(planes.views.data(), &base);
  return out;
}

// The 3 x 2 bypass fixture, coefficients 5 -6 0 / 1 -3 2, planes 29 to 31:
//  plane 29 (weight 4): 5 becomes significant (1, sign 0); -6 significant
//    (1; its W neighbour is positive, so no flip: sign bit 1); the other four
//    0.  Bits 1 0 1 1 0 0 0 0 = 0xB0.
//  plane 30 (weight 2): refinements 0 (5) and 1 (6); 0 -> 0; 1 -> 0;
//    -3 becomes significant (1) with N negative and no horizontal
//    neighbour: flipped, sign bit 0; 2 becomes significant (1) with W
//    negative: flipped, sign bit 1.  Bits 0 1 0 0 1 0 1 1 = 0x4B.
//  plane 31 (weight 1): refinements 1, 0; 0 -> 0; 1 becomes significant (1)
//    with N positive and E negative: flipped, sign bit 1; refinements 1, 0.
//    Bits 1 0 0 1 1 1 0 + padding = 0x9C.
TEST(SubblockDecode, HandMadeBypassFixture) {
  const struct {
    const char* name;
    std::vector<int> planes;  // planes with data among 29, 30, 31
    std::vector<lt_int32> expected;
  } cases[] = {
      {"full decode with sign flips", {29, 30, 31}, {5, -6, 0, 1, -3, 2}},
      // Last plane 30: half its weight is 1, added at odd positions only.
      {"rounded after plane 30", {29, 30}, {4, -7, 0, 0, -2, 3}},
      // Last plane 29: +-2 at odd positions, +-1 at even ones.
      {"rounded after plane 29", {29}, {5, -6, 0, 0, 0, 0}},
      // Plane 30 missing: plane 31 is not decoded, the run ends at 29.
      {"a gap ends the run", {29, 31}, {5, -6, 0, 0, 0, 0}},
  };
  const Bytes bits[3] = {{0xB0}, {0x4B}, {0x9C}};
  for (const auto& c : cases) {
    Planes planes(1);
    for (int p : c.planes) planes.set(0, p, bits[p - 29], true);
    EXPECT_EQ(decodeOne(geometry(3, 2, 5), planes), c.expected) << c.name;
  }
}

TEST(SubblockDecode, RowPitchRectangleAndBands) {
  Planes planes(2);
  const Bytes bits[3] = {{0xB0}, {0x4B}, {0x9C}};
  for (int p = 29; p <= 31; ++p) planes.set(1, p, bits[p - 29], true);
  // Band 0 has no planes: zeros. Band 1 decodes into rows 5 apart.
  std::vector<lt_int32> out0(10, 7), out1(10, 7);
  lt_int32* bases[2] = {out0.data(), out1.data()};
  SubblockDecode(geometry(3, 2, 8, 2)).decode(planes.views.data(), bases, 5);
  EXPECT_EQ(out0, (std::vector<lt_int32>{0, 0, 0, 7, 7, 0, 0, 0, 7, 7}));
  EXPECT_EQ(out1, (std::vector<lt_int32>{5, -6, 0, 7, 7, 1, -3, 2, 7, 7}));
  // A decode rectangle of the first row only: the second row is not coded
  // (and reads no bits), so it is 0; the first row's bits are those above.
  SubblockInitInfo sii = geometry(3, 2, 5);
  sii.lastRow = 0;
  Planes firstRow(1);
  firstRow.set(0, 29, {0xB0}, true);  // 1 0 1 1 0
  firstRow.set(0, 30, {0x40}, true);  // 0 1 0
  firstRow.set(0, 31, {0x80}, true);  // 1 0 0
  EXPECT_EQ(decodeOne(sii, firstRow), (std::vector<lt_int32>{5, -6, 0, 0, 0, 0}));
}

TEST(SubblockDecode, ShortEmptyAndPlaneZeroInput) {
  // Missing bypass bits read as 0: an empty plane 29 changes nothing.
  Planes empty(1);
  empty.set(0, 29, {}, true);
  EXPECT_EQ(decodeOne(geometry(3, 2, 5), empty), (std::vector<lt_int32>(6, 0)));
  // Plane 0 with data is ignored; the run starts at plane 29.
  Planes zero(1);
  zero.set(0, 0, {0xFF, 0xFF}, true);
  zero.set(0, 29, {0xB0}, true);
  EXPECT_EQ(decodeOne(geometry(3, 2, 5), zero), (std::vector<lt_int32>{5, -6, 0, 0, 0, 0}));
}

// Coded planes, 2 x 1 subblock of subband 5, coefficients 3 and -2:
//  plane 30: 3 significant under context 0 (no neighbours), sign under 9 (0);
//    -2 significant under context 5 (one horizontal neighbour), sign under
//    12 (W positive, no flip): 1.
//  plane 31: both refined for the first time with a significant neighbour:
//    context 15, decisions 1 and 0.
TEST(SubblockDecode, HandMadeCodedFixture) {
  mg3test::TestMQEncoder enc;
  enc.begin();
  for (auto [d, cx] : {std::pair{1, 0}, {0, 9}, {1, 5}, {1, 12}}) enc.encode(d, cx);
  const Bytes plane30 = enc.finish();
  enc.begin();
  for (auto [d, cx] : {std::pair{1, 15}, {0, 15}}) enc.encode(d, cx);
  const Bytes plane31 = enc.finish();
  Planes planes(1);
  planes.set(0, 30, plane30, false);
  planes.set(0, 31, plane31, false);
  EXPECT_EQ(decodeOne(geometry(2, 1, 5), planes), (std::vector<lt_int32>{3, -2}));
  // A bypass plane followed by a coded one: plane 30 as bypass bits
  // 1 0 1 1 (3 significant positive, -2 significant, W positive: no flip),
  // then plane 31 coded as above.
  Planes mixed(1);
  mixed.set(0, 30, {0xB0}, true);
  mixed.set(0, 31, plane31, false);
  // After a bypass plane the neighbours carry no diagonal bits, but the
  // horizontal ones are set: the refinements still use context 15.
  EXPECT_EQ(decodeOne(geometry(2, 1, 5), mixed), (std::vector<lt_int32>{3, -2}));
}

}  // namespace
}  // namespace Rastrel

// Round trips through the test encoder's subblock coder.
namespace Rastrel {
namespace {

struct RoundTrip {
  lt_uint16 w, h;
  lt_uint8 subband;
  int bands;
  int lastPlane;
  enum { None, All, Mixed, BypassThenCoded } bypass;
  lt_int32 magnitude;  // coefficients drawn from [-magnitude, magnitude]
};

TEST(SubblockDecode, RoundTripsThroughTheTestEncoder) {
  std::vector<RoundTrip> table;
  const lt_uint16 sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {5, 4}, {16, 16}, {11, 16}, {32, 7}, {64, 64}, {13, 64}};
  const lt_uint8 subbands[] = {0, 5, 6, 8};
  int i = 0;
  for (auto& s : sizes)
    for (lt_uint8 sb : subbands) {
      const auto mode = static_cast<decltype(RoundTrip::bypass)>(i % 4);
      const int bands = i % 3 == 0 ? 3 : 1;
      const int last = i % 5 == 0 ? 24 + i % 7 : 31;
      const lt_int32 mag = i % 2 ? 255 : (1 << (4 + i % 20));
      table.push_back({s[0], s[1], sb, bands, last, mode, mag});
      ++i;
    }
  std::mt19937 rng(21);
  for (const RoundTrip& t : table) {
    const std::size_t n = std::size_t{t.w} * t.h;
    Planes planes(t.bands);
    std::vector<std::vector<lt_int32>> coefficients(t.bands), expected(t.bands);
    for (int b = 0; b < t.bands; ++b) {
      // Different magnitudes per band, so that their first planes differ;
      // mostly small values with a few large ones, and some zeros.
      const lt_int32 mag = std::max<lt_int32>(1, t.magnitude >> (3 * b));
      std::uniform_int_distribution<lt_int32> pick(-mag, mag);
      coefficients[b].resize(n);
      for (auto& c : coefficients[b]) c = rng() % 4 == 0 ? 0 : (rng() % 8 == 0 ? pick(rng) : pick(rng) / 16);
      const mg3test::CoefficientView view{coefficients[b].data(), t.w, t.h, t.w};
      auto bypass = [&](int plane) {
        switch (t.bypass) {
          case RoundTrip::None: return false;
          case RoundTrip::All: return true;
          case RoundTrip::Mixed: return plane % 2 == 0;
          default: return plane < 28;
        }
      };
      for (const auto& plane : mg3test::codeBand(t.subband, view, t.lastPlane, bypass))
        planes.set(b, plane.plane, plane.bytes, plane.bypass);
      mg3test::expectedDecode(view, t.lastPlane, expected[b]);
    }
    SubblockInitInfo sii = geometry(t.w, t.h, t.subband, static_cast<lt_uint16>(t.bands));
    std::vector<std::vector<lt_int32>> out(t.bands, std::vector<lt_int32>(n, -1));
    std::vector<lt_int32*> bases;
    for (auto& o : out) bases.push_back(o.data());
    SubblockDecode(sii).decode(planes.views.data(), bases.data());
    for (int b = 0; b < t.bands; ++b)
      ASSERT_EQ(out[b], expected[b]) << t.w << "x" << t.h << " subband " << int(t.subband) << " band " << b
                                     << " last plane " << t.lastPlane << " bypass mode " << t.bypass;
  }
}

}  // namespace
}  // namespace Rastrel

// Randomized round trips over every width from 1 to 65 with assorted heights
// (most not a multiple of 4), through each kind of zero-coding table, with
// all-zero, all-significant (every coefficient significant from the first
// plane), dense and sparse content, into rows wider than the subblock that
// start out filled with garbage.
namespace Rastrel {
namespace {

TEST(SubblockDecode, RandomizedShapesAndContents) {
  enum Content { Zero, AllSignificant, Dense, Sparse };
  const lt_uint8 subbands[] = {0, 5, 6, 7, 8};
  std::mt19937 rng(4711);
  for (lt_uint16 w = 1; w <= 65; ++w) {
    const lt_uint16 h = static_cast<lt_uint16>(w % 4 == 0 ? w + 1 : 1 + rng() % 66);
    const lt_uint8 subband = subbands[w % 5];
    const auto content = static_cast<Content>(w % 4);
    const int lastPlane = w % 3 == 0 ? 27 + static_cast<int>(w % 4) : 31;
    const std::size_t n = std::size_t{w} * h;
    std::vector<lt_int32> coefficients(n);
    for (lt_int32& c : coefficients) {
      const lt_int32 sign = rng() % 2 ? -1 : 1;
      switch (content) {
        case Zero: c = 0; break;
        case AllSignificant: c = sign * static_cast<lt_int32>(64 + rng() % 64); break;
        case Dense: c = static_cast<lt_int32>(rng() % 2001) - 1000; break;
        case Sparse: c = rng() % 16 == 0 ? sign * static_cast<lt_int32>(1 + rng() % 300) : 0; break;
      }
    }
    const mg3test::CoefficientView view{coefficients.data(), w, h, w};
    Planes planes(1);
    for (const auto& plane : mg3test::codeBand(subband, view, lastPlane, [](int) { return false; }))
      planes.set(0, plane.plane, plane.bytes, plane.bypass);
    std::vector<lt_int32> expected;
    mg3test::expectedDecode(view, lastPlane, expected);
    const std::size_t pitch = std::size_t{w} + 3;
    std::vector<lt_int32> out(pitch * h, -7);
    lt_int32* base = out.data();
    SubblockDecode(geometry(w, h, subband)).decode(planes.views.data(), &base, pitch);
    for (lt_uint16 y = 0; y < h; ++y) {
      const std::vector<lt_int32> row(out.begin() + static_cast<std::ptrdiff_t>(y * pitch),
                                      out.begin() + static_cast<std::ptrdiff_t>(y * pitch + w));
      const std::vector<lt_int32> want(expected.begin() + y * w, expected.begin() + (y + 1) * w);
      ASSERT_EQ(row, want) << w << " x " << h << " subband " << int(subband) << " content " << content << " row " << y;
      for (std::size_t x = w; x < pitch; ++x) ASSERT_EQ(out[y * pitch + x], -7) << "beyond the subblock's row";
    }
  }
}

}  // namespace
}  // namespace Rastrel
