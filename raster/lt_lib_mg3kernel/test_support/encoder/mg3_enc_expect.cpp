/*
 * Provides a reference 5/3 synthesis. synthesise53 interleaves the four subbands into a full-size
 * grid, runs synthesiseLine down every column and then along every row, and wraps the results to
 * 32 bits. zeroDetailEnlargement repeats that with zero high-pass bands, doubling both sides each
 * time.
 */
#include "mg3_enc_expect.h"

#include <vector>

namespace mg3test {

namespace {

// n / 4 and n / 2 rounded half to even, as shifts.
std::int64_t rhe4(std::int64_t n) { return (n >> 2) + (((n >> 2) | n) & (n >> 1) & 1); }
// For example, n = 3 (1.5) gives 2 and n = 5 (2.5) gives 2; n = -1 (-0.5) gives 0.
std::int64_t rhe2(std::int64_t n) { return (n >> 1) + (n & (n >> 1) & 1); }

// Whole-sample reflection: -1 maps to 1 and n maps to n - 2. Only one reflection is made, so i
// must lie in [-(n - 1), 2n - 2].
std::size_t mirror(std::int64_t i, std::int64_t n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return static_cast<std::size_t>(i);
}

// Undoes one lifting line: even -= rhe4(odd neighbours), then
// odd += rhe2(even neighbours).
void synthesiseLine(std::vector<std::int64_t>& s) {
  const auto n = static_cast<std::int64_t>(s.size());
  // A line of one sample (or none) is left unchanged.
  if (n < 2) return;
  // Even samples are restored first because the odd step reads the restored even neighbours.
  for (std::int64_t i = 0; i < n; i += 2) {
    s[static_cast<std::size_t>(i)] -= rhe4(s[mirror(i - 1, n)] + s[mirror(i + 1, n)]);
  }
  for (std::int64_t i = 1; i < n; i += 2) {
    s[static_cast<std::size_t>(i)] += rhe2(s[mirror(i - 1, n)] + s[mirror(i + 1, n)]);
  }
}

}  // namespace

SamplePlane synthesise53(const SamplePlane& low, const SamplePlane& highX, const SamplePlane& highY,
                         const SamplePlane& highXY, std::uint32_t width, std::uint32_t height) {
  std::vector<std::vector<std::int64_t>> s(height, std::vector<std::int64_t>(width));
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t c = 0; c < width; ++c) {
      // The parity of the position picks the subband: even column and even row from low, odd
      // column and even row from highX, even column and odd row from highY, both odd from highXY.
      const SamplePlane& band =
          (c % 2 == 0) ? (r % 2 == 0 ? low : highY) : (r % 2 == 0 ? highX : highXY);
      s[r][c] = band.at(c / 2, r / 2);
    }
  }
  // The vertical pass over every column runs before the horizontal pass over the rows.
  for (std::uint32_t c = 0; c < width; ++c) {
    std::vector<std::int64_t> column(height);
    for (std::uint32_t r = 0; r < height; ++r) column[r] = s[r][c];
    synthesiseLine(column);
    for (std::uint32_t r = 0; r < height; ++r) s[r][c] = column[r];
  }
  SamplePlane out(width, height);
  for (std::uint32_t r = 0; r < height; ++r) {
    synthesiseLine(s[r]);
    for (std::uint32_t c = 0; c < width; ++c) out.at(c, r) = wrap32(s[r][c]);
  }
  return out;
}

PixelImage zeroDetailEnlargement(const PixelImage& image, unsigned times) {
  PixelImage current = image;
  for (unsigned t = 0; t < times; ++t) {
    const std::uint32_t w = current.width;
    const std::uint32_t h = current.height;
    // next starts with no bands; one synthesised plane is appended per band of current.
    PixelImage next(2 * w, 2 * h, 0);
    for (const SamplePlane& band : current.bands) {
      next.bands.push_back(synthesise53(band, SamplePlane(w, h), SamplePlane(w, h),
                                        SamplePlane(w, h), 2 * w, 2 * h));
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace mg3test
