// Seeds of the configuration harness: the launcher's test configurations
// (the main one including the other by the relative name it gives, which is
// the name the harness's file map holds), its sample configuration and its test
// registry, with and without a Java path in the configuration, and inputs
// past the limits of the launcher's text files.
#include <fstream>
#include <iterator>

#include "lumbrix/platform/platform.h"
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
  const std::string golden = dataFile("golden.config") + "==> golden-extra.config\n" + dataFile("golden-extra.config");
  const std::string registry = "==> /app/registry.reg\n" + dataFile("registry/java8.reg");
  const std::string byVersion = "javaVersion 1.8\nmainclass a.B\naddjars /app/lib\n==> /app/lib/a.jar\n";
  // Past the reading limits (a line of 64 KiB, 16 MiB a load), each input
  // staying under the 1 MiB a fuzzer input holds by default: a line one
  // byte too long and one just within, in the configuration and in the
  // registry; a 1,000,000-byte file included 17 times; bytes that are no
  // text, with a line feed only now and then.
  const std::string atLimit = "vmparam -Dlong=" + std::string(platform::kMaxLineBytes - 15, 'v') + "\n";
  const std::string pastLimit = "vmparam -Dlong=" + std::string(platform::kMaxLineBytes - 14, 'v') + "\n";
  std::string includes = "mainclass a.B\njavapath java\n";
  for (int i = 0; i < 17; ++i) includes += "include /app/big.config\n";
  std::string big = "vmparam -Dbig=1\n";
  while (big.size() < 1000000) big += "# " + std::string(997, 'c') + "\n";
  big.resize(1000000 - 1);
  std::string binary;
  std::uint32_t state = 39;
  for (std::size_t i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    char byte = static_cast<char>(state >> 24);
    if (byte == '\n' && i % 100000 < 70000) byte = '\0';  // 70,000 bytes without a line end
    binary.push_back(byte);
  }
  return {seed("golden", golden),
          seed("golden-registry", golden + registry),
          seed("sample", std::string(kSampleConfigText)),
          seed("sample-registry", std::string(kSampleConfigText) + registry),
          seed("version-registry", byVersion + registry),
          seed("line-at-limit", atLimit + golden + registry),
          seed("line-past-limit", "appname A\n" + pastLimit + golden + registry),
          seed("registry-line-past-limit", "mainclass a.B\n" + registry + "\"Long\"=\"" + pastLimit + "\"\n"),
          seed("load-past-limit", includes + "==> /app/big.config\n" + big),
          seed("binary", binary)};
}

}  // namespace lumbrix
