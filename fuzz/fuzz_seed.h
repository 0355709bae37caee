#pragma once
// A seed of a fuzz harness: a name (the file name it is written under) and
// the input's bytes.

#include <cstdint>
#include <string>
#include <vector>

struct FuzzSeed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
