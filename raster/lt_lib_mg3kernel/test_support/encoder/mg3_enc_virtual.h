// Test encoder, virtual images: a header may show only part of the stored
// image. Its virtual level offset o makes the stored image's level o the
// virtual image's full resolution (level L of the virtual image is stored
// level L + o), and its virtual support cuts that level to a rectangle, given
// with inclusive corners in the coordinates of stored level o.
//
// Only the coefficients the support needs are coded: in every subblock, the
// rectangle the support maps to in its subband (wider than the support's
// shadow by the reach of the 5/3 synthesis); every coefficient outside it is
// left out of the planes and reads back as zero.
#pragma once

#include <cstdint>

#include "mg3_enc_image.h"

namespace mg3test {

// A range of coefficients, inclusive; empty when last < first.
struct CodedRange {
  std::int64_t first = 1;
  std::int64_t last = 0;
  bool empty() const { return last < first; }
};

struct CodedRect {
  CodedRange columns;
  CodedRange rows;
  bool empty() const { return columns.empty() || rows.empty(); }
};

// The coefficients of one subblock that a header's virtual support keeps, in
// the subblock's own coordinates (0, 0 its upper-left coefficient). Without
// virtual properties: the whole subblock. Subbands finer than the virtual
// image's full resolution keep nothing.
CodedRect codedRect(const HeaderFields& fields, std::uint8_t subband, std::uint64_t subblock);

// The subbands with every coefficient the header's virtual support leaves
// uncoded set to zero.
std::vector<SubbandBands> keptCoefficients(const HeaderFields& fields, std::vector<SubbandBands> subbands);

// The virtual image at its level `level` (0 its full resolution), before
// clamping: the stored image synthesised from the kept coefficients of the
// analysis (before any colour transform) down to stored level offset + level,
// and cut to the support taken to that level (upper-left corner halved
// `level` times rounding down, width and height rounding up). Without virtual
// properties: the stored image's level. Needs the ground truth; throws
// std::invalid_argument when the level is beyond the virtual image's levels.
PixelImage virtualLevel(const EncodedImage& image, unsigned level);

// The virtual image's size at its full resolution and its number of levels.
std::uint32_t virtualWidth(const HeaderFields& fields);
std::uint32_t virtualHeight(const HeaderFields& fields);
unsigned virtualLevels(const HeaderFields& fields);

}  // namespace mg3test
