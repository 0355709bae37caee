/*
 * Builds the coded rectangle of every subblock from a header's virtual level offset and support,
 * zeroes the coefficients outside it, and rebuilds the virtual image at a chosen level from what
 * is left. codedRect and keptCoefficients both go through codedRectIn, which maps the support one
 * axis at a time into the subband's grid with supportInSubband and then into the subblock with
 * withinSubblock. virtualLevel needs the ground-truth subbands: it masks them with
 * keptCoefficients, synthesises from the coarsest subbands down to the stored level, and copies
 * out the support's rectangle. The functions share no state and read only the header fields and
 * subbandGrids.
 */
#include "mg3_enc_virtual.h"

#include <algorithm>
#include <stdexcept>

#include "mg3_enc_expect.h"

namespace mg3test {

namespace {

// Rounds n / 2^k up, for example n = 37, k = 2 gives (37 + 3) >> 2 = 10.
std::uint64_t ceilShift(std::uint64_t n, unsigned k) { return (n + (std::uint64_t{1} << k) - 1) >> k; }

// v / 2^k rounded towards minus infinity.
std::int64_t floorShift(std::int64_t v, int k) {
  // Right-shifting a negative value would also floor, but this spells it out: v = -5, k = 1 gives
  // -((5 + 1) / 2) = -3, the floor of -2.5.
  const std::int64_t d = std::int64_t{1} << k;
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// True only when virtual properties exist and the support differs from the stored image's full
// extent. When it is false, virtualWidth, virtualHeight and virtualLevels report the stored image,
// including its full level count, even if a level offset is present.
bool hasVirtualSupport(const HeaderFields& fields) {
  if (!fields.virtualProps) return false;
  const VirtualProps& v = *fields.virtualProps;
  return v.x0 != 0 || v.y0 != 0 || v.x1 != static_cast<std::int64_t>(fields.width) - 1 ||
         v.y1 != static_cast<std::int64_t>(fields.height) - 1;
}

unsigned levelOffset(const HeaderFields& fields) {
  return fields.virtualProps ? fields.virtualProps->levelOffset : 0;
}

// One axis of the support [lo, hi] (coordinates of stored level o) mapped
// into a subband g halvings coarser; `extent` is that level's size and
// `high` tells a high-pass axis, whose coefficients sit half a step to the
// right of the low-pass ones and reach one further to the left.
CodedRange supportInSubband(std::int64_t lo, std::int64_t hi, std::int64_t extent, bool high, int g) {
  // With g == 0 the subband is at the support's own resolution, so the range passes through
  // unchanged.
  if (g == 0) return {lo, hi};
  CodedRange r;
  // Example: lo = 5, g = 1 on a high-pass axis gives floor(5 / 2) - 1 = 1; the result is never
  // below 0.
  r.first = std::max<std::int64_t>(0, floorShift(lo, g) - (high ? 1 : 0));
  if (hi == 0) {
    r.last = 0;
  } else {
    // The upper bound is the last coefficient the axis has at that scale. Example: hi = 9, extent
    // = 37, g = 2, high-pass: end = 35, min(floor(8 / 4) + 1, floor(34 / 4)) = min(3, 8) = 3.
    const std::int64_t end = high ? extent - (std::int64_t{1} << (g - 1)) : extent;
    r.last = std::min(floorShift(hi - 1, g) + 1, floorShift(end - 1, g));
  }
  return r;
}

// The range made relative to a subblock starting at `origin` of `size`
// coefficients, cut to it.
CodedRange withinSubblock(CodedRange r, std::int64_t origin, std::int64_t size) {
  // Example: r = [3, 12], origin 8, size 8 gives first max(-5, 0) = 0 and last min(4, 7) = 4. A
  // range that misses the subblock becomes the default empty {1, 0}.
  r.first = std::max<std::int64_t>(r.first - origin, 0);
  r.last = std::min<std::int64_t>(r.last - origin, size - 1);
  if (r.last < r.first) return {};
  return r;
}

CodedRect codedRectIn(const HeaderFields& fields, const std::vector<SubbandGrid>& grids, std::uint8_t subband,
                      std::uint64_t subblock) {
  // grids.at throws std::out_of_range for a subband the grid list does not have.
  const SubbandGrid& grid = grids.at(subband);
  const std::uint64_t size = fields.subblockSize;
  // Subblocks are numbered row-major, grid.cols to a row. Those on the right and bottom edges can
  // be narrower or shorter than subblockSize.
  const std::uint64_t row = subblock / grid.cols;
  const std::uint64_t col = subblock % grid.cols;
  const auto width = static_cast<std::int64_t>(std::min<std::uint64_t>(size, grid.width - col * size));
  const auto height = static_cast<std::int64_t>(std::min<std::uint64_t>(size, grid.height - row * size));
  if (!fields.virtualProps) return {{0, width - 1}, {0, height - 1}};
  const VirtualProps& v = *fields.virtualProps;
  // Subband 0 is the coarsest low-pass and shares the geometry of subband 1.
  const int s = subband > 0 ? subband : 1;
  // g counts the halvings from stored level o down to this subband's grid. Example: levels 3,
  // offset 1, subband 5 gives 3 - 1 - 1 = 1. A negative g means the subband is finer than the
  // virtual image's full resolution.
  const int g = static_cast<int>(fields.levels) - (s - 1) / 4 - static_cast<int>(v.levelOffset);
  if (g < 0) return {};
  // An even s is high-pass across x (2 and 4), and s = 3 or 4 is high-pass down y. Subbands 0 and
  // 1 are low-pass on both axes.
  const bool highX = s % 2 == 0;
  const bool highY = ((s - 1) & 2) == 2;
  // extentX and extentY are the size of stored level o, ceil(width / 2^o) by ceil(height / 2^o).
  const auto extentX = static_cast<std::int64_t>(ceilShift(fields.width, v.levelOffset));
  const auto extentY = static_cast<std::int64_t>(ceilShift(fields.height, v.levelOffset));
  CodedRect r;
  r.columns = withinSubblock(supportInSubband(v.x0, v.x1, extentX, highX, g),
                             static_cast<std::int64_t>(col * size), width);
  r.rows = withinSubblock(supportInSubband(v.y0, v.y1, extentY, highY, g), static_cast<std::int64_t>(row * size),
                          height);
  if (r.empty()) return {};
  return r;
}

// b must hold at least as many samples as a. The result keeps a's size, and each sum wraps to 32
// bits.
SamplePlane sum(const SamplePlane& a, const SamplePlane& b) {
  SamplePlane out = a;
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    out.samples[i] = wrap32(std::int64_t{a.samples[i]} + b.samples[i]);
  }
  return out;
}

}  // namespace

// The grids are rebuilt on every call. keptCoefficients builds them once and calls codedRectIn
// directly instead.
CodedRect codedRect(const HeaderFields& fields, std::uint8_t subband, std::uint64_t subblock) {
  return codedRectIn(fields, subbandGrids(fields), subband, subblock);
}

std::vector<SubbandBands> keptCoefficients(const HeaderFields& fields, std::vector<SubbandBands> subbands) {
  // The subbands are taken by value, so the caller's copy is never changed. Without virtual
  // properties every coefficient is kept.
  if (!fields.virtualProps) return subbands;
  const std::vector<SubbandGrid> grids = subbandGrids(fields);
  const std::uint64_t size = fields.subblockSize;
  for (std::size_t s = 0; s < grids.size(); ++s) {
    for (std::uint64_t index = 0; index < grids[s].subblocks(); ++index) {
      const CodedRect keep = codedRectIn(fields, grids, static_cast<std::uint8_t>(s), index);
      const std::uint64_t x0 = index % grids[s].cols * size;
      const std::uint64_t y0 = index / grids[s].cols * size;
      const std::uint64_t w = std::min<std::uint64_t>(size, grids[s].width - x0);
      const std::uint64_t h = std::min<std::uint64_t>(size, grids[s].height - y0);
      for (SamplePlane& band : subbands[s]) {
        for (std::uint64_t y = 0; y < h; ++y) {
          for (std::uint64_t x = 0; x < w; ++x) {
            const auto xi = static_cast<std::int64_t>(x);
            const auto yi = static_cast<std::int64_t>(y);
            // An empty rectangle keeps nothing, so every band of that subblock is zeroed.
            const bool kept = !keep.empty() && xi >= keep.columns.first && xi <= keep.columns.last &&
                              yi >= keep.rows.first && yi <= keep.rows.last;
            if (!kept) band.at(static_cast<std::uint32_t>(x0 + x), static_cast<std::uint32_t>(y0 + y)) = 0;
          }
        }
      }
    }
  }
  return subbands;
}

std::uint32_t virtualWidth(const HeaderFields& fields) {
  if (!hasVirtualSupport(fields)) return fields.width;
  return static_cast<std::uint32_t>(fields.virtualProps->x1 - fields.virtualProps->x0 + 1);
}

std::uint32_t virtualHeight(const HeaderFields& fields) {
  if (!hasVirtualSupport(fields)) return fields.height;
  return static_cast<std::uint32_t>(fields.virtualProps->y1 - fields.virtualProps->y0 + 1);
}

unsigned virtualLevels(const HeaderFields& fields) {
  return hasVirtualSupport(fields) ? fields.levels - levelOffset(fields) : fields.levels;
}

PixelImage virtualLevel(const EncodedImage& image, unsigned level) {
  const HeaderFields& fields = image.fields;
  if (image.subbands.empty()) throw std::invalid_argument("the image was encoded without its ground truth");
  const unsigned levels = fields.levels;
  // stored is the stored level that the virtual level maps to, offset + level.
  const unsigned stored = levelOffset(fields) + level;
  if (level > virtualLevels(fields) || stored > levels) {
    throw std::invalid_argument("a level beyond the virtual image's levels");
  }
  const std::vector<SubbandBands> kept = keptCoefficients(fields, image.subbands);
  // By default the cut is the whole stored image. It is narrowed only when hasVirtualSupport
  // reports a real support.
  std::int64_t x0 = 0, y0 = 0, x1 = fields.width - 1, y1 = fields.height - 1;
  if (hasVirtualSupport(fields)) {
    x0 = fields.virtualProps->x0;
    y0 = fields.virtualProps->y0;
    x1 = fields.virtualProps->x1;
    y1 = fields.virtualProps->y1;
  }
  // The support's corner, which is in level-o coordinates, is halved `level` times rounding down,
  // and its size rounding up. Example: x0 = 5, width 9, level 1 gives cutX = 2 and cutWidth = 5.
  const auto cutX = static_cast<std::uint32_t>(floorShift(x0, static_cast<int>(level)));
  const auto cutY = static_cast<std::uint32_t>(floorShift(y0, static_cast<int>(level)));
  const auto cutWidth = static_cast<std::uint32_t>(ceilShift(static_cast<std::uint64_t>(x1 - x0 + 1), level));
  const auto cutHeight = static_cast<std::uint32_t>(ceilShift(static_cast<std::uint64_t>(y1 - y0 + 1), level));
  PixelImage out(cutWidth, cutHeight, 0);
  out.bands.clear();
  for (std::size_t b = 0; b < kept[0].size(); ++b) {
    SamplePlane current = kept[0][b];
    // Each pass undoes analysis step t, from the coarsest (t = levels) up to stored + 1. The
    // low-pass is first corrected with subband base + 1 and then synthesised with the three detail
    // subbands to ceil(size / 2^(t - 1)). Example: levels 3, stored 1 runs t = 3 with subbands 1
    // to 4, then t = 2 with subbands 5 to 8.
    for (unsigned t = levels; t > stored; --t) {
      const unsigned base = 4 * (levels - t);
      current = synthesise53(sum(current, kept[base + 1][b]), kept[base + 2][b], kept[base + 3][b],
                             kept[base + 4][b], static_cast<std::uint32_t>(ceilShift(fields.width, t - 1)),
                             static_cast<std::uint32_t>(ceilShift(fields.height, t - 1)));
    }
    // The low-pass of analysis step `stored` still lacks that step's correction subband. For
    // levels 3 and stored 1 this is subband 9.
    if (stored > 0) current = sum(current, kept[4 * (levels - stored) + 1][b]);
    SamplePlane cut(cutWidth, cutHeight);
    for (std::uint32_t y = 0; y < cutHeight; ++y) {
      for (std::uint32_t x = 0; x < cutWidth; ++x) cut.at(x, y) = current.at(cutX + x, cutY + y);
    }
    out.bands.push_back(std::move(cut));
  }
  return out;
}

}  // namespace mg3test
