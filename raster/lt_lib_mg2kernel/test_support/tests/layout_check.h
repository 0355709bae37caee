// A plain reader of the generation-2 layout, for the writer's own tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mg2_test_writer.h"

namespace mg2test {

std::uint32_t u32At(const Bytes& bytes, std::size_t at);
std::int32_t i32At(const Bytes& bytes, std::size_t at);

// Decodes `count` coefficients from a record buffer bit by bit, using only
// the first `usable` bytes; a record without data gives zeros. Throws when
// the bits run out or a code is not in the table.
std::vector<std::int32_t> decode(const Bytes& buffer, std::size_t usable, const CodeTable& table,
                                 std::size_t count);

// Follows the file from its header and checks, with gtest expectations,
// every place, end position and record the writer reports.
void checkAgainstLayout(const WrittenFile& file, std::uint32_t bands);

// What a reader finds following the layout's rules from the header, places
// aside: per subband its dither bytes and blocks, per block its rectangle
// and bands, per band its header fields and, per record, the bytes it is
// handed (the record's size by the end rules, plus 2).
struct ParsedBand {
  CodeTable table;
  std::uint32_t binWidthBits = 0;
  std::int32_t recordWidth = 0;
  std::int32_t recordHeight = 0;
  std::vector<Bytes> records;
};
struct ParsedBlock {
  Rect rect;
  std::vector<std::optional<ParsedBand>> bands;
};
struct ParsedSubband {
  std::uint32_t offset = 0;
  std::uint8_t ditherX = 0;
  std::uint8_t ditherY = 0;
  std::vector<ParsedBlock> blocks;
};
struct ParsedFile {
  std::uint32_t metadataOffset = 0;  // from FF D0, 0 without
  std::vector<std::optional<ParsedSubband>> subbands;
};
// Throws when a read falls outside the file or an end comes before its start.
ParsedFile parseLayout(const Bytes& bytes, std::uint32_t bands);

// Expects `arranged` to read, by the layout's rules, as `canonical` (a file
// in the canonical layout) does: the same subbands, dither bytes, blocks,
// band headers and records; each record handed whole (its canonical bytes
// first, and for a record of the marker alone a marker after it) and
// decoding, within its canonical bytes, to the same coefficients.
void expectSameContent(const WrittenFile& canonical, const WrittenFile& arranged, std::uint32_t bands);

}  // namespace mg2test
