// Forward and inverse 9/7 lifting in double precision, the subband layout of
// the file, and the colour matrix.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "mg2_test_encoder.h"

namespace mg2enc {

// Sizes at or below zero give an empty values vector, while width and height keep the values
// passed, so empty() reports such a plane as empty.
Plane::Plane(std::int64_t w, std::int64_t h, double fill)
    : width(w), height(h), values(static_cast<std::size_t>(std::max<std::int64_t>(0, w * h)), fill) {}

// ---------------------------------------------------------------------------
// Colour

const std::array<std::array<double, 3>, 3>& colourMatrix() {
  // The matrix is built once, on the first call, and returned by reference, so every caller reads
  // the same object.
  static const std::array<std::array<double, 3>, 3> matrix = {{
      {1.0, 0.9452160596847534, 0.6327160596847534},
      {1.0, -0.28935185074806213, -0.6018518805503845},
      {1.0, -1.0995370149612427, 1.7129629850387573},
  }};
  return matrix;
}

// The largest absolute row sum bounds how much an error of e in each coded band can grow in one
// output pixel, since row i adds at most e times its own sum. A single band passes errors on
// unchanged, hence 1.
double colourGain(std::uint32_t bands) {
  if (bands != 3) return 1.0;
  double largest = 0;
  for (const auto& row : colourMatrix()) {
    largest = std::max(largest, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]));
  }
  return largest;
}

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// The inverse comes from the adjugate. Taking rows r0, r1 and columns c0, c1 cyclically after j
// and i makes the 2x2 minor carry the cofactor's sign, so no separate sign term is needed. For i =
// 0, j = 1 it takes rows 2, 0 and columns 1, 2, giving m[2][1]m[0][2] - m[2][2]m[0][1], the
// cofactor of (1, 0).
Matrix inverted(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix inv{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cofactor of (j, i) over the determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return inv;
}

// The three planes are mixed sample by sample, and one band is returned as a copy. The loop runs
// over in[0]'s sample count and reads in[1] and in[2] at the same index, so all three planes must
// share one size, as encode's input check requires.
Planes applyMatrix(const Matrix& m, const Planes& in) {
  if (in.size() == 1) return in;
  if (in.size() != 3) throw std::invalid_argument("colour needs 1 or 3 bands");
  Planes out(3, Plane(in[0].width, in[0].height));
  for (std::size_t i = 0; i < in[0].values.size(); ++i) {
    for (int b = 0; b < 3; ++b) {
      out[b].values[i] = m[b][0] * in[0].values[i] + m[b][1] * in[1].values[i] + m[b][2] * in[2].values[i];
    }
  }
  return out;
}

}  // namespace

Planes forwardColour(const Planes& pixels) {
  // The inverse is computed once, on the first call, and reused for every later conversion.
  static const Matrix inverse = inverted(colourMatrix());
  return applyMatrix(inverse, pixels);
}

Planes inverseColour(const Planes& coded) { return applyMatrix(colourMatrix(), coded); }

// ---------------------------------------------------------------------------
// Lines

namespace {

// Index of position p of a line of n samples under whole-sample symmetric
// extension (n >= 2).
std::size_t mirrored(std::int64_t p, std::int64_t n) {
  // An index inside the line is returned as it is. Outside, positions repeat with period 2(n - 1),
  // and the second half of each period runs back down. For n = 5 the period is 8: p = -1 becomes 7
  // and then 8 - 7 = 1, and p = 5 becomes 8 - 5 = 3. With n = 1 the period would be 0, so callers
  // handle one-sample lines before calling this.
  if (p >= 0 && p < n) return static_cast<std::size_t>(p);
  const std::int64_t period = 2 * (n - 1);
  p %= period;
  if (p < 0) p += period;
  return static_cast<std::size_t>(p < n ? p : period - p);
}

// s[i] += (s[i - 1] + s[i + 1]) x c at every position of that parity.
void lift(std::vector<double>& s, int parity, double c) {
  const auto n = static_cast<std::int64_t>(s.size());
  // Only positions of one parity change, and each reads only neighbours of the other parity, so
  // updating in place never reads a value this pass has changed. For n = 5 and parity 1 it updates
  // 1 and 3 from 0, 2 and 4. At the ends the mirrored neighbour stands in for the missing one, so
  // position 4 with parity 0 reads s[3] twice.
  for (std::int64_t i = parity; i < n; i += 2) {
    s[static_cast<std::size_t>(i)] += (s[mirrored(i - 1, n)] + s[mirrored(i + 1, n)]) * c;
  }
}

}  // namespace

void analyseLine(const double* line, std::size_t n, double* low, double* high) {
  // An empty line writes nothing. A single sample becomes its own low-pass sample and high is left
  // untouched, a case mirrored could not handle with its zero period.
  if (n == 0) return;
  if (n == 1) {
    low[0] = line[0];
    return;
  }
  std::vector<double> s(line, line + n);
  // The synthesis steps undone in reverse order: step 4 (odd), 3 (even),
  // 2 (odd), 1 (even). Each step only reads the other parity, so undoing it
  // is subtracting the same update.
  for (int step = 3; step >= 0; --step) lift(s, step % 2 == 0 ? 0 : 1, -double{kLiftingSteps[step]});
  // Even positions form the low-pass half and odd ones the high-pass half: n = 5 gives low = s[0],
  // s[2], s[4] and high = s[1], s[3].
  for (std::size_t k = 0; 2 * k < n; ++k) low[k] = s[2 * k];
  for (std::size_t k = 0; 2 * k + 1 < n; ++k) high[k] = s[2 * k + 1];
}

void synthesiseLine(const double* low, std::size_t nLow, const double* high, std::size_t nHigh,
                    double* line) {
  const std::size_t n = nLow + nHigh;
  // Both halves must come from one line of nLow + nHigh samples, so low has as many samples as
  // high or one more. For example, nLow = 3 and nHigh = 2 rebuild a line of 5.
  if (nLow != nHigh && nLow != nHigh + 1) throw std::invalid_argument("line halves do not fit");
  if (n == 1) {
    line[0] = low[0];
    return;
  }
  std::vector<double> s(n);
  for (std::size_t k = 0; k < nLow; ++k) s[2 * k] = low[k];
  for (std::size_t k = 0; k < nHigh; ++k) s[2 * k + 1] = high[k];
  // The steps run forward with the constants unchanged, undoing analyseLine's reversed, negated
  // steps up to double rounding.
  for (int step = 0; step < 4; ++step) lift(s, step % 2 == 0 ? 0 : 1, double{kLiftingSteps[step]});
  std::copy(s.begin(), s.end(), line);
}

// ---------------------------------------------------------------------------
// Levels

namespace {

// A line of n samples has ceil(n/2) even and floor(n/2) odd positions, so 5 gives 3 and 2, and 1
// gives 1 and 0.
std::int64_t lowCount(std::int64_t n) { return (n + 1) / 2; }
std::int64_t highCount(std::int64_t n) { return n / 2; }

// Splits every row (horizontal = true) or column of `in` into low and high.
void splitLines(const Plane& in, bool horizontal, Plane& low, Plane& high) {
  // Rows are lines of width samples, one per row, and columns are lines of height samples, one per
  // column. The low and high planes keep the other dimension unchanged.
  const std::int64_t n = horizontal ? in.width : in.height;
  const std::int64_t lines = horizontal ? in.height : in.width;
  low = horizontal ? Plane(lowCount(n), lines) : Plane(lines, lowCount(n));
  high = horizontal ? Plane(highCount(n), lines) : Plane(lines, highCount(n));
  // The three buffers keep a fixed length for every line, since each line is copied out,
  // transformed and written back.
  std::vector<double> line(static_cast<std::size_t>(n)), lo(static_cast<std::size_t>(lowCount(n))),
      hi(static_cast<std::size_t>(highCount(n)));
  for (std::int64_t j = 0; j < lines; ++j) {
    for (std::int64_t i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = horizontal ? in.at(i, j) : in.at(j, i);
    analyseLine(line.data(), line.size(), lo.data(), hi.data());
    for (std::int64_t i = 0; i < lowCount(n); ++i) (horizontal ? low.at(i, j) : low.at(j, i)) = lo[static_cast<std::size_t>(i)];
    for (std::int64_t i = 0; i < highCount(n); ++i) (horizontal ? high.at(i, j) : high.at(j, i)) = hi[static_cast<std::size_t>(i)];
  }
}

// Joins low and high lines back into one plane.
Plane joinLines(const Plane& low, const Plane& high, bool horizontal) {
  // The line length is taken from the two halves, so synthesiseLine rejects halves whose sizes
  // could not come from one split.
  const std::int64_t nLow = horizontal ? low.width : low.height;
  const std::int64_t nHigh = horizontal ? high.width : high.height;
  const std::int64_t lines = horizontal ? low.height : low.width;
  const std::int64_t n = nLow + nHigh;
  Plane out = horizontal ? Plane(n, lines) : Plane(lines, n);
  std::vector<double> line(static_cast<std::size_t>(n)), lo(static_cast<std::size_t>(nLow)),
      hi(static_cast<std::size_t>(nHigh));
  for (std::int64_t j = 0; j < lines; ++j) {
    for (std::int64_t i = 0; i < nLow; ++i) lo[static_cast<std::size_t>(i)] = horizontal ? low.at(i, j) : low.at(j, i);
    for (std::int64_t i = 0; i < nHigh; ++i) hi[static_cast<std::size_t>(i)] = horizontal ? high.at(i, j) : high.at(j, i);
    synthesiseLine(lo.data(), lo.size(), hi.data(), hi.size(), line.data());
    for (std::int64_t i = 0; i < n; ++i) (horizontal ? out.at(i, j) : out.at(j, i)) = line[static_cast<std::size_t>(i)];
  }
  return out;
}

}  // namespace

Children analyseLevel(const Plane& plane) {
  if (plane.empty()) throw std::invalid_argument("cannot transform an empty plane");
  Plane rowLow, rowHigh;
  splitLines(plane, true, rowLow, rowHigh);
  Children c;
  splitLines(rowLow, false, c.child[0][0], c.child[0][1]);
  // A plane one column wide has no horizontal high-pass half. Its two right-hand children get zero
  // width but the heights a column split would give, so synthesiseLevel and the layout still agree
  // on sizes.
  if (rowHigh.width > 0) {
    splitLines(rowHigh, false, c.child[1][0], c.child[1][1]);
  } else {
    c.child[1][0] = Plane(0, lowCount(plane.height));
    c.child[1][1] = Plane(0, highCount(plane.height));
  }
  return c;
}

Plane synthesiseLevel(const Children& c) {
  const Plane rowLow = joinLines(c.child[0][0], c.child[0][1], false);
  // A zero-width right-hand child marks a plane one column wide, whose rows were never split, so
  // the joined columns are already the result.
  if (c.child[1][0].width == 0) return rowLow;
  const Plane rowHigh = joinLines(c.child[1][0], c.child[1][1], false);
  return joinLines(rowLow, rowHigh, true);
}

// ---------------------------------------------------------------------------
// Subband layout

namespace {

// These are the factors applied to a child's scale per direction: each level multiplies the
// parent's scale by one factor across and one down.
constexpr double kLowFactor = 1.1496044397354126;
constexpr double kHighFactor = 0.8698644206960049;

float childScale(float parent, bool xHigh, bool yHigh) {
  const double fx = xHigh ? kHighFactor : kLowFactor;
  const double fy = yHigh ? kHighFactor : kLowFactor;
  // The product is taken in double and rounded to single precision once per child, so a chain of
  // levels rounds after every step.
  return static_cast<float>(double{parent} * fx * fy);
}

}  // namespace

float lowPassScale(std::uint32_t level) {
  float scale = 1.0f;
  // Level k's low-pass scale is level k - 1's times the low factor in both directions, rounded to
  // float at each step.
  for (std::uint32_t k = 0; k < level; ++k) scale = childScale(scale, false, false);
  return scale;
}

std::vector<SubbandInfo> subbandLayout(std::int64_t width, std::int64_t height, std::uint32_t levels) {
  // Sizes of the low-pass band at every level.
  std::vector<std::int64_t> w{width}, h{height};
  for (std::uint32_t k = 1; k <= levels; ++k) {
    w.push_back(lowCount(w.back()));
    h.push_back(lowCount(h.back()));
  }
  std::vector<SubbandInfo> layout;
  layout.push_back({0, levels, false, false, w[levels], h[levels], lowPassScale(levels)});
  // The detail bands of level k split the low-pass band of level k - 1, so their sizes come from
  // w[k - 1] and h[k - 1] and their scale from lowPassScale(k - 1). With width 5 at level 1, the
  // x-high bands are 2 wide and the x-low ones 3. Running k downward numbers the bands from the
  // coarsest level.
  for (std::uint32_t k = levels; k >= 1; --k) {
    const float parent = lowPassScale(k - 1);
    const std::pair<bool, bool> order[3] = {{true, false}, {false, true}, {true, true}};
    for (const auto& [xHigh, yHigh] : order) {
      SubbandInfo info;
      // Each number is the band's position in layout, so layout[s].number == s holds.
      info.number = static_cast<std::uint32_t>(layout.size());
      info.level = k;
      info.xHigh = xHigh;
      info.yHigh = yHigh;
      info.width = xHigh ? highCount(w[k - 1]) : lowCount(w[k - 1]);
      info.height = yHigh ? highCount(h[k - 1]) : lowCount(h[k - 1]);
      info.scale = childScale(parent, xHigh, yHigh);
      layout.push_back(info);
    }
  }
  return layout;
}

// ---------------------------------------------------------------------------
// Whole decompositions

Decomposition analyse(const Planes& bands, std::uint32_t levels) {
  if (bands.empty() || bands[0].empty()) throw std::invalid_argument("nothing to transform");
  Decomposition d;
  d.width = bands[0].width;
  d.height = bands[0].height;
  d.levels = levels;
  d.layout = subbandLayout(d.width, d.height, levels);
  // Every subband gets one plane per band up front, so each level writes into its slots by index
  // instead of appending.
  d.subbands.assign(d.layout.size(), Planes(bands.size()));
  d.lowPass.push_back(bands);
  for (std::uint32_t k = 1; k <= levels; ++k) {
    Planes next;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      Children c = analyseLevel(d.lowPass.back()[b]);
      // Level k's detail bands go to the slots subbandLayout gave that level, starting at 1 +
      // 3(levels - k). With 3 levels, level 3 fills 1 to 3 and level 1 fills 7 to 9. child[1][0]
      // is high-pass horizontally and matches the layout's (1,0) entry, which comes first.
      const std::size_t first = 1 + 3 * static_cast<std::size_t>(levels - k);
      d.subbands[first][b] = std::move(c.child[1][0]);
      d.subbands[first + 1][b] = std::move(c.child[0][1]);
      d.subbands[first + 2][b] = std::move(c.child[1][1]);
      // The low-low child feeds the next level and is kept in lowPass, so lowPass[k] holds the
      // low-pass band after k levels.
      next.push_back(std::move(c.child[0][0]));
    }
    d.lowPass.push_back(std::move(next));
  }
  d.subbands[0] = d.lowPass.back();
  return d;
}

Planes synthesise(const std::vector<SubbandInfo>& layout, const std::vector<Planes>& subbands,
                  std::uint32_t toLevel) {
  if (layout.empty() || subbands.size() != layout.size()) throw std::invalid_argument("subbands do not fit the layout");
  // The low-pass entry records the decomposition depth, so the layout alone tells how many levels
  // to undo.
  const std::uint32_t levels = layout[0].level;
  if (toLevel > levels) throw std::invalid_argument("level beyond the decomposition");
  Planes current = subbands[0];
  // Levels are undone from the coarsest down to toLevel + 1, using analyse's slot formula, so
  // toLevel = levels returns subband 0 unchanged. Each band's current plane is moved into the
  // children and replaced by the synthesised one.
  for (std::uint32_t k = levels; k > toLevel; --k) {
    const std::size_t first = 1 + 3 * static_cast<std::size_t>(levels - k);
    for (std::size_t b = 0; b < current.size(); ++b) {
      Children c;
      c.child[0][0] = std::move(current[b]);
      c.child[1][0] = subbands[first][b];
      c.child[0][1] = subbands[first + 1][b];
      c.child[1][1] = subbands[first + 2][b];
      current[b] = synthesiseLevel(c);
    }
  }
  return current;
}

}  // namespace mg2enc
