// Test encoder, colour transform: the reversible integer transform between
// RGB and luma/chroma that a generation-3 header names by its colour-
// transform code, applied by the encoder to co-located coefficient triples
// of bands 0 to 2 (the decoder undoes it on the same triples).
//
// Fixed-point products in units of 2^-14, rounded half up, computed in 64
// bits and narrowed to 32 by wrapping.
#pragma once

#include <array>
#include <cstdint>

namespace mg3test {

// Colour-transform codes of the header: what the encoder applied.
inline constexpr std::uint8_t kColourNone = 1;
inline constexpr std::uint8_t kColourToRgb = 4;       // luma/chroma to RGB, 3 bands
inline constexpr std::uint8_t kColourToRgb4 = 7;      // the same on bands 0 to 2 of 4
inline constexpr std::uint8_t kColourFromRgb = 10;    // RGB to luma/chroma, 3 bands
inline constexpr std::uint8_t kColourFromRgb4 = 13;   // the same on bands 0 to 2 of 4

using Triple = std::array<std::int32_t, 3>;

// RGB to luma/chroma (code 10).
Triple colourFromRgb(const Triple& rgb);
// Luma/chroma to RGB (code 4); an all-zero triple stays as it is.
Triple colourToRgb(const Triple& ycc);

// Whether `code` is one of the five codes and fits `bands` (any count for 1;
// 3 for codes 4 and 10; 4 for 7 and 13).
bool colourCodeFits(std::uint8_t code, std::uint16_t bands);

// Applies the transform the header code names to one triple (bands 0 to 2);
// code 1 leaves it. Throws std::invalid_argument for an unknown code.
Triple applyColourCode(std::uint8_t code, const Triple& triple);

}  // namespace mg3test
