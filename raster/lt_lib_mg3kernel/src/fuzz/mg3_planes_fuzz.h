#pragma once
// The fuzz target of the generation-3 decoder without the container: a small
// header of image fields and a list of coded planes go straight to the
// decoder tool, which decodes a scene chosen by the header twice (two tools,
// the same planes) and must give the same pixels both times. Used by the
// libFuzzer harness and, over its seeds and saved crash inputs, by a test.
//
// Input: 12 header bytes (width and height big-endian 16-bit, levels, bands,
// subblock size, data type, colour transform, strip height, scene position,
// magnification), then plane records: plane number, flags (bit 0 bypass,
// bit 7 ends a subblock's planes), 16-bit big-endian length and the bytes.
// A record of plane number 255 is no plane, only its flags count. Subblocks
// take the groups in turn, subband by subband: group n % groups for the n-th
// subblock of the image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seed.h"

namespace Rastrel {

void mg3FuzzPlanes(const std::uint8_t* data, std::size_t size);
// Boundary values in the image fields and the plane records' lengths.
std::size_t mg3FuzzPlanesMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);

// Images coded by the test encoder, every subblock's planes in turn, whole
// and with damaged plane bytes.
std::vector<FuzzSeed> mg3FuzzPlanesSeeds();

}  // namespace Rastrel
