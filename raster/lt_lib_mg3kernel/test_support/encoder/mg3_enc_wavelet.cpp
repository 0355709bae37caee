/*
 * Runs one level of the reversible 5/3 lifting analysis. The lifting divisions round halves to
 * even, and every result wraps to 32 bits. analyse53 copies the image and runs analyseLine over
 * each row (stride 1) and then each column (stride width). takeParity then splits the interleaved
 * result into four subbands by the parity of column and row.
 */
#include "mg3_enc_wavelet.h"

namespace mg3test {

namespace {

std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
  std::int64_t q = n / d;
  // C++ division truncates towards zero, so an inexact quotient of mixed signs is lowered by one.
  // Example: -7 / 2 gives -3, corrected to -4.
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

// Rounds n / d (d = 2 or 4) to the nearest integer, an exact half to even.
std::int64_t roundHalfEven(std::int64_t n, std::int64_t d) {
  const std::int64_t q = floorDiv(n, d);
  const std::int64_t r2 = 2 * (n - q * d);  // twice the remainder, 0 .. 2d - 2
  if (r2 < d) return q;
  if (r2 > d) return q + 1;
  // Example: n = 6, d = 4 leaves an exact half over q = 1, which is odd, so the result is 2. n =
  // -2 gives q = -1 with r2 = 4, so the result is 0.
  return (q % 2 == 0) ? q : q + 1;
}

SamplePlane takeParity(const SamplePlane& all, std::uint32_t xOdd, std::uint32_t yOdd) {
  // Even positions get the extra sample of an odd length. Example: width 5 gives 3 even columns
  // and 2 odd ones.
  const std::uint32_t w = xOdd != 0 ? all.width / 2 : (all.width + 1) / 2;
  const std::uint32_t h = yOdd != 0 ? all.height / 2 : (all.height + 1) / 2;
  SamplePlane out(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) out.at(x, y) = all.at(2 * x + xOdd, 2 * y + yOdd);
  }
  return out;
}

}  // namespace

std::int64_t roundQuarterHalfEven(std::int64_t n) { return roundHalfEven(n, 4); }
std::int64_t roundHalfHalfEven(std::int64_t n) { return roundHalfEven(n, 2); }

std::int32_t wrap32(std::int64_t value) {
  // Keeps the low 32 bits as two's complement. Example: 2^31 becomes -2^31.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void analyseLine(std::int32_t* line, std::size_t count, std::size_t stride) {
  if (count < 2) return;
  const auto at = [&](std::size_t i) -> std::int32_t& { return line[i * stride]; };
  // Neighbours of position i with whole-sample mirrors at both ends.
  const auto left = [&](std::size_t i) { return i > 0 ? i - 1 : 1; };
  const auto right = [&](std::size_t i) { return i + 1 < count ? i + 1 : i - 1; };
  // All odd (high-pass) samples are finished before any even one. The update pass then reads the
  // new high-pass values, which the synthesis needs in order to undo the step exactly.
  for (std::size_t i = 1; i < count; i += 2) {
    const std::int64_t sum = std::int64_t{at(left(i))} + at(right(i));
    at(i) = wrap32(at(i) - roundHalfHalfEven(sum));
  }
  for (std::size_t i = 0; i < count; i += 2) {
    const std::int64_t sum = std::int64_t{at(left(i))} + at(right(i));
    at(i) = wrap32(at(i) + roundQuarterHalfEven(sum));
  }
}

AnalysisLevel analyse53(const SamplePlane& image) {
  SamplePlane work = image;
  for (std::uint32_t y = 0; y < work.height; ++y) {
    analyseLine(work.samples.data() + static_cast<std::size_t>(y) * work.width, work.width, 1);
  }
  for (std::uint32_t x = 0; x < work.width; ++x) {
    analyseLine(work.samples.data() + x, work.height, work.width);
  }
  return {takeParity(work, 0, 0), takeParity(work, 1, 0), takeParity(work, 0, 1),
          takeParity(work, 1, 1)};
}

}  // namespace mg3test
