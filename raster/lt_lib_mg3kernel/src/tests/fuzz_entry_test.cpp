// The container harness's entry over every cut of the writer's fixtures (the
// fuzzer's seeds; the seeds themselves and the saved inputs replay in
// fuzz.mg3_container).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Rastrel
