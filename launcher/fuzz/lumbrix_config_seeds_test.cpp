// The configuration harness's seeds reach the files they carry.
#include "lumbrix_config_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumbrix {
namespace {

const FuzzSeed& seedNamed(const std::vector<FuzzSeed>& seeds, const std::string& name) {
  const auto it = std::find_if(seeds.begin(), seeds.end(), [&](const FuzzSeed& s) { return s.name == name; });
  if (it == seeds.end()) throw std::runtime_error("no seed " + name);
  return *it;
}

// The main test configuration includes golden-extra.config, which sets the
// log file and adds the last argument: both must be there once the harness
// has read the seed.
TEST(LumbrixConfigSeeds, GoldenSeedReadsTheIncludedFile) {
  const auto seeds = lumbrixFuzzConfigSeeds();
  for (const char* name : {"golden", "golden-registry"}) {
    const FuzzSeed& seed = seedNamed(seeds, name);
    const LauncherState state = lumbrixFuzzConfigState(seed.bytes.data(), seed.bytes.size());
    EXPECT_NE(std::find(state.vmParamNames.begin(), state.vmParamNames.end(), "-DLOGFILE"),
              state.vmParamNames.end())
        << name;
    ASSERT_FALSE(state.appArgs.empty()) << name;
    EXPECT_EQ(state.appArgs.back(), "trailing\\") << name;
  }
}

}  // namespace
}  // namespace lumbrix
