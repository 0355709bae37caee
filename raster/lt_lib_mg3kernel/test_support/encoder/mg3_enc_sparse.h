// Test encoder, large sparse images for memory benchmarks: seeded, mostly
// zero coefficients generated and coded one subblock at a time, so that an
// image of any size (20000 x 20000 x 3, say) is written without ever
// holding its pixels or subbands.
//
// The coefficients are the stored ones (after any colour transform): subband
// 0 holds a flat level (`base`, with `colourTransform` 10 only in band 0,
// which is what a grey image gives) and in a few "busy" subblocks of every
// subband a handful of small values sits. Every subblock's coefficients can
// be generated again on their own, as the ground truth of spot checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mg3_test_planes.h"

namespace mg3test {

struct SparseImageSpec {
  std::uint32_t width = 20000;
  std::uint32_t height = 20000;
  std::uint16_t bands = 3;
  std::uint8_t levels = 5;
  std::uint16_t subblockSize = 64;
  std::uint8_t colourTransform = 1;  // 1 or 10 (3 bands)
  std::uint32_t seed = 1;
  unsigned busyPercent = 2;       // subblocks with non-zero values
  unsigned valuesPerBusy = 12;    // non-zero values in a busy subblock band
  std::int32_t valueSpan = 24;    // values in [-span, span]
  std::int32_t base = 128;        // level of subband 0
  PlanesetOptions planeset;
};

// Header of the image: 8-bit unsigned, 32 planes, 5/3, reflective.
HeaderFields sparseImageFields(const SparseImageSpec& spec);

// The stored coefficients of one band of one subblock, row pitch = the
// subblock's width.
std::vector<std::int32_t> sparseSubblockCoefficients(const SparseImageSpec& spec,
                                                     std::uint8_t subband, std::uint64_t subblock,
                                                     unsigned band);

// Every subblock coded in turn (lossless, arithmetic planes).
PlaneContent sparseImagePlanes(const SparseImageSpec& spec);

// The file, and the file written to `path`.
Bytes sparseImageFile(const SparseImageSpec& spec);
void writeSparseImageFile(const std::string& path, const SparseImageSpec& spec);

}  // namespace mg3test
