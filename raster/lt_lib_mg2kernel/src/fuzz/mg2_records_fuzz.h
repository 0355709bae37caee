#pragma once
// The fuzz target of the generation-2 decoder's file code without a reader in
// front. The first byte chooses:
//  - even: the rest is a file; its database is read (dithering, keeping the
//    stream open and caching blocks from bits 1 to 3) and every subband's
//    quantisation indices are decoded whole and strip by strip (strip height
//    from the second byte), which must agree, then dequantised;
//  - odd: the rest is a code table (16 code-length counts, then the values)
//    and one record, decoded whole into a bounded buffer and as a rectangle
//    (width and height from the next two bytes) both at once and in two
//    halves resumed from the first's state, which must agree.
// Used by the libFuzzer harness and, over its seeds and saved inputs, a test.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seed.h"

namespace Rastrel {

void mg2FuzzRecords(const std::uint8_t* data, std::size_t size);
// Boundary values in the count and size fields of a database input.
std::size_t mg2FuzzRecordsMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);
// The test-file writer's well-formed and hostile files, and code tables with
// records of the writer's sample coefficients.
std::vector<FuzzSeed> mg2FuzzRecordsSeeds();

}  // namespace Rastrel
