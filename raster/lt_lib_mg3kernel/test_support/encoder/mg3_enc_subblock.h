// Test encoder, subblock coding: the bit planes of one subblock of one
// subband, band by band, as the generation-3 plane coding lays them out.
//
// A band's planes run from the first plane that holds a magnitude bit of its
// largest coefficient (plane p carries the bit of weight 2^(31 - p)) down to
// the last plane asked for. Each plane is one raster pass over the subblock:
// a coefficient not yet significant codes whether it becomes significant and
// then its sign, a significant one codes its refinement bit. A plane is
// either arithmetic coded (one MQ coder per band, its contexts carried from
// plane to plane, each plane flushed on its own) or stored as raw bits
// ("bypass": most significant bit first, no stuffing, zero padding, and
// newly significant coefficients do not tell their diagonal neighbours).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mg3_enc_mq.h"

namespace mg3test {

inline constexpr int kPlanesPerBand = 32;
inline constexpr int kLosslessLastPlane = 31;

// A read-only view of one band's coefficients of a subblock.
struct CoefficientView {
  const std::int32_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;  // coefficients between rows
  std::int32_t at(std::uint32_t x, std::uint32_t y) const {
    return data[static_cast<std::size_t>(y) * pitch + x];
  }
};

struct EncodedPlane {
  int plane = 0;          // 1 to 31
  MqBytes bytes;          // at least one byte
  bool bypass = false;
};

// Which planes of a band are stored as raw bits: (plane, band) -> bypass.
using BypassRule = std::function<bool(int plane, int band)>;

// The first plane of a band whose largest magnitude is `maxMagnitude`
// (31 - floor(log2)), or 32 when it is 0.
int firstPlaneFor(std::uint32_t maxMagnitude);

// Context of a significance decision in `subband` from the number of
// significant horizontal (0 to 2), vertical (0 to 2) and diagonal (0 to 4)
// neighbours.
int zeroContext(int subband, int horizontal, int vertical, int diagonal);

// Context and flip bit of a sign decision from the clipped sums (-1, 0 or 1)
// of the horizontal and vertical neighbours' signs (+1 positive significant,
// -1 negative significant, 0 not significant). The coded bit is the sign
// (1 negative) XOR the flip bit.
struct SignCoding {
  int context;
  int flip;
};
SignCoding signCoding(int horizontal, int vertical);

// Codes one band of a subblock of `subband` from its first plane to
// `lastPlane` (1 to 31). Throws std::invalid_argument when a coefficient is
// -2^31 (its magnitude has no 31-bit form) or the view is empty.
std::vector<EncodedPlane> codeBand(int subband, const CoefficientView& band, int lastPlane,
                                   const std::function<bool(int plane)>& bypass);

// What decoding those planes gives back: magnitudes cut below `lastPlane`,
// then, unless nothing was coded or the band is lossless, moved to the middle
// of the cut interval (half its width for an odd index y x width + x, one less
// for an even one). Written into `out` (width x height, row pitch = width).
void expectedDecode(const CoefficientView& band, int lastPlane, std::vector<std::int32_t>& out);

}  // namespace mg3test
