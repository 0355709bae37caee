/*
 * Implements the test encoder's reversible RGB to luma/chroma transform as a chain of lifting
 * steps, each adding a 2^-14 fixed-point product of values already computed. colourToRgb
 * recomputes the same products in reverse order and subtracts them, so without wrapping it gets
 * back s = g + f, e = r - g, d = b - g and then g itself. applyColourCode maps header codes onto
 * the two directions.
 */
#include "mg3_enc_colour.h"

#include <stdexcept>

#include "mg3_enc_wavelet.h"

namespace mg3test {

namespace {

// Integer division truncates toward zero, so a negative input with a remainder steps down once: -1
// gives -1, not 0.
std::int64_t floorDiv16384(std::int64_t n) {
  std::int64_t q = n / 16384;
  if (n % 16384 != 0 && n < 0) --q;
  return q;
}

// x * c / 2^14 rounded half up; a * x + b * y likewise.
std::int64_t scaled(std::int64_t x, std::int64_t c) { return floorDiv16384(x * c + 8192); }
// Adding 8192 before the floor rounds half up. With x = -1 and c = 8192, the sum is floor(0 /
// 16384) = 0, and with x = 1 it is 1.
std::int64_t scaled2(std::int64_t x, std::int64_t a, std::int64_t y, std::int64_t b) {
  return floorDiv16384(x * a + y * b + 8192);
}

}  // namespace

Triple colourFromRgb(const Triple& rgb) {
  const std::int64_t r = rgb[0];
  const std::int64_t g = rgb[1];
  const std::int64_t b = rgb[2];
  const std::int64_t u = r - g;
  const std::int64_t v = b - g;
  const std::int64_t f = scaled2(u, -11469, v, 24279);
  const std::int64_t h = scaled(v, -22640);
  const std::int64_t c1 = wrap32(v + scaled(u + h, 19309));
  const std::int64_t c0 = r + f + h;
  const std::int64_t c2 = g - r - h + scaled(c1, 19637);
  return {wrap32(c0), wrap32(c1), wrap32(c2)};
}

Triple colourToRgb(const Triple& ycc) {
  if (ycc[0] == 0 && ycc[1] == 0 && ycc[2] == 0) return ycc;
  const std::int64_t c0 = ycc[0];
  const std::int64_t c1 = ycc[1];
  const std::int64_t c2 = ycc[2];
  const std::int64_t t = scaled(c1, 19637);
  const std::int64_t s = c2 - t + c0;
  std::int64_t e = t - c2;
  const std::int64_t d = c1 - scaled(e, 19309);
  e = e - scaled(d, -22640);
  const std::int64_t f = s - scaled2(e, -11469, d, 24279);
  return {wrap32(e + f), wrap32(f), wrap32(d + f)};
}

bool colourCodeFits(std::uint8_t code, std::uint16_t bands) {
  switch (code) {
    case kColourNone:
      return true;
    case kColourToRgb:
    case kColourFromRgb:
      return bands == 3;
    case kColourToRgb4:
    case kColourFromRgb4:
      return bands == 4;
    default:
      return false;
  }
}

Triple applyColourCode(std::uint8_t code, const Triple& triple) {
  switch (code) {
    case kColourNone:
      return triple;
    case kColourToRgb:
    case kColourToRgb4:
      return colourToRgb(triple);
    case kColourFromRgb:
    case kColourFromRgb4:
      return colourFromRgb(triple);
    default:
      throw std::invalid_argument("unknown colour-transform code");
  }
}

}  // namespace mg3test
