// Test encoder for generation-2 MrSID images.
//
// Turns pixels into whole generation-2 files through the test-file writer
// (mg2_test_writer.h), written from the file format alone and sharing no code
// with the decoder, so that round trips check the decoder against an
// independent encoder. Along with the file it keeps the ground truth: the
// original pixels, the double-precision subbands, every level's low-pass
// band, the bin widths and the values the decoder should dequantise.
//
// The pipeline, each step the inverse of what the decoder does:
//   1. colour: three bands go through the inverse of the decoder's colour
//      matrix, in double precision; one band is used as it is;
//   2. forward 9/7 wavelet in lifting form, without the final scaling: the
//      decoder's four lifting steps undone in reverse order with the same
//      single-precision constants (evaluated in double), rows first, then
//      columns, whole-sample symmetric extension at both ends; a line of N
//      samples gives ceil(N/2) low-pass and floor(N/2) high-pass samples, a
//      line of 1 is passed on as its low-pass sample;
//   3. subbands in the file's order (subband 0 the coarsest low-pass band,
//      then for each level from the coarsest the three detail bands
//      high-pass horizontally, high-pass vertically, high-pass both ways);
//   4. quantisation with the decoder's bin width at full resolution
//      (w = (1 / scale) x B in double, rounded to single precision) and the
//      format's roundings; with dither, band 0 first gets w times the shared
//      dither table added;
//   5. the file: per subband one block or a grid of blocks, every block band
//      cut into records of the size asked for, Huffman tables built per block
//      band, and a classical metadata block with "IMAGE::NO_DITHER" for
//      undithered files and "IMAGE::DATA_TYPE" for 16-bit ones; optionally
//      all-zero block bands left out and the pieces in another order.
//
// It also gives a double-precision reference synthesis (the inverse of step
// 2) and the round-trip tolerance derived from the quantiser's error and the
// synthesis norms, and a streaming generator that writes very large files
// without ever holding the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mg2_test_writer.h"

namespace mg2enc {

using mg2test::Bytes;
using mg2test::Rect;

// ---------------------------------------------------------------------------
// Planes of double values

struct Plane {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<double> values;  // row by row

  Plane() = default;
  Plane(std::int64_t w, std::int64_t h, double fill = 0.0);
  double& at(std::int64_t x, std::int64_t y) { return values[static_cast<std::size_t>(y * width + x)]; }
  double at(std::int64_t x, std::int64_t y) const { return values[static_cast<std::size_t>(y * width + x)]; }
  bool empty() const { return width <= 0 || height <= 0; }
};

// One plane per band.
using Planes = std::vector<Plane>;

// A deterministic test picture of `bands` bands (1 or 3) with sample values
// in [0, maxValue]: smooth gradients, a few sharp edges and seeded noise,
// so that every subband carries something. Values are integers.
Planes testPicture(std::int64_t width, std::int64_t height, std::uint32_t bands, double maxValue,
                   std::uint32_t seed);

// ---------------------------------------------------------------------------
// Colour

// The decoder's colour matrix: output band i = sum over j of
// colourMatrix()[i][j] x input band j (the single-precision factors taken as
// doubles; the diagonal of the first column is 1).
const std::array<std::array<double, 3>, 3>& colourMatrix();
// m of the tolerance: the largest row sum of the matrix's absolute factors
// (1 + 1.0995370... + 1.7129629... = 3.8125 to four decimals); 1 for one band.
double colourGain(std::uint32_t bands);

// Three pixel bands to the three coded bands (the inverse matrix, in double).
// One band is returned unchanged. Throws std::invalid_argument for other
// band counts.
Planes forwardColour(const Planes& pixels);
// The decoder's matrix in double precision (no rounding, no clamping).
Planes inverseColour(const Planes& coded);

// ---------------------------------------------------------------------------
// 9/7 lifting in double precision

// The decoder's lifting constants, steps 1 to 4 of its synthesis (even, odd,
// even, odd positions), as single-precision values.
inline constexpr float kLiftingSteps[4] = {-0.44350684f, -0.88291109f, 0.052980117f, 1.5861344f};

// Forward transform of one line of n samples (n >= 1): low gets ceil(n/2),
// high floor(n/2) samples.
void analyseLine(const double* line, std::size_t n, double* low, double* high);
// Inverse of analyseLine: nLow low-pass and nHigh high-pass samples
// (nLow = nHigh or nHigh + 1) to nLow + nHigh samples.
void synthesiseLine(const double* low, std::size_t nLow, const double* high, std::size_t nHigh,
                    double* line);

// The four children of one level, children[x][y]: x = 1 high-pass
// horizontally, y = 1 high-pass vertically.
struct Children {
  Plane child[2][2];
};

// One level: rows first, then columns.
Children analyseLevel(const Plane& plane);
// Its inverse: columns first, then rows.
Plane synthesiseLevel(const Children& children);

// ---------------------------------------------------------------------------
// Subbands in the file's order

// Where a subband lies in the decomposition of a width x height grid.
struct SubbandInfo {
  std::uint32_t number = 0;  // the file's subband index
  std::uint32_t level = 0;   // 1 (finest) to L; the low-pass band is at L
  bool xHigh = false;        // high-pass horizontally
  bool yHigh = false;        // high-pass vertically
  std::int64_t width = 0;    // full size of the subband at its level
  std::int64_t height = 0;
  float scale = 1.0f;        // the decoder's scale at full resolution
};

// The 3L + 1 subbands of a grid, in file order: 0 the low-pass band at level
// L, then for k = L down to 1 the detail bands (1,0), (0,1), (1,1) of level k.
std::vector<SubbandInfo> subbandLayout(std::int64_t width, std::int64_t height, std::uint32_t levels);

// Scale of the low-pass band at level k on the decoder's chain (1.0 at 0).
float lowPassScale(std::uint32_t level);

struct Decomposition {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t levels = 0;
  std::vector<SubbandInfo> layout;  // 3L + 1 entries
  std::vector<Planes> subbands;     // subbands[s][band], file order
  std::vector<Planes> lowPass;      // lowPass[k][band], k = 0 (the input) to L
};

// Forward transform of every band to `levels` levels.
Decomposition analyse(const Planes& bands, std::uint32_t levels);

// Reference synthesis in double precision of subbands laid out as
// `subbands[s][band]` (sizes as subbandLayout gives them), up to level
// `toLevel` (0: full resolution). The result has the size of the low-pass
// band at that level.
Planes synthesise(const std::vector<SubbandInfo>& layout, const std::vector<Planes>& subbands,
                  std::uint32_t toLevel = 0);

// ---------------------------------------------------------------------------
// Quantiser and dither

// The dither table entry at (row, column), both taken mod 128: the nine
// published values (row 0 columns 0 to 4, row 1 columns 0 to 3), 0 elsewhere.
float ditherTable(std::uint32_t row, std::uint32_t column);
// The entry a coefficient at subband position (x, y) meets with the
// subband's offset bytes.
float ditherAt(std::int64_t x, std::int64_t y, std::uint8_t offsetX, std::uint8_t offsetY);

// The decoder's bin width at decode level 0 for a subband of that scale:
// (1 / scale) x B in double, rounded to single precision.
float binWidthAtLevel0(float fileBinWidth, float scale);
// The decoder's factor 1 / P at decode level e, P = 1.5133281569763917^e
// rounded to single precision (1.0, 0.6607952, 0.4366503, ...).
float levelFactor(std::uint32_t level);

// Quantises a coefficient (rounded to single precision first) with bin width
// w; `dither` is the table entry (0 without dither), added as w x dither.
// Bins [(q - 1/2) w, (q + 1/2) w), a dead zone below w / 2. w = 0 gives 0.
// Throws std::range_error when the index does not fit 16 bits.
std::int32_t quantise(double coefficient, float w, float dither = 0.0f);
// What the decoder makes of an index: (q -/+ 0.44) w +/- w / 2, minus
// w x dither, with its single-precision roundings.
float dequantise(std::int32_t index, float w, float dither = 0.0f);

// ---------------------------------------------------------------------------
// Encoding whole files

struct EncodeOptions {
  std::uint32_t levels = 0;
  float binWidth = 1.0f;        // B, the bin width stored in every band header
  std::uint32_t bitsPerSample = 8;  // 8 or 16 ("IMAGE::DATA_TYPE" for 16)
  bool dithered = false;        // false: "IMAGE::NO_DITHER" in the metadata
  std::uint8_t ditherX = 0;     // every subband's dither offset bytes
  std::uint8_t ditherY = 0;
  // Blocks of a subband: one block when 0, else a grid of cells of this size
  // (the last column and row cut at the subband's edge).
  std::int32_t blockWidth = 0;
  std::int32_t blockHeight = 0;
  std::int32_t recordWidth = 32;
  std::int32_t recordHeight = 32;
  // A block band whose quantised coefficients are all zero is written absent
  // (data offset 0) instead of as records of zeros: the detail subbands of a
  // flat picture then hold no band, and those of one level (of one size)
  // have byte-identical tables that Arrangement::shareTables can share.
  bool omitZeroBands = false;
  // The order of the file's pieces (passed on to the writer's FileSpec;
  // writeFile refuses, with std::invalid_argument, the ones the format's end
  // rules cannot hold for this file).
  mg2test::Arrangement arrangement;
};

struct Encoded {
  EncodeOptions options;
  mg2test::WrittenFile file;      // bytes, places and the quantised indices
  Planes pixels;                  // the original pixels
  Decomposition decomposition;    // double-precision subbands and low-pass bands
  std::vector<float> binWidths;   // per subband: the decoder's w at level 0
  std::vector<std::vector<std::vector<std::int32_t>>> indices;  // [s][band], whole subband
  std::vector<Planes> dequantised;  // [s][band]: what the decoder reconstructs

  double maxSample() const;         // 255 or 65535
  std::uint32_t bands() const { return static_cast<std::uint32_t>(pixels.size()); }
};

// Encodes pixels (1 or 3 bands of equal size, values in [0, 2^bits - 1]).
// The grid is the image (no support block). Throws std::invalid_argument for
// options the format or the writer cannot hold, std::range_error for an
// index beyond 16 bits (B too fine for the image).
Encoded encode(const Planes& pixels, const EncodeOptions& options);

// The pixels a perfect decoder would give at full resolution from the
// dequantised coefficients: double synthesis, colour matrix, + 0.5, clamped
// to [0, max], truncated. Differs from a float decoder only where a value
// lies within float rounding of a half.
Planes referenceDecode(const Encoded& encoded);

// ---------------------------------------------------------------------------
// Round-trip tolerance

// |S| of a one-dimensional path: a line of n samples analysed `levels` levels
// deep, the coefficients taken from the low-pass (high = false) or high-pass
// band of the last level, synthesised back `levels - toLevel` levels. The
// largest sum over one output sample of the absolute responses to unit
// impulses at every coefficient of that band, borders included.
double synthesisNorm(std::int64_t n, std::uint32_t levels, bool high, std::uint32_t toLevel = 0);

// SUM over the leaves of the tree at decode level `level` of w |Sx| |Sy|,
// with the level-0 bin widths (E' without 0.56 m and F). For a 64 x 48 one
// band image of 3 levels this is about 7.26 B.
double quantisationSum(const Encoded& encoded, std::uint32_t level = 0);

// F: float rounding, 2^-14 of the largest sample value.
double floatSlack(const Encoded& encoded);

// E at full resolution: 0.56 m quantisationSum + F.
double errorBound(const Encoded& encoded);
// Every decoded pixel lies within floor(E + 0.5) of the original.
std::int64_t pixelTolerance(const Encoded& encoded);

// At decode level e >= 1: the encoder's level-e low-pass bands times 1 / P,
// through the colour matrix and clamped to [0, max] (not rounded), ...
Planes expectedAtLevel(const Encoded& encoded, std::uint32_t level);
// ... and the bound on |decoded - expected|: 0.56 m E' / P + F + 0.5.
double levelTolerance(const Encoded& encoded, std::uint32_t level);

// ---------------------------------------------------------------------------
// Streaming generator (memory benchmark)

struct GeneratorOptions {
  std::uint32_t width = 20000;
  std::uint32_t height = 20000;
  std::uint32_t bands = 3;
  std::uint32_t levels = 5;
  std::int32_t blockSize = 512;    // square blocks in every subband
  std::int32_t recordSize = 64;    // square records in every block band
  float binWidth = 1.0f;
  double nonZeroShare = 0.02;      // share of non-zero detail coefficients
  std::uint32_t seed = 1;
};

// Writes a generation-2 file of that geometry to `path`, block band after
// block band, from seeded coefficients: the low-pass band a smooth grey
// picture, the detail bands mostly zero runs. Holds one block band at a time
// (never the image). Undithered, 8-bit. Answers the file's size in bytes;
// throws std::runtime_error when the file cannot be written.
std::uint64_t generateFile(const std::string& path, const GeneratorOptions& options);
// The same file as a test-writer description, holding every coefficient: for
// small sizes only (tests check the generator against the writer with it).
mg2test::FileSpec generatorSpec(const GeneratorOptions& options);

}  // namespace mg2enc
