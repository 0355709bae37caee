// Seeds of the MrSID file harness: the generation-3 test-file writer's
// fixtures, images of the generation-3 test encoder in several shapes, and
// the generation-2 test-file writer's files.
#include "mg2_test_fixtures.h"
#include "mg3_enc_image.h"
#include "mg3_enc_pictures.h"
#include "mg3_test_fixtures.h"
#include "mrsid_file_fuzz.h"

namespace Rastrel {

namespace {

std::vector<FuzzSeed> encodedImages() {
  const struct {
    std::uint32_t width, height;
    std::uint16_t bands;
    std::uint8_t levels;
    std::uint16_t subblock;
    bool wide;
  } shapes[] = {{37, 29, 1, 2, 16, false}, {24, 40, 3, 3, 8, false}, {19, 17, 1, 1, 8, true}, {30, 12, 4, 2, 8, false}};
  std::vector<FuzzSeed> seeds;
  std::uint32_t seed = 1;
  for (const auto& s : shapes) {
    mg3test::EncoderOptions options;
    options.levels = s.levels;
    options.subblockSize = s.subblock;
    options.format = s.wide ? mg3test::unsigned16() : mg3test::unsigned8();
    options.bypass = mg3test::bypassFromPlane(6);
    const mg3test::PixelImage pixels = mg3test::naturalImage(s.width, s.height, s.bands, s.wide ? 65535 : 255, seed++);
    seeds.push_back({"encoded-" + std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                         std::to_string(s.bands) + ".sid",
                     mg3test::encodeImage(pixels, options).file()});
  }
  return seeds;
}

}  // namespace

std::vector<FuzzSeed> mrsidFuzzFileSeeds() {
  std::vector<FuzzSeed> seeds = encodedImages();
  for (const auto& list : {mg3test::wellFormedFixtures(), mg3test::hostileFixtures()})
    for (const mg3test::Fixture& f : list) seeds.push_back({"mg3-" + f.name + ".sid", f.bytes});
  for (const auto& list : {mg2test::wellFormedFixtures(), mg2test::hostileFixtures()})
    for (const mg2test::Fixture& f : list) seeds.push_back({"mg2-" + f.name + ".sid", f.file.bytes});
  return seeds;
}

}  // namespace Rastrel
