// Writes one harness's seeds (FUZZ_SEEDS) into the folder given, a file each.
#include <cstdio>
#include <fstream>

#include "fuzz_seed.h"
#include FUZZ_HEADER

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::vector<FuzzSeed> seeds = FUZZ_SEEDS();
  for (const FuzzSeed& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return 1;
  }
  std::printf("%zu seeds\n", seeds.size());
  return 0;
}
