// Quantiser, dither, whole-file encoding through the test writer, and the
// round-trip tolerance.

#include "mg2_test_encoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace mg2enc {

// ---------------------------------------------------------------------------
// Test picture

namespace {

// A small deterministic generator (the same numbers on every platform).
class Lcg {
 public:
  // The seed is mixed by a multiply and an add in its own unsigned type, which wraps, before it
  // becomes the 64-bit state.
  explicit Lcg(std::uint32_t seed) : m_state(seed * 2654435761u + 12345u) {}
  // Uniform in [0, 1).
  double next() {
    // Each call is one step of a 64-bit linear congruential generator, wrapping modulo 2^64. The
    // top 53 bits are scaled by 2^-53, which gives a double in [0, 1).
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(m_state >> 11) * (1.0 / 9007199254740992.0);
  }

 private:
  std::uint64_t m_state;
};

}  // namespace

Planes testPicture(std::int64_t width, std::int64_t height, std::uint32_t bands, double maxValue,
                   std::uint32_t seed) {
  // One generator serves all bands in turn, so band b's noise depends on every sample drawn before
  // it. The same seed and size always give the same picture.
  Lcg random(seed);
  Planes planes(bands, Plane(width, height));
  for (std::uint32_t b = 0; b < bands; ++b) {
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        // The smooth term stays within 0.45 ± 0.25 and shifts phase with the band. The edge term
        // adds 0.15 right of a vertical step, a third of the way across for even bands and two
        // thirds for odd ones, and subtracts 0.1 on diagonals where x + y is a multiple of 23.
        // Noise adds at most ±0.05.
        const double smooth = 0.45 + 0.25 * std::sin(0.21 * static_cast<double>(x) + b) *
                                         std::cos(0.17 * static_cast<double>(y) - 0.5 * b);
        const double edge = (x * 3 > width * (1 + b % 2) ? 0.15 : 0.0) - ((y + x) % 23 == 0 ? 0.1 : 0.0);
        const double noise = 0.1 * (random.next() - 0.5);
        // The value is rounded to an integer and then clamped, because edge and noise can push the
        // sum outside [0, 1].
        const double value = std::round(maxValue * (smooth + edge + noise));
        planes[b].at(x, y) = std::clamp(value, 0.0, maxValue);
      }
    }
  }
  return planes;
}

// ---------------------------------------------------------------------------
// Quantiser and dither

float ditherTable(std::uint32_t row, std::uint32_t column) {
  static constexpr float kRow0[5] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f};
  static constexpr float kRow1[4] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};
  // Both coordinates wrap at 128, so the table repeats every 128 samples, and only nine entries
  // are non-zero.
  row %= 128;
  column %= 128;
  if (row == 0 && column < 5) return kRow0[column];
  if (row == 1 && column < 4) return kRow1[column];
  return 0.0f;
}

float ditherAt(std::int64_t x, std::int64_t y, std::uint8_t offsetX, std::uint8_t offsetY) {
  // The offsets shift the position before wrapping, so x = 126 with offset 3 reads column 1.
  return ditherTable(static_cast<std::uint32_t>((y + offsetY) % 128), static_cast<std::uint32_t>((x + offsetX) % 128));
}

float binWidthAtLevel0(float fileBinWidth, float scale) {
  const float inv = 1.0f;
  // The reciprocal of scale and the product are both taken in double and rounded to float once;
  // for example, scale 2 and B = 1 give 0.5.
  return static_cast<float>(double{inv} / double{scale} * double{fileBinWidth});
}

float levelFactor(std::uint32_t level) {
  // Integer power in double, by squaring, as the decoder computes it.
  double result = 1.0, base = 1.5133281569763917;
  // This is exponentiation by squaring. For level 3, m = 3 multiplies result by base and squares
  // base; then m = 1 multiplies by base², giving base³, and the last squaring is skipped because m
  // / 2 is 0. Level 0 gives 1.
  for (std::uint32_t m = level; m != 0; m /= 2) {
    if (m % 2 == 1) result *= base;
    if (m / 2 != 0) base *= base;
  }
  // P is rounded to float before its reciprocal is taken in double and rounded again, two
  // roundings in that order.
  const float p = static_cast<float>(result);
  return static_cast<float>(1.0 / double{p});
}

std::int32_t quantise(double coefficient, float w, float dither) {
  // A zero bin width sends every coefficient to index 0, and dequantise returns 0 for it.
  if (w == 0.0f) return 0;
  float v = static_cast<float>(coefficient);
  // The dither shifts the value by dither × w before binning, and dequantise subtracts the same
  // amount.
  if (dither != 0.0f) v = static_cast<float>(double{v} + double{dither} * double{w});
  const float half = static_cast<float>(double{w} / 2.0);
  double q = 0;
  // Values strictly between -w/2 and w/2 stay 0, which is the dead zone. Beyond it, the distance
  // past w/2 is truncated to whole bins and one is added. With w = 1: v = 1.3 gives trunc(0.8) + 1
  // = 1, v = 2.5 gives trunc(2.0) + 1 = 3, and v = -1.3 gives -1.
  if (v <= -half) {
    q = std::trunc((double{v} + double{half}) / double{w}) - 1.0;
  } else if (v >= half) {
    q = std::trunc((double{v} - double{half}) / double{w}) + 1.0;
  }
  // The index is range-checked before narrowing to int32 and must fit a signed 16-bit field.
  if (q < -32768.0 || q > 32767.0) throw std::range_error("quantisation index beyond 16 bits");
  return static_cast<std::int32_t>(q);
}

float dequantise(std::int32_t index, float w, float dither) {
  if (w == 0.0f) return 0.0f;
  constexpr float kOffset = 0.44f;  // 0x3EE147AE
  const float half = static_cast<float>(double{w} / 2.0);
  float v = 0.0f;
  // A non-zero index is rebuilt 0.44 bin widths inside its bin's outer edge. With w = 1, index 1's
  // bin is [0.5, 1.5) and gives 1.5 - 0.44 = 1.06, while index -1 gives -1.06.
  if (index > 0) {
    v = static_cast<float>((double(index) - double{kOffset}) * double{w} + double{half});
  } else if (index < 0) {
    v = static_cast<float>((double(index) + double{kOffset}) * double{w} - double{half});
  }
  // The dither is removed for every index, including 0, so a zero index dequantises to -dither ×
  // w.
  return static_cast<float>(double{v} + double{dither} * double{-w});
}

// ---------------------------------------------------------------------------
// Encoding

double Encoded::maxSample() const { return options.bitsPerSample == 16 ? 65535.0 : 255.0; }

namespace {

void checkInput(const Planes& pixels, const EncodeOptions& options) {
  // Input must be 1 or 3 bands of one positive size, each with exactly width × height values. The
  // size cap keeps width and height within the 32-bit fields that encode and subbandSpec cast them
  // to.
  if (pixels.size() != 1 && pixels.size() != 3) throw std::invalid_argument("1 or 3 bands");
  for (const Plane& p : pixels) {
    if (p.empty() || p.width != pixels[0].width || p.height != pixels[0].height ||
        p.values.size() != static_cast<std::size_t>(p.width * p.height)) {
      throw std::invalid_argument("bands must be non-empty and of one size");
    }
  }
  if (pixels[0].width > 0x7FFFFFFF || pixels[0].height > 0x7FFFFFFF) throw std::invalid_argument("image too large");
  if (options.bitsPerSample != 8 && options.bitsPerSample != 16) throw std::invalid_argument("8 or 16 bits");
  if (options.recordWidth <= 0 || options.recordHeight <= 0) throw std::invalid_argument("records must be positive");
  if (options.blockWidth < 0 || options.blockHeight < 0) throw std::invalid_argument("blocks must not be negative");
  if (options.levels > 30) throw std::invalid_argument("too many levels");
}

// The indices of a block cut out of a whole subband's.
std::vector<std::int32_t> blockIndices(const std::vector<std::int32_t>& whole, std::int64_t width, const Rect& r) {
  // Rect bounds are inclusive, so rows y0 to y1 and columns x0 to x1 are copied in row order;
  // width is the whole subband's row length.
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(r.width() * r.height()));
  for (std::int64_t y = r.y0; y <= r.y1; ++y) {
    for (std::int64_t x = r.x0; x <= r.x1; ++x) out.push_back(whole[static_cast<std::size_t>(y * width + x)]);
  }
  return out;
}

mg2test::SubbandSpec subbandSpec(const Encoded& e, std::size_t s) {
  const SubbandInfo& info = e.decomposition.layout[s];
  const EncodeOptions& o = e.options;
  mg2test::SubbandSpec spec;
  spec.ditherX = o.ditherX;
  spec.ditherY = o.ditherY;
  // whole spans the subband with inclusive bounds (x1 = width - 1). A block size of 0 asks the
  // grid for cells as large as the subband.
  const Rect whole{0, 0, static_cast<std::int32_t>(info.width - 1), static_cast<std::int32_t>(info.height - 1)};
  const std::int32_t bw = o.blockWidth > 0 ? o.blockWidth : whole.x1 + 1;
  const std::int32_t bh = o.blockHeight > 0 ? o.blockHeight : whole.y1 + 1;
  for (const Rect& rect : mg2test::gridRects(whole, bw, bh)) {
    mg2test::BlockSpec block;
    block.rect = rect;
    // Every block lists one entry per band, in band order, so an omitted band still holds its
    // place as an empty optional.
    for (std::size_t b = 0; b < e.pixels.size(); ++b) {
      mg2test::BandSpec band;
      band.binWidth = o.binWidth;
      band.recordWidth = o.recordWidth;
      band.recordHeight = o.recordHeight;
      band.coefficients = blockIndices(e.indices[s][b], info.width, rect);
      const bool zero = std::all_of(band.coefficients.begin(), band.coefficients.end(),
                                    [](std::int32_t q) { return q == 0; });
      if (o.omitZeroBands && zero) {
        block.bands.emplace_back(std::nullopt);
      } else {
        block.bands.emplace_back(std::move(band));
      }
    }
    spec.blocks.push_back(std::move(block));
  }
  return spec;
}

void quantiseAll(Encoded& e) {
  const Decomposition& d = e.decomposition;
  for (std::size_t s = 0; s < d.layout.size(); ++s) {
    // The bin width depends only on the subband's scale, so all bands of a subband share it.
    // binWidths, indices and dequantised are appended in layout order, so their index s matches
    // layout[s].
    const float w = binWidthAtLevel0(e.options.binWidth, d.layout[s].scale);
    e.binWidths.push_back(w);
    e.indices.emplace_back();
    e.dequantised.emplace_back();
    for (std::size_t b = 0; b < d.subbands[s].size(); ++b) {
      const Plane& coefficients = d.subbands[s][b];
      std::vector<std::int32_t> indices(coefficients.values.size());
      Plane back(coefficients.width, coefficients.height);
      for (std::int64_t y = 0; y < coefficients.height; ++y) {
        for (std::int64_t x = 0; x < coefficients.width; ++x) {
          // Only band 0 is dithered, using the coefficient's position within its subband.
          const float dither =
              e.options.dithered && b == 0 ? ditherAt(x, y, e.options.ditherX, e.options.ditherY) : 0.0f;
          const auto i = static_cast<std::size_t>(y * coefficients.width + x);
          indices[i] = quantise(coefficients.values[i], w, dither);
          // Each value is dequantised right after quantising, with the same w and dither, which
          // gives the value the decoder should reconstruct.
          back.values[i] = dequantise(indices[i], w, dither);
        }
      }
      e.indices.back().push_back(std::move(indices));
      e.dequantised.back().push_back(std::move(back));
    }
  }
}

// An undithered file gets the no-dither record, and a 16-bit file gets the data-type record with
// value 2. A dithered 8-bit file gets no metadata block.
std::optional<Bytes> metadataFor(const EncodeOptions& o) {
  std::vector<mg2test::ClassicalRecord> records;
  if (!o.dithered) records.push_back(mg2test::noDitherRecord());
  if (o.bitsPerSample == 16) records.push_back(mg2test::classicalUint32("IMAGE::DATA_TYPE", 2));
  if (records.empty()) return std::nullopt;
  return mg2test::classicalBlock(records);
}

}  // namespace

Encoded encode(const Planes& pixels, const EncodeOptions& options) {
  checkInput(pixels, options);
  Encoded e;
  e.options = options;
  e.pixels = pixels;
  // Colour conversion runs before the transform, so the layout and quantiseAll see the coded
  // bands. quantiseAll needs e's options and decomposition to be set first.
  e.decomposition = analyse(forwardColour(pixels), options.levels);
  quantiseAll(e);

  mg2test::FileSpec spec;
  spec.bands = e.bands();
  spec.levels = options.levels;
  // checkInput has kept both sizes at or below 0x7FFFFFFF, so they fit these unsigned fields.
  spec.width = static_cast<std::uint32_t>(e.decomposition.width);
  spec.height = static_cast<std::uint32_t>(e.decomposition.height);
  for (std::size_t s = 0; s < e.decomposition.layout.size(); ++s) {
    const SubbandInfo& info = e.decomposition.layout[s];
    // A subband of no samples (a line of 1 has no high-pass half) is absent.
    if (info.width == 0 || info.height == 0) {
      spec.subbands.emplace_back(std::nullopt);
    } else {
      spec.subbands.emplace_back(subbandSpec(e, s));
    }
  }
  spec.metadata = metadataFor(options);
  spec.arrangement = options.arrangement;
  e.file = mg2test::writeFile(spec);
  return e;
}

namespace {

Planes toPixels(Planes coded, double maxValue, bool round) {
  Planes pixels = inverseColour(coded);
  for (Plane& p : pixels) {
    for (double& v : p.values) {
      // With rounding on, adding 0.5 before clamping and truncating rounds halves up: 254.6 gives
      // 255, and -0.7 becomes -0.2 and then 0. With rounding off, the clamped double is kept.
      v = std::clamp(round ? v + 0.5 : v, 0.0, maxValue);
      if (round) v = std::trunc(v);
    }
  }
  return pixels;
}

}  // namespace

Planes referenceDecode(const Encoded& encoded) {
  // This synthesises every level (toLevel 0) from the dequantised values, so the result differs
  // from the input pixels by the quantisation error carried through synthesis and colour, and then
  // by rounding.
  return toPixels(synthesise(encoded.decomposition.layout, encoded.dequantised), encoded.maxSample(), true);
}

// ---------------------------------------------------------------------------
// Tolerance

double synthesisNorm(std::int64_t n, std::uint32_t levels, bool high, std::uint32_t toLevel) {
  if (n <= 0 || toLevel > levels) throw std::invalid_argument("no such path");
  // Results are kept per (n, levels, high, toLevel) in one static map that every call shares, so
  // each path is computed once.
  static std::map<std::tuple<std::int64_t, std::uint32_t, bool, std::uint32_t>, double> cache;
  const auto key = std::make_tuple(n, levels, high, toLevel);
  if (auto found = cache.find(key); found != cache.end()) return found->second;

  // A high-pass band is synthesised at its own level's split, so with toLevel = levels there is no
  // line to synthesise it into.
  if (high && toLevel >= levels) throw std::invalid_argument("a high-pass band is synthesised at least once");
  std::vector<std::int64_t> sizes{n};  // the low-pass length at every level
  for (std::uint32_t k = 1; k <= levels; ++k) sizes.push_back((sizes.back() + 1) / 2);
  // The band the coefficients lie in, and the line it is synthesised into.
  const std::int64_t count = high ? sizes[levels - 1] / 2 : sizes[levels];
  std::vector<double> sums(static_cast<std::size_t>(sizes[toLevel]), 0.0);
  // Each coefficient in turn is set to a unit impulse with all others zero. Its response is
  // synthesised up to level toLevel with zero detail bands, and its magnitudes are added into sums
  // per output sample.
  for (std::int64_t i = 0; i < count; ++i) {
    std::vector<double> band(static_cast<std::size_t>(count), 0.0);
    band[static_cast<std::size_t>(i)] = 1.0;
    std::vector<double> line = band;
    std::uint32_t k = levels;
    if (high) {
      // The high-pass band joins a zero low-pass band of its level.
      const std::vector<double> low(static_cast<std::size_t>(sizes[levels]), 0.0);
      line.assign(static_cast<std::size_t>(sizes[levels - 1]), 0.0);
      synthesiseLine(low.data(), low.size(), band.data(), band.size(), line.data());
      --k;
    }
    for (; k > toLevel; --k) {
      std::vector<double> zeros(static_cast<std::size_t>(sizes[k - 1] / 2), 0.0);
      std::vector<double> up(static_cast<std::size_t>(sizes[k - 1]));
      synthesiseLine(line.data(), line.size(), zeros.data(), zeros.size(), up.data());
      line.swap(up);
    }
    for (std::size_t j = 0; j < sums.size(); ++j) sums[j] += std::fabs(line[j]);
  }
  // The largest per-sample sum is the maximum absolute row sum of the synthesis matrix. It bounds
  // one output sample's error when every coefficient is off by at most 1.
  const double norm = sums.empty() ? 0.0 : *std::max_element(sums.begin(), sums.end());
  cache[key] = norm;
  return norm;
}

double quantisationSum(const Encoded& encoded, std::uint32_t level) {
  const Decomposition& d = encoded.decomposition;
  if (level > d.levels) throw std::invalid_argument("level beyond the decomposition");
  double sum = 0;
  for (const SubbandInfo& leaf : d.layout) {
    // The tree at decode level `level` holds subband 0 and the detail bands of coarser levels; at
    // level 0 that is every subband.
    if (leaf.number != 0 && leaf.level <= level) continue;  // not in that tree
    if (leaf.width == 0 || leaf.height == 0) continue;
    // The 2-D synthesis is separable, so a leaf's bound is its bin width times the row and column
    // path norms. For example, the (1,0) band uses a high path across and a low path down.
    const double sx = synthesisNorm(d.width, leaf.level, leaf.xHigh, level);
    const double sy = synthesisNorm(d.height, leaf.level, leaf.yHigh, level);
    sum += double{encoded.binWidths[leaf.number]} * sx * sy;
  }
  return sum;
}

// This gives 255 / 16384 ≈ 0.0156 for 8-bit samples and 65535 / 16384 ≈ 4.0 for 16-bit ones.
double floatSlack(const Encoded& encoded) { return encoded.maxSample() / 16384.0; }

double errorBound(const Encoded& encoded) {
  // 0.56 is the largest dequantisation error in bins. dequantise puts a non-zero index 0.44 w
  // inside one bin edge, so it can be 0.56 w from the other, and the dead zone errs by at most 0.5
  // w.
  return 0.56 * colourGain(encoded.bands()) * quantisationSum(encoded) + floatSlack(encoded);
}

std::int64_t pixelTolerance(const Encoded& encoded) {
  // E is rounded to the nearest integer with halves up: 2.49 gives 2 and 2.5 gives 3.
  return static_cast<std::int64_t>(std::floor(errorBound(encoded) + 0.5));
}

Planes expectedAtLevel(const Encoded& encoded, std::uint32_t level) {
  if (level > encoded.decomposition.levels) throw std::invalid_argument("level beyond the decomposition");
  // lowPass[level] is in coded colour space, so the 1 / P scaling happens before inverseColour.
  // Level 0 gives factor 1 and the input bands unchanged.
  Planes low = encoded.decomposition.lowPass[level];
  const double inv = levelFactor(level);
  for (Plane& p : low) {
    for (double& v : p.values) v *= inv;
  }
  return toPixels(std::move(low), encoded.maxSample(), false);
}

double levelTolerance(const Encoded& encoded, std::uint32_t level) {
  // The tree's bound is scaled by 1 / P, as the expected values are. The extra 0.5 covers the
  // decoder's rounding, which expectedAtLevel does not apply.
  return 0.56 * colourGain(encoded.bands()) * quantisationSum(encoded, level) * double{levelFactor(level)} +
         floatSlack(encoded) + 0.5;
}

}  // namespace mg2enc
