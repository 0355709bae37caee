// The 5/3 pipe against a forward 5/3 written here from the transform's
// definition (horizontal pass, then vertical; odd samples predicted, even
// ones updated, whole-sample mirrors): exact round trips over sizes, level
// counts and windows, reduced levels against the analysis' low-pass images,
// enlargement against a plain zero-detail synthesis, corrections.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mg3_pipe.h"
#include "mg3_wavelet_decoder.h"

namespace Rastrel {
namespace {

using Samples = std::vector<lt_int32>;

// Each band is a row-major w x h array, so sample (x, y) sits at y * w + x; widening y to
// std::size_t keeps the product from wrapping in 32 bits.
struct Plane {
  lt_uint32 w = 0, h = 0;
  std::vector<Samples> bands;  // w x h samples per band
  lt_int32& at(std::size_t b, lt_uint32 x, lt_uint32 y) { return bands[b][std::size_t{y} * w + x]; }
  lt_int32 at(std::size_t b, lt_uint32 x, lt_uint32 y) const { return bands[b][std::size_t{y} * w + x]; }
};

// Every band starts as w * h zeros; a zero width or height gives empty bands.
Plane makePlane(lt_uint32 w, lt_uint32 h, std::size_t bands) {
  Plane p;
  p.w = w;
  p.h = h;
  p.bands.assign(bands, Samples(std::size_t{w} * h, 0));
  return p;
}

// The RoundingValues test fixes these helpers: mg3Rhe4 divides by 4 and rounds to the nearest
// integer, ties to the even one (6 -> 1.5 -> 2, 2 -> 0.5 -> 0, 5 -> 1), and mg3Rhe2 does the same
// for 2 (3 -> 1.5 -> 2, 1 -> 0).
lt_int64 rhe4(lt_int64 n) { return mg3Rhe4(n); }
lt_int64 rhe2(lt_int64 n) { return mg3Rhe2(n); }

// Mirror index of a 1-D signal of n >= 2 samples: -1 -> 1, n -> n - 2.
lt_int64 mirror(lt_int64 i, lt_int64 n) {
  // Only one reflection is applied, so i must lie in [-(n - 1), 2n - 2]; the lifting steps only
  // ever look one sample past either end.
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Forward 1-D 5/3 on x[0], x[s], x[2s] ... (n samples), in place.
void forward1(lt_int32* x, std::size_t s, lt_int64 n) {
  // A one-sample (or empty) signal is left as it is, which the decoder must match for width or
  // height 1.
  if (n < 2) return;
  // Mirroring makes the missing neighbour of an end sample a repeat of an existing one: for n = 4
  // the last odd sample, 3, reads index 4 as index 2, so both neighbours are the same even sample.
  auto v = [&](lt_int64 i) -> lt_int32& { return x[static_cast<std::size_t>(mirror(i, n)) * s]; };
  // The predict step must run before the update, because each even sample is updated from its
  // neighbours' finished detail values; sums are taken in 64 bits so two large samples cannot
  // overflow.
  for (lt_int64 i = 1; i < n; i += 2) v(i) = static_cast<lt_int32>(v(i) - rhe2(lt_int64{v(i - 1)} + v(i + 1)));
  // Index 0 reads its left neighbour -1 as 1, so the first low-pass sample is updated from the
  // first detail sample counted twice.
  for (lt_int64 i = 0; i < n; i += 2) v(i) = static_cast<lt_int32>(v(i) + rhe4(lt_int64{v(i - 1)} + v(i + 1)));
}

// Inverse 1-D 5/3, the plain full-signal form.
void inverse1(lt_int32* x, std::size_t s, lt_int64 n) {
  if (n < 2) return;
  auto v = [&](lt_int64 i) -> lt_int32& { return x[static_cast<std::size_t>(mirror(i, n)) * s]; };
  // The steps run in reverse order: evens are restored while the odds still hold details, then
  // odds from the restored evens. Each step adds back exactly what the forward step subtracted, so
  // the round trip is exact.
  for (lt_int64 i = 0; i < n; i += 2) v(i) = static_cast<lt_int32>(v(i) - rhe4(lt_int64{v(i - 1)} + v(i + 1)));
  for (lt_int64 i = 1; i < n; i += 2) v(i) = static_cast<lt_int32>(v(i) + rhe2(lt_int64{v(i - 1)} + v(i + 1)));
}

// Each band is transformed on its own, rows first and then columns, and the result stays
// interleaved in place: (even, even) positions hold the low-pass, the other three parities hold
// the details.
void forward2(Plane& p) {
  for (auto& b : p.bands) {
    for (lt_uint32 y = 0; y < p.h; ++y) forward1(b.data() + std::size_t{y} * p.w, 1, p.w);
    for (lt_uint32 x = 0; x < p.w; ++x) forward1(b.data() + x, p.w, p.h);
  }
}

// Columns are undone before rows, the mirror image of forward2's order.
void inverse2(Plane& p) {
  for (auto& b : p.bands) {
    for (lt_uint32 x = 0; x < p.w; ++x) inverse1(b.data() + x, p.w, p.h);
    for (lt_uint32 y = 0; y < p.h; ++y) inverse1(b.data() + std::size_t{y} * p.w, 1, p.w);
  }
}

// The subbands of an image analysed over `levels` stages, with the low-pass
// image of every level (before its correction is split off).
struct Analysis {
  // Index 0 is the coarsest low-pass; stage j owns 4j - 3 (its correction), 4j - 2 (odd x, even
  // y), 4j - 1 (even x, odd y) and 4j (odd x, odd y). With levels = 0 the only entry is the image
  // itself.
  std::vector<Plane> subbands;  // 4 x levels + 1
  // lowPass[0] is the input image, so there are levels + 1 entries.
  std::vector<Plane> lowPass;   // lowPass[d]: after d analysis steps
};

Plane quarter(const Plane& p, lt_uint32 ox, lt_uint32 oy) {
  // The quarter keeps the samples of one parity: a width of 9 gives 5 samples for ox = 0 and 4 for
  // ox = 1, and a width of 1 gives none for ox = 1.
  Plane q = makePlane((p.w + 1 - ox) / 2, (p.h + 1 - oy) / 2, p.bands.size());
  for (std::size_t b = 0; b < p.bands.size(); ++b)
    for (lt_uint32 y = 0; y < q.h; ++y)
      for (lt_uint32 x = 0; x < q.w; ++x) q.at(b, x, y) = p.at(b, 2 * x + ox, 2 * y + oy);
  return q;
}

// With corrections == nullptr every correction plane is zero, and the low-pass passes down
// unchanged.
Analysis analyse(const Plane& image, lt_uint32 levels, std::mt19937* corrections) {
  Analysis a;
  a.subbands.resize(4 * levels + 1);
  a.lowPass.push_back(image);
  Plane current = image;
  // j counts down from levels, so the finest stage fills the highest indices and subband 0 ends up
  // as the coarsest image.
  for (lt_uint32 j = levels; j >= 1; --j) {
    forward2(current);
    a.subbands[4 * j - 2] = quarter(current, 1, 0);
    a.subbands[4 * j - 1] = quarter(current, 0, 1);
    a.subbands[4 * j] = quarter(current, 1, 1);
    Plane low = quarter(current, 0, 0);
    // push_back copies the plane here, so the subtraction below never reaches lowPass.
    a.lowPass.push_back(low);
    Plane correction = makePlane(low.w, low.h, low.bands.size());
    // Corrections lie in [-100, 100]; they are taken off the low-pass that the next stage
    // analyses, so a decoder must add subband 4j - 3 back to reproduce that stage's low-pass.
    if (corrections)
      for (auto& b : correction.bands)
        for (auto& v : b) v = static_cast<lt_int32>((*corrections)() % 201) - 100;
    for (std::size_t b = 0; b < low.bands.size(); ++b)
      for (std::size_t i = 0; i < low.bands[b].size(); ++i) low.bands[b][i] -= correction.bands[b][i];
    a.subbands[4 * j - 3] = correction;
    current = low;
  }
  // After the loop this holds the low-pass left over after the last correction was taken off.
  a.subbands[0] = current;
  return a;
}

// Rows are handed out as pointers into the stored planes, one per band, starting at firstCol.
// m_subbands is a reference, so the vector must outlive the source.
class MemorySource : public MG3SubbandRowSource {
 public:
  explicit MemorySource(const std::vector<Plane>& subbands) : m_subbands(subbands) {}
  LT_STATUS getSubbandRow(const lt_int32** rows, lt_uint32 subband, lt_uint32 row, lt_uint32 firstCol,
                          lt_uint32 lastCol) override {
    if (subband >= m_subbands.size()) return LT_STS_Success;
    const Plane& p = m_subbands[subband];
    // Rows past the plane, columns past its width and inverted column ranges are refused with
    // NotFound.
    if (row >= p.h || lastCol >= p.w || firstCol > lastCol) return LT_STS_MG3_NotFound;
    ++requests;
    for (std::size_t b = 0; b < p.bands.size(); ++b) rows[b] = p.bands[b].data() + std::size_t{row} * p.w + firstCol;
    return LT_STS_Success;
  }
  int requests = 0;

 private:
  const std::vector<Plane>& m_subbands;
};

Plane randomImage(lt_uint32 w, lt_uint32 h, std::size_t bands, std::mt19937& rng, lt_int32 range = 256) {
  Plane p = makePlane(w, h, bands);
  for (auto& b : p.bands)
    for (auto& v : b) v = static_cast<lt_int32>(rng() % static_cast<lt_uint32>(range)) - (bands > 1 ? range / 2 : 0);
  return p;
}

// Decodes the window of an output level row by row through the pipe.
LT_STATUS decode(const Analysis& a, lt_uint32 levels, lt_int32 level, lt_uint32 w0, lt_uint32 h0,
                 const LTIRect& window, std::size_t bands, Plane& out) {
  MemorySource source(a.subbands);
  std::unique_ptr<MG3WaveletPipe> pipe;
  // The number of synthesis stages is levels minus the output level: for level -1 that is levels +
  // 1, one stage more than the analysis has.
  const lt_uint32 synth = static_cast<lt_uint32>(static_cast<lt_int32>(levels) - level);
  LT_STATUS sts = MG3WaveletPipe::create(window, synth, w0, h0, static_cast<lt_uint16>(bands), level, levels,
                                         source, pipe);
  if (!LT_SUCCESS(sts)) return sts;
  // The output holds just the window; getRow is asked for rows counted from the window's top, and
  // its row pointers start at the window's left column.
  out = makePlane(static_cast<lt_uint32>(window.getWidth()), static_cast<lt_uint32>(window.getHeight()), bands);
  std::vector<const lt_int32*> rows(bands);
  for (lt_uint32 r = 0; r < out.h; ++r) {
    sts = pipe->getRow(r, rows.data());
    if (!LT_SUCCESS(sts)) return sts;
    for (std::size_t b = 0; b < bands; ++b)
      for (lt_uint32 x = 0; x < out.w; ++x) out.at(b, x, r) = rows[b][x];
  }
  return LT_STS_Success;
}

// The rectangle's corners are inclusive, and the crop is shifted by the upper-left corner.
Plane crop(const Plane& p, const LTIRect& r) {
  Plane c = makePlane(static_cast<lt_uint32>(r.getWidth()), static_cast<lt_uint32>(r.getHeight()), p.bands.size());
  for (std::size_t b = 0; b < p.bands.size(); ++b)
    for (lt_uint32 y = 0; y < c.h; ++y)
      for (lt_uint32 x = 0; x < c.w; ++x)
        c.at(b, x, y) = p.at(b, x + static_cast<lt_uint32>(r.uLeft.x), y + static_cast<lt_uint32>(r.uLeft.y));
  return c;
}

LTIRect randomWindow(lt_uint32 w, lt_uint32 h, std::mt19937& rng) {
  const lt_int32 x0 = static_cast<lt_int32>(rng() % w), y0 = static_cast<lt_int32>(rng() % h);
  // x0 lies in [0, w) and x1 in [x0, w - 1], so the window is never empty and stays inside the
  // image; w and h must not be 0.
  const lt_int32 x1 = x0 + static_cast<lt_int32>(rng() % (w - static_cast<lt_uint32>(x0)));
  const lt_int32 y1 = y0 + static_cast<lt_int32>(rng() % (h - static_cast<lt_uint32>(y0)));
  return LTIRect(x0, y0, x1, y1);
}

// The levels until the coarsest is 1 x 1, and one more (1 x 1 from 1 x 1),
// at most 8.
lt_uint32 maxLevels(lt_uint32 w, lt_uint32 h) {
  lt_uint32 n = 1;
  // For 9 x 6 the sizes go 9x6, 5x3, 3x2, 2x1, 1x1, giving n = 5: four halvings plus the extra
  // level.
  for (lt_uint32 x = w, y = h; (x > 1 || y > 1) && n < 8; x = (x + 1) / 2, y = (y + 1) / 2) ++n;
  return n;
}

TEST(Pipe, RoundingValues) {
  // Each pair is an input and its expected result.
  const std::pair<lt_int64, lt_int64> quarters[] = {{2, 0}, {6, 2}, {-2, 0}, {-6, -2}, {5, 1}, {7, 2}, {0, 0}};
  for (auto [n, v] : quarters) EXPECT_EQ(mg3Rhe4(n), v) << n;
  const std::pair<lt_int64, lt_int64> halves[] = {{1, 0}, {3, 2}, {-1, 0}, {-3, -2}, {4, 2}, {0, 0}};
  for (auto [n, v] : halves) EXPECT_EQ(mg3Rhe2(n), v) << n;
}

// The reference transform must invert exactly before it can judge the library; 9 x 6 mixes an odd
// width with an even height.
TEST(Pipe, TestTransformIsInvertible) {
  std::mt19937 rng(3);
  Plane p = randomImage(9, 6, 1, rng);
  Plane q = p;
  forward2(q);
  inverse2(q);
  EXPECT_EQ(q.bands, p.bands);
}

TEST(Pipe, ExactRoundTripsOverSizesLevelsAndWindows) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 160; ++trial) {
    // A third of the sizes below 8, down to one sample.
    const lt_uint32 w = trial % 3 == 1 ? 1 + rng() % 7 : 1 + rng() % 70;
    const lt_uint32 h = trial % 3 == 2 ? 1 + rng() % 7 : 1 + rng() % 70;
    // Odd trials use two bands, even trials one.
    const std::size_t bands = 1 + trial % 2;
    const Plane image = randomImage(w, h, bands, rng);
    const lt_uint32 most = maxLevels(w, h);
    for (lt_uint32 levels = 0; levels <= most; ++levels) {
      // The same generator supplies corrections and windows, so each run draws the same sequence.
      const Analysis a = analyse(image, levels, trial % 3 == 0 ? &rng : nullptr);
      // Every fourth trial decodes the whole image, the rest a random window.
      const LTIRect window = trial % 4 == 0 ? LTIRect(0, 0, static_cast<lt_int32>(w) - 1, static_cast<lt_int32>(h) - 1)
                                            : randomWindow(w, h, rng);
      Plane out;
      // Output level 0 is full resolution, so w and h are given as the output size.
      ASSERT_EQ(decode(a, levels, 0, w, h, window, bands, out), LT_STS_Success) << w << "x" << h << " " << levels;
      ASSERT_EQ(out.bands, crop(image, window).bands)
          << w << "x" << h << " levels " << levels << " window " << window.uLeft.x << "," << window.uLeft.y << "-"
          << window.lRight.x << "," << window.lRight.y;
    }
  }
}

TEST(Pipe, ReducedLevelsGiveTheAnalysisLowPass) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 60; ++trial) {
    // Sizes of at least 12 allow up to four levels; the min below still caps them.
    const lt_uint32 w = 12 + rng() % 60, h = 12 + rng() % 60;
    const Plane image = randomImage(w, h, 1, rng);
    const lt_uint32 levels = std::min<lt_uint32>(maxLevels(w, h), 1 + trial % 4);
    // Odd trials add corrections, checking that the pipe adds them back before a reduced level is
    // returned.
    const Analysis a = analyse(image, levels, trial % 2 ? &rng : nullptr);
    for (lt_uint32 d = 1; d <= levels; ++d) {
      const Plane& low = a.lowPass[d];
      const LTIRect window = randomWindow(low.w, low.h, rng);
      Plane out;
      // Output level d reproduces lowPass[d], the low-pass with its correction still in, at that
      // image's size.
      ASSERT_EQ(decode(a, levels, static_cast<lt_int32>(d), low.w, low.h, window, 1, out), LT_STS_Success);
      ASSERT_EQ(out.bands, crop(low, window).bands) << w << "x" << h << " levels " << levels << " d " << d;
    }
  }
}

TEST(Pipe, EnlargementIsAZeroDetailSynthesis) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 30; ++trial) {
    const lt_uint32 w = 1 + rng() % 30, h = 1 + rng() % 30;
    const Plane image = randomImage(w, h, 1, rng);
    // Since maxLevels is at least 1, this cycles through 0, 1 and 2 levels, capped by the image
    // size.
    const lt_uint32 levels = std::min<lt_uint32>(maxLevels(w, h), trial % 3);
    const Analysis a = analyse(image, levels, nullptr);
    // The reference enlargement puts the image on the even positions of a 2w x 2h plane with all
    // details zero, then runs one inverse step.
    Plane big = makePlane(2 * w, 2 * h, 1);
    for (lt_uint32 y = 0; y < h; ++y)
      for (lt_uint32 x = 0; x < w; ++x) big.at(0, 2 * x, 2 * y) = image.at(0, x, y);
    inverse2(big);
    const LTIRect window = randomWindow(2 * w, 2 * h, rng);
    Plane out;
    // Output level -1 asks for an image twice the full size in each direction.
    ASSERT_EQ(decode(a, levels, -1, 2 * w, 2 * h, window, 1, out), LT_STS_Success);
    ASSERT_EQ(out.bands, crop(big, window).bands) << w << "x" << h << " levels " << levels;
  }
}

// The arguments to create are window, synthesis stages, output width and height, bands, output
// level and total levels.
TEST(Pipe, RefusedGeometry) {
  std::mt19937 rng(1);
  const Analysis a = analyse(randomImage(8, 8, 1, rng), 1, nullptr);
  MemorySource source(a.subbands);
  std::unique_ptr<MG3WaveletPipe> pipe;
  // Windows beyond the output level, an empty window, no bands.
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 8, 1), 1, 8, 8, 1, 0, 1, source, pipe), LT_STS_MG3_NotFound);
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 1, 1), 1, 1, 8, 1, 0, 1, source, pipe), LT_STS_MG3_NotFound);
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 2, 2), 0, 2, 2, 1, 1, 1, source, pipe), LT_STS_MG3_NotFound);
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(3, 3, 2, 2), 1, 8, 8, 1, 0, 1, source, pipe), LT_STS_MG3_NotFound);
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 7, 7), 1, 8, 8, 0, 0, 1, source, pipe), LT_STS_MG3_NotFound);
  // A refused create leaves the pipe pointer null.
  EXPECT_EQ(pipe, nullptr);
  EXPECT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 7, 7), 1, 8, 8, 1, 0, 1, source, pipe), LT_STS_Success);
}

// A failing row fetch is passed up unchanged.
TEST(Pipe, FetchFailuresPassThrough) {
  // Every fetch fails with the same unusual status, so a passed-up code can be told apart from one
  // the pipe makes itself.
  struct Failing : MG3SubbandRowSource {
    LT_STATUS getSubbandRow(const lt_int32**, lt_uint32, lt_uint32, lt_uint32, lt_uint32) override { return 4242; }
  } failing;
  std::unique_ptr<MG3WaveletPipe> pipe;
  // create succeeds with this source, so no row is fetched until getRow.
  ASSERT_EQ(MG3WaveletPipe::create(LTIRect(0, 0, 7, 7), 2, 8, 8, 1, 0, 2, failing, pipe), LT_STS_Success);
  const lt_int32* row = nullptr;
  // The status type is unsigned, hence the u suffix.
  EXPECT_EQ(pipe->getRow(0, &row), 4242u);
}

// Strips of every height cover the window, clamped to the range and stored
// band-interleaved as 8- or 16-bit samples.
TEST(WaveletDecoder, StripsOfEveryHeight) {
  std::mt19937 rng(17);
  const lt_uint32 heights[] = {1, 2, 3, 16, 17, 64};
  for (int trial = 0; trial < 24; ++trial) {
    const lt_uint32 w = 3 + rng() % 90, h = 3 + rng() % 90;
    const std::size_t bands = trial % 3 == 0 ? 3 : 1;
    const bool wide = trial % 2 == 1;
    // The ranges exceed the 8- and 16-bit limits, and three-band images go negative, so clamping
    // is tested at both ends.
    const Plane image = randomImage(w, h, bands, rng, wide ? 70000 : 300);
    const lt_uint32 levels = std::min<lt_uint32>(maxLevels(w, h), 1 + trial % 4);
    const Analysis a = analyse(image, levels, nullptr);
    const LTIRect window = randomWindow(w, h, rng);
    // The output range is the full range of the sample width chosen by the format code below.
    const lt_int32 lo = 0, hi = wide ? 65535 : 255;
    MemorySource source(a.subbands);
    std::unique_ptr<PipelinedWaveletDecoder> dec;
    ASSERT_EQ(PipelinedWaveletDecoder::create(window, levels, h, w, static_cast<lt_uint16>(bands), 0, levels, source,
                                              dec),
              LT_STS_Success);
    const lt_uint32 stripHeight = heights[trial % 6];
    // The test reads the buffer as 16-bit samples for format 7 and as bytes for format 5.
    dec->setOutputFormat(lo, hi, wide ? 7 : 5);
    dec->setStripHeight(stripHeight);
    ASSERT_EQ(dec->startDecode(), LT_STS_Success);
    // Strips are asked for in order from the window's top, each stripHeight rows tall; the last
    // one is cut short at the window's bottom.
    for (lt_int32 y0 = window.uLeft.y; y0 <= window.lRight.y; y0 += static_cast<lt_int32>(stripHeight)) {
      const lt_int32 y1 = std::min<lt_int32>(y0 + static_cast<lt_int32>(stripHeight) - 1, window.lRight.y);
      const lt_uint8* buffer = nullptr;
      ASSERT_EQ(dec->getStrip(LTIRect(window.uLeft.x, y0, window.lRight.x, y1), buffer), LT_STS_Success);
      // k walks the buffer band-interleaved: every band of a pixel in turn, pixels left to right,
      // rows top to bottom.
      std::size_t k = 0;
      for (lt_int32 y = y0; y <= y1; ++y)
        for (lt_int32 x = window.uLeft.x; x <= window.lRight.x; ++x)
          for (std::size_t b = 0; b < bands; ++b, ++k) {
            const lt_int32 want =
                std::min(std::max(image.at(b, static_cast<lt_uint32>(x), static_cast<lt_uint32>(y)), lo), hi);
            const lt_int32 got = wide ? reinterpret_cast<const lt_uint16*>(buffer)[k] : buffer[k];
            ASSERT_EQ(got, want) << x << "," << y << " band " << b;
          }
    }
  }
}

TEST(WaveletDecoder, RefusedStripsAndTypes) {
  std::mt19937 rng(2);
  const Analysis a = analyse(randomImage(20, 20, 1, rng), 2, nullptr);
  MemorySource source(a.subbands);
  std::unique_ptr<PipelinedWaveletDecoder> dec;
  ASSERT_EQ(PipelinedWaveletDecoder::create(LTIRect(2, 2, 9, 9), 2, 20, 20, 1, 0, 2, source, dec), LT_STS_Success);
  dec->setOutputFormat(0, 255, 5);
  // With the window's rows 2 to 9 and a height of 4, the only accepted strips are rows 2-5, then
  // 6-9, always over columns 2 to 9.
  dec->setStripHeight(4);
  ASSERT_EQ(dec->startDecode(), LT_STS_Success);
  const lt_uint8* buffer = nullptr;
  EXPECT_EQ(dec->getStrip(LTIRect(2, 3, 9, 5), buffer), LT_STS_MG3_NotFound);   // not the next row
  EXPECT_EQ(dec->getStrip(LTIRect(2, 2, 8, 5), buffer), LT_STS_MG3_NotFound);   // other columns
  EXPECT_EQ(dec->getStrip(LTIRect(2, 2, 9, 6), buffer), LT_STS_MG3_NotFound);   // taller than a strip
  EXPECT_EQ(dec->getStrip(LTIRect(2, 2, 9, 5), buffer), LT_STS_Success);
  EXPECT_EQ(dec->getStrip(LTIRect(2, 6, 9, 9), buffer), LT_STS_Success);
  // Row 10 is past the window's last row, 9.
  EXPECT_EQ(dec->getStrip(LTIRect(2, 10, 9, 10), buffer), LT_STS_MG3_NotFound);  // after the last
  dec->setOutputFormat(0, 255, 9);
  // The request that was NotFound now gives CannotStore, so format 9 is refused before the strip's
  // position is checked.
  EXPECT_EQ(dec->getStrip(LTIRect(2, 10, 9, 10), buffer), LT_STS_MG3_CannotStore);
}

}  // namespace
}  // namespace Rastrel
