#pragma once
// Structure-aware mutation for the MrSID harnesses: finds where the count,
// size and offset fields of a generation-2 file (main header, block tables,
// block entries, band headers) and of a generation-3 file (packet lengths,
// image header, metadata counts, plane set sizes, embedded generation-2
// files) lie in an input and writes boundary integers into a few of them:
// 0, 1, 2^k - 1, 2^k, 2^k + 1 cut to the field's width, and counts whose
// products with entry sizes wrap 64 bits. Random byte flips seldom make two
// fields agree on such a product; this does.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rastrel {

struct FuzzField {
  std::size_t offset;  // of the field's first byte in the input
  std::uint8_t width;  // 1, 2, 4 or 8 bytes, big-endian
};

// The fields of a MrSID file (either generation) starting at `base`.
std::vector<FuzzField> mrsidFields(const std::uint8_t* data, std::size_t size, std::size_t base);

// Writes boundary values into one to three of `fields`; answers the input's
// size, or 0 when there is no field (the caller mutates some other way).
std::size_t mutateFuzzFields(std::uint8_t* data, std::size_t size, const std::vector<FuzzField>& fields,
                             unsigned seed);

}  // namespace Rastrel
