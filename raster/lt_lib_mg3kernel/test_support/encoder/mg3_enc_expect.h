// Test encoder, expectations beyond the coded data: one level of 5/3
// synthesis written plainly from its normative form (vertical pass, then
// horizontal pass, whole-sample mirrors), and the enlargement a decoder gives
// when asked for more than full resolution (synthesis with zero details).
#pragma once

#include <cstdint>

#include "mg3_enc_image.h"

namespace mg3test {

// One synthesis level of width x height from its four subbands (low-pass
// ceil(W/2) x ceil(H/2), high-pass horizontally floor(W/2) x ceil(H/2),
// vertically ceil(W/2) x floor(H/2), both floor(W/2) x floor(H/2)).
SamplePlane synthesise53(const SamplePlane& low, const SamplePlane& highX, const SamplePlane& highY,
                         const SamplePlane& highXY, std::uint32_t width, std::uint32_t height);

// The image enlarged `times` times (2W x 2H each), every level synthesised
// with zero details: a decode at magnification 2^times before its samples
// are clamped to the range.
PixelImage zeroDetailEnlargement(const PixelImage& image, unsigned times);

}  // namespace mg3test
