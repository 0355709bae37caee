// Writes the picture the example reads: a shaded relief of a winding valley,
// coded losslessly as a georeferenced generation-3 MrSID file by the
// project's own encoder, and the same pixels uncoded beside it so that the
// Java application can check what it decodes.
//
// Usage: relief_image folder
// Writes folder/relief.sid and folder/relief.rgb (the samples band after
// band, row after row, one byte each) and prints one line describing them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "mg3_enc_composite.h"
#include "mg3_enc_image.h"

namespace {

constexpr std::uint32_t kWidth = 2048;
constexpr std::uint32_t kHeight = 1536;
constexpr std::uint8_t kLevels = 5;
// Ground size of a pixel and the map position of the upper-left pixel, in
// metres of a projected grid.
constexpr double kPixelSize = 10;
constexpr double kEast = 612000;
constexpr double kNorth = 5196000;

// A repeatable pseudo-random value in [0, 1) for a lattice point.
double lattice(std::int64_t x, std::int64_t y, std::uint32_t octave) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ (octave + 1) * 0x165667B19E3779F9ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Smoothly interpolated lattice noise summed over octaves: rough terrain.
double terrainNoise(double x, double y) {
  double sum = 0;
  double amplitude = 1;
  double period = 256;
  for (std::uint32_t octave = 0; octave < 6; ++octave) {
    const double u = x / period, v = y / period;
    const double fu = std::floor(u), fv = std::floor(v);
    const auto ix = static_cast<std::int64_t>(fu), iy = static_cast<std::int64_t>(fv);
    const double tu = u - fu, tv = v - fv;
    const double su = tu * tu * (3 - 2 * tu), sv = tv * tv * (3 - 2 * tv);
    const double top = lattice(ix, iy, octave) + su * (lattice(ix + 1, iy, octave) - lattice(ix, iy, octave));
    const double bottom =
        lattice(ix, iy + 1, octave) + su * (lattice(ix + 1, iy + 1, octave) - lattice(ix, iy + 1, octave));
    sum += amplitude * (top + sv * (bottom - top));
    amplitude *= 0.5;
    period *= 0.5;
  }
  return sum;  // 0 to about 2
}

// The valley floor's centre line, and the ground height in metres.
double riverLine(double x) { return kHeight * 0.5 + 220 * std::sin(x / 330) + 70 * std::sin(x / 97 + 1.3); }

double elevation(double x, double y) {
  const double d = std::abs(y - riverLine(x)) / 420;
  const double valley = 1 - std::exp(-d * d);
  return 180 + 900 * valley + 260 * terrainNoise(x, y) * (0.3 + valley) - 60 * (x / kWidth);
}

// Hypsometric tint: meadow green on the floor, brown slopes, pale rock above.
void tint(double h, double rgb[3]) {
  static const double stops[][4] = {
      {150, 86, 128, 64}, {400, 120, 150, 80}, {700, 150, 132, 92}, {950, 178, 160, 130}, {1300, 236, 232, 226}};
  const std::size_t n = sizeof stops / sizeof stops[0];
  std::size_t k = 0;
  while (k + 2 < n && h > stops[k + 1][0]) ++k;
  const double t = std::clamp((h - stops[k][0]) / (stops[k + 1][0] - stops[k][0]), 0.0, 1.0);
  for (int b = 0; b < 3; ++b) rgb[b] = stops[k][b + 1] + t * (stops[k + 1][b + 1] - stops[k][b + 1]);
}

mg3test::PixelImage relief() {
  std::vector<double> height(std::size_t{kWidth + 2} * (kHeight + 2));
  auto at = [&](std::uint32_t x, std::uint32_t y) -> double& { return height[std::size_t{y} * (kWidth + 2) + x]; };
  for (std::uint32_t y = 0; y < kHeight + 2; ++y)
    for (std::uint32_t x = 0; x < kWidth + 2; ++x) at(x, y) = elevation(x - 1.0, y - 1.0);

  // Lit from the north-west, 45 degrees above the horizon, heights
  // exaggerated threefold so that the valley's sides show.
  const double sun[3] = {-0.5, -0.5, std::sqrt(0.5)};
  const double exaggeration = 3;
  mg3test::PixelImage image(kWidth, kHeight, 3);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const double dx = (at(x + 2, y + 1) - at(x, y + 1)) / (2 * kPixelSize) * exaggeration;
      const double dy = (at(x + 1, y + 2) - at(x + 1, y)) / (2 * kPixelSize) * exaggeration;
      const double length = std::sqrt(dx * dx + dy * dy + 1);
      const double light = std::max(0.0, (-dx * sun[0] - dy * sun[1] + sun[2]) / length);
      const double h = at(x + 1, y + 1);
      double rgb[3];
      tint(h, rgb);
      // The river: a blue band along the valley floor.
      const double fromRiver = std::abs(y - riverLine(x));
      if (fromRiver < 7) {
        const double w = std::clamp(7 - fromRiver, 0.0, 1.0);
        const double water[3] = {52, 92, 150};
        for (int b = 0; b < 3; ++b) rgb[b] += w * (water[b] - rgb[b]);
      }
      const double shade = fromRiver < 7 ? 1.0 : 0.35 + 0.75 * light;
      for (int b = 0; b < 3; ++b)
        image.bands[b].at(x, y) = static_cast<std::int32_t>(std::lround(std::clamp(rgb[b] * shade, 0.0, 255.0)));
    }
  }
  return image;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: relief_image folder\n";
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const mg3test::PixelImage pixels = relief();

    mg3test::EncoderOptions options;
    options.levels = kLevels;
    options.subblockSize = 64;
    options.colourTransform = mg3test::kColourFromRgb;  // reversible: lossless with every plane coded
    options.keepGroundTruth = false;
    mg3test::CompositeMember member;
    member.image = mg3test::encodeImage(pixels, options);
    member.georef = mg3test::placedAt(kEast, kNorth, kPixelSize, -kPixelSize, kWidth, kHeight);
    const mg3test::Bytes file = mg3test::compositeFile({member}).bytes;
    writeBytes(folder + "/relief.sid", file);

    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t{kWidth} * kHeight * 3);
    for (const mg3test::SamplePlane& band : pixels.bands)
      for (std::int32_t v : band.samples) raw.push_back(static_cast<std::uint8_t>(v));
    writeBytes(folder + "/relief.rgb", raw);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Wrote " << folder << "/relief.sid (" << kWidth << " x " << kHeight << " RGB, "
              << int{kLevels} << " levels, lossless, " << file.size() / 1024 << " KiB) in "
              << std::lround(seconds * 10) / 10.0 << " s\n";
  } catch (const std::exception& e) {
    std::cerr << "relief_image: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
