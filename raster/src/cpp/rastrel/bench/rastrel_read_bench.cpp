// Benchmark (not a test): reads through the bridge's own scene read, the
// code readJ runs between fetching the scene's fields and making the Java
// arrays: the reader opened as openFileJ opens it, each scene planned and
// decoded into the reader's kept block, the three planes copied into three
// arrays standing in for Java's (kept from read to read, as the JVM's heap
// is), each read of an image on a thread of its own.
//
//   rastrel_read_bench [folder [width height]...]
//     For each size (default 4096 x 2048 and 20000 x 2048) writes once (later
//     runs reuse the file in the folder) a width x height x 3 picture with
//     texture, noise and edges, coded losslessly by the test encoder, and
//     times from opening the reader to closing it: the whole image in one
//     read, then in strips of 64, 256 and 1024 rows top to bottom. Each line
//     gives the best of three runs: wall, user and system time, page faults
//     (minor faults, ru_minflt) and the ratio to the whole read. The strips
//     run twice: with the block kept by the reader (as readJ reads) and with
//     a new block for every read ("fresh"). Last comes the time the clearing
//     of the kept block takes over all strips of each size.
//   rastrel_read_bench once FILE ROWS [fresh]
//     One read of FILE in scenes of ROWS rows (0: whole), for strace or perf.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_reader_factory.h"
#include "scene_read.h"
#include "strip_bench.h"

using namespace Rastrel;
using namespace Rastrel::Bridge;

namespace {

// One read as readJ makes it, the Java arrays standing in as `arrays`.
LT_STATUS readScene(MrSIDImageReader& reader, SceneBlock& block, const SceneRequest& scene,
                    std::vector<uint8_t> (&arrays)[3]) {
  ScenePlanes planes;
  LT_STATUS sts = planSceneRead(scene, reader.getPixelProps(), planes);
  if (sts != LT_STS_Success) return sts;
  sts = decodeScene(reader, scene, planes, block);
  const size_t count = static_cast<size_t>(planes.samples());
  for (int k = 0; k < 3; ++k) {
    arrays[k].resize(count);
    std::memcpy(arrays[k].data(), block.data() + k * planes.stride, count);
  }
  block.trim();
  return sts;
}

// Opens the file as openFileJ does and reads the image in scenes of `rows`
// rows (0: the whole image at once); `fresh` gives every read a new block.
LT_STATUS readOnce(const std::string& path, lt_uint32 rows, bool fresh) {
  std::unique_ptr<MrSIDImageReader> reader = createBridgeReader(LTFileSpec(path.c_str()));
  LT_STATUS sts = reader->initialize();
  if (sts != LT_STS_Success) return sts;
  const lt_uint32 w = reader->getWidth(), h = reader->getHeight();
  const lt_uint32 step = rows == 0 ? h : rows;
  SceneBlock kept;
  std::vector<uint8_t> arrays[3];
  for (lt_uint32 y = 0; y < h && sts == LT_STS_Success; y += step) {
    const SceneRequest scene{0, double(y), double(w), double(std::min(step, h - y)), 1.0};
    SceneBlock once;
    sts = readScene(*reader, fresh ? once : kept, scene, arrays);
  }
  return sts;
}

// readOnce on a thread of its own, as Java calls readJ from its threads:
// their memory comes from the allocator's per-thread arenas, not the main
// one.
LT_STATUS readOnThread(const std::string& path, lt_uint32 rows, bool fresh) {
  LT_STATUS sts = LT_STS_Failure;
  std::thread reading([&] { sts = readOnce(path, rows, fresh); });
  reading.join();
  return sts;
}

bench::Figures measure(const std::string& path, lt_uint32 rows, bool fresh) {
  return bench::bestOfThree(path, [&] { return readOnThread(path, rows, fresh); });
}

// The time the clearing of a kept block takes over the strips of `rows` rows
// of a width x height image (ms): what a read that needed no clearing would
// save.
double clearingTime(lt_uint32 width, lt_uint32 height, lt_uint32 rows) {
  SceneBlock block;
  const size_t size = size_t{3} * width * rows;
  block.zeroed(size);
  const lt_uint32 strips = (height + rows - 1) / rows;
  const auto t = std::chrono::steady_clock::now();
  for (lt_uint32 i = 0; i < strips; ++i) block.zeroed(size);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() * 1e3;
}

std::string makeFile(const std::string& folder, lt_uint32 width, lt_uint32 height) {
  const std::string path =
      folder + "/bridge_strips_" + std::to_string(width) + "x" + std::to_string(height) + ".sid";
  if (!std::filesystem::exists(path)) {
    bench::writeGeneration3Files(bench::picture(width, height), {{path, 2}});
    std::cout << "written " << path << "\n";
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "once") {
    const bool fresh = argc > 4 && std::string(argv[4]) == "fresh";
    const LT_STATUS sts = readOnThread(argv[2], static_cast<lt_uint32>(std::atoi(argv[3])), fresh);
    std::cout << "status " << sts << "\n";
    return sts == LT_STS_Success ? 0 : 1;
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  std::vector<std::pair<lt_uint32, lt_uint32>> sizes;
  for (int i = 2; i + 1 < argc; i += 2)
    sizes.emplace_back(static_cast<lt_uint32>(std::atoi(argv[i])), static_cast<lt_uint32>(std::atoi(argv[i + 1])));
  if (sizes.empty()) sizes = {{4096, 2048}, {20000, 2048}};
  for (const auto& [width, height] : sizes) {
    const std::string path = makeFile(folder, width, height);
    std::cout << path << " (" << std::filesystem::file_size(path) << " bytes), " << width << " x " << height
              << " x 3\n";
    const bench::Figures whole = measure(path, 0, false);
    bench::report("  whole", whole, nullptr);
    for (bool fresh : {false, true})
      for (lt_uint32 rows : {64u, 256u, 1024u})
        bench::report(std::string("  strips of ") + std::to_string(rows) + (fresh ? ", fresh" : ""),
               measure(path, rows, fresh), &whole);
    for (lt_uint32 rows : {64u, 256u, 1024u})
      std::cout << "  clearing the kept block for strips of " << rows << ": " << std::setprecision(1)
                << clearingTime(width, height, rows) << " ms in all\n";
  }
  return 0;
}
