// Benchmark (not a test): strip-wise reads beside whole reads, the way the
// Java bridge reads (one reader opened as the bridge opens it, one read()
// per scene into a zero-filled block of three planes), single-threaded.
//
//   mg3_strip_bench [folder [size]]
//   mg3_strip_bench once FILE MAG ROWS
//     One read of FILE at magnification MAG in scenes of ROWS rows (0: whole),
//     for strace or perf.
//
// Writes (once; later runs reuse the files in the folder) a size x size x 3
// picture with texture, noise and edges over smooth shapes, coded losslessly
// by the test encoder (5 levels, subblocks of 64, colour code 10) in the
// data-first and the interleaved layout, and coded as a generation-2 file by
// the generation-2 test encoder. For each file it times, from opening the
// reader to closing it: the whole image, the image in strips of 64, 256 and
// 1024 rows top to bottom, and the whole image at 1/4 and 1/16. It prints
// the best of three runs in wall, user and system time and each strip
// read's ratio to the whole read.

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>

#include "lt_file_spec.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg2_test_encoder.h"
#include "mg3_coded_image.h"
#include "mg3_color_transform.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_planes.h"

using namespace Rastrel;

namespace {

struct Times {
  double wall = 1e30, user = 0, system = 0;
};

double cpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// Texture and noise over smooth shapes, with the edges of fields and a grid.
std::vector<SamplePlane> picture(lt_uint32 n) {
  std::mt19937 rng(97);
  std::normal_distribution<double> noise(0, 9.0);
  std::vector<SamplePlane> bands(3, SamplePlane(n, n));
  for (lt_uint32 y = 0; y < n; ++y)
    for (lt_uint32 x = 0; x < n; ++x) {
      const double u = x / double(n), v = y / double(n);
      const double hills = 55 * std::sin(9 * u + 3 * std::sin(7 * v)) * std::cos(5 * v);
      const double texture = 14 * std::sin(x * 0.9 + 2 * std::sin(y * 0.31)) * std::cos(y * 0.7);
      const double fields = ((x / 173 + y / 131) % 3) * 22.0 + ((x % 97) < 3 || (y % 89) < 2 ? 40 : 0);
      const double base = 100 + hills + texture + fields + noise(rng);
      const double tint[3] = {1.0, 0.85, 0.65};
      for (int b = 0; b < 3; ++b)
        bands[b].at(x, y) = static_cast<std::int32_t>(
            std::min(255.0, std::max(0.0, base * tint[b] + 25 * b * v + noise(rng) * 0.5)));
    }
  return bands;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void makeFiles(const std::string& folder, lt_uint32 n, const std::string& dataFirst, const std::string& interleaved,
               const std::string& gen2) {
  if (std::filesystem::exists(dataFirst) && std::filesystem::exists(interleaved) && std::filesystem::exists(gen2))
    return;
  const std::vector<SamplePlane> pixels = picture(n);
  {
    CodedImage image(pixels, 5, 64, 10, &mg3ColorTransformForward);
    mg3test::HeaderFields f = mg3test::headerFields(n, n, 5, 64, 3, 32);
    f.colorSpace = 10;
    f.colorTransform = 10;
    const mg3test::PlaneContent content = planeContent(image);
    writeFile(dataFirst, mg3test::planeFile(f, content, mg3test::planesetOptions(mg3test::kOrderPipe, 2, 1)).bytes);
    writeFile(interleaved, mg3test::planeFile(f, content, mg3test::planesetOptions(mg3test::kOrderPipe, 0, 1)).bytes);
  }
  mg2enc::Planes planes(3, mg2enc::Plane(n, n));
  for (int b = 0; b < 3; ++b)
    for (lt_uint32 y = 0; y < n; ++y)
      for (lt_uint32 x = 0; x < n; ++x) planes[b].at(x, y) = pixels[b].at(x, y);
  mg2enc::EncodeOptions options;
  options.levels = 5;
  options.binWidth = 4.0f;
  options.dithered = true;
  options.blockWidth = options.blockHeight = 512;
  writeFile(gen2, mg2enc::encode(planes, options).file.bytes);
  std::cout << "files written to " << folder << "\n";
}

// Opens the file as the bridge does and reads the image at `mag` in scenes
// of `rows` rows (0: the whole image at once).
LT_STATUS readOnce(const std::string& path, double mag, lt_uint32 rows) {
  MrSIDImageReaderMG3 reader(LTFileSpec(path.c_str()), false, 1, 3);
  LT_STATUS sts = reader.initialize();
  if (sts != 0) return sts;
  uint32_t w = 0, h = 0;
  if ((sts = reader.getDimsAtMag(mag, w, h)) != 0) return sts;
  const lt_uint32 step = rows == 0 ? h : rows;
  std::vector<std::uint8_t> block;
  for (lt_uint32 y = 0; y < h && sts == 0; y += step) {
    const lt_uint32 n = std::min(step, h - y);
    const std::size_t plane = std::size_t{w} * n;
    block.assign(3 * plane, 0);
    void* data[3] = {block.data(), block.data() + plane, block.data() + 2 * plane};
    LTISceneBuffer buffer(*reader.getPixelProps(), w, n, data);
    sts = reader.read(LTIScene(0, y, w, n, mag), buffer);
  }
  return sts;
}

Times timeRead(const std::string& path, double mag, lt_uint32 rows) {
  Times best;
  for (int run = 0; run < 3; ++run) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t = std::chrono::steady_clock::now();
    const LT_STATUS sts = readOnce(path, mag, rows);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    getrusage(RUSAGE_SELF, &after);
    if (sts != 0) {
      std::cerr << path << ": read failed with " << sts << "\n";
      std::exit(1);
    }
    if (wall < best.wall) {
      best.wall = wall;
      best.user = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
      best.system = cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
    }
  }
  return best;
}

void report(const std::string& what, const Times& t, const Times* whole) {
  std::cout << std::left << std::setw(34) << what << std::right << std::fixed << std::setprecision(1)
            << std::setw(9) << t.wall * 1e3 << " ms" << std::setw(9) << t.user * 1e3 << " user" << std::setw(8)
            << t.system * 1e3 << " sys";
  if (whole != nullptr) std::cout << std::setprecision(2) << "   x" << t.wall / whole->wall;
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::string(argv[1]) == "once") {
    const LT_STATUS sts = readOnce(argv[2], std::atof(argv[3]), static_cast<lt_uint32>(std::atoi(argv[4])));
    std::cout << "status " << sts << "\n";
    return sts == 0 ? 0 : 1;
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const lt_uint32 n = argc > 2 ? static_cast<lt_uint32>(std::atoi(argv[2])) : 2048;
  const std::string tag = std::to_string(n);
  const std::string dataFirst = folder + "/strips_" + tag + "_datafirst.sid";
  const std::string interleaved = folder + "/strips_" + tag + "_interleaved.sid";
  const std::string gen2 = folder + "/strips_" + tag + "_gen2.sid";
  makeFiles(folder, n, dataFirst, interleaved, gen2);
  const struct {
    const char* name;
    std::string path;
  } files[] = {{"data-first", dataFirst}, {"interleaved", interleaved}, {"generation 2", gen2}};
  for (const auto& file : files) {
    std::cout << file.name << " (" << std::filesystem::file_size(file.path) << " bytes), " << n << " x " << n
              << " x 3\n";
    const Times whole = timeRead(file.path, 1.0, 0);
    report("  whole", whole, nullptr);
    for (lt_uint32 rows : {64u, 256u, 1024u}) report("  strips of " + std::to_string(rows), timeRead(file.path, 1.0, rows), &whole);
    report("  whole at 1/4", timeRead(file.path, 0.25, 0), nullptr);
    report("  whole at 1/16", timeRead(file.path, 1.0 / 16, 0), nullptr);
  }
  return 0;
}
