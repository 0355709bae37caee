// The inverse 9/7 line synthesis: its exact values, its impulse responses,
// and partial ranges against whole lines, short lines included.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mg2_subband.h"
#include "test_support/mg2_float_bits.h"

namespace Rastrel {
namespace {

using TestSupport::bitsOf;

// Whole-line reference written straight from the lifting definition: the
// interleaved line, extended by reflection eight samples each way, the four
// steps over every position that has both neighbours.
std::vector<float> referenceLine(const std::vector<float>& low, const std::vector<float>& high) {
  const int n = static_cast<int>(low.size() + high.size());
  if (n == 1) return {low[0]};
  const int pad = 8;
  std::vector<float> ext(static_cast<std::size_t>(n + 2 * pad));
  for (int i = 0; i < n + 2 * pad; ++i) {
    int m = i - pad;
    while (m < 0 || m > n - 1) m = m < 0 ? -m : 2 * (n - 1) - m;
    ext[static_cast<std::size_t>(i)] = m % 2 == 0 ? low[static_cast<std::size_t>(m / 2)] : high[static_cast<std::size_t>(m / 2)];
  }
  const double c[4] = {-0.44350684f, -0.88291109f, 0.052980117f, 1.5861344f};
  for (int step = 0; step < 4; ++step) {
    for (int i = 1; i + 1 < n + 2 * pad; ++i) {
      if ((i - pad + 2 * pad) % 2 != step % 2) continue;
      ext[static_cast<std::size_t>(i)] =
          static_cast<float>((double(ext[static_cast<std::size_t>(i - 1)]) + double(ext[static_cast<std::size_t>(i + 1)])) * c[step] +
                             double(ext[static_cast<std::size_t>(i)]));
    }
  }
  return std::vector<float>(ext.begin() + pad, ext.begin() + pad + n);
}

// synthesizeLine over positions first..last, handed the stored parts of the
// two bands as the child-support rule gives them.
std::vector<float> synthesizeRange(const std::vector<float>& low, const std::vector<float>& high, int first, int last) {
  lt_int64 loFirst, loLast, hiFirst, hiLast;
  mg2ChildRange(first, last, static_cast<lt_int64>(low.size()), false, loFirst, loLast);
  mg2ChildRange(first, last, static_cast<lt_int64>(high.size()), true, hiFirst, hiLast);
  // Stored copies of exactly those ranges, so any read outside them shows.
  std::vector<float> lowPart(low.begin() + loFirst, low.begin() + loLast + 1);
  std::vector<float> highPart;
  if (!high.empty()) highPart.assign(high.begin() + hiFirst, high.begin() + hiLast + 1);
  std::vector<float> out(static_cast<std::size_t>(last - first + 1));
  synthesizeLine(out.data(), first, last, lowPart.data(), highPart.empty() ? nullptr : highPart.data(), 1,
                 static_cast<lt_int64>(low.size()), static_cast<lt_int64>(high.size()));
  return out;
}

std::vector<float> wholeLine(const std::vector<float>& low, const std::vector<float>& high) {
  return synthesizeRange(low, high, 0, static_cast<int>(low.size() + high.size()) - 1);
}

TEST(Mg2Wavelet, ConstantBandsGiveTheExactValues) {
  struct Case {
    float low, high, even, odd;
  };
  const Case cases[] = {{1.0f, 0.0f, 0.81289309f, 0.81289327f}, {0.0f, 1.0f, -0.61508703f, 0.61508703f}};
  for (const Case& c : cases) {
    const std::vector<float> out = wholeLine(std::vector<float>(10, c.low), std::vector<float>(10, c.high));
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(bitsOf(out[i]), bitsOf(i % 2 == 0 ? c.even : c.odd)) << "position " << i << " value " << out[i];
  }
  EXPECT_NE(bitsOf(0.81289309f), bitsOf(0.81289327f));
}

TEST(Mg2Wavelet, ImpulseResponses) {
  const int k = 8;
  struct Case {
    bool high;
    int from;
    std::vector<double> values;
  };
  const Case cases[] = {
      {false, 2 * k - 3, {-0.074194, -0.046777, 0.480641, 0.906447, 0.480641, -0.046777, -0.074194}},
      {true, 2 * k - 3, {0.032906, 0.020746, -0.096228, -0.328289, 0.741732, -0.328289, -0.096228, 0.020746, 0.032906}},
  };
  for (const Case& c : cases) {
    std::vector<float> low(20, 0.0f), high(20, 0.0f);
    (c.high ? high : low)[k] = 1.0f;
    const std::vector<float> out = wholeLine(low, high);
    for (int i = 0; i < 40; ++i) {
      const int at = i - c.from;
      const double expected = at >= 0 && at < static_cast<int>(c.values.size()) ? c.values[static_cast<std::size_t>(at)] : 0.0;
      EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected, 5e-7) << (c.high ? "high" : "low") << " position " << i;
    }
  }
}

// Every [first, last] of lines of 1 to 20 samples equals the whole-line
// result, which equals the reference over the reflected line.
TEST(Mg2Wavelet, EveryRangeOfShortAndLongLinesEqualsTheWholeLine) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  for (int n = 1; n <= 20; ++n) {
    std::vector<float> low(static_cast<std::size_t>((n + 1) / 2)), high(static_cast<std::size_t>(n / 2));
    for (float& v : low) v = value(random);
    for (float& v : high) v = value(random);
    const std::vector<float> whole = wholeLine(low, high);
    const std::vector<float> reference = referenceLine(low, high);
    for (int i = 0; i < n; ++i) ASSERT_EQ(bitsOf(whole[static_cast<std::size_t>(i)]), bitsOf(reference[static_cast<std::size_t>(i)])) << n << " " << i;
    for (int first = 0; first < n; ++first) {
      for (int last = first; last < n; ++last) {
        const std::vector<float> part = synthesizeRange(low, high, first, last);
        for (int i = first; i <= last; ++i)
          ASSERT_EQ(bitsOf(part[static_cast<std::size_t>(i - first)]), bitsOf(whole[static_cast<std::size_t>(i)]))
              << "n " << n << " [" << first << ", " << last << "] at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace Rastrel
