#pragma once
// The fuzz target of the generation-3 container: opens the bytes as a file,
// initialises an image source per image, builds its plane source under both
// tables and reads its subblocks, and fetches every metadata block,
// georeferencing record and embedded generation-2 stream. Used by the
// libFuzzer harness and, over the seeds and saved crash inputs, by a test.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seed.h"

namespace Rastrel {

void mg3FuzzContainer(const std::uint8_t* data, std::size_t size);
// Boundary values in the count and size fields of the packets.
std::size_t mg3FuzzContainerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);
// The test-file writer's well-formed and hostile fixtures.
std::vector<FuzzSeed> mg3FuzzContainerSeeds();

}  // namespace Rastrel
