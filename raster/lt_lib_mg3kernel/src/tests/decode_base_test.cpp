// The decode base and its window cache over a plane source of bypass-coded
// subblocks. The coefficients are non-negative, so a bypass plane is simply,
// in raster order, one bit per significant coefficient and one bit per
// insignificant one followed by a 0 sign bit when it becomes significant.

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <vector>

#include "mg3_color_transform.h"
#include "mg3_decode_base.h"
#include "mg3_image_info.h"

namespace Rastrel {
namespace {

using Bytes = std::vector<lt_uint8>;

MG3ImageInfo makeInfo(lt_uint32 w, lt_uint32 h, lt_uint8 levels, lt_uint16 bands, lt_uint16 subblock,
                      lt_int32 colorTransform = 1) {
  return MG3ImageInfo(0, w, h, levels, bands, 32, subblock, 5, 0, 255, bands == 3 ? 10 : 1, 0, colorTransform, 0, 0,
                      1, 0, false, 5, 0);
}

lt_int32 coefficient(lt_uint32 subband, lt_uint32 x, lt_uint32 y, lt_uint32 band) {
  return static_cast<lt_int32>((subband * 7 + x * 3 + y * 5 + band * 11) % 50);
}

class BitWriter {
 public:
  void put(int bit) {
    if (m_n % 8 == 0) m_bytes.push_back(0);
    if (bit) m_bytes.back() = static_cast<lt_uint8>(m_bytes.back() | (0x80 >> (m_n % 8)));
    ++m_n;
  }
  Bytes take() { return m_bytes; }

 private:
  Bytes m_bytes;
  int m_n = 0;
};

class BypassPlanes : public MG3SubblockPlaneSource {
 public:
  explicit BypassPlanes(const MG3ImageInfo& info) : m_info(info) {}
  LT_STATUS readSubblockPlanes(lt_uint8 subband, lt_uint32 index, MG3PlaneView* planes) override {
    ++reads[{subband, index}];
    if (failAfter >= 0 && --failAfter < 0) return 2001;
    LTIRect r;
    m_info.getSubblockRect(subband, index, r);
    for (lt_uint32 b = 0; b < m_info.getNumBands(); ++b) {
      std::vector<bool> significant(static_cast<std::size_t>(r.getWidth() * r.getHeight()), false);
      for (int p = 26; p <= 31; ++p) {
        BitWriter bits;
        std::size_t k = 0;
        for (lt_int32 y = r.uLeft.y; y <= r.lRight.y; ++y)
          for (lt_int32 x = r.uLeft.x; x <= r.lRight.x; ++x, ++k) {
            const int bit = (coefficient(subband, static_cast<lt_uint32>(x), static_cast<lt_uint32>(y), b) >>
                             (31 - p)) & 1;
            bits.put(bit);
            if (!significant[k] && bit) {
              bits.put(0);
              significant[k] = true;
            }
          }
        m_store.push_back(bits.take());
        MG3PlaneView& v = planes[b * MG3_PLANES_PER_BAND + static_cast<lt_uint32>(p)];
        v.data = m_store.back().data();
        v.length = m_store.back().size();
        v.hasData = true;
        v.useBypass = true;
      }
    }
    return LT_STS_Success;
  }
  std::map<std::pair<lt_uint32, lt_uint32>, int> reads;
  int failAfter = -1;

 private:
  const MG3ImageInfo& m_info;
  std::list<Bytes> m_store;
};

// Walks a subband's rows over fixed columns, as the pipe does, and checks
// every coefficient and that each subblock touched was read once.
void walk(DecodeBase& base, BypassPlanes& planes, const MG3ImageInfo& info, lt_uint32 subband, lt_uint32 c0,
          lt_uint32 c1, const std::function<lt_int32(lt_uint32, lt_uint32, lt_uint32)>& expected) {
  planes.reads.clear();
  std::vector<const lt_int32*> rows(info.getNumBands());
  for (lt_uint32 y = 0; y < info.getSubbandHeight(subband); ++y) {
    ASSERT_EQ(base.getSubbandRow(rows.data(), subband, y, c0, c1), LT_STS_Success);
    for (lt_uint32 b = 0; b < info.getNumBands(); ++b)
      for (lt_uint32 x = c0; x <= c1; ++x)
        ASSERT_EQ(rows[b][x - c0], expected(x, y, b)) << "subband " << subband << " at " << x << "," << y;
  }
  const lt_uint32 bs = info.getSubblockSize();
  const std::size_t touched = std::size_t{c1 / bs - c0 / bs + 1} * info.getSubbandRows(subband);
  EXPECT_EQ(planes.reads.size(), touched);
  for (const auto& [key, count] : planes.reads) EXPECT_EQ(count, 1) << key.first << "/" << key.second;
}

TEST(DecodeBase, WindowsGiveTheCodedCoefficients) {
  // 1 level: every subband 21 x 15, subblocks of 8: three columns, the last
  // 5 wide; two rows, the last 7 high.
  const MG3ImageInfo info = makeInfo(42, 30, 1, 2, 8);
  BypassPlanes planes(info);
  DecodeBase base(info, planes);
  const std::pair<lt_uint32, lt_uint32> columns[] = {
      {0, 20},   // whole subband, the narrow last column included
      {8, 15},   // exactly one subblock column
      {3, 12},   // cutting two subblock columns
      {16, 20},  // the narrow edge column alone
      {9, 9},    // one coefficient
  };
  for (lt_uint32 subband = 0; subband < 5; ++subband)
    for (auto [c0, c1] : columns)
      walk(base, planes, info, subband, c0, c1,
           [&](lt_uint32 x, lt_uint32 y, lt_uint32 b) { return coefficient(subband, x, y, b); });
}

TEST(DecodeBase, RowRequestsOutsideTheImage) {
  const MG3ImageInfo info = makeInfo(42, 30, 1, 1, 8);
  BypassPlanes planes(info);
  DecodeBase base(info, planes);
  const lt_int32 marker = 77;
  const lt_int32* row = &marker;
  EXPECT_EQ(base.getSubbandRow(&row, 5, 0, 0, 3), LT_STS_Success);  // no subband 5: untouched
  EXPECT_EQ(row, &marker);
  EXPECT_EQ(base.getSubbandRow(&row, 2, 15, 0, 3), LT_STS_MG3_NotFound);  // row = height
  EXPECT_EQ(base.getSubbandRow(&row, 2, 0, 0, 21), LT_STS_MG3_NotFound);  // column = width
  EXPECT_TRUE(planes.reads.empty());
}

TEST(DecodeBase, ReadAndInterruptStatusesComeBack) {
  const MG3ImageInfo info = makeInfo(42, 30, 1, 1, 8);
  BypassPlanes planes(info);
  int checks = 0;
  DecodeBase base(info, planes, [&]() -> LT_STATUS { return ++checks == 2 ? 8040 : 0; });
  const lt_int32* row = nullptr;
  // The interrupt check runs after every subblock; its second answer stops.
  EXPECT_EQ(base.getSubbandRow(&row, 2, 0, 0, 20), 8040u);
  EXPECT_EQ(checks, 2);
  base.releaseWindowCache();
  planes.failAfter = 1;
  EXPECT_EQ(base.getSubbandRow(&row, 2, 0, 0, 20), 2001u);
}

TEST(DecodeBase, ColourTransformAppliedOncePerWindow) {
  const MG3ImageInfo info = makeInfo(42, 30, 1, 3, 8, 10);
  BypassPlanes planes(info);
  DecodeBase base(info, planes);
  auto inverse = [](lt_uint32 subband, lt_uint32 x, lt_uint32 y, lt_uint32 b) {
    lt_int32 t[3] = {coefficient(subband, x, y, 0), coefficient(subband, x, y, 1), coefficient(subband, x, y, 2)};
    mg3ColorTransformInverse(t[0], t[1], t[2]);
    return t[b];
  };
  for (lt_uint32 subband : {0u, 4u})
    walk(base, planes, info, subband, 2, 19,
         [&](lt_uint32 x, lt_uint32 y, lt_uint32 b) { return inverse(subband, x, y, b); });
}

TEST(DecodeBase, ColourCodeThatCannotBeDecoded) {
  const MG3ImageInfo info = makeInfo(42, 30, 1, 1, 8, 10);  // code 10 needs 3 bands
  BypassPlanes planes(info);
  DecodeBase base(info, planes);
  const lt_int32* row = nullptr;
  EXPECT_EQ(base.getSubbandRow(&row, 0, 0, 0, 3), LT_STS_MG3_NotFound);
}

}  // namespace
}  // namespace Rastrel
