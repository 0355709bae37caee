// Benchmark (not a test): decoding a 4096 x 4096 x 3 8-bit lossless
// generation-3 file (5 levels, subblocks of 64, colour code 10) through the
// MrSID reader, single-threaded, beside opj_decompress -threads 1 on the
// same pixels coded losslessly by opj_compress (reversible 5/3, 5 levels,
// 64 x 64 code-blocks, one layer, no tiles). Both read a cached file to all
// pixels; the best of several runs counts.
// Usage: mg3_decode_bench [folder [size [decode]]]; with "decode" only the
// reader's runs over the file a previous run wrote (for profiling).
//
// Memory: mg3_decode_bench folder width memory [height] writes a width x
// height x 3 image (subblocks of 64, 5 levels) of seeded, mostly-zero
// coefficients, coded subblock by subblock without ever holding the image,
// reads it strip by strip into a strip-sized buffer with the reader front's
// usage options, and prints the peak resident memory.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "lt_file_spec.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_coded_image.h"
#include "mg3_color_transform.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_planes.h"

using namespace Rastrel;

namespace {

double seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Natural-looking content: smooth shapes, edges and a little noise.
std::vector<SamplePlane> scenery(lt_uint32 n, std::mt19937& rng) {
  std::vector<SamplePlane> bands(3, SamplePlane(n, n));
  std::normal_distribution<double> noise(0, 2.0);
  for (lt_uint32 y = 0; y < n; ++y)
    for (lt_uint32 x = 0; x < n; ++x) {
      const double u = x / double(n), v = y / double(n);
      const double hills = 60 * std::sin(9 * u + 3 * std::sin(7 * v)) * std::cos(5 * v);
      const double field = ((x / 300 + y / 220) % 3) * 25.0;
      const double base = 110 + hills + field + noise(rng);
      const double tint[3] = {1.0, 0.9, 0.7};
      for (int b = 0; b < 3; ++b)
        bands[b].at(x, y) = static_cast<std::int32_t>(
            std::min(255.0, std::max(0.0, base * tint[b] + 20 * b * v + noise(rng))));
    }
  return bands;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Peak resident memory of this process, in MB (VmHWM).
double peakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

int memoryRun(const std::string& folder, lt_uint32 width, lt_uint32 height) {
  const lt_uint8 levels = 5;
  const lt_uint16 subblock = 64;
  mg3test::HeaderFields f = mg3test::headerFields(width, height, levels, subblock, 3, 32);
  f.colorSpace = 10;
  f.colorTransform = 1;
  // One subblock in 64 of every subband holds small coefficients, drawn
  // from a generator seeded by the subblock's place.
  const MG3ImageInfo info(0, width, height, levels, 3, 32, subblock, 5, 0, 255, 10, 0, 1, 0, 0, 1, 0, false, 5, 0);
  mg3test::PlaneContent content;
  std::vector<std::int32_t> block(std::size_t{subblock} * subblock);
  for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
    for (lt_uint32 i = 0; i < info.getNumSubblocks(s); ++i) {
      std::mt19937 rng(s * 1000003u + i);
      if (rng() % 64 != 0) continue;
      LTIRect r;
      info.getSubblockRect(s, i, r);
      mg3test::CodedSubblock sb;
      sb.subband = static_cast<std::uint8_t>(s);
      sb.subblock = i;
      for (std::uint32_t b = 0; b < 3; ++b) {
        for (auto& v : block) v = static_cast<std::int32_t>(rng() % 9) - 4;
        const mg3test::CoefficientView view{block.data(), static_cast<std::uint32_t>(r.getWidth()),
                                            static_cast<std::uint32_t>(r.getHeight()), subblock};
        for (const auto& p : mg3test::codeBand(static_cast<int>(s), view, 31, [](int) { return false; }))
          sb.planes.push_back({b * 32 + static_cast<std::uint32_t>(p.plane), p.bytes, p.bypass, 0});
      }
      content.push_back(std::move(sb));
    }
  const std::string sid = folder + "/mg3mem.sid";
  writeFile(sid, mg3test::planeFile(f, content, mg3test::planesetOptions(mg3test::kOrderPipe, 0, 1)).bytes);
  content.clear();
  content.shrink_to_fit();
  const double before = peakResidentMB();

  auto t = std::chrono::steady_clock::now();
  MrSIDImageReaderMG3 reader(LTFileSpec(sid.c_str()), false, 1, 3);
  if (reader.initialize() != 0) {
    std::cerr << "open failed\n";
    return 1;
  }
  const LTIScene scene(0, 0, width, height, 1.0);
  LT_STATUS sts = reader.readBegin(scene);
  const uint32_t strips = reader.getNumStrips();
  for (uint32_t i = 0; i < strips && sts == 0; ++i) {
    const LTIScene strip = reader.getStripScene(i);
    LTISceneBuffer buffer(*reader.getPixelProps(), static_cast<uint32_t>(strip.getNumCols()),
                          static_cast<uint32_t>(strip.getNumRows()), nullptr);
    sts = reader.readStrip(buffer, strip);
  }
  if (sts == 0) sts = reader.readEnd();
  std::cout << width << " x " << height << " x 3: status " << sts << ", " << seconds(t) << " s, peak resident "
            << peakResidentMB() << " MB (" << before << " MB before reading)\n";
  return sts == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[3]) == "memory") {
    const lt_uint32 width = static_cast<lt_uint32>(std::atoi(argv[2]));
    return memoryRun(argv[1], width, argc > 4 ? static_cast<lt_uint32>(std::atoi(argv[4])) : width);
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const lt_uint32 n = argc > 2 ? static_cast<lt_uint32>(std::atoi(argv[2])) : 4096;
  const bool decodeOnly = argc > 3 && std::string(argv[3]) == "decode";
  std::mt19937 rng(71);
  const std::vector<SamplePlane> pixels = scenery(n, rng);
  const std::string sid = folder + "/mg3bench.sid";
  const std::string ppm = folder + "/mg3bench.ppm", j2k = folder + "/mg3bench.j2k";
  if (!decodeOnly) {

  // The file: subbands after the RGB to luma/chroma transform, code 10.
  auto t0 = std::chrono::steady_clock::now();
  CodedImage image(pixels, 5, 64, 10, &mg3ColorTransformForward);
  mg3test::HeaderFields f = mg3test::headerFields(n, n, 5, 64, 3, 32);
  f.colorSpace = 10;
  f.colorTransform = 10;
  writeFile(sid, mg3test::planeFile(f, planeContent(image), mg3test::planesetOptions(mg3test::kOrderPipe, 0, 1)).bytes);
  std::cout << "coded in " << seconds(t0) << " s\n";

  // The same pixels for opj_compress.
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << n << " " << n << "\n255\n";
    for (lt_uint32 y = 0; y < n; ++y)
      for (lt_uint32 x = 0; x < n; ++x)
        for (int b = 0; b < 3; ++b) out.put(static_cast<char>(pixels[b].at(x, y)));
  }
  if (std::system(("opj_compress -i " + ppm + " -o " + j2k + " -n 6 -b 64,64 > /dev/null").c_str()) != 0) {
    std::cerr << "opj_compress failed\n";
    return 1;
  }
  }

  double best = 1e9;
  bool exact = true;
  for (int run = 0; run < 3; ++run) {
    auto t = std::chrono::steady_clock::now();
    MrSIDImageReaderMG3 reader(LTFileSpec(sid.c_str()), false, 1, 3);
    if (reader.initialize() != 0) {
      std::cerr << "open failed\n";
      return 1;
    }
    LTISceneBuffer buffer(*reader.getPixelProps(), n, n, nullptr);
    const LT_STATUS sts = reader.read(LTIScene(0, 0, n, n, 1.0), buffer);
    best = std::min(best, seconds(t));
    if (sts != 0) {
      std::cerr << "read failed " << sts << "\n";
      return 1;
    }
    if (run == 0)
      for (lt_uint32 y = 0; y < n && exact; y += 37)
        for (lt_uint32 x = 0; x < n && exact; ++x)
          for (int b = 0; b < 3; ++b)
            exact = exact && *static_cast<const lt_uint8*>(buffer.getWindowBandPosition(
                                 x, y, static_cast<uint16_t>(b))) == pixels[b].at(x, y);
  }
  double bestOpj = 1e9;
  for (int run = 0; run < (decodeOnly ? 0 : 3); ++run) {
    auto t = std::chrono::steady_clock::now();
    const std::string command = "opj_decompress -threads 1 -i " + j2k + " -o " + folder + "/mg3bench_out.ppm";
    if (std::system((command + " > /dev/null").c_str()) != 0) {
      std::cerr << "opj_decompress failed\n";
      return 1;
    }
    bestOpj = std::min(bestOpj, seconds(t));
  }
  const double pixelsCount = double(n) * n;
  std::cout << "lossless: " << (exact ? "yes" : "NO") << "\n";
  std::cout << "mrsid reader:   " << best * 1e9 / pixelsCount << " ns/pixel (" << best << " s)\n";
  std::cout << "opj_decompress: " << bestOpj * 1e9 / pixelsCount << " ns/pixel (" << bestOpj << " s)\n";
  std::cout << "ratio opj / reader: " << bestOpj / best << "\n";
  return 0;
}
