#pragma once
// Grey members of the composite tests and Java scenarios: generation-3
// members of noise far from black coded losslessly, generation-2 members
// coded undithered at a bin width fine enough for every pixel to come back
// exactly, and a file of both generations with the composition reading it
// must give.

#include <cstdint>
#include <vector>

#include "mg2_test_encoder.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"

namespace Rastrel::TestSupport {

// A generation-3 member, one level, its upper-left pixel at (xUL, yUL) of a
// grid of one unit a pixel, y downwards.
inline mg3test::CompositeMember greyMember(std::uint32_t id, std::uint32_t width, std::uint32_t height, double xUL,
                                           double yUL, std::uint32_t seed,
                                           const mg3test::PlanesetOptions& planeset = {}) {
  mg3test::EncoderOptions options;
  options.levels = 1;
  options.subblockSize = 16;
  options.planeset = planeset;
  mg3test::CompositeMember member;
  member.imageID = id;
  member.image = mg3test::encodeImage(mg3test::noiseImage(width, height, 1, 60, 250, seed), options);
  member.georef = mg3test::placedAt(xUL, yUL, 1, -1, width, height);
  return member;
}

// A generation-2 image and its pixels; mg2enc::pixelTolerance is 0 for the
// sizes the tests use.
struct Generation2Grey {
  mg3test::PixelImage pixels;
  mg2enc::Encoded encoded;
};

inline Generation2Grey generation2Grey(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                       std::uint32_t seed) {
  Generation2Grey out;
  out.pixels = mg3test::noiseImage(width, height, 1, 60, 250, seed);
  mg2enc::Planes planes(1, mg2enc::Plane(width, height));
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) planes[0].at(x, y) = out.pixels.bands[0].at(x, y);
  mg2enc::EncodeOptions options;
  options.levels = levels;
  options.binWidth = 0.1f;
  options.recordWidth = 16;
  options.recordHeight = 16;
  out.encoded = mg2enc::encode(planes, options);
  return out;
}

// Generation-3 members below and above a generation-2 member, on a grid of
// one unit a pixel from (100, 300), y downwards; 72 x 44 pixels, 3 levels:
//   image 10: 24 x 20 at (0, 0), generation 3, 1 level;
//   image 11: 40 x 32 at (16, 8), generation 2, 3 levels;
//   image 12: 24 x 20 at (48, 24), generation 3, drawn last.
// Every pixel is far from black, so the top member gives each pixel.
struct MixedComposite {
  Generation2Grey generation2;
  std::vector<mg3test::CompositeMember> members;
  // The layers to paint at magnification 1 (exact) and 1/2 (the
  // generation-2 layer, index 1, the encoder's band rounded: a decoder lies
  // within the level tolerance of it).
  std::vector<mg3test::PaintLayer> full;
  std::vector<mg3test::PaintLayer> half;
  mg3test::CompositeFile file;
};

inline MixedComposite mixedComposite() {
  MixedComposite out;
  out.generation2 = generation2Grey(40, 32, 3, 5);
  out.members = {greyMember(10, 24, 20, 100.0, 300.0, 1),
                 mg3test::generation2Member(11, out.generation2.encoded,
                                            mg3test::placedAt(116.0, 292.0, 1, -1, 40, 32)),
                 greyMember(12, 24, 20, 148.0, 276.0, 2)};
  const mg3test::SampleFormat format = mg3test::unsigned8();
  const mg3test::EncodedImage& below = out.members[0].image;
  const mg3test::EncodedImage& above = out.members[2].image;
  out.full = {{below.pixels, 0, 0}, {out.generation2.pixels, 16, 8}, {above.pixels, 48, 24}};
  out.half = {{mg3test::clampedToRange(below.lowPass[1], format), 0, 0},
              {mg3test::generation2Pixels(out.generation2.encoded, 1), 8, 4},
              {mg3test::clampedToRange(above.lowPass[1], format), 24, 12}};
  out.file = mg3test::compositeFile(out.members);
  return out;
}

}  // namespace Rastrel::TestSupport
