// Named test files built with the test-file writer: well-formed files in the
// forms a reader must accept, and hostile files, each a well-formed file with
// one mutation. Reader tests pick them by name; the fuzz harness takes them
// all as seeds.
#pragma once

#include <string>
#include <vector>

#include "mg3_test_writer.h"

namespace mg3test {

struct Fixture {
  std::string name;
  std::string what;  // what the file holds, or what is wrong with it
  Bytes bytes;
};

// Files a reader opens: every packet kind, every header form, any order.
std::vector<Fixture> wellFormedFixtures();
// Files with one fault each: truncations, bad lengths, reserved bits,
// out-of-range header fields, malformed georeferencing.
std::vector<Fixture> hostileFixtures();

// The fixture of that name from either list; throws std::out_of_range when
// there is none.
const Fixture& fixture(const std::string& name);

}  // namespace mg3test
