#pragma once
// Test support of the decoder tests: an image coded in memory with the test
// encoder's analysis and subblock coder, with its ground truth (pixels and
// every level's low-pass image), serving its planes as a plane source and as
// the plane content of a file written by the test-file writer.

#include <algorithm>
#include <map>
#include <new>
#include <random>
#include <vector>

#include "mg3_color_transform.h"
#include "mg3_decode_base.h"
#include "mg3_enc_subblock.h"
#include "mg3_enc_wavelet.h"
#include "mg3_image_info.h"
#include "lti_image_stage.h"
#include "lti_pixel.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_test_planes.h"

namespace Rastrel {

using mg3test::SamplePlane;

// One image coded losslessly: every band analysed over its levels (no
// corrections), every subblock of every subband coded with arithmetic-coded
// planes, the odd subblocks' planes 30 and 31 stored as bypass planes.
struct CodedImage : MG3SubblockPlaneSource {
  static constexpr lt_uint8 kPlanes = 32;
  CodedImage(lt_uint32 w, lt_uint32 h, lt_uint8 levels, lt_uint16 bands, lt_uint16 subblock, lt_int32 dataType,
             std::mt19937& rng)
      : info(0, w, h, levels, bands, 32, subblock, dataType, 0, dataType == 5 ? 255 : 65535, bands == 3 ? 10 : 1, 0,
             1, 0, 0, 1, 0, false, 5, 0) {
    const lt_uint32 range = dataType == 5 ? 256 : 65536;
    std::vector<SamplePlane> pixels(bands, SamplePlane(w, h));
    // Smooth content with noise, so that details are small but not zero.
    for (lt_uint16 b = 0; b < bands; ++b)
      for (lt_uint32 y = 0; y < h; ++y)
        for (lt_uint32 x = 0; x < w; ++x)
          pixels[b].at(x, y) = static_cast<std::int32_t>(((x * 7 + y * 3 + b * 50) % (range / 2)) + rng() % 9);
    analyse(pixels, levels);
  }

  // An 8-bit image of the given pixels (one plane a band). With colour code
  // 10 (three bands) every stored subband holds the RGB to luma/chroma
  // transform of its triples, which the decoder undoes; `forward` is that
  // transform.
  using ColourForward = void (*)(lt_int32&, lt_int32&, lt_int32&);
  CodedImage(const std::vector<SamplePlane>& pixels, lt_uint8 levels, lt_uint16 subblock, lt_int32 colourCode,
             ColourForward forward)
      : info(0, pixels[0].width, pixels[0].height, levels, static_cast<lt_uint16>(pixels.size()), 32, subblock, 5, 0,
             255, pixels.size() == 3 ? 10 : (pixels.size() == 4 ? 11 : 1), 0, colourCode, 0, 0, 1, 0, false, 5, 0) {
    analyse(pixels, levels);
    if (forward == nullptr) return;
    for (auto& sb : subbands)
      for (std::size_t i = 0; i < sb[0].samples.size(); ++i)
        forward(sb[0].samples[i], sb[1].samples[i], sb[2].samples[i]);
  }

  void analyse(const std::vector<SamplePlane>& pixels, lt_uint8 levels) {
    const std::size_t bands = pixels.size();
    subbands.assign(4u * levels + 1, std::vector<SamplePlane>(bands));
    lowPass.assign(levels + 1u, std::vector<SamplePlane>(bands));
    for (std::size_t b = 0; b < bands; ++b) {
      SamplePlane image = pixels[b];
      lowPass[0][b] = image;
      for (lt_uint32 j = levels; j >= 1; --j) {
        const mg3test::AnalysisLevel a = mg3test::analyse53(image);
        subbands[4 * j - 3][b] = SamplePlane(a.low.width, a.low.height);
        subbands[4 * j - 2][b] = a.highX;
        subbands[4 * j - 1][b] = a.highY;
        subbands[4 * j][b] = a.highXY;
        image = a.low;
        lowPass[levels - j + 1][b] = a.low;
      }
      subbands[0][b] = image;
    }
  }

  LT_STATUS readSubblockPlanes(lt_uint8 subband, lt_uint32 index, MG3PlaneView* planes) override {
    ++reads;
    if (failReads) return 2001;
    if (throwBadAlloc) throw std::bad_alloc();
    auto it = coded.find({subband, index});
    if (it == coded.end()) it = coded.emplace(std::make_pair(subband, index), code(subband, index)).first;
    for (lt_uint32 b = 0; b < info.getNumBands(); ++b)
      for (const mg3test::EncodedPlane& p : it->second[b]) {
        MG3PlaneView& v = planes[b * MG3_PLANES_PER_BAND + static_cast<lt_uint32>(p.plane)];
        v.data = p.bytes.data();
        v.length = p.bytes.size();
        v.hasData = true;
        v.useBypass = p.bypass;
      }
    return LT_STS_Success;
  }

  std::vector<std::vector<mg3test::EncodedPlane>> code(lt_uint8 subband, lt_uint32 index) const {
    LTIRect r;
    info.getSubblockRect(subband, index, r);
    std::vector<std::vector<mg3test::EncodedPlane>> out;
    for (lt_uint32 b = 0; b < info.getNumBands(); ++b) {
      const SamplePlane& s = subbands[subband][b];
      const mg3test::CoefficientView view{&s.samples[static_cast<std::size_t>(r.uLeft.y) * s.width +
                                                     static_cast<std::size_t>(r.uLeft.x)],
                                          static_cast<std::uint32_t>(r.getWidth()),
                                          static_cast<std::uint32_t>(r.getHeight()), s.width};
      out.push_back(mg3test::codeBand(subband, view, 31, [&](int plane) { return index % 2 == 1 && plane >= 30; }));
    }
    return out;
  }

  MG3ImageInfo info;
  std::vector<std::vector<SamplePlane>> subbands;  // [subband][band]
  std::vector<std::vector<SamplePlane>> lowPass;   // [level][band]
  std::map<std::pair<lt_uint8, lt_uint32>, std::vector<std::vector<mg3test::EncodedPlane>>> coded;
  int reads = 0;
  bool failReads = false;
  bool throwBadAlloc = false;
};


// The coded planes of every subblock, as the test-file writer takes them.
inline mg3test::PlaneContent planeContent(CodedImage& image) {
  mg3test::PlaneContent content;
  const MG3ImageInfo& info = image.info;
  for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
    for (lt_uint32 i = 0; i < info.getNumSubblocks(s); ++i) {
      mg3test::CodedSubblock sb;
      sb.subband = static_cast<std::uint8_t>(s);
      sb.subblock = i;
      const auto coded = image.code(static_cast<lt_uint8>(s), i);
      for (lt_uint32 b = 0; b < info.getNumBands(); ++b)
        for (const mg3test::EncodedPlane& p : coded[b])
          sb.planes.push_back({b * 32 + static_cast<std::uint32_t>(p.plane), p.bytes, p.bypass, 0});
      if (!sb.planes.empty()) content.push_back(sb);
    }
  return content;
}

// Reads a scene (in the coordinates of its magnification) through the image
// stage's strip-wise read: the samples as 32-bit values, band-interleaved.
inline LT_STATUS readScene(LTIImageStage& image, const LTIScene& scene, std::vector<lt_int32>& out) {
  LTISceneBuffer buffer(*image.getPixelProps(), static_cast<uint32_t>(scene.getNumCols()),
                        static_cast<uint32_t>(scene.getNumRows()), nullptr);
  const LT_STATUS sts = image.read(scene, buffer);
  if (!LT_SUCCESS(sts)) return sts;
  out.clear();
  const uint16_t bands = image.getPixelProps()->getNumBands();
  const bool wide = image.getPixelProps()->getDataType() != LTI_DATATYPE_UINT8;
  for (int32_t y = 0; y < scene.getNumRows(); ++y)
    for (int32_t x = 0; x < scene.getNumCols(); ++x)
      for (uint16_t b = 0; b < bands; ++b) {
        const void* p = buffer.getWindowBandPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y), b);
        out.push_back(wide ? *static_cast<const lt_uint16*>(p) : *static_cast<const lt_uint8*>(p));
      }
  return LT_STS_Success;
}

// The samples a scene must give: the planes' values, clamped to 0..hi.
inline std::vector<lt_int32> expectedScene(const std::vector<SamplePlane>& planes, const LTIScene& scene, lt_int32 hi) {
  std::vector<lt_int32> out;
  for (int32_t y = 0; y < scene.getNumRows(); ++y)
    for (int32_t x = 0; x < scene.getNumCols(); ++x)
      for (const SamplePlane& p : planes)
        out.push_back(std::min(std::max(p.at(static_cast<std::uint32_t>(scene.getUpperLeftCol() + x),
                                             static_cast<std::uint32_t>(scene.getUpperLeftRow() + y)),
                                        0),
                               hi));
  return out;
}

}  // namespace Rastrel
