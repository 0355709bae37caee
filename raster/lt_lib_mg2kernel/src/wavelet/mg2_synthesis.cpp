// The inverse 9/7 wavelet transform of a subband tree in its lifting form:
// columns first, into transposed temporaries, then rows. The final scaling
// step is folded into the subband scales the coefficients were dequantised
// with. Every lifting step is computed in double precision from
// single-precision values and rounded to single precision once, so the
// results are reproducible bit for bit.

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lti_image_stage.h"
#include "mg2_subband.h"

namespace Rastrel {
namespace {

// The four lifting steps: even, odd, even, odd positions.
constexpr float kLift[4] = {-0.44350684f, -0.88291109f, 0.052980117f, 1.5861344f};
// Output sample n depends on input samples n - 4 .. n + 4.
constexpr lt_int64 kReach = 4;

// The position inside [0, n - 1] that the whole-sample symmetric extension
// of a line of n >= 2 samples puts at m.
lt_int64 mirror(lt_int64 m, lt_int64 n) {
  if (m >= 0 && m < n) return m;
  const lt_int64 period = 2 * (n - 1);
  m %= period;
  if (m < 0) m += period;
  return m < n ? m : period - m;
}

// One lifting step on the positions of one parity within [from, to] of the
// line held in `s` (s[i] is position base + i).
void lift(float* s, lt_int64 base, lt_int64 from, lt_int64 to, int parity, float constant) {
  lt_int64 m = from;
  if (((m % 2) + 2) % 2 != parity) ++m;
  const double c = constant;
  for (; m <= to; m += 2) {
    float* v = s + (m - base);
    *v = static_cast<float>((double(v[-1]) + double(v[1])) * c + double(*v));
  }
}

}  // namespace

void synthesizeLine(float* out, lt_int32 first, lt_int32 last, const float* low, const float* high,
                    lt_int64 stride, lt_int64 nLo, lt_int64 nHi) {
  if (last < first) return;
  const lt_int64 n = nLo + nHi;
  if (n <= 1) {
    // A line of one sample is its low-pass sample.
    if (n == 1 && first == 0) out[0] = low[0];
    return;
  }
  // The stored parts of the two bands, as the child-support rule gives them.
  lt_int64 loFirst, loLast, hiFirst, hiLast;
  mg2ChildRange(first, last, nLo, false, loFirst, loLast);
  mg2ChildRange(first, last, nHi, true, hiFirst, hiLast);

  // Gather positions first - 4 .. last + 4 of the extended line: the odd
  // ones the first lifting step reads and the even ones it changes, so the
  // two outermost positions only when they are odd.
  const lt_int64 base = lt_int64{first} - kReach;
  const lt_int64 length = lt_int64{last} - first + 1 + 2 * kReach;
  thread_local std::vector<float> line;
  if (line.size() < static_cast<std::size_t>(length)) line.resize(static_cast<std::size_t>(length));
  float* s = line.data();
  const lt_int64 from = (base & 1) != 0 ? 0 : 1;
  const lt_int64 to = ((base + length - 1) & 1) != 0 ? length : length - 1;
  s[0] = 0.0f;
  s[length - 1] = 0.0f;
  const auto gather = [&](lt_int64 i) {
    const lt_int64 p = mirror(base + i, n);
    const lt_int64 k = p / 2;
    if (p % 2 == 0) {
      if (k < loFirst || k > loLast) throw LTUtilException(LT_STS_MG2_SynthesisLowColumns);
      s[i] = low[(k - loFirst) * stride];
    } else {
      if (k < hiFirst || k > hiLast) throw LTUtilException(LT_STS_MG2_SynthesisHighColumns);
      s[i] = high[(k - hiFirst) * stride];
    }
  };
  // Inside the line no position is mirrored and the stored index grows with
  // the position: checking the first and last two positions there checks
  // every one between.
  const lt_int64 inFrom = std::min(std::max(from, -base), to);
  const lt_int64 inTo = std::max(std::min(to, n - base), inFrom);
  for (lt_int64 i = from; i < inFrom; ++i) gather(i);
  for (lt_int64 i = inFrom; i < std::min(inFrom + 2, inTo); ++i) gather(i);
  for (lt_int64 i = std::max(inFrom + 2, inTo - 2); i < inTo; ++i) gather(i);
  for (lt_int64 i = inFrom + 2; i < inTo - 2; ++i) {
    const lt_int64 p = base + i;
    s[i] = (p & 1) == 0 ? low[((p >> 1) - loFirst) * stride] : high[((p >> 1) - hiFirst) * stride];
  }
  for (lt_int64 i = inTo; i < to; ++i) gather(i);
  // Each step is valid one position further in than the one before.
  for (int step = 0; step < 4; ++step) {
    const lt_int64 shrink = step + 1;
    lift(s, base, lt_int64{first} - kReach + shrink, lt_int64{last} + kReach - shrink, step % 2 == 0 ? 0 : 1,
         kLift[step]);
  }
  std::copy(s + kReach, s + kReach + (lt_int64{last} - first + 1), out);
}

void MG2Subband::synthesize(LTIInterruptCallback* interrupt, MG2SynthesisScratch* scratch) {
  if (!m_hasChildren) return;
  MG2SynthesisScratch own;
  MG2SynthesisScratch& columns = scratch != nullptr ? *scratch : own;
  for (int k = 0; k < 4; ++k) m_children[k & 1][k >> 1]->synthesize(interrupt, &columns);
  synthesizeFromChildren(interrupt, columns);
  for (auto& column : m_children)
    for (auto& child : column) child.reset();
  m_hasChildren = false;
}

namespace {

// One lifting step on rows of `cols` values: the rows of one parity within
// [from, to] of the extended column held row after row in `s` (row i is
// position base + i), each value as synthesizeLine computes it.
void liftRows(float* s, lt_int64 cols, lt_int64 base, lt_int64 from, lt_int64 to, int parity, float constant) {
  lt_int64 m = from;
  if (((m % 2) + 2) % 2 != parity) ++m;
  const double c = constant;
  for (; m <= to; m += 2) {
    float* __restrict row = s + (m - base) * cols;
    const float* __restrict up = row - cols;
    const float* __restrict down = row + cols;
    lt_int64 x = 0;
#if defined(__SSE2__)
    // Four values at a time, two in each double-precision half: the same
    // sum, product, sum and rounding as one at a time.
    const __m128d factor = _mm_set1_pd(c);
    const auto half = [factor](__m128 a, __m128 b, __m128 v) {
      return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), factor), _mm_cvtps_pd(v)));
    };
    for (; x + 4 <= cols; x += 4) {
      const __m128 a = _mm_loadu_ps(up + x), b = _mm_loadu_ps(down + x), v = _mm_loadu_ps(row + x);
      const __m128 lowHalf = half(a, b, v);
      const __m128 highHalf = half(_mm_movehl_ps(a, a), _mm_movehl_ps(b, b), _mm_movehl_ps(v, v));
      _mm_storeu_ps(row + x, _mm_movelh_ps(lowHalf, highHalf));
    }
#endif
    for (; x < cols; ++x) row[x] = static_cast<float>((double(up[x]) + double(down[x])) * c + double(row[x]));
  }
}

// One vertical pass: every stored column of the low (and matching high)
// child synthesised over the parent's rows, all columns at once, as
// synthesizeLine does one column. The extended columns go into `work` row
// after row; the answer points at the parent's first row there (rows of
// low.getWidth() values), or is null when the children have no columns.
const float* verticalPass(std::vector<float>& work, const MG2Subband& low, const MG2Subband& high, lt_uint32 band,
                          const LTIRect& support) {
  const lt_int64 cols = low.getWidth();
  const lt_int64 first = support.uLeft.y;
  const lt_int64 last = support.lRight.y;
  const lt_int64 nLo = low.getFullHeight();
  const lt_int64 n = nLo + high.getFullHeight();
  if (cols <= 0 || last < first) return nullptr;
  const float* lowPlane = low.getPlane(band);
  const float* highPlane = high.getPlane(band);
  if (n <= 1) {
    // A column of one sample is its low-pass sample.
    const std::size_t count = Array2D<float>::elementCount(cols, last - first + 1);
    if (work.size() < count) work.resize(count);
    if (n == 1 && first == 0) std::copy(lowPlane, lowPlane + cols, work.data());
    return work.data();
  }
  lt_int64 loFirst, loLast, hiFirst, hiLast;
  mg2ChildRange(first, last, nLo, false, loFirst, loLast);
  mg2ChildRange(first, last, n - nLo, true, hiFirst, hiLast);
  const lt_int64 base = first - kReach;
  const lt_int64 length = last - first + 1 + 2 * kReach;
  const std::size_t count = Array2D<float>::elementCount(cols, length);
  if (work.size() < count) work.resize(count);
  float* s = work.data();
  const lt_int64 from = (base & 1) != 0 ? 0 : 1;
  const lt_int64 to = ((base + length - 1) & 1) != 0 ? length : length - 1;
  std::fill(s, s + cols, 0.0f);
  std::fill(s + (length - 1) * cols, s + length * cols, 0.0f);
  for (lt_int64 i = from; i < to; ++i) {
    const lt_int64 p = mirror(base + i, n);
    const lt_int64 k = p / 2;
    const float* row;
    if (p % 2 == 0) {
      if (k < loFirst || k > loLast || lowPlane == nullptr) throw LTUtilException(LT_STS_MG2_SynthesisLowColumns);
      row = lowPlane + (k - loFirst) * cols;
    } else {
      if (k < hiFirst || k > hiLast || highPlane == nullptr) throw LTUtilException(LT_STS_MG2_SynthesisHighColumns);
      row = highPlane + (k - hiFirst) * cols;
    }
    std::copy(row, row + cols, s + i * cols);
  }
  for (int step = 0; step < 4; ++step) {
    const lt_int64 shrink = step + 1;
    liftRows(s, cols, base, first - kReach + shrink, last + kReach - shrink, step % 2 == 0 ? 0 : 1, kLift[step]);
  }
  return s + kReach * cols;
}

void checkInterrupt(LTIInterruptCallback* interrupt) {
  if (interrupt != nullptr && interrupt->checkInterrupt() != LT_STS_Success)
    throw LTUtilException(LT_STS_MG2_Interrupted);
}

}  // namespace

void MG2Subband::synthesizeFromChildren(LTIInterruptCallback* interrupt, MG2SynthesisScratch& scratch) {
  if (!m_hasChildren) return;
  MG2Subband& c00 = *m_children[0][0];
  MG2Subband& c10 = *m_children[1][0];
  MG2Subband& c01 = *m_children[0][1];
  MG2Subband& c11 = *m_children[1][1];
  releasePlanes();
  if (m_support.isEmpty()) return;
  if (!c00.getSupport().isEmpty() && !c01.getSupport().isEmpty() &&
      (c00.getSupport().uLeft.x != c01.getSupport().uLeft.x || c00.getSupport().lRight.x != c01.getSupport().lRight.x))
    throw LTUtilException(LT_STS_MG2_SynthesisLowColumns);
  if (!c10.getSupport().isEmpty() && !c11.getSupport().isEmpty() &&
      (c10.getSupport().uLeft.x != c11.getSupport().uLeft.x || c10.getSupport().lRight.x != c11.getSupport().lRight.x))
    throw LTUtilException(LT_STS_MG2_SynthesisHighColumns);
  if (!c01.getSupport().isEmpty() && c00.getRowInc() != c01.getRowInc())
    throw LTUtilException(LT_STS_MG2_SynthesisLowIncrement);
  if (!c11.getSupport().isEmpty() && c10.getRowInc() != c11.getRowInc())
    throw LTUtilException(LT_STS_MG2_SynthesisHighIncrement);
  // Children that received no coefficients hold zeros.
  for (auto& column : m_children)
    for (auto& child : column) child->ensurePlanes();

  const lt_int32 height = m_support.getHeight();
  const lt_int32 width = m_support.getWidth();
  for (lt_uint32 band = 0; band < getNumPlanes(); ++band) {
    const float* lowRows = verticalPass(scratch.lowColumns, c00, c01, band, m_support);
    checkInterrupt(interrupt);
    const float* highRows = verticalPass(scratch.highColumns, c10, c11, band, m_support);
    checkInterrupt(interrupt);
    const lt_int64 lowWidth = c00.getWidth();
    const lt_int64 highWidth = c10.getWidth();
    // Every value is written below: the plane is not cleared first.
    Values o(elementCount(width, height));
    for (lt_int32 r = 0; r < height; ++r) {
      synthesizeLine(o.data() + lt_int64{r} * width, m_support.uLeft.x, m_support.lRight.x,
                     lowRows != nullptr ? lowRows + r * lowWidth : nullptr,
                     highRows != nullptr ? highRows + r * highWidth : nullptr, 1, c00.getFullWidth(),
                     c10.getFullWidth());
    }
    setPlane(std::move(o), band);
    // The children's planes of this band are no longer needed.
    for (auto& column : m_children)
      for (auto& child : column) child->dropPlane(band);
  }
}

}  // namespace Rastrel
