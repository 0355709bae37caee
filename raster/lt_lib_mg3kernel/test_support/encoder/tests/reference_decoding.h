// Plain decoding for the encoder's tests: bit planes back into coefficients
// (state words as the plane coding describes them, the plain MQ decoder, raw
// bits read in place). Slow and simple on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mg3_enc_expect.h"
#include "mg3_enc_image.h"
#include "reference_mq_decoder.h"

namespace mg3test {

namespace refdec {

// Forwards to the 5/3 synthesis, giving the reference decoding one name for rebuilding a plane
// from its four subbands.
inline SamplePlane synthesise(const SamplePlane& low, const SamplePlane& highX,
                              const SamplePlane& highY, const SamplePlane& highXY,
                              std::uint32_t width, std::uint32_t height) {
  return synthesise53(low, highX, highY, highXY, width, height);
}

// Significance state of one coefficient, one word each with a border of
// two: bits 0-3 SE, SW, NE, NW significant; 4-7 E, W, N, S significant; 8-11
// E, W, N, S significant and not negative; 12 refined; 13 significant.
class BandDecoder {
 public:
  // The pitch and the row count each add four, two border cells per side, so neighbour updates and
  // reads for edge coefficients stay inside the vector.
  BandDecoder(int subband, std::uint32_t width, std::uint32_t height)
      : m_subband(subband), m_width(width), m_height(height), m_pitch(width + 4),
        m_state((width + 4) * (height + 4), 0), m_value(width * height, 0) {}

  // Planes of one band, ascending and without gaps.
  std::vector<std::int32_t> decode(const std::vector<const CodedPlane*>& planes) {
    // One decoder serves every plane of the band; begin keeps context states, so contexts carry
    // from plane to plane as the encoder carries them.
    ReferenceMqDecoder mq;
    int last = 0;
    for (const CodedPlane* plane : planes) {
      // The low five bits of the index are the plane within the band; plane p decides bit 31 - p
      // of each magnitude.
      last = static_cast<int>(plane->index % 32);
      decodePlane(*plane, last, mq);
    }
    std::vector<std::int32_t> out(m_value.size());
    // After the last plane, the unread lower bits are filled with about half the last plane's
    // weight: with last = 20 the weight is 2048, half is 1024, and odd indices add 1024 while even
    // ones add 1023. A band coded through plane 31, or with no planes, gets no adjustment.
    const std::uint32_t half = (!planes.empty() && last < 31) ? 1u << (30 - last) : 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      // Bit 31 holds the sign, so it is masked off before the magnitude is adjusted.
      std::uint32_t m = m_value[k] & 0x7FFFFFFFu;
      if (m != 0 && half != 0) m += (k % 2 == 1) ? half : half - 1;
      out[k] = (m_value[k] & 0x80000000u) != 0 ? -static_cast<std::int32_t>(m)
                                                : static_cast<std::int32_t>(m);
    }
    return out;
  }

 private:
  std::uint32_t& state(std::uint32_t x, std::uint32_t y) { return m_state[(y + 2) * m_pitch + x + 2]; }

  // h counts E and W, v counts N and S, and d counts the four diagonals. Subband 0 and every (s -
  // 1) % 4 == 0 use the low-pass table, kind 1 swaps h and v, and kind 3 uses the diagonal table.
  // For example, kind 3 with d = 1 and h + v = 1 gives 4.
  int zeroContext(std::uint32_t s) const {
    const int h = ((s >> 4) & 1) + ((s >> 5) & 1);
    const int v = ((s >> 6) & 1) + ((s >> 7) & 1);
    const int d = ((s >> 0) & 1) + ((s >> 1) & 1) + ((s >> 2) & 1) + ((s >> 3) & 1);
    const int kind = m_subband == 0 ? 0 : (m_subband - 1) % 4;
    if (kind == 3) {
      const int hv = h + v;
      if (d >= 3) return 8;
      if (d == 2) return hv >= 1 ? 7 : 6;
      if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
      return hv >= 2 ? 2 : hv;
    }
    const int a = kind == 1 ? v : h;
    const int b = kind == 1 ? h : v;
    if (a == 2) return 8;
    if (a == 1) return b >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (b == 2) return 4;
    if (b == 1) return 3;
    return d >= 2 ? 2 : d;
  }

  // Context and flip of a sign decision, from bits 4 to 11.
  static std::array<int, 2> signContext(std::uint32_t s) {
    // A neighbour adds nothing until it is significant, then +1 if positive and -1 if negative;
    // each direction's sum is clipped to -1..1.
    const auto contribution = [&](int sigBit, int posBit) {
      if (((s >> sigBit) & 1) == 0) return 0;
      return ((s >> posBit) & 1) != 0 ? 1 : -1;
    };
    const auto clip = [](int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    const int h = clip(contribution(4, 8) + contribution(5, 9));
    const int v = clip(contribution(6, 10) + contribution(7, 11));
    static const int contexts[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};  // [h+1][v+1]
    // Flipped cases reuse the mirrored context. With only W positive, h = 1 and v = 0, giving
    // context 12 and no flip.
    const int flip = (h < 0 || (h == 0 && v < 0)) ? 1 : 0;
    return {contexts[h + 1][v + 1], flip};
  }

  // Each neighbour records this coefficient from its own side: the west neighbour gets E (bit 4)
  // and the north neighbour gets S (bit 7). Diagonal bits are set only when diagonals is true, and
  // sign bits only for non-negative values.
  void becomeSignificant(std::uint32_t x, std::uint32_t y, bool negative, bool diagonals) {
    std::uint32_t* s = &state(x, y);
    const std::ptrdiff_t p = m_pitch;
    s[0] |= 1u << 13;
    s[-1] |= 1u << 4;
    s[1] |= 1u << 5;
    s[-p] |= 1u << 7;
    s[p] |= 1u << 6;
    if (diagonals) {
      s[-p - 1] |= 1u << 0;
      s[-p + 1] |= 1u << 1;
      s[p - 1] |= 1u << 2;
      s[p + 1] |= 1u << 3;
    }
    if (!negative) {
      s[-1] |= 1u << 8;
      s[1] |= 1u << 9;
      s[-p] |= 1u << 11;
      s[p] |= 1u << 10;
    }
  }

  // Coefficients are visited row by row. A coefficient made significant here is seen by later
  // neighbours in the same plane, but it is not refined until the next plane.
  void decodePlane(const CodedPlane& plane, int p, ReferenceMqDecoder& mq) {
    const std::uint32_t mask = 1u << (31 - p);
    std::size_t bit = 0;
    const auto raw = [&]() {
      const std::size_t byte = bit / 8;
      // Raw bits are read from the most significant bit first; past the last byte they read as 0.
      const int value = byte < plane.bytes.size() ? (plane.bytes[byte] >> (7 - bit % 8)) & 1 : 0;
      ++bit;
      return value;
    };
    if (!plane.bypass) mq.begin(plane.bytes);
    const auto take = [&](int context) { return plane.bypass ? raw() : mq.decode(context); };
    for (std::uint32_t y = 0; y < m_height; ++y) {
      for (std::uint32_t x = 0; x < m_width; ++x) {
        std::uint32_t& s = state(x, y);
        std::uint32_t& value = m_value[y * m_width + x];
        if ((s & (1u << 13)) != 0) {
          // The first refinement takes 16 once refined, else 14 when none of bits 0 to 7 is set
          // and 15 otherwise.
          const int context = (s & (1u << 12)) != 0 ? 16 : ((s & 0xFF) == 0 ? 14 : 15);
          if (take(context) != 0) value |= mask;
          s |= 1u << 12;
          continue;
        }
        if (take(zeroContext(s)) == 0) continue;
        value |= mask;
        const std::array<int, 2> sign = signContext(s);
        const bool negative = (take(sign[0]) ^ sign[1]) != 0;
        if (negative) value |= 0x80000000u;
        // Raw planes pass false, so coefficients they make significant leave no diagonal bits for
        // later arithmetic planes.
        becomeSignificant(x, y, negative, !plane.bypass);
      }
    }
  }

  int m_subband;
  std::uint32_t m_width;
  std::uint32_t m_height;
  std::uint32_t m_pitch;
  std::vector<std::uint32_t> m_state;
  // Magnitude bits are ORed in plane by plane, with bit 31 as the sign.
  std::vector<std::uint32_t> m_value;
};

// The planes of one band of a coded subblock, ascending.
inline std::vector<const CodedPlane*> bandPlanes(const CodedSubblock* coded, unsigned band) {
  std::vector<const CodedPlane*> planes;
  // A missing subblock yields no planes, and its band decodes to zeros.
  if (coded == nullptr) return planes;
  for (const CodedPlane& plane : coded->planes) {
    if (plane.index / 32 == band) planes.push_back(&plane);
  }
  return planes;
}

// Every subband of an encoded image decoded back from its planes: [s][band].
inline std::vector<SubbandBands> decodeSubbands(const HeaderFields& fields,
                                                const PlaneContent& content) {
  const std::vector<SubbandGrid> grids = subbandGrids(fields);
  const std::uint32_t size = fields.subblockSize;
  std::vector<SubbandBands> out(grids.size());
  for (std::size_t s = 0; s < grids.size(); ++s) {
    out[s].assign(fields.bands, SamplePlane(grids[s].width, grids[s].height));
    // Subblocks run in raster order over the grid's columns; the last row and column are clipped
    // to the subband's width and height.
    for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
      const auto x0 = static_cast<std::uint32_t>((j % grids[s].cols) * size);
      const auto y0 = static_cast<std::uint32_t>((j / grids[s].cols) * size);
      const std::uint32_t w = std::min(size, grids[s].width - x0);
      const std::uint32_t h = std::min(size, grids[s].height - y0);
      const CodedSubblock* coded = findSubblock(content, static_cast<std::uint8_t>(s), j);
      for (unsigned b = 0; b < fields.bands; ++b) {
        // Each band of each subblock gets a new decoder, so contexts and state never carry between
        // bands or subblocks.
        BandDecoder decoder(static_cast<int>(s), w, h);
        const std::vector<std::int32_t> values = decoder.decode(bandPlanes(coded, b));
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x) out[s][b].at(x0 + x, y0 + y) = values[y * w + x];
        }
      }
    }
  }
  return out;
}

}  // namespace refdec
}  // namespace mg3test
