#include "mg3_subblock_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "lt_math.h"
#include "lt_mq_decoder.h"
#include "mg3_image_info.h"

namespace Rastrel {

namespace {

// State word bits, named from the coefficient's own point of view.
constexpr lt_uint32 kSigSE = 1u << 0;
constexpr lt_uint32 kSigSW = 1u << 1;
constexpr lt_uint32 kSigNE = 1u << 2;
constexpr lt_uint32 kSigNW = 1u << 3;
constexpr lt_uint32 kSigE = 1u << 4;
constexpr lt_uint32 kSigW = 1u << 5;
constexpr lt_uint32 kSigN = 1u << 6;
constexpr lt_uint32 kSigS = 1u << 7;
constexpr lt_uint32 kRefined = 1u << 8;
constexpr lt_uint32 kSignificant = 1u << 9;
constexpr lt_uint32 kSignificantShift = 9;
constexpr lt_uint32 kPosE = 1u << 10;
constexpr lt_uint32 kPosW = 1u << 11;
constexpr lt_uint32 kPosN = 1u << 12;
constexpr lt_uint32 kPosS = 1u << 13;
constexpr lt_uint32 kMagnitude = 0x7FFFFFFFu;
static_assert(kSignificant >> 1 == kRefined, "the pass marks refinement by shifting significance");

// Each of the 256-entry tables is indexed by eight state bits.
using Table = std::array<lt_uint8, 256>;

constexpr int bitCount(int v) {
  int n = 0;
  for (; v != 0; v >>= 1) n += v & 1;
  return n;
}

// Zero-coding contexts from the horizontal, vertical and diagonal neighbour
// counts: table A (low-pass and vertically high-pass subbands), table B (A
// with horizontal and vertical exchanged) and table C (high-pass both ways).
constexpr lt_uint8 zeroContextA(int h, int v, int d) {
  if (h == 2) return 8;
  if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
  if (v == 2) return 4;
  if (v == 1) return 3;
  return d >= 2 ? 2 : static_cast<lt_uint8>(d);
}

constexpr lt_uint8 zeroContextC(int hv, int d) {
  if (d >= 3) return 8;
  if (d == 2) return hv >= 1 ? 7 : 6;
  if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
  return hv >= 2 ? 2 : static_cast<lt_uint8>(hv);
}

enum class ZeroTable { A, B, C };

constexpr Table makeZeroTable(ZeroTable which) {
  Table t{};
  for (int s = 0; s < 256; ++s) {
    const int d = bitCount(s & 0x0F);
    const int h = bitCount((s >> 4) & 0x3);
    const int v = bitCount((s >> 6) & 0x3);
    if (which == ZeroTable::A) t[s] = zeroContextA(h, v, d);
    if (which == ZeroTable::B) t[s] = zeroContextA(v, h, d);
    if (which == ZeroTable::C) t[s] = zeroContextC(h + v, d);
  }
  return t;
}

// Contribution of one neighbour to the sign context: 0 when insignificant,
// +1 significant and not negative, -1 significant and negative.
constexpr int signOf(int index, int sigBit, int posBit) {
  if ((index & (1 << sigBit)) == 0) return 0;
  return (index & (1 << posBit)) != 0 ? 1 : -1;
}

constexpr int clip1(int v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

// Sign contexts (low nibble) and sign flips (bit 4), indexed by E, W, N, S
// significant (state bits 4 to 7), then E, W, N, S not negative (bits 10
// to 13).
constexpr Table makeSignTable() {
  Table t{};
  for (int s = 0; s < 256; ++s) {
    const int h = clip1(signOf(s, 0, 4) + signOf(s, 1, 5));
    const int v = clip1(signOf(s, 2, 6) + signOf(s, 3, 7));
    int h2 = h;
    int v2 = v;
    int flip = 0;
    if (h < 0 || (h == 0 && v < 0)) {
      h2 = -h;
      v2 = -v;
      flip = 1;
    }
    // (1,1) 13, (1,0) 12, (1,-1) 11, (0,1) 10, (0,0) 9.
    const int context = h2 == 1 ? 12 + v2 : 9 + v2;
    t[s] = static_cast<lt_uint8>(context | (flip << 4));
  }
  return t;
}

// The context of any decision but a sign decision, indexed by state bits 0
// to 9 (neighbours, refined, significant): refinement contexts for a
// significant coefficient, the zero-coding table's context otherwise. One
// lookup, and no branch on the coefficient's significance before deciding.
using PassTable = std::array<lt_uint8, 1024>;

constexpr lt_uint32 passIndex(lt_uint32 state) { return state & 0x3FF; }

// The index of the sign table: the four direct neighbours' significance and
// then their signs.
constexpr lt_uint32 signIndex(lt_uint32 state) { return ((state >> 4) & 0x0F) | ((state >> 6) & 0xF0); }

constexpr PassTable makePassTable(ZeroTable which) {
  const Table zero = makeZeroTable(which);
  PassTable t{};
  for (int i = 0; i < 1024; ++i) {
    const int neighbours = i & 0xFF;
    if ((i & 0x200) == 0)
      t[i] = zero[neighbours];
    else
      t[i] = (i & 0x100) ? 16 : (neighbours ? 15 : 14);
  }
  return t;
}

constexpr PassTable kPassA = makePassTable(ZeroTable::A);
constexpr PassTable kPassB = makePassTable(ZeroTable::B);
constexpr PassTable kPassC = makePassTable(ZeroTable::C);
constexpr Table kSign = makeSignTable();

const lt_uint8* passTableFor(lt_uint8 subband) {
  if (subband == 0) return kPassA.data();
  switch ((subband - 1) % 4) {
    case 1: return kPassB.data();
    case 3: return kPassC.data();
    default: return kPassA.data();
  }
}

// Marks a coefficient that has just become significant in its own state word
// and in those of its neighbours; the diagonal bits only for coded planes.
// `negative` is 0 or 1; the sign bits are set without a branch, the sign
// being as unpredictable as a coin.
template <bool kDiagonal>
inline void markSignificant(lt_uint32* s, std::size_t pitch, lt_uint32 negative) {
  const lt_uint32 positive = negative - 1;  // all ones when not negative
  const std::ptrdiff_t up = -static_cast<std::ptrdiff_t>(pitch);
  s[0] |= kSignificant;
  s[-1] |= kSigE | (kPosE & positive);
  s[1] |= kSigW | (kPosW & positive);
  s[up] |= kSigS | (kPosS & positive);
  s[pitch] |= kSigN | (kPosN & positive);
  if (kDiagonal) {
    s[up - 1] |= kSigSE;
    s[up + 1] |= kSigSW;
    s[pitch - 1] |= kSigNE;
    s[pitch + 1] |= kSigNW;
  }
}

// The bits of a bypass plane, most significant bit of each byte first; bits
// beyond the plane's bytes read as 0.
class BitReader {
 public:
  BitReader(const lt_uint8* data, std::size_t length) : m_data(data), m_length(data ? length : 0) {}
  lt_uint32 next() {
    if (m_pos >= m_length) return 0;
    const lt_uint32 bit = (m_data[m_pos] >> m_shift) & 1u;
    if (m_shift == 0) {
      m_shift = 7;
      ++m_pos;
    } else {
      --m_shift;
    }
    return bit;
  }

 private:
  const lt_uint8* m_data;
  std::size_t m_length;
  std::size_t m_pos = 0;
  int m_shift = 7;
};

// One axis of the decode rectangle: the support's columns (or rows) mapped
// into the subband and made relative to the subblock.
void mapAxis(lt_int64 lo, lt_int64 hi, lt_int64 extent, bool highPass, lt_int32 halvings, lt_int64 origin,
             lt_int64 size, lt_int32& first, lt_int32& last) {
  lt_int64 f = lo;
  lt_int64 l = hi;
  if (halvings > 0 && halvings < 63) {
    const lt_int64 h = highPass ? 1 : 0;
    f = std::max<lt_int64>(0, (lo >> halvings) - h);
    const lt_int64 reach = highPass ? extent - (lt_int64{1} << (halvings - 1)) : extent;
    l = hi == 0 ? 0 : std::min<lt_int64>(((hi - 1) >> halvings) + 1, (reach - 1) >> halvings);
  }
  f = std::max<lt_int64>(f - origin, 0);
  l = std::min<lt_int64>(l - origin, size - 1);
  if (l < f) {
    first = 1;
    last = 0;
  } else {
    first = static_cast<lt_int32>(f);
    last = static_cast<lt_int32>(l);
  }
}

std::size_t stateSize(const SubblockInitInfo& sii) {
  const lt_uint64 words = (lt_uint64{sii.height} + 4) * (lt_uint64{sii.width} + 4);
  if (words * sizeof(lt_uint32) > MG3_MAX_BUFFER_BYTES) throw std::bad_alloc();
  return static_cast<std::size_t>(words);
}

}  // namespace

SubblockInitInfo::SubblockInitInfo(const MG3ImageInfo& info, lt_uint8 sb, lt_uint32 index)
    : numBands(info.getNumBands()), subband(sb), subblockIndex(index), subblockType(info.getSubblockType()) {
  info.getSubblockDims(sb, index, width, height);
  lt_uint32 row = 0;
  lt_uint32 col = 0;
  info.getSubblockRowCol(sb, index, row, col);
  const lt_int32 s = sb > 0 ? sb : 1;
  const lt_int32 offset = info.getVirtualLevelOffset();
  const lt_int32 halvings = static_cast<lt_int32>(info.getNumLevels()) - (s - 1) / 4 - offset;
  const lt_int32 shift = std::min<lt_int32>(offset, 62);
  const lt_int64 w = (lt_int64{info.getWidth()} + (lt_int64{1} << shift) - 1) >> shift;
  const lt_int64 h = (lt_int64{info.getHeight()} + (lt_int64{1} << shift) - 1) >> shift;
  const LTIRect& support = info.getSupport();
  const lt_int64 bs = info.getSubblockSize();
  mapAxis(support.uLeft.x, support.lRight.x, w, s % 2 == 0, halvings, col * bs, width, firstCol, lastCol);
  mapAxis(support.uLeft.y, support.lRight.y, h, ((s - 1) & 2) == 2, halvings, row * bs, height, firstRow, lastRow);
}

SubblockDecode::SubblockDecode(const SubblockInitInfo& sii)
    : m_width(sii.width),
      m_height(sii.height),
      m_numBands(sii.numBands),
      m_x0(sii.firstCol),
      m_x1(sii.lastCol),
      m_y0(sii.firstRow),
      m_y1(sii.lastRow),
      m_statePitch(std::size_t{sii.width} + 4),
      m_state(stateSize(sii)),
      m_contexts(passTableFor(sii.subband)) {
  if (m_x0 < 0) m_x0 = 0;
  if (m_y0 < 0) m_y0 = 0;
  if (m_x1 >= static_cast<lt_int32>(m_width)) m_x1 = static_cast<lt_int32>(m_width) - 1;
  if (m_y1 >= static_cast<lt_int32>(m_height)) m_y1 = static_cast<lt_int32>(m_height) - 1;
}

SubblockDecode::BandPlanes SubblockDecode::findPlanes(const MG3PlaneView* band) {
  BandPlanes bp;
  // Plane 0 would coincide with the sign and never carries data: ignored.
  for (lt_uint32 p = 1; p < MG3_PLANES_PER_BAND; ++p) {
    if (band[p].hasData) {
      bp.first = p;
      break;
    }
  }
  if (!bp.any()) return bp;
  bp.last = bp.first;
  while (bp.last + 1 < MG3_PLANES_PER_BAND && band[bp.last + 1].hasData) ++bp.last;
  return bp;
}

bool SubblockDecode::hasCodedPlanes(const MG3PlaneView* planes, lt_uint16 bands) {
  for (lt_uint16 b = 0; b < bands; ++b)
    if (findPlanes(planes + std::size_t{b} * MG3_PLANES_PER_BAND).any()) return true;
  return false;
}

void SubblockDecode::decode(const MG3PlaneView* planes, lt_int32* const* rowBases, std::size_t rowPitch) {
  for (lt_uint16 b = 0; b < m_numBands; ++b) decodeBand(b, planes, rowBases[b], rowPitch);
}

void SubblockDecode::decodeBand(lt_uint16 b, const MG3PlaneView* planes, lt_int32* base, std::size_t rowPitch) {
  const MG3PlaneView* band = planes + std::size_t{b} * MG3_PLANES_PER_BAND;
  const BandPlanes bp = findPlanes(band);
  // A first coded plane over the whole subblock writes every coefficient;
  // otherwise the rows start out as zeros.
  const bool overwrite = bp.any() && rectWhole() && !band[bp.first].useBypass;
  if (!overwrite)
    for (lt_uint32 y = 0; y < m_height; ++y) std::fill_n(base + y * rowPitch, m_width, 0);
  if (!bp.any() || rectEmpty()) return;
  decodePlanes(band, bp, overwrite, base, rowPitch);
  finishBand(bp, base, rowPitch);
}

void SubblockDecode::decodePlanes(const MG3PlaneView* band, const BandPlanes& bp, bool overwrite, lt_int32* base,
                                  std::size_t pitch) {
  std::fill(m_state.begin(), m_state.end(), 0u);
  LTMQDecoder mq;  // fresh contexts for every band
  for (lt_uint32 p = bp.first; p <= bp.last; ++p) {
    const lt_uint32 mask = 1u << (31 - p);
    if (band[p].useBypass)
      decodeBypassPlane(band[p], mask, base, pitch);
    else if (overwrite && p == bp.first)
      decodeCodedPlane<true>(mq, band[p], mask, base, pitch);
    else
      decodeCodedPlane<false>(mq, band[p], mask, base, pitch);
  }
}

template <bool kFirst>
void SubblockDecode::decodeCodedPlane(LTMQDecoder& decoder, const MG3PlaneView& plane, lt_uint32 mask,
                                      lt_int32* base, std::size_t pitch) {
  decoder.initDecoding(plane.data, plane.length);
  // The whole pass runs on a local copy of the decoder, put back at the end.
  LTMQDecoder::Engine mq = decoder.getEngine();
  const std::size_t sp = m_statePitch;
  const lt_uint8* contexts = m_contexts;
  LTMQDecoder::Context* states = decoder.contexts();
  const lt_int32 n = m_x1 - m_x0 + 1;
  for (lt_int32 y = m_y0; y <= m_y1; ++y) {
    lt_uint32* const s = m_state.data() + (y + 2) * sp + (m_x0 + 2);
    lt_uint32* const c = reinterpret_cast<lt_uint32*>(base + y * pitch) + m_x0;
    for (lt_int32 i = 0; i < n; ++i) {
      const lt_uint32 st = s[i];
      const lt_uint32 d = mq.decode(states, contexts[passIndex(st)]);
      // A refinement bit, or the magnitude bit of a coefficient that becomes
      // significant; a significant coefficient is refined from now on.
      if (kFirst)
        c[i] = mask & (0u - d);
      else
        c[i] |= mask & (0u - d);
      s[i] = st | ((st >> 1) & kRefined);
      if (d & ~(st >> kSignificantShift) & 1u) {
        const lt_uint8 sc = kSign[signIndex(st)];
        const lt_uint32 negative = mq.decode(states, sc & 0x0F) ^ (sc >> 4);
        c[i] |= negative << 31;
        markSignificant<true>(s + i, sp, negative);
      }
    }
  }
  decoder.setEngine(mq);
  decoder.endDecoding();
}

void SubblockDecode::decodeBypassPlane(const MG3PlaneView& plane, lt_uint32 mask, lt_int32* base,
                                       std::size_t pitch) {
  BitReader bits(plane.data, plane.length);
  const std::size_t sp = m_statePitch;
  for (lt_int32 y = m_y0; y <= m_y1; ++y) {
    lt_uint32* s = m_state.data() + (y + 2) * sp + (m_x0 + 2);
    lt_uint32* c = reinterpret_cast<lt_uint32*>(base + y * pitch) + m_x0;
    for (lt_int32 x = m_x0; x <= m_x1; ++x, ++s, ++c) {
      const lt_uint32 st = *s;
      if (st & kSignificant) {
        if (bits.next()) *c |= mask;
        *s = st | kRefined;
      } else if (bits.next()) {
        const lt_uint8 sc = kSign[signIndex(st)];
        const lt_uint32 negative = bits.next() ^ (sc >> 4);
        *c |= mask | (negative << 31);
        markSignificant<false>(s, sp, negative);
      }
    }
  }
}

void SubblockDecode::finishBand(const BandPlanes& bp, lt_int32* base, std::size_t pitch) const {
  // Midpoint reconstruction below the last coded plane: half its weight, one
  // less at even positions, so that rounding does not drift one way. Written
  // without branches, with the bounds in locals, so that it vectorises.
  const bool round = bp.last < 31;
  const lt_uint32 roundBelow = round ? (1u << (30 - bp.last)) - 1 : 0u;  // half of the weight, less one
  const lt_uint32 parityUsed = round ? 1u : 0u;
  const lt_int32 x0 = m_x0;
  const lt_int32 x1 = m_x1;
  const lt_uint32 widthParity = m_width & 1u;
  // The parity of a position's raster index y * width + x, without the
  // product: the row contributes when both y and the width are odd.
  for (lt_int32 y = m_y0; y <= m_y1; ++y) {
    lt_uint32* const c = reinterpret_cast<lt_uint32*>(base + y * pitch);
    const lt_uint32 rowParity = static_cast<lt_uint32>(y) & widthParity;
    for (lt_int32 x = x0; x <= x1; ++x) {
      const lt_uint32 word = c[x];
      const lt_uint32 magnitude = word & kMagnitude;
      const lt_uint32 odd = (static_cast<lt_uint32>(x) ^ rowParity) & parityUsed;
      const lt_uint32 nonZero = 0u - static_cast<lt_uint32>(magnitude != 0);  // a zero magnitude stays 0
      const lt_uint32 rounded = magnitude + ((roundBelow + odd) & nonZero);
      const lt_uint32 negative = 0u - (word >> 31);
      c[x] = (rounded ^ negative) - negative;
    }
  }
}

}  // namespace Rastrel
