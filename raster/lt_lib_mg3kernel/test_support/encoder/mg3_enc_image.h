// Test encoder, whole images: pixels in, a generation-3 file out, with the
// ground truth a decoder must give back at every stage.
//
// Each band is analysed with the 5/3 wavelet, finest level first; every level
// splits off a low-pass correction C (zero, or seeded random values) and
// passes LL - C on to the next level. The header's colour transform is then
// applied to the co-located triples of every subband, and every subblock of
// every subband is coded band by band into bit planes (32 planes a band) and
// written through the test-file writer.
//
// Subbands: 4 x levels + 1 of them, subband 0 the coarsest low-pass image;
// the analysis step t (1 the finest) fills subbands 4(levels - t) + 1 (the
// correction), + 2 (high-pass horizontally), + 3 (high-pass vertically) and
// + 4 (high-pass both ways).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mg3_enc_colour.h"
#include "mg3_enc_subblock.h"
#include "mg3_enc_wavelet.h"
#include "mg3_test_planes.h"

namespace mg3test {

// An image of one or more bands of equal size.
struct PixelImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<SamplePlane> bands;

  PixelImage() = default;
  PixelImage(std::uint32_t w, std::uint32_t h, std::uint16_t bandCount, std::int32_t fill = 0)
      : width(w), height(h), bands(bandCount, SamplePlane(w, h, fill)) {}
  std::uint16_t bandCount() const { return static_cast<std::uint16_t>(bands.size()); }
  bool operator==(const PixelImage& other) const {
    return width == other.width && height == other.height && bands == other.bands;
  }
  bool operator!=(const PixelImage& other) const { return !(*this == other); }
};

// Raw-bit planes: (plane 1 to 31, band) -> stored as raw bits.
using ImageBypassRule = std::function<bool(int plane, int band)>;

ImageBypassRule bypassNone();
ImageBypassRule bypassAll();
// Planes from `plane` on are raw (the usual "lazy" arrangement).
ImageBypassRule bypassFromPlane(int plane);
// Every odd plane raw, every even one arithmetic.
ImageBypassRule bypassOddPlanes();

// The sample format of the header: domain bits and dynamic range.
struct SampleFormat {
  std::uint8_t domainBits = kDomainUint8;
  std::int32_t rangeMin = 0;
  std::int32_t rangeMax = 255;
};

SampleFormat unsigned8();
SampleFormat unsigned16();
SampleFormat signed8();
SampleFormat signed16();

struct EncoderOptions {
  std::uint8_t levels = 2;
  std::uint16_t subblockSize = 32;
  std::uint8_t colourTransform = kColourNone;
  // Header colour space; unset: 1 (grey) for one band, 10 (RGB) for three,
  // 11 for four, 5 (any count) otherwise.
  std::optional<std::uint8_t> colourSpace;
  SampleFormat format;
  // Last coded plane per band (31: lossless); bands beyond the list take 31.
  std::vector<int> lastPlanes;
  ImageBypassRule bypass;  // unset: every plane arithmetic
  // Seeded random corrections in [-correctionSpan, correctionSpan]; unset:
  // every correction is zero.
  std::optional<std::uint32_t> correctionSeed;
  std::int32_t correctionSpan = 16;
  bool planeMSE = false;  // header flag bit 2: every plane record carries an MSE value
  // Virtual support and level offset (header flag bit 15): only the
  // coefficients the support needs are coded (mg3_enc_virtual.h). Such an
  // image is coded losslessly; the support lies inside stored level offset.
  std::optional<VirtualProps> virtualProps;
  PlanesetOptions planeset;
  // Keep subbands, stored subbands, decoded subbands and low-pass images; a
  // large image for a benchmark can drop them (pixels and planes stay).
  bool keepGroundTruth = true;
};

// One subband of every band: [band].
using SubbandBands = std::vector<SamplePlane>;

struct EncodedImage {
  HeaderFields fields;
  PlanesetOptions planeset;
  PixelImage pixels;
  // lowPass[d]: the low-pass image after d analysis steps, before its
  // correction was split off (what a decode at 1/2^d gives, before clamping
  // to the range); lowPass[0] is the pixels. d = 0 .. levels.
  std::vector<PixelImage> lowPass;
  // [subband][band]: the wavelet coefficients, before the colour transform.
  std::vector<SubbandBands> subbands;
  // [subband][band]: after the colour transform: what the planes code.
  std::vector<SubbandBands> stored;
  // [subband][band]: what decoding the planes gives (the stored coefficients
  // when every band is lossless; cut and re-centred where a band stops early;
  // zero where a virtual support leaves coefficients uncoded).
  std::vector<SubbandBands> decoded;
  PlaneContent planes;  // subblocks without coded planes left out

  // The whole file: header packet of image 0, then the planeset.
  Bytes file() const;
  PlaneFile planeFile() const;
  void writeFile(const std::string& path) const;
};

// Throws std::invalid_argument when the options do not fit the image (no
// pixels, bands of different sizes, a colour code that does not fit the band
// count, a subblock size of 0, a last plane outside 1 to 31, virtual
// properties with a lossy band, an offset beyond the levels or a support that
// is empty or leaves its level).
EncodedImage encodeImage(const PixelImage& pixels, const EncoderOptions& options);

// The header fields `encodeImage` writes for an image of this size.
HeaderFields encoderHeaderFields(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                                 const EncoderOptions& options);

// Codes every band of one subblock (coefficients of band b at bands[b]) into
// the writer's form: plane index band x 32 + plane. Empty when no band has a
// coded plane.
CodedSubblock codeSubblock(std::uint8_t subband, std::uint64_t subblock,
                           const std::vector<CoefficientView>& bands, const EncoderOptions& options);

// Samples clamped to [rangeMin, rangeMax], as a decoder hands them out.
PixelImage clampedToRange(const PixelImage& image, const SampleFormat& format);

}  // namespace mg3test
