// Named generation-2 test files built with the test-file writer: well-formed
// files in the forms a reader must accept, and hostile files, each a
// well-formed file with one fault, with the stage that must refuse it and the
// status it must answer. Reader tests pick them by name or run the lists as
// tables.
#pragma once

#include <string>
#include <vector>

#include "mg2_test_writer.h"

namespace mg2test {

// Where a hostile file is refused.
enum class Stage {
  kNone,      // well-formed: nothing fails
  kDatabase,  // reading the main header and the block tables
  kBlock,     // loading a block: its band headers and record offsets
  kDecode,    // decoding the band's records (a status the decoder throws)
};

struct Fixture {
  std::string name;
  std::string what;     // what the file holds, or what is wrong with it
  WrittenFile file;     // bytes, places and ground truth (of the file before the fault)
  Stage stage = Stage::kNone;
  int status = 0;       // the status the stage answers
};

// Files a reader opens and decodes: every header version and optional-block
// form it accepts, absent subbands and bands, grids, empty records.
std::vector<Fixture> wellFormedFixtures();
// Files with one fault each.
std::vector<Fixture> hostileFixtures();

// The fixture of that name from either list; throws std::out_of_range when
// there is none.
Fixture fixture(const std::string& name);

// The file the fixtures start from: levels 0, one band, a 16 x 8 grid, one
// subband of two 8 x 8 blocks side by side, 4 x 4 records of mixed
// coefficients.
FileSpec baseSpec();

// A 64-byte file whose block table size wraps 64 bits: 0xFFFFFFFC bands,
// no levels, 8 x 8, no optional block, the one subband's table at offset 29
// claiming 2^30 blocks of 4 x 0xFFFFFFFC + 16 = 2^34 bytes each, then zeros.
Bytes wrappingBlockTableFile();

// A generation-3 file of two images, both the 64-byte file above embedded
// as generation-2 members (ids 1 and 2).
Bytes wrappingBlockTableComposite();

// A colour table record ("IMAGE::INPUT_LUT"): `bands` x entries values, band
// after band, 8-bit or (wide) 16-bit.
ClassicalRecord colourTableRecord(std::uint32_t bands, const std::vector<std::uint16_t>& values, bool wide);

// Deterministic coefficients: zero runs, values of every symbol range.
std::vector<std::int32_t> sampleCoefficients(std::size_t count, std::uint32_t seed);

}  // namespace mg2test
