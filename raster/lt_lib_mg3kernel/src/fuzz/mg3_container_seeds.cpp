// Writes the fuzz harness's seeds: every well-formed and hostile fixture of
// the test-file writer, one file each, into the directory given.
#include <cstdio>
#include <fstream>
#include <string>

#include "mg3_test_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  int count = 0;
  for (const auto& list : {mg3test::wellFormedFixtures(), mg3test::hostileFixtures()}) {
    for (const mg3test::Fixture& f : list) {
      std::ofstream out(std::string(argv[1]) + "/" + f.name + ".sid", std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
      if (!out) return 1;
      ++count;
    }
  }
  std::printf("%d seeds\n", count);
  return 0;
}
