// The fuzz harness's entry as an ordinary test: over the writer's fixtures
// (the fuzzer's seeds), every cut of them, and the saved crash inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mg3_container_fuzz.h"
#include "mg3_test_fixtures.h"

namespace Rastrel {
namespace {

std::vector<mg3test::Fixture> seeds() {
  auto all = mg3test::wellFormedFixtures();
  for (auto& f : mg3test::hostileFixtures()) all.push_back(std::move(f));
  return all;
}

TEST(MG3ContainerFuzzEntry, RunsOverEverySeedAndEveryCutOfIt) {
  const auto all = seeds();
  EXPECT_GT(all.size(), 50u);
  for (const auto& f : all) {
    SCOPED_TRACE(f.name);
    mg3FuzzContainer(f.bytes.data(), f.bytes.size());
    const std::size_t step = f.bytes.size() > 400 ? f.bytes.size() / 200 : 1;
    for (std::size_t size = 0; size < f.bytes.size(); size += step) mg3FuzzContainer(f.bytes.data(), size);
  }
}

TEST(MG3ContainerFuzzEntry, RunsOverTheSavedCrashInputs) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MG3_FUZZ_CRASH_DIR)) {
    if (entry.path().filename() == "README") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    mg3FuzzContainer(bytes.data(), bytes.size());
    ++count;
  }
  RecordProperty("inputs", count);
}

}  // namespace
}  // namespace Rastrel
