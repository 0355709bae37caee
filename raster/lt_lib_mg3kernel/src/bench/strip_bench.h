#pragma once
// What the strip benchmarks share: the picture they read (texture and noise
// over smooth shapes, with the edges of fields and a grid) coded losslessly
// by the test encoder as a generation-3 file, and the best of three timed
// reads with the process's wall, user and system time and page faults.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "mg3_coded_image.h"
#include "mg3_color_transform.h"
#include "mg3_test_planes.h"

namespace Rastrel::bench {

// width x height x 3 samples.
inline std::vector<SamplePlane> picture(lt_uint32 width, lt_uint32 height) {
  std::mt19937 rng(97);
  std::normal_distribution<double> noise(0, 9.0);
  std::vector<SamplePlane> bands(3, SamplePlane(width, height));
  for (lt_uint32 y = 0; y < height; ++y)
    for (lt_uint32 x = 0; x < width; ++x) {
      const double u = x / double(width), v = y / double(height);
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

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The pixels coded losslessly (5 levels, subblocks of 64, colour code 10),
// one file for each planeset layout given (2: data first, 0: interleaved).
inline void writeGeneration3Files(const std::vector<SamplePlane>& pixels,
                                  const std::vector<std::pair<std::string, std::uint8_t>>& pathsAndLayouts) {
  CodedImage image(pixels, 5, 64, 10, &mg3ColorTransformForward);
  mg3test::HeaderFields f = mg3test::headerFields(pixels[0].width, pixels[0].height, 5, 64, 3, 32);
  f.colorSpace = 10;
  f.colorTransform = 10;
  const mg3test::PlaneContent content = planeContent(image);
  for (const auto& [path, layout] : pathsAndLayouts)
    writeFile(path, mg3test::planeFile(f, content, mg3test::planesetOptions(mg3test::kOrderPipe, layout, 1)).bytes);
}

struct Figures {
  double wall = 1e30, user = 0, system = 0;
  long faults = 0;  // minor page faults
};

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// The run of read() with the least wall time of three; a failed read ends
// the program.
template <class Read>
Figures bestOfThree(const std::string& what, Read&& read) {
  Figures best;
  for (int run = 0; run < 3; ++run) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t = std::chrono::steady_clock::now();
    const LT_STATUS sts = read();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    getrusage(RUSAGE_SELF, &after);
    if (sts != LT_STS_Success) {
      std::cerr << what << ": read failed with " << sts << "\n";
      std::exit(1);
    }
    if (wall < best.wall)
      best = {wall, seconds(after.ru_utime) - seconds(before.ru_utime),
              seconds(after.ru_stime) - seconds(before.ru_stime), after.ru_minflt - before.ru_minflt};
  }
  return best;
}

// One line of figures, with the ratio of its wall time to the whole read's.
inline void report(const std::string& what, const Figures& f, const Figures* whole) {
  std::cout << std::left << std::setw(34) << what << std::right << std::fixed << std::setprecision(1)
            << std::setw(9) << f.wall * 1e3 << " ms" << std::setw(9) << f.user * 1e3 << " user" << std::setw(8)
            << f.system * 1e3 << " sys" << std::setw(9) << f.faults << " faults";
  if (whole != nullptr) std::cout << std::setprecision(2) << "   x" << f.wall / whole->wall;
  std::cout << "\n";
}

}  // namespace Rastrel::bench
