/*
 * Builds multi-image test files and the pixels a composite reader is expected to return for them.
 * compositeFile pushes the members in order through one FileWriter. Each member becomes either an
 * MG2 packet carrying a generation-2 file, or a header packet plus a coded planeset, followed by
 * its georeferencing block when it has one. paintComposite replays the mosaic rule on a zero
 * canvas from PaintLayers. paintedComposite ties both together: it encodes the four planned
 * members, places them on the grid, and paints the magnification-1 and magnification-1/2
 * expectations from each member's low-pass ground truth.
 */
#include "mg3_enc_composite.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "mg3_enc_expect.h"
#include "mg3_enc_pictures.h"

namespace mg3test {

// headers and planesets stay index-aligned with members: entry i of each belongs to members[i],
// whichever kind that member is.
CompositeFile compositeFile(const std::vector<CompositeMember>& members) {
  FileWriter writer;
  CompositeFile out;
  for (const CompositeMember& member : members) {
    if (member.generation2File) {
      out.headers.push_back(writer.place(writer.addMG2(member.imageID, *member.generation2File)));
      // A generation-2 member has no planeset, so it gets an empty layout; this keeps planesets[i]
      // matched to members[i].
      out.planesets.emplace_back();
    } else {
      out.headers.push_back(writer.place(writer.addHeader(member.imageID, member.image.fields)));
      out.planesets.push_back(addCodedPlaneset(writer, member.imageID, member.image.fields,
                                               member.image.planes, member.image.planeset));
    }
    // The block is written after the member's own packets; an unset georef writes nothing.
    if (member.georef) writer.addGeoref(member.imageID, *member.georef);
  }
  // The bytes are taken only once every member has been written.
  out.bytes = writer.bytes();
  return out;
}

CompositeMember generation2Member(std::uint32_t imageID, const mg2enc::Encoded& encoded,
                                  const std::optional<GeorefRecord>& georef) {
  CompositeMember member;
  member.imageID = imageID;
  member.generation2File = encoded.file.bytes;
  member.georef = georef;
  return member;
}

CompositeFile embeddedGeneration2File(const mg2enc::Encoded& encoded, std::uint32_t imageID,
                                      const std::optional<GeorefRecord>& georef) {
  return compositeFile({generation2Member(imageID, encoded, georef)});
}

PixelImage generation2Pixels(const mg2enc::Encoded& encoded, std::uint32_t level) {
  // Level 0 is the encoder's full reference decode; any other level comes from expectedAtLevel at
  // that reduction.
  const mg2enc::Planes planes =
      level == 0 ? mg2enc::referenceDecode(encoded) : mg2enc::expectedAtLevel(encoded, level);
  // Empty planes give a default image: 0 x 0 with no bands.
  if (planes.empty()) return {};
  PixelImage out(std::uint32_t(planes[0].width), std::uint32_t(planes[0].height),
                 std::uint16_t(planes.size()));
  // floor(v + 0.5) rounds halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
  for (std::size_t b = 0; b < planes.size(); ++b)
    for (std::size_t i = 0; i < planes[b].values.size(); ++i)
      out.bands[b].samples[i] = std::int32_t(std::floor(planes[b].values[i] + 0.5));
  return out;
}

GeorefRecord placedAt(double xUL, double yUL, double xRes, double yRes, std::uint32_t width,
                      std::uint32_t height) {
  GeorefRecord record;
  // The far corner is width - 1 and height - 1 steps from the first pixel. For example, xUL 1000,
  // xRes 1 and width 48 give 1047. A negative yRes makes the lower edge's y smaller than yUL.
  record.position = GeoPosition{xUL, yUL, xUL + xRes * (width - 1.0), yUL + yRes * (height - 1.0), xRes, yRes};
  return record;
}

namespace {

// Whether a member pixel replaces the canvas pixel (background 0).
bool memberWins(const std::vector<std::int32_t>& member, const std::vector<std::int32_t>& canvas,
                double threshold) {
  // Each pixel's squared distance from the background 0 is summed over its bands.
  double memberDistance = 0;
  double canvasDistance = 0;
  for (std::size_t b = 0; b < member.size(); ++b) {
    memberDistance += double(member[b]) * member[b];
    canvasDistance += double(canvas[b]) * canvas[b];
  }
  if (memberDistance == 0) return false;  // the background in every band
  // A non-background member pixel always replaces a canvas pixel that is still background.
  if (canvasDistance == 0) return true;
  // With 3 bands at mag 1 the threshold is 48. A member (4,4,4) scores 48, which is not above 48,
  // so it still wins over a canvas (3,3,3) at 27. It loses to a canvas (5,5,5) at 75.
  return memberDistance > threshold || canvasDistance < threshold;
}

}  // namespace

PixelImage paintComposite(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                          const std::vector<PaintLayer>& layers, double mag) {
  PixelImage canvas(width, height, bands, 0);
  // Magnifications of 1 and above all give 16 x bands, for example 48 for RGB. At mag 0.5 the
  // threshold doubles to 96.
  const double threshold = 16.0 * bands / std::min(mag, 1.0);
  // Scratch vectors are reused for every pixel rather than allocated each time.
  std::vector<std::int32_t> member(bands), under(bands);
  // Layers are drawn in vector order, so each one competes against what the earlier layers left on
  // the canvas.
  for (const PaintLayer& layer : layers) {
    for (std::uint32_t y = 0; y < layer.pixels.height; ++y) {
      for (std::uint32_t x = 0; x < layer.pixels.width; ++x) {
        const std::int64_t cx = layer.x + x;
        const std::int64_t cy = layer.y + y;
        // Pixels falling outside the canvas are skipped, so a layer may hang past any edge or
        // start at a negative offset.
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
        for (std::uint16_t b = 0; b < bands; ++b) {
          member[b] = layer.pixels.bands[b].at(x, y);
          under[b] = canvas.bands[b].at(std::uint32_t(cx), std::uint32_t(cy));
        }
        if (!memberWins(member, under, threshold)) continue;
        for (std::uint16_t b = 0; b < bands; ++b) canvas.bands[b].at(std::uint32_t(cx), std::uint32_t(cy)) = member[b];
      }
    }
  }
  return canvas;
}

PixelImage crop(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height) {
  // A window reaching past the right or bottom edge throws; a zero width or height gives an empty
  // image.
  if (x + width > image.width || y + height > image.height) throw std::invalid_argument("crop outside the image");
  PixelImage out(width, height, image.bandCount());
  for (std::uint16_t b = 0; b < image.bandCount(); ++b)
    for (std::uint32_t r = 0; r < height; ++r)
      for (std::uint32_t c = 0; c < width; ++c) out.bands[b].at(c, r) = image.bands[b].at(x + c, y + r);
  return out;
}

namespace {

// One planned member: its size and level count in member pixels, its upper-left position on the
// grid, and how many grid units one of its pixels spans.
struct MemberPlan {
  std::uint32_t imageID;
  std::uint32_t width, height;
  std::uint8_t levels;
  std::int64_t x, y;  // grid pixels
  std::uint32_t pixelSize;  // grid pixels per member pixel
};

// The array order is both the file order and the paint order, so the last entry (image 1) is drawn
// over the others.
constexpr MemberPlan kPlan[] = {
    {5, 48, 40, 2, 0, 0, 1},
    {2, 48, 40, 2, 64, 0, 1},
    {9, 32, 24, 3, 16, 40, 2},
    {1, 40, 32, 2, 32, 24, 1},
};

PixelImage memberPixels(const MemberPlan& plan, std::uint32_t seed, bool nearBlackBand) {
  PixelImage pixels = noiseImage(plan.width, plan.height, 3, 100, 220, seed);
  if (!nearBlackBand) return pixels;
  // The generator is reseeded from the member's seed, so the overwritten band is the same on every
  // run.
  std::mt19937 rng(seed);
  // Rows 8 to 13 get values 0 to 6 in every band. These sit near the background, so the threshold
  // in memberWins decides whether they cover what lies beneath.
  for (std::uint32_t y = 8; y < 14; ++y)
    for (std::uint32_t x = 0; x < plan.width; ++x)
      for (SamplePlane& band : pixels.bands) band.at(x, y) = std::int32_t(rng() % 7);
  // A few pixels of the background itself.
  for (std::uint32_t x = 3; x < plan.width; x += 9)
    for (SamplePlane& band : pixels.bands) band.at(x, 10) = 0;
  return pixels;
}

}  // namespace

PaintedComposite paintedComposite(bool mirrored) {
  PaintedComposite out;
  std::vector<PaintLayer> full, half;
  const SampleFormat format = unsigned8();
  // The seed steps once per member, giving each member its own deterministic noise.
  std::uint32_t seed = 701;
  for (const MemberPlan& plan : kPlan) {
    // The member is identified by its address in kPlan: only the last plan gets the near-black
    // band.
    const bool top = &plan == &kPlan[3];
    EncoderOptions options;
    options.levels = plan.levels;
    options.subblockSize = 16;
    CompositeMember member;
    member.imageID = plan.imageID;
    member.image = encodeImage(memberPixels(plan, seed++, top), options);
    const double res = plan.pixelSize;
    // Grid y grows downwards, so y is subtracted from 5000: plan y 40 gives yUL 4960.
    const double yUL = 5000.0 - double(plan.y);
    // Mirrored flips the sign of yUL and makes yRes positive, so y grows upwards.
    member.georef = mirrored ? placedAt(1000.0 + double(plan.x), -yUL, res, res, plan.width, plan.height)
                             : placedAt(1000.0 + double(plan.x), yUL, res, -res, plan.width, plan.height);
    // A coarse member is read one level finer than the composite: at 1 it
    // is enlarged with zero details, at 1/2 it gives its own pixels.
    const PixelImage& own = member.image.lowPass[0];
    // Image 9 (32 x 24, two units a pixel) is enlarged once to 64 x 48 at (16, 40) for
    // magnification 1. At 1/2 it is painted with its own 32 x 24 pixels at (8, 20).
    if (plan.pixelSize == 2) {
      full.push_back({clampedToRange(zeroDetailEnlargement(own, 1), format), plan.x, plan.y});
      half.push_back({clampedToRange(own, format), plan.x / 2, plan.y / 2});
    } else {
      full.push_back({clampedToRange(own, format), plan.x, plan.y});
      // lowPass[1] is the member after one analysis step, half its size, matching the half-scale
      // canvas.
      half.push_back({clampedToRange(member.image.lowPass[1], format), plan.x / 2, plan.y / 2});
    }
    out.members.push_back(std::move(member));
  }
  out.file = compositeFile(out.members);
  // The 112 x 88 canvas is painted at mag 1; the 56 x 44 canvas is painted at mag 0.5, which
  // doubles the threshold.
  out.full = paintComposite(112, 88, 3, full, 1.0);
  out.half = paintComposite(56, 44, 3, half, 0.5);
  return out;
}

}  // namespace mg3test
