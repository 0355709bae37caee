// Writes the generation-2 files of the bridge's Java scenarios into a
// folder, each coded by the test encoder, with what reading them must give:
// for each file NAME.sid, the samples the C++ reader gives for the whole
// image at magnifications 1 (NAME.full), 1/2 (NAME.half) and 2 (NAME.double),
// the original pixels (NAME.orig), all band after band, one byte a sample,
// and the round trip's pixel tolerance as text (NAME.tol). g2damaged.sid is
// g2fine.sid with the bytes of its first low-pass record overwritten: it
// opens, and decoding it fails inside the reader (checked here).
// Usage: mg2_scenario_files folder

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "MG2ImageReader.h"
#include "mg2_test_encoder.h"
#include "test_support/mg2_reader_files.h"

namespace {

using namespace Rastrel;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeRead(const std::string& path, MG2ImageReader& reader, double mag) {
  uint32_t width = 0, height = 0;
  if (reader.getDimsAtMag(mag, width, height) != 0) throw std::runtime_error("no size at a magnification");
  const TestSupport::SceneRead read = TestSupport::readScene(reader, LTIScene(0, 0, width, height, mag));
  if (read.status != 0) throw std::runtime_error("read failed: " + std::to_string(read.status));
  std::vector<std::uint8_t> all;
  for (const auto& band : read.bands) all.insert(all.end(), band.begin(), band.end());
  writeBytes(path, all);
}

mg2enc::Encoded writeImage(const std::string& folder, const std::string& name, std::int64_t width, std::int64_t height,
                std::uint32_t bands, float binWidth, bool dithered) {
  const mg2enc::Planes pixels = mg2enc::testPicture(width, height, bands, 255.0, 29);
  mg2enc::EncodeOptions options;
  options.levels = 3;
  options.binWidth = binWidth;
  options.dithered = dithered;
  options.blockWidth = options.blockHeight = 32;
  options.recordWidth = options.recordHeight = 16;
  const mg2enc::Encoded encoded = mg2enc::encode(pixels, options);
  const std::string base = folder + "/" + name;
  writeBytes(base + ".sid", encoded.file.bytes);
  std::vector<std::uint8_t> original;
  for (const mg2enc::Plane& p : pixels)
    for (double v : p.values) original.push_back(static_cast<std::uint8_t>(v));
  writeBytes(base + ".orig", original);
  std::ofstream(base + ".tol") << mg2enc::pixelTolerance(encoded) << "\n";
  MG2ImageReader reader(LTFileSpec((base + ".sid").c_str()), false, 1, 3);
  if (reader.initialize() != 0) throw std::runtime_error("cannot open " + base + ".sid");
  writeRead(base + ".full", reader, 1.0);
  writeRead(base + ".half", reader, 0.5);
  writeRead(base + ".double", reader, 2.0);
  return encoded;
}

// The file with every byte of its first low-pass record set, written to
// `to`; reading its whole image must fail.
void writeDamaged(const mg2enc::Encoded& encoded, const std::string& to) {
  std::vector<std::uint8_t> bytes = encoded.file.bytes;
  const mg2test::WrittenRecord& record = encoded.file.band(0, 0, 0).records.at(0);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(record.offset), record.size, 0xFF);
  writeBytes(to, bytes);
  MG2ImageReader reader(LTFileSpec(to.c_str()), false, 1, 3);
  if (reader.initialize() != 0) throw std::runtime_error("the damaged file does not open: " + to);
  const TestSupport::SceneRead read =
      TestSupport::readScene(reader, LTIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0));
  if (read.status == 0) throw std::runtime_error("the damaged file reads: " + to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mg2_scenario_files folder\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    const mg2enc::Encoded fine = writeImage(argv[1], "g2fine", 64, 48, 1, 0.1f, false);
    writeImage(argv[1], "g2rgb", 53, 41, 3, 1.5f, true);
    writeDamaged(fine, std::string(argv[1]) + "/g2damaged.sid");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
