// A plain reader of the generation-2 layout, for the writer's own tests.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace mg2test
