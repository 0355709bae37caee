// Seeds of the generation-2 harness: the test-file writer's files under each
// database option, and code tables with records of its sample coefficients.
#include "mg2_records_fuzz.h"
#include "mg2_test_fixtures.h"
#include "mg2_test_huffman.h"

namespace Rastrel {

std::vector<FuzzSeed> mg2FuzzRecordsSeeds() {
  std::vector<FuzzSeed> seeds;
  std::uint8_t options = 0;
  for (const auto& list : {mg2test::wellFormedFixtures(), mg2test::hostileFixtures()})
    for (const mg2test::Fixture& f : list) {
      std::vector<std::uint8_t> bytes{options, static_cast<std::uint8_t>(f.name.size())};
      bytes.insert(bytes.end(), f.file.bytes.begin(), f.file.bytes.end());
      seeds.push_back({"file-" + f.name, bytes});
      options = static_cast<std::uint8_t>((options + 2) % 16);
    }
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<std::int32_t> coefficients = mg2test::sampleCoefficients(64 * seed, seed);
    const auto symbols = mg2test::symbolsFor(coefficients);
    const mg2test::CodeTable table = mg2test::codeTableForSymbols([&] {
      mg2test::Bytes s;
      for (const auto& symbol : symbols) s.push_back(symbol.value);
      return s;
    }());
    // An 8 x 8 seed record, whole in the decoded rectangle.
    std::vector<std::uint8_t> bytes{1, 7, static_cast<std::uint8_t>(8 * seed - 1)};
    bytes.insert(bytes.end(), table.counts.begin(), table.counts.end());
    bytes.insert(bytes.end(), table.values.begin(), table.values.end());
    const mg2test::Bytes record = mg2test::recordBytes(symbols, table);
    bytes.insert(bytes.end(), record.begin(), record.end());
    seeds.push_back({"record-" + std::to_string(seed), bytes});
  }
  return seeds;
}

}  // namespace Rastrel
