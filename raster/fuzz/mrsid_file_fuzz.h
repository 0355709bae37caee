#pragma once
// The fuzz target of MrSID files as a user opens them: the bytes go through
// the reader front's generation detection to the reader it makes (generation
// 2, generation 3 single image or composite); then its properties, metadata
// and georeferencing (through GDAL) are read and two scenes are decoded, each
// twice, which must give the same pixels. The last eight bytes of the input
// choose the usage options and the scenes (magnification, position, size,
// strip height). Used by the libFuzzer harness and, over its seeds and saved
// inputs, by a test.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seed.h"

namespace Rastrel {

void mrsidFuzzFile(const std::uint8_t* data, std::size_t size);
// Boundary values in the count and size fields of either generation.
std::size_t mrsidFuzzFileMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);
// Files of the test encoders and test-file writers of both generations,
// well-formed and hostile.
std::vector<FuzzSeed> mrsidFuzzFileSeeds();

}  // namespace Rastrel
