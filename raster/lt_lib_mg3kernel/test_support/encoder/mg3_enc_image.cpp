/*
 * Encodes a pixel image into generation-3 planes together with the ground truth a decoder must
 * reproduce. encodeImage checks the options and fills the header fields. It then analyses each
 * band into subbands and low-pass images, applies the colour transform to give the stored
 * coefficients, and codes every subblock through codeSubblock. The order matters: codeAll reads
 * image.fields and image.stored, so analysis and the colour transform must come first.
 * keepGroundTruth decides whether the intermediate subbands and stored coefficients survive
 * coding.
 */
#include "mg3_enc_image.h"

#include "mg3_enc_virtual.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace mg3test {

// Each rule here ignores its band argument and decides from the plane alone.
ImageBypassRule bypassNone() {
  return [](int, int) { return false; };
}
ImageBypassRule bypassAll() {
  return [](int, int) { return true; };
}
ImageBypassRule bypassFromPlane(int plane) {
  return [plane](int p, int) { return p >= plane; };
}
ImageBypassRule bypassOddPlanes() {
  return [](int p, int) { return p % 2 == 1; };
}

SampleFormat unsigned8() { return {kDomainUint8, 0, 255}; }
SampleFormat unsigned16() { return {kDomainUint16, 0, 65535}; }
SampleFormat signed8() { return {kDomainSint8, -128, 127}; }
SampleFormat signed16() { return {kDomainSint16, -32768, 32767}; }

namespace {

std::uint8_t defaultColourSpace(std::uint16_t bands) {
  switch (bands) {
    case 1:
      return 1;
    case 3:
      return 10;
    case 4:
      return 11;
    default:
      return 5;
  }
}

// Bands past the end of lastPlanes are coded losslessly.
int lastPlaneOf(const EncoderOptions& options, std::size_t band) {
  return band < options.lastPlanes.size() ? options.lastPlanes[band] : kLosslessLastPlane;
}

void checkVirtual(const PixelImage& pixels, const EncoderOptions& options) {
  const VirtualProps& v = *options.virtualProps;
  // An offset equal to the level count is accepted.
  if (v.levelOffset > options.levels) throw std::invalid_argument("a level offset beyond the levels");
  for (const int plane : options.lastPlanes) {
    if (plane != kLosslessLastPlane) throw std::invalid_argument("a virtual image is coded losslessly");
  }
  // The support is checked against the level size, rounded up: width 100 with offset 2 gives step
  // 4, level width 25, so x1 must be at most 24.
  const std::int64_t step = std::int64_t{1} << v.levelOffset;
  const std::int64_t width = (std::int64_t{pixels.width} + step - 1) / step;
  const std::int64_t height = (std::int64_t{pixels.height} + step - 1) / step;
  if (v.x0 < 0 || v.y0 < 0 || v.x1 < v.x0 || v.y1 < v.y0 || v.x1 >= width || v.y1 >= height) {
    throw std::invalid_argument("a virtual support inside its level");
  }
}

void checkOptions(const PixelImage& pixels, const EncoderOptions& options) {
  if (pixels.width == 0 || pixels.height == 0 || pixels.bands.empty()) {
    throw std::invalid_argument("an image needs pixels");
  }
  for (const SamplePlane& band : pixels.bands) {
    if (band.width != pixels.width || band.height != pixels.height ||
        band.samples.size() != static_cast<std::size_t>(pixels.width) * pixels.height) {
      throw std::invalid_argument("every band has the image's size");
    }
  }
  if (options.subblockSize == 0) throw std::invalid_argument("subblock size 0");
  if (!colourCodeFits(options.colourTransform, pixels.bandCount())) {
    throw std::invalid_argument("the colour-transform code does not fit the band count");
  }
  for (const int plane : options.lastPlanes) {
    if (plane < 1 || plane > kLosslessLastPlane) throw std::invalid_argument("last plane 1 to 31");
  }
  if (options.virtualProps) checkVirtual(pixels, options);
}

SamplePlane subtract(const SamplePlane& a, const SamplePlane& b) {
  SamplePlane out = a;
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    // The difference is taken in 64 bits and then wrapped to 32.
    out.samples[i] = wrap32(std::int64_t{a.samples[i]} - b.samples[i]);
  }
  return out;
}

// Analyses every band level by level; fills lowPass and subbands.
void analyse(EncodedImage& image, const EncoderOptions& options) {
  const unsigned levels = options.levels;
  const std::uint16_t bands = image.pixels.bandCount();
  // Each level adds four subbands, plus one for the coarsest remainder: 2 levels give 9. Each
  // subband holds one plane per band.
  image.subbands.assign(4 * levels + 1, SubbandBands(bands));
  const bool keep = options.keepGroundTruth;
  image.lowPass.assign(keep ? levels + 1 : 0, PixelImage());
  if (keep) image.lowPass[0] = image.pixels;
  // One generator serves every level and band in turn, so corrections depend on the band count and
  // level order as well as the seed.
  std::mt19937 rng(options.correctionSeed.value_or(0));
  // With span 16 this gives 33, and rng() % 33 - 16 lies in [-16, 16].
  const auto span = static_cast<std::uint32_t>(2 * options.correctionSpan + 1);
  std::vector<SamplePlane> current = image.pixels.bands;
  for (unsigned t = 1; t <= levels; ++t) {
    // With 2 levels, step 1 fills subbands 5 to 8 and step 2 fills 1 to 4.
    const unsigned base = 4 * (levels - t);
    PixelImage low;
    for (std::uint16_t b = 0; b < bands; ++b) {
      AnalysisLevel level = analyse53(current[b]);
      SamplePlane correction(level.low.width, level.low.height);
      if (options.correctionSeed) {
        for (std::int32_t& c : correction.samples) {
          c = static_cast<std::int32_t>(rng() % span) - options.correctionSpan;
        }
      }
      // The next level analyses LL - C, while lowPass keeps LL before the correction.
      current[b] = subtract(level.low, correction);
      if (keep) low.bands.push_back(std::move(level.low));
      image.subbands[base + 1][b] = std::move(correction);
      image.subbands[base + 2][b] = std::move(level.highX);
      image.subbands[base + 3][b] = std::move(level.highY);
      image.subbands[base + 4][b] = std::move(level.highXY);
    }
    if (keep) {
      low.width = low.bands[0].width;
      low.height = low.bands[0].height;
      image.lowPass[t] = std::move(low);
    }
  }
  // After the last step the remaining low-pass planes are subband 0.
  image.subbands[0] = std::move(current);
}

// The header's colour transform on every co-located triple of bands 0 to 2.
std::vector<SubbandBands> colourTransformed(std::vector<SubbandBands> stored, std::uint8_t code) {
  // stored is taken by value, so the caller chooses between copying (ground truth kept) and
  // moving.
  if (code == kColourNone) return stored;
  for (SubbandBands& bands : stored) {
    for (std::size_t i = 0; i < bands[0].samples.size(); ++i) {
      const Triple out =
          applyColourCode(code, {bands[0].samples[i], bands[1].samples[i], bands[2].samples[i]});
      for (std::size_t b = 0; b < 3; ++b) bands[b].samples[i] = out[b];
    }
  }
  return stored;
}

CoefficientView viewOf(const SamplePlane& plane, std::uint32_t x0, std::uint32_t y0,
                       std::uint32_t width, std::uint32_t height) {
  return {plane.samples.data() + static_cast<std::size_t>(y0) * plane.width + x0, width, height,
          plane.width};
}

// The value is derived from the plane's size and index and capped at 65535: 10 bytes at plane 5
// give 85.
std::uint16_t planeMse(const EncodedPlane& plane) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(plane.bytes.size() * 8 + plane.plane, 65535));
}

// Codes every subblock of every subband; fills planes and decoded.
void codeAll(EncodedImage& image, const EncoderOptions& options) {
  const std::vector<SubbandGrid> grids = subbandGrids(image.fields);
  const std::uint32_t size = options.subblockSize;
  const bool keep = options.keepGroundTruth;
  // decoded starts as a copy of stored and is overwritten subblock by subblock.
  if (keep) image.decoded = image.stored;
  std::vector<std::int32_t> expected;
  for (std::size_t s = 0; s < grids.size(); ++s) {
    const SubbandBands& bands = image.stored[s];
    for (std::uint64_t row = 0; row < grids[s].rows; ++row) {
      for (std::uint64_t col = 0; col < grids[s].cols; ++col) {
        const auto x0 = static_cast<std::uint32_t>(col * size);
        const auto y0 = static_cast<std::uint32_t>(row * size);
        // Edge subblocks are trimmed: a grid 40 wide with size 16 gives a last subblock at x0 32
        // that is 8 wide.
        const std::uint32_t w = std::min(size, grids[s].width - x0);
        const std::uint32_t h = std::min(size, grids[s].height - y0);
        const auto subband = static_cast<std::uint8_t>(s);
        const std::uint64_t index = row * grids[s].cols + col;
        // The planes carry the coefficients the header keeps, in raster
        // order of that rectangle; a decoder sets the others to zero.
        const CodedRect kept = codedRect(image.fields, subband, index);
        // When the header keeps nothing, no planes are written and the decoded subblock is zero.
        if (kept.empty()) {
          for (std::size_t b = 0; keep && b < bands.size(); ++b) {
            for (std::uint32_t y = 0; y < h; ++y) std::fill_n(&image.decoded[s][b].at(x0, y0 + y), w, 0);
          }
          continue;
        }
        const auto kx = static_cast<std::uint32_t>(kept.columns.first);
        const auto ky = static_cast<std::uint32_t>(kept.rows.first);
        const auto kw = static_cast<std::uint32_t>(kept.columns.last - kept.columns.first + 1);
        const auto kh = static_cast<std::uint32_t>(kept.rows.last - kept.rows.first + 1);
        std::vector<CoefficientView> views;
        for (std::size_t b = 0; b < bands.size(); ++b) {
          views.push_back(viewOf(bands[b], x0 + kx, y0 + ky, kw, kh));
          if (!keep) continue;
          // whole is the full subblock, zero outside the kept rectangle, so expectedDecode sees
          // uncoded coefficients as zero.
          SamplePlane whole(w, h);
          for (std::uint32_t y = 0; y < kh; ++y) {
            const std::int32_t* from =
                bands[b].samples.data() + static_cast<std::size_t>(y0 + ky + y) * bands[b].width + x0 + kx;
            std::copy_n(from, kw, &whole.at(kx, ky + y));
          }
          // expected is filled row by row, w values a row, then copied into decoded.
          expectedDecode(viewOf(whole, 0, 0, w, h), lastPlaneOf(options, b), expected);
          for (std::uint32_t y = 0; y < h; ++y) {
            std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                        &image.decoded[s][b].at(x0, y0 + y));
          }
        }
        CodedSubblock coded = codeSubblock(subband, index, views, options);
        // A subblock whose bands produced no plane is left out of planes.
        if (!coded.planes.empty()) image.planes.push_back(std::move(coded));
      }
    }
  }
}

}  // namespace

HeaderFields encoderHeaderFields(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                                 const EncoderOptions& options) {
  HeaderFields fields =
      headerFields(width, height, options.levels, options.subblockSize, bands, kPlanesPerBand);
  // The flags word is set outright here; only the MSE bit can be on before setVirtual.
  fields.flags = options.planeMSE ? kFlagPlaneMSE : 0;
  fields.domainBits = options.format.domainBits;
  fields.rangeMin = options.format.rangeMin;
  fields.rangeMax = options.format.rangeMax;
  fields.colorSpace = options.colourSpace.value_or(defaultColourSpace(bands));
  fields.colorTransform = options.colourTransform;
  fields.wavelet = 0;   // 5/3
  fields.boundary = 0;  // reflective
  fields.trailing = 1;
  if (options.virtualProps) fields.setVirtual(*options.virtualProps);
  return fields;
}

CodedSubblock codeSubblock(std::uint8_t subband, std::uint64_t subblock,
                           const std::vector<CoefficientView>& bands, const EncoderOptions& options) {
  CodedSubblock coded{subband, subblock, {}};
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const auto band = static_cast<int>(b);
    // An unset options.bypass makes every plane arithmetic.
    const auto bypass = [&](int plane) { return options.bypass && options.bypass(plane, band); };
    for (EncodedPlane& plane : codeBand(subband, bands[b], lastPlaneOf(options, b), bypass)) {
      const std::uint16_t mse = planeMse(plane);
      // The plane index is band x 32 plus plane, so band 1, plane 5 becomes 37.
      coded.planes.push_back(CodedPlane{static_cast<std::uint32_t>(b * kPlanesPerBand) +
                                            static_cast<std::uint32_t>(plane.plane),
                                        std::move(plane.bytes), plane.bypass, mse});
    }
  }
  return coded;
}

EncodedImage encodeImage(const PixelImage& pixels, const EncoderOptions& options) {
  checkOptions(pixels, options);
  EncodedImage image;
  image.fields = encoderHeaderFields(pixels.width, pixels.height, pixels.bandCount(), options);
  image.planeset = options.planeset;
  image.pixels = pixels;
  analyse(image, options);
  // With ground truth kept, the subbands are copied into stored. Otherwise they are moved, and
  // stored is cleared after coding, leaving only the pixels and planes.
  if (options.keepGroundTruth) {
    image.stored = colourTransformed(image.subbands, options.colourTransform);
    codeAll(image, options);
  } else {
    image.stored = colourTransformed(std::move(image.subbands), options.colourTransform);
    image.subbands.clear();
    codeAll(image, options);
    image.stored.clear();
  }
  return image;
}

PlaneFile EncodedImage::planeFile() const { return mg3test::planeFile(fields, planes, planeset); }

Bytes EncodedImage::file() const { return planeFile().bytes; }

void EncodedImage::writeFile(const std::string& path) const { mg3test::writeFile(path, file()); }

PixelImage clampedToRange(const PixelImage& image, const SampleFormat& format) {
  PixelImage out = image;
  for (SamplePlane& band : out.bands) {
    // Every sample of every band is clamped to [rangeMin, rangeMax].
    for (std::int32_t& v : band.samples) v = std::clamp(v, format.rangeMin, format.rangeMax);
  }
  return out;
}

}  // namespace mg3test
