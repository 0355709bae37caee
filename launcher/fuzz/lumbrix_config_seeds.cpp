// Seeds of the configuration harness: the launcher's test configurations
// (the main one including the other), its sample configuration and its test
// registry, with and without a Java path in the configuration.
#include <fstream>
#include <iterator>

#include "lumbrix/sample_config.h"
#include "lumbrix_config_fuzz.h"

namespace lumbrix {

namespace {

std::string dataFile(const std::string& name) {
  std::ifstream in(std::string(LUMBRIX_FUZZ_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

FuzzSeed seed(const std::string& name, const std::string& text) {
  return {name, std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

std::vector<FuzzSeed> lumbrixFuzzConfigSeeds() {
  const std::string golden = dataFile("golden.config") + "==> /app/golden-extra.config\n" + dataFile("golden-extra.config");
  const std::string registry = "==> /app/registry.reg\n" + dataFile("registry/java8.reg");
  const std::string byVersion = "javaVersion 1.8\nmainclass a.B\naddjars /app/lib\n==> /app/lib/a.jar\n";
  return {seed("golden", golden),
          seed("golden-registry", golden + registry),
          seed("sample", std::string(kSampleConfigText)),
          seed("sample-registry", std::string(kSampleConfigText) + registry),
          seed("version-registry", byVersion + registry)};
}

}  // namespace lumbrix
