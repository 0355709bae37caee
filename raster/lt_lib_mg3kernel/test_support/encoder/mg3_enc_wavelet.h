// Test encoder, wavelet analysis: one level of the reversible 5/3 lifting
// transform, horizontal pass first and vertical pass second, so that a
// synthesis running vertical first and horizontal second undoes it exactly.
// Borders are whole-sample mirrors; the lifting divisions round to the
// nearest integer with halves going to the even neighbour.
#pragma once

#include <cstdint>
#include <vector>

namespace mg3test {

// One band of samples or coefficients, row after row.
struct SamplePlane {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::int32_t> samples;

  SamplePlane() = default;
  SamplePlane(std::uint32_t w, std::uint32_t h, std::int32_t fill = 0)
      : width(w), height(h), samples(static_cast<std::size_t>(w) * h, fill) {}

  std::int32_t& at(std::uint32_t x, std::uint32_t y) {
    return samples[static_cast<std::size_t>(y) * width + x];
  }
  std::int32_t at(std::uint32_t x, std::uint32_t y) const {
    return samples[static_cast<std::size_t>(y) * width + x];
  }
  bool operator==(const SamplePlane& other) const {
    return width == other.width && height == other.height && samples == other.samples;
  }
  bool operator!=(const SamplePlane& other) const { return !(*this == other); }
};

// n / 4 and n / 2 rounded to the nearest integer, halves to the even one.
std::int64_t roundQuarterHalfEven(std::int64_t n);
std::int64_t roundHalfHalfEven(std::int64_t n);

// A 32-bit value from a 64-bit one by wrapping.
std::int32_t wrap32(std::int64_t value);

// In place over `count` samples `stride` apart: odd samples become high-pass
// (odd -= rhe2(left + right)), then even samples low-pass
// (even += rhe4(left + right)). One sample stays as it is.
void analyseLine(std::int32_t* line, std::size_t count, std::size_t stride);

struct AnalysisLevel {
  SamplePlane low;         // ceil(W/2) x ceil(H/2)
  SamplePlane highX;       // "HL": floor(W/2) x ceil(H/2), high-pass horizontally
  SamplePlane highY;       // "LH": ceil(W/2) x floor(H/2), high-pass vertically
  SamplePlane highXY;      // "HH": floor(W/2) x floor(H/2)
};

// One analysis step: every row, then every column, then the four subbands
// taken out of the interleaved result by column and row parity.
AnalysisLevel analyse53(const SamplePlane& image);

}  // namespace mg3test
