// Writes the generation-3 files of the bridge's Java scenarios into a
// folder, with what reading them must give: for each file NAME.sid, the
// samples of the whole image (NAME.full), of the image at magnification 1/2
// (NAME.half), band after band, one byte a sample; a damaged copy of the
// first file (corrupt.sid); and the four-member composite of the composite
// reader's tests (composite.sid), with the painter's composition of its
// members at magnifications 1 and 1/2; the mixed composite of generation-3
// and generation-2 members (mixed.sid, one band), with its composition at 1
// and the C++ read at 1/2; and a file listing no image (empty.sid). Files at
// the edges of what the readers report: a generation-3 image, a generation-2
// image and a composite 4096 pixels wide (wide-g3.sid and wide-g2.sid,
// 4096 x 64, 2 levels; wide-composite.sid, 4096 x 32 of two members, 1
// level); headers of impossible sizes (g3-width-0.sid, g3-width-2^31.sid,
// g2-height-0.sid, g2-width-2^31-1.sid); the 64-byte generation-2 file whose
// block table size wraps 64 bits, alone and as both members of a composite
// (wrap-g2.sid, wrap-composite.sid); a grey 16384 x 16384 header with
// subblocks of 8192 and no coded plane, whose reads the default read memory
// budget refuses (huge-subblocks.sid, 1 level). Images with levels below
// 3 x 3 samples (small-WxH[-rgb].sid, coded losslessly by the test encoder),
// with their samples at each level k (small-WxH[-rgb].k) and at
// magnification 2 (small-WxH[-rgb].up).
// Usage: mg3_scenario_files folder

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "mg3_coded_image.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_expect.h"
#include "mg3_enc_pictures.h"
#include "mg3_grey_members.h"
#include "mg2_test_fixtures.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_planes.h"

namespace {

using namespace Rastrel;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> samples(const std::vector<SamplePlane>& bands) {
  std::vector<std::uint8_t> out;
  for (const SamplePlane& p : bands)
    for (std::int32_t v : p.samples) out.push_back(static_cast<std::uint8_t>(std::min(std::max(v, 0), 255)));
  return out;
}

std::vector<std::uint8_t> writeImage(const std::string& folder, const std::string& name, lt_uint32 w, lt_uint32 h,
                                     lt_uint16 bands, std::mt19937& rng) {
  CodedImage image(w, h, 3, bands, 16, 5, rng);
  mg3test::HeaderFields f = mg3test::headerFields(w, h, 3, 16, bands, 32);
  f.colorSpace = bands == 3 ? 10 : 1;
  f.colorTransform = 1;
  const std::vector<std::uint8_t> file = mg3test::planeFile(f, planeContent(image)).bytes;
  writeBytes(folder + "/" + name + ".sid", file);
  writeBytes(folder + "/" + name + ".full", samples(image.lowPass[0]));
  writeBytes(folder + "/" + name + ".half", samples(image.lowPass[1]));
  return file;
}

// The mixed composite: its composition at 1, and at 1/2 what the C++ reader
// gives (the generation-2 member's pixels there are known within a
// tolerance only).
void writeMixed(const std::string& folder) {
  const TestSupport::MixedComposite mixed = TestSupport::mixedComposite();
  const std::string base = folder + "/mixed";
  writeBytes(base + ".sid", mixed.file.bytes);
  writeBytes(base + ".full", samples(mg3test::paintComposite(72, 44, 1, mixed.full, 1.0).bands));
  MrSIDImageReaderMG3 reader(LTFileSpec((base + ".sid").c_str()), false, 1, 3);
  std::vector<lt_int32> half;
  if (reader.initialize() != 0 || readScene(reader, LTIScene(0, 0, 36, 22, 0.5), half) != 0)
    throw std::runtime_error("cannot read " + base + ".sid");
  writeBytes(base + ".half", std::vector<std::uint8_t>(half.begin(), half.end()));
}

std::vector<std::uint8_t> headerOnly(lt_uint32 w, lt_uint32 h, std::uint8_t levels, std::uint16_t subblock) {
  mg3test::HeaderFields f = mg3test::headerFields(w, h, levels, subblock, 1, 32);
  f.colorSpace = 1;
  return mg3test::planeFile(f, {}).bytes;
}

// A header the decoder reads (as the encoder writes it), with no coded plane:
// every sample 0.
std::vector<std::uint8_t> decodableHeaderOnly(lt_uint32 w, lt_uint32 h, std::uint8_t levels,
                                              std::uint16_t subblock) {
  mg3test::HeaderFields f = mg3test::headerFields(w, h, levels, subblock, 1, 32);
  f.colorSpace = 1;
  f.colorTransform = 1;
  return mg3test::planeFile(f, {}).bytes;
}

std::vector<std::uint8_t> generation2Header(std::uint32_t width, std::uint32_t height) {
  mg2test::FileSpec spec = mg2test::baseSpec();
  spec.width = width;
  spec.height = height;
  return mg2test::writeFile(spec).bytes;
}

void writeEdges(const std::string& folder) {
  writeBytes(folder + "/wide-g3.sid", headerOnly(4096, 64, 2, 32));
  writeBytes(folder + "/wide-g2.sid", TestSupport::generation2Grey(4096, 64, 2, 7).encoded.file.bytes);
  writeBytes(folder + "/wide-composite.sid",
             mg3test::compositeFile({TestSupport::greyMember(1, 2048, 32, 0.0, 0.0, 3),
                                     TestSupport::greyMember(2, 2048, 32, 2048.0, 0.0, 4)})
                 .bytes);
  writeBytes(folder + "/g3-width-0.sid", headerOnly(0, 64, 2, 32));
  writeBytes(folder + "/g3-width-2^31.sid", headerOnly(0x80000000u, 8, 0, 65535));
  writeBytes(folder + "/g2-height-0.sid", generation2Header(16, 0));
  writeBytes(folder + "/g2-width-2^31-1.sid", generation2Header(0x7FFFFFFF, 8));
  writeBytes(folder + "/huge-subblocks.sid", decodableHeaderOnly(16384, 16384, 1, 8192));
  writeBytes(folder + "/wrap-g2.sid", mg2test::wrappingBlockTableFile());
  writeBytes(folder + "/wrap-composite.sid", mg2test::wrappingBlockTableComposite());
}

void writeSmall(const std::string& folder) {
  const struct {
    std::uint32_t width, height;
    std::uint8_t levels;
    std::uint16_t bands;
  } images[] = {{5, 2, 1, 3}, {2, 9, 0, 1}, {7, 1, 2, 1}, {1, 9, 3, 1},
                {9, 1, 3, 3}, {3, 3, 3, 1}, {4, 9, 3, 3}, {16, 8, 2, 1}};
  std::uint32_t seed = 90;
  for (const auto& i : images) {
    mg3test::EncoderOptions options;
    options.levels = i.levels;
    options.subblockSize = 4;
    if (i.bands == 3) options.colourTransform = mg3test::kColourFromRgb;
    const mg3test::EncodedImage image =
        mg3test::encodeImage(mg3test::noiseImage(i.width, i.height, i.bands, 0, 255, ++seed), options);
    const std::string base = folder + "/small-" + std::to_string(i.width) + "x" + std::to_string(i.height) +
                             (i.bands == 3 ? "-rgb" : "");
    writeBytes(base + ".sid", image.file());
    for (std::uint32_t k = 0; k <= i.levels; ++k)
      writeBytes(base + "." + std::to_string(k), samples(image.lowPass[k].bands));
    writeBytes(base + ".up", samples(mg3test::zeroDetailEnlargement(image.pixels, 1).bands));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mg3_scenario_files folder\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    std::mt19937 rng(61);
    std::vector<std::uint8_t> grey = writeImage(argv[1], "grey", 75, 53, 1, rng);
    writeImage(argv[1], "rgb", 64, 70, 3, rng);
    // Coded bytes overwritten past the headers: the read fails, cleanly.
    for (std::size_t i = grey.size() / 2; i < grey.size(); i += 3) grey[i] = static_cast<std::uint8_t>(rng());
    writeBytes(std::string(argv[1]) + "/corrupt.sid", grey);
    const mg3test::PaintedComposite composite = mg3test::paintedComposite(false);
    writeBytes(std::string(argv[1]) + "/composite.sid", composite.file.bytes);
    writeBytes(std::string(argv[1]) + "/composite.full", samples(composite.full.bands));
    writeBytes(std::string(argv[1]) + "/composite.half", samples(composite.half.bands));
    writeMixed(argv[1]);
    mg3test::FileWriter empty;
    empty.addFiller(mg3test::kTypeContents, 24);
    writeBytes(std::string(argv[1]) + "/empty.sid", empty.bytes());
    writeEdges(argv[1]);
    writeSmall(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
