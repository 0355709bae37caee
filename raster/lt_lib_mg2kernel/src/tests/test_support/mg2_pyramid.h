#pragma once
// Multi-level generation-2 test files from quantisation indices, and a
// double-precision reference decode of them written apart from the decoder:
// every subband dequantised in double, then the inverse 9/7 in double over
// whole lines with explicit reflection, coarsest level first.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mg2_test_writer.h"

namespace Rastrel {
namespace TestSupport {

// One subband of a pyramid: its level, its kind (x, y high-pass) and size.
struct SubbandShape {
  int level = 0;
  int x = 0;
  int y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

inline std::int64_t lengthAt(std::int64_t n, int level) {
  for (int k = 0; k < level; ++k) n = (n + 1) / 2;
  return n;
}

// The database's subbands in order: the low-pass band at level d, then per
// level from d up to 1 the three detail bands [1][0], [0][1], [1][1].
inline std::vector<SubbandShape> pyramidShapes(std::int64_t width, std::int64_t height, int levels) {
  std::vector<SubbandShape> shapes;
  shapes.push_back({levels, 0, 0, lengthAt(width, levels), lengthAt(height, levels)});
  for (int level = levels; level >= 1; --level) {
    const std::int64_t w = lengthAt(width, level - 1);
    const std::int64_t h = lengthAt(height, level - 1);
    shapes.push_back({level, 1, 0, w / 2, (h + 1) / 2});
    shapes.push_back({level, 0, 1, (w + 1) / 2, h / 2});
    shapes.push_back({level, 1, 1, w / 2, h / 2});
  }
  return shapes;
}

struct Pyramid {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int levels = 0;
  int bands = 1;
  std::vector<float> binWidth;  // per band
  // Per subband, per band, width x height indices.
  std::vector<std::vector<std::vector<std::int32_t>>> q;
};

// Seeded indices, mostly zero, larger in the low-pass band.
inline Pyramid randomPyramid(std::int64_t width, std::int64_t height, int levels, int bands, float binWidth,
                             std::uint32_t seed) {
  Pyramid p;
  p.width = width;
  p.height = height;
  p.levels = levels;
  p.bands = bands;
  p.binWidth.assign(static_cast<std::size_t>(bands), binWidth);
  std::mt19937 random(seed);
  for (const SubbandShape& s : pyramidShapes(width, height, levels)) {
    std::vector<std::vector<std::int32_t>> planes;
    for (int b = 0; b < bands; ++b) {
      std::vector<std::int32_t> plane(static_cast<std::size_t>(s.width * s.height));
      for (auto& v : plane) {
        if (s.x == 0 && s.y == 0) {
          v = static_cast<std::int32_t>(random() % 400);
        } else {
          const std::uint32_t r = random() % 10;
          v = r < 6 ? 0 : static_cast<std::int32_t>(random() % 61) - 30;
        }
      }
      planes.push_back(std::move(plane));
    }
    p.q.push_back(std::move(planes));
  }
  return p;
}

struct PyramidLayout {
  std::int32_t blockSize = 0;  // 0: one block per subband
  std::int32_t recordWidth = 8;
  std::int32_t recordHeight = 8;
  std::uint8_t ditherX = 3;
  std::uint8_t ditherY = 5;
};

// The file of a pyramid: every subband cut into blocks, every block band
// holding its part of the indices.
inline mg2test::FileSpec pyramidFileSpec(const Pyramid& p, const PyramidLayout& layout,
                                         std::optional<mg2test::Bytes> metadata = std::nullopt) {
  mg2test::FileSpec spec;
  spec.width = static_cast<std::uint32_t>(p.width);
  spec.height = static_cast<std::uint32_t>(p.height);
  spec.levels = static_cast<std::uint32_t>(p.levels);
  spec.bands = static_cast<std::uint32_t>(p.bands);
  spec.metadata = std::move(metadata);
  const std::vector<SubbandShape> shapes = pyramidShapes(p.width, p.height, p.levels);
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const SubbandShape& shape = shapes[s];
    mg2test::SubbandSpec subband;
    subband.ditherX = layout.ditherX;
    subband.ditherY = layout.ditherY;
    if (shape.width > 0 && shape.height > 0) {
      const mg2test::Rect area{0, 0, static_cast<std::int32_t>(shape.width - 1), static_cast<std::int32_t>(shape.height - 1)};
      const std::int32_t cell = layout.blockSize > 0 ? layout.blockSize : 1 << 30;
      for (const mg2test::Rect& rect : mg2test::gridRects(area, cell, cell)) {
        mg2test::BlockSpec block;
        block.rect = rect;
        for (int b = 0; b < p.bands; ++b) {
          mg2test::BandSpec band;
          band.binWidth = p.binWidth[static_cast<std::size_t>(b)];
          band.recordWidth = layout.recordWidth;
          band.recordHeight = layout.recordHeight;
          for (std::int32_t y = rect.y0; y <= rect.y1; ++y)
            for (std::int32_t x = rect.x0; x <= rect.x1; ++x)
              band.coefficients.push_back(p.q[s][static_cast<std::size_t>(b)][static_cast<std::size_t>(y * shape.width + x)]);
          block.bands.push_back(band);
        }
        subband.blocks.push_back(block);
      }
    }
    spec.subbands.push_back(subband);
  }
  return spec;
}

// --- Reference decode in double ------------------------------------------------------

using Plane = std::vector<double>;

// One whole line from its low-pass and high-pass halves.
inline std::vector<double> inverseLine(const std::vector<double>& low, const std::vector<double>& high) {
  const std::int64_t n = static_cast<std::int64_t>(low.size() + high.size());
  if (n == 1) return {low[0]};
  const std::int64_t pad = 8;
  std::vector<double> ext(static_cast<std::size_t>(n + 2 * pad));
  for (std::int64_t i = 0; i < n + 2 * pad; ++i) {
    std::int64_t m = i - pad;
    while (m < 0 || m > n - 1) m = m < 0 ? -m : 2 * (n - 1) - m;
    ext[static_cast<std::size_t>(i)] = m % 2 == 0 ? low[static_cast<std::size_t>(m / 2)] : high[static_cast<std::size_t>(m / 2)];
  }
  const double c[4] = {-0.44350684f, -0.88291109f, 0.052980117f, 1.5861344f};
  for (int step = 0; step < 4; ++step)
    for (std::int64_t i = 1; i + 1 < n + 2 * pad; ++i)
      if ((i - pad + 2 * pad) % 2 == step % 2) ext[static_cast<std::size_t>(i)] += (ext[static_cast<std::size_t>(i - 1)] + ext[static_cast<std::size_t>(i + 1)]) * c[step];
  return std::vector<double>(ext.begin() + pad, ext.begin() + pad + n);
}

// One level: the four subbands (w x h each as given) to a w x h band.
inline Plane inverseLevel(const Plane& ll, const Plane& hl, const Plane& lh, const Plane& hh, std::int64_t w,
                          std::int64_t h) {
  const std::int64_t wl = (w + 1) / 2, wh = w / 2, hl_ = (h + 1) / 2, hh_ = h / 2;
  // Rows first within each vertical half, then columns.
  Plane rows(static_cast<std::size_t>(w * h));
  const auto rowPass = [&](const Plane& lo, const Plane& hi, std::int64_t rowsIn, std::int64_t firstOut) {
    for (std::int64_t r = 0; r < rowsIn; ++r) {
      std::vector<double> a(static_cast<std::size_t>(wl)), b(static_cast<std::size_t>(wh));
      for (std::int64_t k = 0; k < wl; ++k) a[static_cast<std::size_t>(k)] = lo[static_cast<std::size_t>(r * wl + k)];
      for (std::int64_t k = 0; k < wh; ++k) b[static_cast<std::size_t>(k)] = hi[static_cast<std::size_t>(r * wh + k)];
      const std::vector<double> line = inverseLine(a, b);
      for (std::int64_t k = 0; k < w; ++k) rows[static_cast<std::size_t>((firstOut + r) * w + k)] = line[static_cast<std::size_t>(k)];
    }
  };
  rowPass(ll, hl, hl_, 0);
  rowPass(lh, hh, hh_, hl_);
  Plane out(static_cast<std::size_t>(w * h));
  for (std::int64_t c = 0; c < w; ++c) {
    std::vector<double> a(static_cast<std::size_t>(hl_)), b(static_cast<std::size_t>(hh_));
    for (std::int64_t k = 0; k < hl_; ++k) a[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k * w + c)];
    for (std::int64_t k = 0; k < hh_; ++k) b[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>((hl_ + k) * w + c)];
    const std::vector<double> line = inverseLine(a, b);
    for (std::int64_t k = 0; k < h; ++k) out[static_cast<std::size_t>(k * w + c)] = line[static_cast<std::size_t>(k)];
  }
  return out;
}

// The bin width of a subband decoded at level e: the band's width divided by
// 1.5133281569763917^e and by the subband's scale (1.3215904 per level below
// the root, 1.1496044397354126 per low-pass and 0.8698644206960049 per
// high-pass direction on the last step).
inline double referenceBinWidth(double binWidth, const SubbandShape& s, int e) {
  double scale = 1.0;
  for (int k = 0; k < e; ++k) scale *= double(1.3215904f);
  for (int level = e + 1; level < s.level; ++level) scale *= 1.1496044397354126 * 1.1496044397354126;
  if (s.level > e) {
    scale *= s.x ? 0.8698644206960049 : 1.1496044397354126;
    scale *= s.y ? 0.8698644206960049 : 1.1496044397354126;
  } else {
    scale = 1.0;
    for (int k = 0; k < s.level; ++k) scale *= double(1.3215904f);
  }
  return binWidth / std::pow(1.5133281569763917, e) / scale;
}

inline double referenceDequantize(std::int32_t q, double w) {
  if (q == 0) return 0.0;
  return q > 0 ? (q + 0.06) * w : (q - 0.06) * w;
}

// The band planes at level e (0 <= e <= levels) of an undithered pyramid, in
// transform units (before the colour matrix).
inline std::vector<Plane> referenceDecode(const Pyramid& p, int e) {
  const std::vector<SubbandShape> shapes = pyramidShapes(p.width, p.height, p.levels);
  std::vector<Plane> result;
  for (int b = 0; b < p.bands; ++b) {
    const auto dequantized = [&](std::size_t s) {
      Plane plane(p.q[s][static_cast<std::size_t>(b)].size());
      const double w = referenceBinWidth(p.binWidth[static_cast<std::size_t>(b)], shapes[s], e);
      for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = referenceDequantize(p.q[s][static_cast<std::size_t>(b)][i], w);
      return plane;
    };
    Plane ll = dequantized(0);
    for (int level = p.levels; level > e; --level) {
      const std::size_t first = 1 + 3 * static_cast<std::size_t>(p.levels - level);
      ll = inverseLevel(ll, dequantized(first), dequantized(first + 1), dequantized(first + 2),
                        lengthAt(p.width, level - 1), lengthAt(p.height, level - 1));
    }
    result.push_back(std::move(ll));
  }
  return result;
}

}  // namespace TestSupport
}  // namespace Rastrel
