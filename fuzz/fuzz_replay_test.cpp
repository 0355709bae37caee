// A fuzz harness's entry as an ordinary test: over every seed and every saved
// input that once failed (FUZZ_CRASHES, one file each; a README is skipped).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_seed.h"
#include FUZZ_HEADER

namespace {

TEST(FuzzReplay, Seeds) {
  const std::vector<FuzzSeed> seeds = FUZZ_SEEDS();
  EXPECT_FALSE(seeds.empty());
  for (const FuzzSeed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    FUZZ_ENTRY(seed.bytes.data(), seed.bytes.size());
  }
}

TEST(FuzzReplay, SavedInputs) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CRASHES)) {
    if (entry.path().filename() == "README") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    FUZZ_ENTRY(bytes.data(), bytes.size());
    ++count;
  }
  RecordProperty("inputs", count);
}

}  // namespace
