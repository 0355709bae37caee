// The subband tree: scales, bin-width factors, child supports and leaf
// numbers, each against the values the format defines.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mg2_subband.h"
#include "test_support/mg2_float_bits.h"

namespace Rastrel {
namespace {

using TestSupport::bitsOf;

// Builds a one-band subband tree directly from the constructor, with the remaining arguments left
// null or false. It throws LTUtilException on bad input, as the failure test below relies on.
std::unique_ptr<MG2Subband> tree(lt_int64 width, lt_int64 height, lt_int32 levels, lt_int32 level, const LTIRect& support) {
  return std::make_unique<MG2Subband>(width, height, 1, levels, level, support, nullptr, false, false);
}

TEST(Mg2Subband, ScalesAndBinWidthFactors) {
  struct Case {
    const char* what;
    float actual;
    float expected;
  };
  auto level0 = tree(64, 48, 3, 0, LTIRect(0, 0, 63, 47));
  auto level1 = tree(64, 48, 3, 1, LTIRect(0, 0, 31, 23));
  auto level3 = tree(64, 48, 3, 3, LTIRect(0, 0, 7, 5));
  // Level -1 is one step finer than full resolution, so its support is twice the image: 128 x 96.
  auto levelMinus1 = tree(64, 48, 3, -1, LTIRect(0, 0, 127, 95));
  // The power is rounded to float before the reciprocal is taken in double and rounded again. For
  // e = 1 this gives 0.6607952, and for e = 2 it gives 0.4366503.
  const auto binFactor = [](lt_int32 e) {
    const float p = static_cast<float>(mg2Power<double>(1.5133281569763917, e));
    return static_cast<float>(1.0 / double(p));
  };
  // Low-pass children scale by 1.3215904 per level and diagonal details by 0.7566641. Horizontal
  // and vertical details keep a scale of 1.
  const Case cases[] = {
      {"root at level 0", level0->getScale(), 1.0f},
      {"low-pass child", level0->getChild(0, 0)->getScale(), 1.3215904f},
      {"horizontal detail", level0->getChild(1, 0)->getScale(), 1.0f},
      {"vertical detail", level0->getChild(0, 1)->getScale(), 1.0f},
      {"diagonal detail", level0->getChild(1, 1)->getScale(), 0.7566641f},
      {"root at level 1", level1->getScale(), 1.3215904f},
      {"root at level -1", levelMinus1->getScale(), 0.7566641f},
      {"bin factor level 0", binFactor(0), 1.0f},
      {"bin factor level 1", binFactor(1), 0.6607952f},
      {"bin factor level 2", binFactor(2), 0.4366503f},
  };
  // Bit patterns are compared, so a difference in the last place fails the test.
  for (const Case& c : cases) EXPECT_EQ(bitsOf(c.actual), bitsOf(c.expected)) << c.what << ": " << c.actual;
  // The coarsest level is one leaf, subband 0, of scale 1.3215904^3 formed
  // by rounding after every product.
  EXPECT_TRUE(level3->isLeaf());
  EXPECT_EQ(level3->getSubbandNumber(), 0);
  // The cube is formed as (s*s rounded to float)*s rounded to float. A single product in double
  // could differ in the last bit.
  const float s2 = static_cast<float>(1.3215904f * double(1.3215904f));
  EXPECT_EQ(bitsOf(level3->getScale()), bitsOf(static_cast<float>(double(s2) * double(1.3215904f))));
  EXPECT_EQ(levelMinus1->getFullWidth(), 128);
  EXPECT_EQ(levelMinus1->getFullHeight(), 96);
}

TEST(Mg2Subband, ChildSupports) {
  struct Case {
    lt_int64 first, last, parentLength;
    lt_int64 lowFirst, lowLast, highFirst, highLast;
  };
  // Low children take (parentLength+1)/2 samples and high children parentLength/2. For example,
  // parent 100, range 10..20 gives low 4..11 and high 3..11. A range at the edge, 95..99, clamps
  // to 46..49 and 45..49.
  const Case cases[] = {
      {10, 20, 100, 4, 11, 3, 11},
      {0, 0, 100, 0, 3, 0, 2},
      {95, 99, 100, 46, 49, 45, 49},
  };
  for (const Case& c : cases) {
    lt_int64 f, l;
    mg2ChildRange(c.first, c.last, (c.parentLength + 1) / 2, false, f, l);
    EXPECT_EQ(f, c.lowFirst);
    EXPECT_EQ(l, c.lowLast);
    mg2ChildRange(c.first, c.last, c.parentLength / 2, true, f, l);
    EXPECT_EQ(f, c.highFirst);
    EXPECT_EQ(l, c.highLast);
    // The same through a built tree, columns and rows alike.
    const auto root = tree(c.parentLength, c.parentLength, 1, 0,
                           LTIRect(static_cast<lt_int32>(c.first), static_cast<lt_int32>(c.first),
                                   static_cast<lt_int32>(c.last), static_cast<lt_int32>(c.last)));
    // Child (0,1) is low-pass across columns and high-pass across rows. Its x range is therefore
    // the low range and its y range the high range.
    EXPECT_EQ(root->getChild(0, 1)->getSupport(),
              LTIRect(static_cast<lt_int32>(c.lowFirst), static_cast<lt_int32>(c.highFirst),
                      static_cast<lt_int32>(c.lowLast), static_cast<lt_int32>(c.highLast)));
  }
}

TEST(Mg2Subband, LeavesAreNumberedAsTheDatabaseSubbands) {
  const auto root = tree(64, 48, 2, 0, LTIRect(0, 0, 63, 47));
  // The coarsest level's four leaves come first (low, (1,0), (0,1), (1,1)), numbered 0-3. The
  // finer level's three details follow, numbered 4-6.
  std::vector<const MG2Subband*> order = {root->getChild(0, 0)->getChild(0, 0), root->getChild(0, 0)->getChild(1, 0),
                                          root->getChild(0, 0)->getChild(0, 1), root->getChild(0, 0)->getChild(1, 1),
                                          root->getChild(1, 0), root->getChild(0, 1), root->getChild(1, 1)};
  for (std::size_t k = 0; k < order.size(); ++k) {
    ASSERT_TRUE(order[k]->isLeaf());
    EXPECT_EQ(order[k]->getSubbandNumber(), static_cast<lt_int32>(k));
  }
  // At level -1 the three finest leaves lie past the database's subbands.
  const auto magnified = tree(64, 48, 2, -1, LTIRect(0, 0, 127, 95));
  EXPECT_EQ(magnified->getChild(1, 1)->getSubbandNumber(), 9);
  EXPECT_EQ(magnified->getChild(0, 0)->getChild(1, 1)->getSubbandNumber(), 6);
}

TEST(Mg2Subband, SupportsOutsideTheSubbandOrLevelsAboveTheDatabaseFail) {
  struct Case {
    LTIRect support;
    lt_int32 level;
    LT_STATUS status;
  };
  // Code 8008 is expected for a negative x0, for x1 = 64 beyond a width of 64, and for x0 > x1.
  // Code 8009 is expected for level 3 in a two-level tree.
  const Case cases[] = {{LTIRect(-1, 0, 5, 5), 0, 8008},
                        {LTIRect(0, 0, 64, 5), 0, 8008},
                        {LTIRect(5, 0, 4, 5), 0, 8008},
                        {LTIRect(0, 0, 3, 3), 3, 8009}};
  for (const Case& c : cases) {
    // Construction must throw LTUtilException. Any other exception type escapes and fails the
    // test.
    try {
      tree(64, 48, 2, c.level, c.support);
      ADD_FAILURE() << "no failure";
    } catch (const LTUtilException& e) {
      EXPECT_EQ(e.getStatusCode(), c.status);
    }
  }
}

}  // namespace
}  // namespace Rastrel
