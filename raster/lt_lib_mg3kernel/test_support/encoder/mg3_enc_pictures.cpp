/*
 * Generates seeded synthetic pictures and writes them as binary PNM. naturalImage builds one
 * scalar field per pixel from a gradient, four sine waves and ten soft-edged discs. It then
 * spreads that field over the bands with a per-band tint, a grain shared by all bands and a small
 * band-dependent ripple. texturedImage starts from that picture and adds patches and more grain
 * from a second random stream, while noiseImage draws every sample independently. Each generator
 * draws from its mt19937 in a fixed order, so the same arguments give the same pixels.
 */
#include "mg3_enc_pictures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>
#include <stdexcept>
#include <string>

namespace mg3test {

namespace {

// A disc: centre, radius, edge width in pixels (it divides the distance from the rim) and the
// signed amount added inside.
struct Shape {
  double cx, cy, radius, softness, weight;
};

// A plane wave: spatial frequencies in radians per pixel, phase and amplitude.
struct Wave {
  double fx, fy, phase, weight;
};

}  // namespace

PixelImage naturalImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                        std::int32_t maxValue, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Frequencies, radii and the gradient are scaled by the longer side, so a picture keeps its look
  // at any size and aspect ratio.
  const double scale = std::max(width, height);
  std::vector<Wave> waves(4);
  for (Wave& w : waves) {
    // Frequencies below 12/scale give under two periods across the longer side (12 / 6.28 is about
    // 1.9); amplitudes lie in 0.05 to 0.15.
    w = {unit(rng) * 12 / scale, unit(rng) * 12 / scale, unit(rng) * 6.28, 0.05 + 0.1 * unit(rng)};
  }
  std::vector<Shape> shapes(10);
  for (Shape& s : shapes) {
    // Radius 5% to 25% of the longer side, edge width 1 to 7 pixels, weight in [-0.25, 0.25].
    s = {unit(rng) * width, unit(rng) * height, (0.05 + 0.2 * unit(rng)) * scale,
         1 + 6 * unit(rng), (unit(rng) - 0.5) * 0.5};
  }
  std::normal_distribution<double> noise(0.0, 0.01);
  PixelImage image(width, height, bands);
  std::vector<double> tint(bands);
  // A tint in [0.7, 1.3] stretches or shrinks each band around mid-grey, so the bands are
  // correlated but not equal.
  for (double& t : tint) t = 0.7 + 0.6 * unit(rng);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // For a square picture the ramp runs from 0.35 at the top-left to 0.35 + 0.3 + 0.2 = 0.85 at
      // the far corner.
      double v = 0.35 + 0.3 * x / scale + 0.2 * y / scale;
      for (const Wave& w : waves) v += w.weight * std::sin(w.fx * x + w.fy * y + w.phase);
      for (const Shape& s : shapes) {
        // A logistic edge: the full weight well inside, nothing well outside.
        const double d = (std::hypot(x - s.cx, y - s.cy) - s.radius) / s.softness;
        // Past |d| = 40 the logistic term is the full weight, or under e^-40 (about 4e-18) of it,
        // so exp is skipped there.
        if (d < -40) {
          v += s.weight;
        } else if (d < 40) {
          v += s.weight / (1 + std::exp(d));
        }
      }
      // One grain draw per pixel, whatever the band count, is shared by every band.
      const double grain = noise(rng);
      for (std::uint16_t b = 0; b < bands; ++b) {
        // Example: v = 0.8, tint 1.2, grain 0 gives 0.5 + 0.3 * 1.2 = 0.86; band 0 never gets the
        // ripple because sin(0) is 0.
        const double banded = 0.5 + (v - 0.5) * tint[b] + grain + 0.03 * std::sin(0.01 * b * x);
        // The value is clamped to [0, 1] before scaling, so samples stay within 0 .. maxValue.
        image.bands[b].at(x, y) =
            static_cast<std::int32_t>(std::lround(std::clamp(banded, 0.0, 1.0) * maxValue));
      }
    }
  }
  return image;
}

PixelImage texturedImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                         std::int32_t maxValue, std::uint32_t seed) {
  PixelImage image = naturalImage(width, height, bands, maxValue, seed);
  // XOR with a constant gives texture draws that differ from the ones naturalImage took from the
  // same seed, yet stay fixed for that seed.
  std::mt19937 rng(seed ^ 0x9E3779B9u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double scale = std::max(width, height);
  // Hard-edged rectangles, each with a shade of its own.
  struct Patch {
    std::uint32_t x0, y0, x1, y1;
    double shade;
    int texture;  // 0 plain, 1 stripes, 2 checks
    double period;
  };
  std::vector<Patch> patches(24);
  for (Patch& p : patches) {
    // Patch sides are 3% to 18% of the longer side; x1 and y1 are exclusive and clipped to the
    // picture, so edge patches come out smaller.
    const double w = (0.03 + 0.15 * unit(rng)) * scale, h = (0.03 + 0.15 * unit(rng)) * scale;
    p.x0 = static_cast<std::uint32_t>(unit(rng) * width);
    p.y0 = static_cast<std::uint32_t>(unit(rng) * height);
    p.x1 = static_cast<std::uint32_t>(std::min<double>(width, p.x0 + w));
    p.y1 = static_cast<std::uint32_t>(std::min<double>(height, p.y0 + h));
    // Shade in [-0.2, 0.2] x maxValue.
    p.shade = (unit(rng) - 0.5) * 0.4 * maxValue;
    // unit * 3 lies in [0, 3) and truncates to 0, 1 or 2.
    p.texture = static_cast<int>(unit(rng) * 3);
    p.period = 2 + unit(rng) * 10;
  }
  const double amplitude = 0.08 * maxValue;
  std::normal_distribution<double> grain(0.0, 0.02 * maxValue);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      double add = 0;
      for (const Patch& p : patches) {
        // Overlapping patches add their contributions.
        if (x < p.x0 || x >= p.x1 || y < p.y0 || y >= p.y1) continue;
        add += p.shade;
        // Slanted stripes: the phase follows x + y/2 with a period of 2 to 12 pixels and an
        // amplitude of 8% of maxValue.
        if (p.texture == 1) add += amplitude * std::sin(6.2832 * (x + 0.5 * y) / p.period);
        if (p.texture == 2)
          add += ((static_cast<int>(x / p.period) + static_cast<int>(y / p.period)) % 2 ? amplitude : -amplitude);
      }
      // Both grain draws happen for every pixel, inside patches or not, so the stream's order
      // depends only on size and band count.
      const double g = grain(rng);
      for (SamplePlane& band : image.bands) {
        const double v = band.at(x, y) + add + g + grain(rng) * 0.5;
        band.at(x, y) = static_cast<std::int32_t>(std::lround(std::clamp(v, 0.0, double(maxValue))));
      }
    }
  }
  return image;
}

PixelImage noiseImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                      std::int32_t minValue, std::int32_t maxValue, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Bounds are inclusive; a negative minValue is allowed here, though writePnm rejects such
  // samples.
  std::uniform_int_distribution<std::int32_t> value(minValue, maxValue);
  PixelImage image(width, height, bands);
  for (SamplePlane& band : image.bands) {
    for (std::int32_t& v : band.samples) v = value(rng);
  }
  return image;
}

void writePnm(const std::string& path, const PixelImage& image, std::int32_t maxValue) {
  if (image.bandCount() != 1 && image.bandCount() != 3) {
    throw std::invalid_argument("PNM files hold one or three bands");
  }
  if (maxValue < 1 || maxValue > 65535) throw std::invalid_argument("PNM samples are 1 to 65535");
  // Above 255 each sample takes two bytes, high byte first.
  const bool wide = maxValue > 255;
  std::string out = (image.bandCount() == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                    std::to_string(image.height) + "\n" + std::to_string(maxValue) + "\n";
  out.reserve(out.size() + static_cast<std::size_t>(image.width) * image.height *
                               image.bandCount() * (wide ? 2 : 1));
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Samples are interleaved band by band within each pixel, as PPM stores them.
      for (const SamplePlane& band : image.bands) {
        const std::int32_t v = band.at(x, y);
        // The file is opened only after every sample has passed this check, so a range error
        // leaves any existing file untouched.
        if (v < 0 || v > maxValue) throw std::invalid_argument("sample outside the PNM range");
        if (wide) out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v & 0xFF));
      }
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // One check covers both open and write, since a failed open also leaves the stream failed.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace mg3test
