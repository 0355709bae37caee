// Subblock coding against passes worked out by hand: raw-bit planes byte for
// byte, arithmetic planes as the decisions and contexts a plain MQ decoder
// reads back, and the context tables against the rules they come from.

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_subblock.h"
#include "mg3_test_writer.h"
#include "reference_mq_decoder.h"

namespace mg3test {
namespace {

CoefficientView view(const std::vector<std::int32_t>& values, std::uint32_t width) {
  return {values.data(), width, static_cast<std::uint32_t>(values.size() / width), width};
}

const auto kNoBypass = [](int) { return false; };
const auto kAllBypass = [](int) { return true; };

// Decisions of one plane: (bit, context) in coding order.
using Decisions = std::vector<std::pair<int, int>>;

// Decodes the arithmetic planes of a band with the plain decoder, contexts
// carried from plane to plane, and checks each against the expected list.
void expectDecisions(const std::vector<EncodedPlane>& planes, const std::vector<Decisions>& expected) {
  ASSERT_EQ(planes.size(), expected.size());
  ReferenceMqDecoder decoder;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    if (planes[p].bypass) continue;
    decoder.begin(planes[p].bytes);
    for (std::size_t i = 0; i < expected[p].size(); ++i) {
      EXPECT_EQ(decoder.decode(expected[p][i].second), expected[p][i].first)
          << "plane " << planes[p].plane << " decision " << i;
    }
  }
}

TEST(SubblockCoder, FirstPlaneFollowsTheLargestMagnitude) {
  EXPECT_EQ(firstPlaneFor(0), 32);
  EXPECT_EQ(firstPlaneFor(1), 31);
  EXPECT_EQ(firstPlaneFor(5), 29);
  EXPECT_EQ(firstPlaneFor(255), 24);
  EXPECT_EQ(firstPlaneFor(256), 23);
  EXPECT_EQ(firstPlaneFor(0x7FFFFFFF), 1);
}

// 3 x 2, every plane raw:
//    5 -2  0
//    0  1  0
// plane 29 (weight 4): 1 0 | 0 0 0 0 0          -> 1000000.  = 80
// plane 30 (weight 2): 0 | 1 1 | 0 0 0 0         -> 0110000.  = 60
//   (-2 sees its W neighbour positive: sign context 12, no flip)
// plane 31 (weight 1): 1 0 0 0 | 1 1 | 0         -> 1000110.  = 8C
//   (1 sees N negative and no horizontal sign: flip, so its sign codes as 1)
TEST(SubblockCoder, HandMadeBypassFixture) {
  const std::vector<std::int32_t> values = {5, -2, 0, 0, 1, 0};
  const std::vector<EncodedPlane> planes = codeBand(5, view(values, 3), 31, kAllBypass);
  ASSERT_EQ(planes.size(), 3u);
  const char* bytes[] = {"80", "60", "8C"};
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(planes[p].plane, 29 + static_cast<int>(p));
    EXPECT_TRUE(planes[p].bypass);
    EXPECT_EQ(toHex(planes[p].bytes), bytes[p]);
  }
  // Stopping after plane 30 leaves the magnitudes cut to 4 and 2, moved to
  // the middle of their intervals by the parity of their index.
  const std::vector<EncodedPlane> lossy = codeBand(5, view(values, 3), 30, kAllBypass);
  ASSERT_EQ(lossy.size(), 2u);
  std::vector<std::int32_t> decoded;
  expectedDecode(view(values, 3), 30, decoded);
  EXPECT_EQ(decoded, (std::vector<std::int32_t>{4, -3, 0, 0, 0, 0}));
}

// 2 x 1 in subband 8 (diagonal table): 1 then -1, one plane.
TEST(SubblockCoder, SignificanceAndSignContexts) {
  const std::vector<std::int32_t> values = {1, -1};
  expectDecisions(codeBand(8, view(values, 2), 31, kNoBypass),
                  {{{1, 0}, {0, 9}, {1, 1}, {1, 12}}});
}

// 2 x 1 in subband 5: 6 and 4 over planes 29 to 31; refinement contexts 15
// (a neighbour significant) and then 16 (refined before).
TEST(SubblockCoder, RefinementContextsCarryAcrossPlanes) {
  const std::vector<std::int32_t> values = {6, 4};
  expectDecisions(codeBand(5, view(values, 2), 31, kNoBypass),
                  {{{1, 0}, {0, 9}, {1, 5}, {0, 12}}, {{1, 15}, {0, 15}}, {{0, 16}, {0, 16}}});
  // Alone, the first refinement takes context 14.
  const std::vector<std::int32_t> single = {3};
  expectDecisions(codeBand(5, view(single, 1), 31, kNoBypass), {{{1, 0}, {0, 9}}, {{1, 14}}});
}

// 2 x 2 in subband 5: 4 0 / 0 1. Plane 29 raw, then arithmetic planes: the
// coefficient made significant by the raw plane is no diagonal neighbour of
// (1, 1), so its significance takes context 0 and not 1.
TEST(SubblockCoder, RawPlanesDoNotSetDiagonals) {
  const std::vector<std::int32_t> values = {4, 0, 0, 1};
  const auto firstRaw = [](int plane) { return plane == 29; };
  const std::vector<EncodedPlane> planes = codeBand(5, view(values, 2), 31, firstRaw);
  ASSERT_EQ(planes.size(), 3u);
  EXPECT_EQ(toHex(planes[0].bytes), "80");
  expectDecisions(planes, {{}, {{0, 14}, {0, 5}, {0, 3}, {0, 0}}, {{0, 16}, {0, 5}, {0, 3}, {1, 0}, {0, 9}}});
  // All planes arithmetic: the diagonal is seen.
  expectDecisions(codeBand(5, view(values, 2), 31, kNoBypass),
                  {{{1, 0}, {0, 9}, {0, 5}, {0, 3}, {0, 1}},
                   {{0, 14}, {0, 5}, {0, 3}, {0, 1}},
                   {{0, 16}, {0, 5}, {0, 3}, {1, 1}, {0, 9}}});
}

TEST(SubblockCoder, ZeroContextTablesFollowTheirRules) {
  // (h, v, d) -> context, low-pass table; the horizontal table swaps h and v.
  const int lowPass[][4] = {{2, 0, 0, 8}, {2, 2, 4, 8}, {1, 1, 0, 7}, {1, 2, 3, 7}, {1, 0, 1, 6},
                            {1, 0, 4, 6}, {1, 0, 0, 5}, {0, 2, 0, 4}, {0, 2, 3, 4}, {0, 1, 0, 3},
                            {0, 1, 4, 3}, {0, 0, 2, 2}, {0, 0, 4, 2}, {0, 0, 1, 1}, {0, 0, 0, 0}};
  for (const auto& row : lowPass) {
    for (const int subband : {0, 1, 3, 5, 7}) {
      EXPECT_EQ(zeroContext(subband, row[0], row[1], row[2]), row[3]) << subband;
    }
    EXPECT_EQ(zeroContext(6, row[1], row[0], row[2]), row[3]);
  }
  // (h + v split as given, d) -> context, diagonal table.
  const int diagonal[][4] = {{0, 0, 3, 8}, {2, 2, 4, 8}, {1, 0, 2, 7}, {0, 0, 2, 6}, {1, 1, 1, 5},
                             {0, 1, 1, 4}, {0, 0, 1, 3}, {2, 0, 0, 2}, {1, 1, 0, 2}, {0, 1, 0, 1},
                             {0, 0, 0, 0}};
  for (const auto& row : diagonal) {
    EXPECT_EQ(zeroContext(8, row[0], row[1], row[2]), row[3]);
    EXPECT_EQ(zeroContext(4, row[0], row[1], row[2]), row[3]);
  }
}

TEST(SubblockCoder, SignContexts) {
  const int table[][4] = {{1, 1, 13, 0},  {1, 0, 12, 0},  {1, -1, 11, 0},
                          {0, 1, 10, 0},  {0, 0, 9, 0},   {0, -1, 10, 1},
                          {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1}};
  for (const auto& row : table) {
    const SignCoding coding = signCoding(row[0], row[1]);
    EXPECT_EQ(coding.context, row[2]);
    EXPECT_EQ(coding.flip, row[3]);
  }
}

TEST(SubblockCoder, LosslessAndLossyExpectations) {
  // Lossless: the coefficients themselves. A band stopped at plane 20 moves
  // every non-zero magnitude by 1024 (odd index) or 1023 (even index).
  const std::vector<std::int32_t> values = {70000, -70000, 5000, 0, -1, 123456};
  std::vector<std::int32_t> decoded;
  expectedDecode(view(values, 3), 31, decoded);
  EXPECT_EQ(decoded, values);
  expectedDecode(view(values, 3), 20, decoded);
  EXPECT_EQ(decoded, (std::vector<std::int32_t>{69632 + 1023, -(69632 + 1024), 4096 + 1023, 0, 0,
                                                122880 + 1024}));
  // A band whose first plane lies past the last one codes nothing.
  EXPECT_TRUE(codeBand(5, view(values, 3), 10, kNoBypass).empty());
  expectedDecode(view(values, 3), 10, decoded);
  EXPECT_EQ(decoded, std::vector<std::int32_t>(6, 0));
}

TEST(SubblockCoder, EveryPlaneHasBytesAndRefusesTheMostNegative) {
  std::mt19937 rng(5);
  std::vector<std::int32_t> values(64 * 64);
  for (std::int32_t& v : values) v = static_cast<std::int32_t>(rng() % 2001) - 1000;
  const auto mixed = [](int plane) { return plane % 3 == 0; };
  const std::vector<EncodedPlane> planes = codeBand(6, view(values, 64), 31, mixed);
  ASSERT_EQ(planes.size(), 10u);  // 1000 < 1024: planes 22 to 31
  for (const EncodedPlane& plane : planes) {
    EXPECT_FALSE(plane.bytes.empty());
    EXPECT_EQ(plane.bypass, plane.plane % 3 == 0);
  }
  const std::vector<std::int32_t> bad = {INT32_MIN};
  EXPECT_THROW(codeBand(5, view(bad, 1), 31, kNoBypass), std::invalid_argument);
}

}  // namespace
}  // namespace mg3test
