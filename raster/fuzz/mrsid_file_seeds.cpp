// Seeds of the MrSID file harness: the generation-3 test-file writer's
// fixtures, images of the generation-3 test encoder in several shapes, files
// of several generation-3 images, the generation-2 test-file writer's files
// and images of the generation-2 test encoder.
#include "mg2_test_encoder.h"
#include "mg2_test_fixtures.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_image.h"
#include "mg3_enc_pictures.h"
#include "mg3_test_fixtures.h"
#include "mrsid_file_fuzz.h"

namespace Rastrel {

namespace {

// Builds four generation-3 encodings. The seed counter starts at 1 and rises per shape so each
// picture differs, and wide shapes use 16-bit samples with a 65535 maximum. Names read like
// encoded-37x29x1.sid.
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

// Pairs an encoding with its shape name, which is reused for both the bare seed and the embedded
// seed.
struct Generation2Image {
  std::string name;
  mg2enc::Encoded encoded;
};

// Builds three generation-2 encodings with picture seeds starting at 7. The 16-bit shape uses a
// bin width of 256 and a 65535 maximum, the others 2 and 255. Each name, such as 33x21x1, feeds
// two seed names below.
std::vector<Generation2Image> generation2Images() {
  const struct {
    std::int64_t width, height;
    std::uint32_t bands, levels, bits;
    bool dithered;
    std::int32_t block;
  } shapes[] = {{33, 21, 1, 2, 8, false, 0}, {24, 18, 3, 3, 8, true, 8}, {17, 9, 1, 1, 16, false, 0}};
  std::vector<Generation2Image> images;
  std::uint32_t seed = 7;
  for (const auto& s : shapes) {
    mg2enc::EncodeOptions options;
    options.levels = s.levels;
    options.binWidth = s.bits == 16 ? 256.0f : 2.0f;  // indices within 16 bits
    options.bitsPerSample = s.bits;
    options.dithered = s.dithered;
    options.blockWidth = options.blockHeight = s.block;
    options.recordWidth = options.recordHeight = 8;
    const double max = s.bits == 16 ? 65535.0 : 255.0;
    images.push_back({std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.bands),
                      mg2enc::encode(mg2enc::testPicture(s.width, s.height, s.bands, max, seed++), options)});
  }
  return images;
}

// A block placing the image's upper-left corner at (x, y), y growing downwards.
mg3test::GeorefRecord placed(const mg2enc::Encoded& image, double x, double y) {
  // Uses one unit per pixel with y negative per row, over the width and height of the encoding's
  // first pixel plane.
  return mg3test::placedAt(x, y, 1, -1, static_cast<std::uint32_t>(image.pixels[0].width),
                           static_cast<std::uint32_t>(image.pixels[0].height));
}

// Generation-2 images alone, embedded alone in a container, and an RGB one
// among the generation-3 members of the four-member composite.
std::vector<FuzzSeed> generation2Files() {
  std::vector<FuzzSeed> seeds;
  const std::vector<Generation2Image> images = generation2Images();
  // Each generation-2 image gives two seeds: its bare file, and the same encoding embedded in a
  // container placed at (500, 700).
  for (const Generation2Image& image : images) {
    seeds.push_back({"mg2-encoded-" + image.name + ".sid", image.encoded.file.bytes});
    seeds.push_back({"embedded-mg2-" + image.name + ".sid",
                     mg3test::embeddedGeneration2File(image.encoded, 4, placed(image.encoded, 500, 700)).bytes});
  }
  std::vector<mg3test::CompositeMember> members = mg3test::paintedComposite(false).members;
  // images[1] is the 24 x 18 three-band dithered shape, so reordering the shapes changes which
  // image joins the composite.
  const mg2enc::Encoded& rgb = images[1].encoded;
  // Inserting at begin() + 2 needs the painted composite to have at least two members. The other
  // members keep their order around the inserted one.
  members.insert(members.begin() + 2,
                 mg3test::generation2Member(
12, rgb, placed(rgb, 1040, 4980)));
  seeds.push_back({"composite-mixed.sid", mg3test::compositeFile(members).bytes});
  return seeds;
}

}  // namespace

// Seeds come in a fixed order: the generation-3 encodings, the plain and mirrored composites, the
// generation-2 files, then each generation's well-formed and hostile fixtures, with names prefixed
// mg3- or mg2-.
std::vector<FuzzSeed> mrsidFuzzFileSeeds() {
  std::vector<FuzzSeed> seeds = encodedImages();
  for (bool mirrored : {false, true})
    seeds.push_back({mirrored ? "composite-mirrored.sid" : "composite.sid",
                     mg3test::paintedComposite(mirrored).file.bytes});
  for (FuzzSeed& seed : generation2Files()) seeds.push_back(std::move(seed));
  for (const auto& list : {mg3test::wellFormedFixtures(), mg3test::hostileFixtures()})
    for (const mg3test::Fixture& f : list) seeds.push_back({"mg3-" + f.name + ".sid", f.bytes});
  for (const auto& list : {mg2test::wellFormedFixtures(), mg2test::hostileFixtures()})
    for (const mg2test::Fixture& f : list) seeds.push_back({"mg2-" + f.name + ".sid", f.file.bytes});
  return seeds;
}

}  // namespace Rastrel
