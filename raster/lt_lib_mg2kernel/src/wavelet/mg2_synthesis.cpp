// The inverse 9/7 wavelet transform of a subband tree in its lifting form:
// columns first, into transposed temporaries, then rows. The final scaling
// step is folded into the subband scales the coefficients were dequantised
// with. Every lifting step is computed in double precision from
// single-precision values and rounded to single precision once, so the
// results are reproducible bit for bit.

#include <vector>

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
  for (lt_int64 i = from; i < to; ++i) {
    const lt_int64 p = mirror(base + i, n);
    const lt_int64 k = p / 2;
    if (p % 2 == 0) {
      if (k < loFirst || k > loLast) throw LTUtilException(LT_STS_MG2_SynthesisLowColumns);
      s[i] = low[(k - loFirst) * stride];
    } else {
      if (k < hiFirst || k > hiLast) throw LTUtilException(LT_STS_MG2_SynthesisHighColumns);
      s[i] = high[(k - hiFirst) * stride];
    }
  }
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

// One vertical pass: every stored column of the low (and matching high)
// child synthesised over the parent's rows into a row of `out` (rows of
// the parent's height, one per column: the columns transposed).
void verticalPass(float* out, const MG2Subband& low, const MG2Subband& high, lt_uint32 band,
                  const LTIRect& support, LTIInterruptCallback* interrupt) {
  const float* lowPlane = low.getPlane(band);
  const float* highPlane = high.getPlane(band);
  for (lt_int32 c = 0; c < low.getWidth(); ++c) {
    synthesizeLine(out + lt_int64{c} * support.getHeight(), support.uLeft.y, support.lRight.y, lowPlane + c,
                   highPlane != nullptr ? highPlane + c : nullptr, low.getRowInc(), low.getFullHeight(),
                   high.getFullHeight());
    if (interrupt != nullptr && interrupt->checkInterrupt() != LT_STS_Success)
      throw LTUtilException(LT_STS_MG2_Interrupted);
  }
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
  std::vector<float>& lowColumns = scratch.lowColumns;
  std::vector<float>& highColumns = scratch.highColumns;
  const std::size_t lowCount = elementCount(height, c00.getWidth());
  const std::size_t highCount = elementCount(height, c10.getWidth());
  if (lowColumns.size() < lowCount) lowColumns.resize(lowCount);
  if (highColumns.size() < highCount) highColumns.resize(highCount);
  for (lt_uint32 band = 0; band < getNumPlanes(); ++band) {
    verticalPass(lowColumns.data(), c00, c01, band, m_support, interrupt);
    verticalPass(highColumns.data(), c10, c11, band, m_support, interrupt);
    Values o(elementCount(width, height));
    const float* lowRows = lowCount > 0 ? lowColumns.data() : nullptr;
    const float* highRows = highCount > 0 ? highColumns.data() : nullptr;
    for (lt_int32 r = 0; r < height; ++r) {
      synthesizeLine(o.data() + lt_int64{r} * width, m_support.uLeft.x, m_support.lRight.x,
                     lowRows != nullptr ? lowRows + r : nullptr, highRows != nullptr ? highRows + r : nullptr,
                     height, c00.getFullWidth(), c10.getFullWidth());
    }
    setPlane(std::move(o), band);
    // The children's planes of this band are no longer needed.
    for (auto& column : m_children)
      for (auto& child : column) child->dropPlane(band);
  }
}

}  // namespace Rastrel
