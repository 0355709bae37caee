// Test encoder, pictures: deterministic test images (natural-looking scenes
// and plain noise) and a PNM writer, so the same pixels can go to another
// coder for comparison.
#pragma once

#include <cstdint>
#include <string>

#include "mg3_enc_image.h"

namespace mg3test {

// Smooth gradients and waves, soft-edged shapes, band-to-band correlation
// and a little noise, scaled to 0 .. maxValue. The same seed gives the same
// image.
PixelImage naturalImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                        std::int32_t maxValue, std::uint32_t seed);

// A photo-like picture: `naturalImage` with seeded texture over it (grain of
// a few levels on every sample, fine stripes and checks in some regions,
// and hard-edged rectangles of their own shade), so that every subband holds
// detail down to the last planes, as in real photographs. The same seed gives
// the same image.
PixelImage texturedImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                         std::int32_t maxValue, std::uint32_t seed);

// Uniform noise in [minValue, maxValue].
PixelImage noiseImage(std::uint32_t width, std::uint32_t height, std::uint16_t bands,
                      std::int32_t minValue, std::int32_t maxValue, std::uint32_t seed);

// Binary PGM (one band) or PPM (three bands) with samples 0 .. maxValue
// (up to 65535; two bytes a sample, most significant first, above 255).
// Throws std::invalid_argument for another band count or a sample out of
// range, std::runtime_error when the file cannot be written.
void writePnm(const std::string& path, const PixelImage& image, std::int32_t maxValue);

}  // namespace mg3test
