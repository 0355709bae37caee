// Seeds of the container harness: every well-formed and hostile fixture of
// the test-file writer.
#include "mg3_container_fuzz.h"
#include "mg3_test_fixtures.h"

namespace Rastrel {

std::vector<FuzzSeed> mg3FuzzContainerSeeds() {
  std::vector<FuzzSeed> seeds;
  for (const auto& list : {mg3test::wellFormedFixtures(), mg3test::hostileFixtures()})
    for (const mg3test::Fixture& f : list) seeds.push_back({f.name + ".sid", f.bytes});
  return seeds;
}

}  // namespace Rastrel
