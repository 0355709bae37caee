/*
 * Builds large sparse test images one subblock at a time. Each band of each subblock draws its
 * values from a seed made only from the spec's seed, subband, subblock and band, so
 * makeCoefficients can rebuild any one alone. For the same spec, sparseSubblockCoefficients
 * therefore gives exactly the values that sparseImagePlanes coded. sparseImagePlanes walks every
 * subband grid in order, generates the bands of one subblock into reused buffers, codes them and
 * keeps only the subblocks that produced planes. sparseImageFile packs the header and those planes
 * into the file bytes.
 */
#include "mg3_enc_sparse.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "mg3_enc_image.h"

namespace mg3test {

namespace {

// A seed of its own for every subblock band, so any one can be made alone.
std::uint32_t subblockSeed(const SparseImageSpec& spec, std::uint8_t subband,
                           std::uint64_t subblock, unsigned band) {
  // The subblock number is split into two 32-bit words, so numbers beyond 2^32 still give distinct
  // seeds.
  std::seed_seq seq{spec.seed, std::uint32_t{subband}, static_cast<std::uint32_t>(subblock),
                    static_cast<std::uint32_t>(subblock >> 32), band};
  std::uint32_t out = 0;
  seq.generate(&out, &out + 1);
  return out;
}

void subblockDims(const SparseImageSpec& spec, const SubbandGrid& grid, std::uint64_t subblock,
                  std::uint32_t& width, std::uint32_t& height) {
  // Subblocks are numbered row-major, grid.cols to a row.
  const std::uint64_t row = subblock / grid.cols;
  const std::uint64_t col = subblock % grid.cols;
  // Edge subblocks are cut short: for a grid width of 100 and a size of 64, column 1 gets min(64,
  // 100 - 64) = 36.
  width = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(spec.subblockSize, grid.width - col * spec.subblockSize));
  height = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(spec.subblockSize, grid.height - row * spec.subblockSize));
}

EncoderOptions sparseEncoderOptions(const SparseImageSpec& spec) {
  EncoderOptions options;
  options.levels = spec.levels;
  options.subblockSize = spec.subblockSize;
  options.colourTransform = spec.colourTransform;
  options.planeset = spec.planeset;
  return options;
}

}  // namespace

HeaderFields sparseImageFields(const SparseImageSpec& spec) {
  // Rejects colour codes that do not fit the band count, and the three named conversion codes.
  if (!colourCodeFits(spec.colourTransform, spec.bands) || spec.colourTransform == kColourToRgb ||
      spec.colourTransform == kColourToRgb4 || spec.colourTransform == kColourFromRgb4) {
    throw std::invalid_argument("sparse images take colour code 1, or 10 with three bands");
  }
  return encoderHeaderFields(spec.width, spec.height, spec.bands, sparseEncoderOptions(spec));
}

namespace {

std::vector<std::int32_t> makeCoefficients(const SparseImageSpec& spec, const SubbandGrid& grid,
                                           std::uint8_t subband, std::uint64_t subblock,
                                           unsigned band) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  subblockDims(spec, grid, subblock, width, height);
  // A grey level in luma/chroma is the level in band 0 and nothing else.
  const bool flat = subband == 0 && (spec.colourTransform == kColourNone || band == 0);
  std::vector<std::int32_t> values(static_cast<std::size_t>(width) * height, flat ? spec.base : 0);
  std::mt19937 rng(subblockSeed(spec, subband, subblock, band));
  // The first draw decides busyness per subblock band: with busyPercent 2, about 2 in 100 are
  // busy; at 100 or more, every one is.
  if (rng() % 100 >= spec.busyPercent) return values;
  // With valueSpan 24, span is 49 and rng() % 49 - 24 lies in -24 .. 24.
  const auto span = static_cast<std::uint32_t>(2 * spec.valueSpan + 1);
  for (unsigned n = 0; n < spec.valuesPerBusy; ++n) {
    // Positions may repeat, and repeated draws add up, so a sample can leave [-span, span] and a
    // busy band can hold fewer than valuesPerBusy non-zero values.
    const std::size_t at = rng() % values.size();
    values[at] += static_cast<std::int32_t>(rng() % span) - spec.valueSpan;
  }
  return values;
}

}  // namespace

std::vector<std::int32_t> sparseSubblockCoefficients(const SparseImageSpec& spec,
                                                     std::uint8_t subband, std::uint64_t subblock,
                                                     unsigned band) {
  // The header and grids are rebuilt, and the spec checked again, on every call.
  const std::vector<SubbandGrid> grids = subbandGrids(sparseImageFields(spec));
  if (subband >= grids.size() || subblock >= grids[subband].subblocks() || band >= spec.bands) {
    throw std::invalid_argument("no such subblock band");
  }
  return makeCoefficients(spec, grids[subband], subband, subblock, band);
}

PlaneContent sparseImagePlanes(const SparseImageSpec& spec) {
  const HeaderFields fields = sparseImageFields(spec);
  const std::vector<SubbandGrid> grids = subbandGrids(fields);
  const EncoderOptions options = sparseEncoderOptions(spec);
  PlaneContent content;
  // The outer vector never changes size, so a view into values[b] stays valid while the later
  // bands of the same subblock are filled.
  std::vector<std::vector<std::int32_t>> values(spec.bands);
  for (std::size_t s = 0; s < grids.size(); ++s) {
    const auto subband = static_cast<std::uint8_t>(s);
    for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      subblockDims(spec, grids[s], j, width, height);
      std::vector<CoefficientView> views;
      for (unsigned b = 0; b < spec.bands; ++b) {
        values[b] = makeCoefficients(spec, grids[s], subband, j, b);
        views.push_back({values[b].data(), width, height, width});
      }
      CodedSubblock coded = codeSubblock(subband, j, views, options);
      // Subblocks that coded no plane are left out of the content.
      if (!coded.planes.empty()) content.push_back(std::move(coded));
    }
  }
  return content;
}

Bytes sparseImageFile(const SparseImageSpec& spec) {
  // The whole file is built in memory before it is returned.
  return planeFile(sparseImageFields(spec), sparseImagePlanes(spec), spec.planeset).bytes;
}

void writeSparseImageFile(const std::string& path, const SparseImageSpec& spec) {
  writeFile(path, sparseImageFile(spec));
}

}  // namespace mg3test
