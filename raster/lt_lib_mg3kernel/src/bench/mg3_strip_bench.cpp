// Benchmark (not a test): strip-wise reads beside whole reads straight
// through the reader (one reader opened as the bridge opens it, one read()
// per scene into a new zero-filled block of three planes), single-threaded.
// rastrel_read_bench reads through the bridge's own scene read instead.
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
// the best of three runs in wall, user and system time and page faults, and
// each strip read's ratio to the whole read.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "lt_file_spec.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg2_test_encoder.h"
#include "mg3_mrsid_reader.h"
#include "strip_bench.h"

using namespace Rastrel;

namespace {

void makeFiles(const std::string& folder, lt_uint32 n, const std::string& dataFirst, const std::string& interleaved,
               const std::string& gen2) {
  if (std::filesystem::exists(dataFirst) && std::filesystem::exists(interleaved) && std::filesystem::exists(gen2))
    return;
  const std::vector<SamplePlane> pixels = bench::picture(n, n);
  bench::writeGeneration3Files(pixels, {{dataFirst, 2}, {interleaved, 0}});
  mg2enc::Planes planes(3, mg2enc::Plane(n, n));
  for (int b = 0; b < 3; ++b)
    for (lt_uint32 y = 0; y < n; ++y)
      for (lt_uint32 x = 0; x < n; ++x) planes[b].at(x, y) = pixels[b].at(x, y);
  mg2enc::EncodeOptions options;
  options.levels = 5;
  options.binWidth = 4.0f;
  options.dithered = true;
  options.blockWidth = options.blockHeight = 512;
  bench::writeFile(gen2, mg2enc::encode(planes, options).file.bytes);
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

bench::Figures timeRead(const std::string& path, double mag, lt_uint32 rows) {
  return bench::bestOfThree(path, [&] { return readOnce(path, mag, rows); });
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
    const bench::Figures whole = timeRead(file.path, 1.0, 0);
    bench::report("  whole", whole, nullptr);
    for (lt_uint32 rows : {64u, 256u, 1024u})
      bench::report("  strips of " + std::to_string(rows), timeRead(file.path, 1.0, rows), &whole);
    bench::report("  whole at 1/4", timeRead(file.path, 0.25, 0), nullptr);
    bench::report("  whole at 1/16", timeRead(file.path, 1.0 / 16, 0), nullptr);
  }
  return 0;
}
