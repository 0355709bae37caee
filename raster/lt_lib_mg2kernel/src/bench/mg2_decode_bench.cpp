// Benchmark of the generation-2 reader (not a test).
//
//   mg2_decode_bench speed FOLDER
//     Writes 4096 x 4096 x 3 8-bit files at a fine and a typical bin width
//     with the test encoder's streaming generator and reads each strip-wise
//     through the reader; prints ns/pixel and the shares of Huffman decoding
//     (with dequantisation), synthesis, pixel conversion and the trees'
//     bookkeeping.
//   mg2_decode_bench memory FILE WIDTH HEIGHT
//     Writes a WIDTH x HEIGHT x 3 file and reads it strip-wise into one
//     strip-sized buffer; prints the peak resident memory of the process.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "MG2ImageReader.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg2_decoder.h"
#include "mg2_test_encoder.h"

namespace {

using namespace Rastrel;

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct ReadResult {
  LT_STATUS status = 0;
  double seconds = 0;
  MG2DecoderTimes times;
};

// The whole image, strip after strip, into one strip-sized buffer.
ReadResult readStripWise(const std::string& path) {
  ReadResult result;
  MG2ImageReader reader(LTFileSpec(path.c_str()), false, 1, 3);
  result.status = reader.initialize();
  if (result.status != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const LTIScene scene(0, 0, reader.getWidth(), reader.getHeight(), 1.0);
  result.status = reader.readBegin(scene);
  LTISceneBuffer buffer(*reader.getPixelProps(), reader.getWidth(), reader.getStripHeight(), nullptr);
  for (uint32_t k = 0; result.status == 0 && k < reader.getNumStrips(); ++k) {
    const LTIScene strip = reader.getStripScene(k);
    LTISceneBuffer window(buffer, 0, 0, static_cast<uint32_t>(strip.getNumCols()), static_cast<uint32_t>(strip.getNumRows()));
    result.status = reader.readStrip(window, strip);
  }
  if (result.status == 0) result.status = reader.readEnd();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reader.getDecoder() != nullptr) result.times = reader.getDecoder()->getTimes();
  return result;
}

int speed(const std::string& folder) {
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    float binWidth;
    double nonZeroShare;
  };
  const Case cases[] = {{"fine", 0.25f, 0.5}, {"typical", 4.0f, 0.05}};
  for (const Case& c : cases) {
    mg2enc::GeneratorOptions options;
    options.width = 4096;
    options.height = 4096;
    options.bands = 3;
    options.levels = 5;
    options.binWidth = c.binWidth;
    options.nonZeroShare = c.nonZeroShare;
    const std::string path = folder + "/bench_" + c.name + ".sid";
    const std::uint64_t bytes = mg2enc::generateFile(path, options);
    const ReadResult r = readStripWise(path);
    if (r.status != 0) {
      std::cerr << c.name << ": read failed with " << r.status << "\n";
      return 1;
    }
    const double pixels = 4096.0 * 4096.0;
    const double strips = r.times.strips > 0 ? r.times.strips : 1;
    const double bookkeeping = strips - r.times.leaves - r.times.synthesis - r.times.output;
    std::printf("%-8s B %-5g file %8.1f MB  %6.2f ns/pixel  Huffman+dequantisation %4.1f%%  synthesis %4.1f%%  "
                "pixels %4.1f%%  tree bookkeeping %4.1f%%\n",
                c.name, double(c.binWidth), bytes / 1048576.0, r.seconds * 1e9 / pixels, 100 * r.times.leaves / strips,
                100 * r.times.synthesis / strips, 100 * r.times.output / strips, 100 * bookkeeping / strips);
    std::filesystem::remove(path);
  }
  return 0;
}

int memory(const std::string& path, std::uint32_t width, std::uint32_t height) {
  mg2enc::GeneratorOptions options;
  options.width = width;
  options.height = height;
  options.bands = 3;
  options.levels = 5;
  const std::uint64_t bytes = mg2enc::generateFile(path, options);
  const double before = peakResidentMB();
  const ReadResult r = readStripWise(path);
  std::filesystem::remove(path);
  if (r.status != 0) {
    std::cerr << "read failed with " << r.status << "\n";
    return 1;
  }
  std::printf("%u x %u x 3: file %.1f MB, read %.1f s (%.2f ns/pixel), peak resident %.1f MB (%.1f MB before the read)\n",
              width, height, bytes / 1048576.0, r.seconds, r.seconds * 1e9 / (double(width) * height), peakResidentMB(),
              before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "speed" && argc == 3) return speed(argv[2]);
    if (mode == "memory" && argc == 5)
      return memory(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])), static_cast<std::uint32_t>(std::stoul(argv[4])));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: mg2_decode_bench speed FOLDER | memory FILE WIDTH HEIGHT\n";
  return 2;
}
