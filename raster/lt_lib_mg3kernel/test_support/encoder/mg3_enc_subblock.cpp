/*
 * Codes one subblock band bit plane by bit plane, from the first plane that holds a set magnitude
 * bit down to a chosen last plane. codeBand finds the largest magnitude, then codes each plane's
 * coefficients in raster order through a PlaneSink. The sink sends each decision to the band's
 * MqEncoder, whose contexts carry over from plane to plane, or to raw bits. FlagGrid keeps
 * significance, sign and refinement state across planes and supplies the neighbour counts for
 * zeroContext and signCoding. expectedDecode gives the values a decoder should rebuild when the
 * lower planes are not coded.
 */
#include "mg3_enc_subblock.h"

#include <algorithm>
#include <stdexcept>

namespace mg3test {

namespace {

// Refinement contexts follow the significance contexts 0 to 8 and the sign contexts 9 to 13.
constexpr int kRefineFirst = 14;      // first refinement, no significant neighbour
constexpr int kRefineNeighbour = 15;  // first refinement, some neighbour significant
constexpr int kRefineLater = 16;      // refined before

// Per-coefficient flags of the coding pass, kept in a grid with a one-wide
// border that never becomes significant.
enum : std::uint8_t {
  kSignificant = 1,  // seen by the horizontal and vertical neighbours
  kDiagonal = 2,     // also seen by the diagonal neighbours (arithmetic planes only)
  kNegative = 4,
  kRefined = 8,
};

class FlagGrid {
 public:
  // One extra column each side and one extra row above and below, so index() shifts by one and the
  // neighbours of an edge coefficient never fall outside the vector.
  FlagGrid(std::uint32_t width, std::uint32_t height)
      : m_pitch(static_cast<std::size_t>(width) + 2),
        m_flags(m_pitch * (static_cast<std::size_t>(height) + 2), 0) {}

  std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return m_flags[index(x, y)]; }

  // Counts of significant neighbours around (x, y).
  int horizontal(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = index(x, y);
    return sig(i - 1) + sig(i + 1);
  }
  int vertical(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = index(x, y);
    return sig(i - m_pitch) + sig(i + m_pitch);
  }
  int diagonal(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = index(x, y);
    return diag(i - m_pitch - 1) + diag(i - m_pitch + 1) + diag(i + m_pitch - 1) +
           diag(i + m_pitch + 1);
  }
  // Clipped sign sums of the horizontal and vertical neighbours.
  int horizontalSign(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = index(x, y);
    return clip(sign(i - 1) + sign(i + 1));
  }
  int verticalSign(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = index(x, y);
    return clip(sign(i - m_pitch) + sign(i + m_pitch));
  }

 private:
  std::size_t index(std::uint32_t x, std::uint32_t y) const {
    return (static_cast<std::size_t>(y) + 1) * m_pitch + x + 1;
  }
  int sig(std::size_t i) const { return (m_flags[i] & kSignificant) != 0 ? 1 : 0; }
  int diag(std::size_t i) const { return (m_flags[i] & kDiagonal) != 0 ? 1 : 0; }
  // An insignificant neighbour adds no sign.
  int sign(std::size_t i) const {
    if ((m_flags[i] & kSignificant) == 0) return 0;
    return (m_flags[i] & kNegative) != 0 ? -1 : 1;
  }
  // One positive and one negative neighbour sum to 0, so they give no sign prediction.
  static int clip(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

  std::size_t m_pitch;
  std::vector<std::uint8_t> m_flags;
};

// Raw bits, most significant first, the last byte padded with zeros.
class BitWriter {
 public:
  void put(int bit) {
    // A new zero byte starts at each 8-bit boundary: nine bits give two bytes, the second padded
    // with seven zeros.
    if (m_count % 8 == 0) m_bytes.push_back(0);
    if (bit != 0) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> (m_count % 8));
    ++m_count;
  }
  MqBytes take() { return std::move(m_bytes); }

 private:
  MqBytes m_bytes;
  std::size_t m_count = 0;
};

std::uint32_t magnitude(std::int32_t value) {
  // Negating INT32_MIN overflows; every other value has a magnitude below 2^31.
  if (value == INT32_MIN) throw std::invalid_argument("-2^31 has no 31-bit magnitude");
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

// Decision sink of one plane: the arithmetic coder or raw bits.
class PlaneSink {
 public:
  PlaneSink(MqEncoder& mq, bool bypass) : m_mq(mq), m_bypass(bypass) {
    // An arithmetic plane starts a fresh segment: the registers are reset and the context states
    // kept.
    if (!bypass) m_mq.begin();
  }
  bool bypass() const { return m_bypass; }
  void put(int bit, int context) {
    if (m_bypass) {
      m_bits.put(bit);
    } else {
      m_mq.encode(bit, context);
    }
  }
  MqBytes finish() { return m_bypass ? m_bits.take() : m_mq.finish(); }

 private:
  MqEncoder& m_mq;
  bool m_bypass;
  BitWriter m_bits;
};

void codePlane(int subband, const CoefficientView& band, int plane, FlagGrid& flags,
               PlaneSink& sink) {
  // Higher plane numbers test lower magnitude bits.
  const int shift = kPlanesPerBand - 1 - plane;
  for (std::uint32_t y = 0; y < band.height; ++y) {
    for (std::uint32_t x = 0; x < band.width; ++x) {
      const std::int32_t value = band.at(x, y);
      const int bit = static_cast<int>((magnitude(value) >> shift) & 1u);
      std::uint8_t& f = flags.at(x, y);
      // An already significant coefficient gets a refinement decision; only its first one looks at
      // the eight neighbours.
      if ((f & kSignificant) != 0) {
        int context = kRefineLater;
        if ((f & kRefined) == 0) {
          const bool alone =
              flags.horizontal(x, y) + flags.vertical(x, y) + flags.diagonal(x, y) == 0;
          context = alone ? kRefineFirst : kRefineNeighbour;
        }
        sink.put(bit, context);
        f |= kRefined;
        continue;
      }
      // A not yet significant coefficient gets a significance decision from its neighbour counts.
      sink.put(bit, zeroContext(subband, flags.horizontal(x, y), flags.vertical(x, y),
                                flags.diagonal(x, y)));
      if (bit == 0) continue;
      const SignCoding sign = signCoding(flags.horizontalSign(x, y), flags.verticalSign(x, y));
      const int negative = value < 0 ? 1 : 0;
      // The sign is coded relative to the neighbours' prediction, using flip from signCoding.
      sink.put(negative ^ sign.flip, sign.context);
      // The flags are set after coding, so this coefficient's own decisions never see itself, but
      // later coefficients of the same plane do.
      f |= kSignificant;
      if (negative != 0) f |= kNegative;
      // A coefficient that becomes significant in a bypass plane never gets kDiagonal, since later
      // planes only refine it, so diagonal counts ignore it for good.
      if (!sink.bypass()) f |= kDiagonal;
    }
  }
}

// Context of a significance decision in the table where `primary` counts the
// neighbours along the direction the subband keeps low-pass.
int zeroContextLowPass(int primary, int secondary, int diagonal) {
  // Example: primary 0, secondary 0, two diagonal neighbours gives context 2; one gives context 1.
  if (primary == 2) return 8;
  if (primary == 1) {
    if (secondary >= 1) return 7;
    return diagonal >= 1 ? 6 : 5;
  }
  if (secondary == 2) return 4;
  if (secondary == 1) return 3;
  if (diagonal >= 2) return 2;
  return diagonal;  // 1 or 0
}

int zeroContextDiagonal(int sides, int diagonal) {
  // Example: one diagonal neighbour gives 3, 4 or 5 for 0, 1 or 2 or more sides; none gives the
  // side count capped at 2.
  if (diagonal >= 3) return 8;
  if (diagonal == 2) return sides >= 1 ? 7 : 6;
  if (diagonal == 1) return sides >= 2 ? 5 : 3 + sides;
  return std::min(sides, 2);
}

}  // namespace

int firstPlaneFor(std::uint32_t maxMagnitude) {
  // A zero magnitude returns a plane past any allowed last plane, so codeBand codes nothing.
  if (maxMagnitude == 0) return kPlanesPerBand;
  int top = 31;
  while ((maxMagnitude >> top) == 0) --top;
  return kPlanesPerBand - 1 - top;
}

int zeroContext(int subband, int horizontal, int vertical, int diagonal) {
  // Subbands after 0 cycle through four kinds: 1, 5, 9 give kind 0; 2, 6 give 1; 3, 7 give 2; 4, 8
  // give 3. Kinds 0 and 2 share the default table.
  const int kind = subband == 0 ? 0 : (subband - 1) % 4;
  switch (kind) {
    case 1:  // high-pass horizontally
      return zeroContextLowPass(vertical, horizontal, diagonal);
    case 3:  // high-pass both ways
      return zeroContextDiagonal(horizontal + vertical, diagonal);
    default:
      return zeroContextLowPass(horizontal, vertical, diagonal);
  }
}

SignCoding signCoding(int horizontal, int vertical) {
  if (horizontal == 0) {
    if (vertical == 0) return {9, 0};
    return {10, vertical > 0 ? 0 : 1};
  }
  // Mirror the negative horizontal half onto the positive one.
  const int flip = horizontal < 0 ? 1 : 0;
  const int v = horizontal < 0 ? -vertical : vertical;
  // Example: horizontal -1, vertical 1 gives flip 1, v = -1 and context 11; contexts 11 to 13
  // follow vertical -1, 0, 1 after the mirror.
  return {12 + v, flip};
}

std::vector<EncodedPlane> codeBand(int subband, const CoefficientView& band, int lastPlane,
                                   const std::function<bool(int plane)>& bypass) {
  if (band.data == nullptr || band.width == 0 || band.height == 0) {
    throw std::invalid_argument("an empty subblock has no planes");
  }
  if (lastPlane < 1 || lastPlane > kLosslessLastPlane) {
    throw std::invalid_argument("the last plane is 1 to 31");
  }
  std::uint32_t largest = 0;
  for (std::uint32_t y = 0; y < band.height; ++y) {
    for (std::uint32_t x = 0; x < band.width; ++x) {
      largest = std::max(largest, magnitude(band.at(x, y)));
    }
  }
  std::vector<EncodedPlane> planes;
  // An all-zero band, or one whose top bit lies below the last plane, yields no planes.
  if (firstPlaneFor(largest) > lastPlane) return planes;
  // A fresh encoder per band starts every context in its initial state.
  MqEncoder mq;
  FlagGrid flags(band.width, band.height);
  for (int plane = firstPlaneFor(largest); plane <= lastPlane; ++plane) {
    // An empty bypass function means every plane is arithmetic.
    PlaneSink sink(mq, bypass && bypass(plane));
    codePlane(subband, band, plane, flags, sink);
    planes.push_back({plane, sink.finish(), sink.bypass()});
  }
  return planes;
}

void expectedDecode(const CoefficientView& band, int lastPlane, std::vector<std::int32_t>& out) {
  out.assign(static_cast<std::size_t>(band.width) * band.height, 0);
  std::uint32_t largest = 0;
  for (std::uint32_t y = 0; y < band.height; ++y) {
    for (std::uint32_t x = 0; x < band.width; ++x) {
      largest = std::max(largest, magnitude(band.at(x, y)));
    }
  }
  if (firstPlaneFor(largest) > lastPlane) return;  // nothing coded: all zero
  // Example: dropped 3 gives keep, which clears the low 3 bits, and half 4; magnitude 13 becomes
  // 8, then 12 at an odd position or 11 at an even one.
  const int dropped = kPlanesPerBand - 1 - lastPlane;  // magnitude bits not coded
  const std::uint32_t keep = dropped == 0 ? ~0u : ~((1u << dropped) - 1u);
  const std::uint32_t half = dropped == 0 ? 0u : 1u << (dropped - 1);
  for (std::uint32_t y = 0; y < band.height; ++y) {
    for (std::uint32_t x = 0; x < band.width; ++x) {
      const std::int32_t value = band.at(x, y);
      std::uint32_t m = magnitude(value) & keep;
      if (m != 0 && dropped != 0) {
        const std::size_t k = static_cast<std::size_t>(y) * band.width + x;
        // Positions alternate on the parity of their row-major index.
        m += k % 2 == 1 ? half : half - 1;
      }
      const auto signedValue = static_cast<std::int32_t>(m);
      out[static_cast<std::size_t>(y) * band.width + x] = value < 0 ? -signedValue : signedValue;
    }
  }
}

}  // namespace mg3test
