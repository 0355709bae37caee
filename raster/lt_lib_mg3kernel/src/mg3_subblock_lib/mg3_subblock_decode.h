#pragma once
// Subblock decoding: the coded bit planes of one subblock of one subband, all
// bands, into 32-bit signed wavelet coefficients.
//
// Every plane of a band is one raster pass over the subblock's decode
// rectangle: an insignificant coefficient gets a significance decision (and a
// sign decision when it becomes significant), a significant one a refinement
// decision. Coded planes take their decisions from the MQ decoder under
// contexts formed from the eight neighbours; bypass planes take them from the
// plane's bits directly.

#include <cstddef>
#include <vector>

#include "lt_status.h"
#include "lt_types.h"

namespace Rastrel {

class MG3ImageInfo;

// The planes a subblock decoder reads per band, plane p at index p.
constexpr lt_uint32 MG3_PLANES_PER_BAND = 32;

// The largest single buffer the decoder allocates (state arrays, windows,
// rows, strips). File geometry that would need more is answered as exhausted
// memory (2012) before anything is allocated.
constexpr lt_uint64 MG3_MAX_BUFFER_BYTES = lt_uint64{1} << 29;

// One coded plane as the subblock decoder sees it: its bytes (not owned),
// whether it has data and whether its bits are stored without arithmetic
// coding.
struct MG3PlaneView {
  const lt_uint8* data = nullptr;
  std::size_t length = 0;
  bool hasData = false;
  bool useBypass = false;
};

// The description a subblock decoder is built from.
struct SubblockInitInfo {
  SubblockInitInfo() = default;
  // From the image: the subblock's size and the part of it that the image's
  // support reaches (the whole subblock for an image without virtual
  // support).
  SubblockInitInfo(const MG3ImageInfo& info, lt_uint8 subband, lt_uint32 subblockIndex);

  lt_uint16 numBands = 0;
  lt_uint8 subband = 0;
  lt_uint32 subblockIndex = 0;
  lt_uint16 width = 0;
  lt_uint16 height = 0;
  lt_int32 subblockType = 0;
  // Decode rectangle in subblock coordinates, inclusive; empty: first 1, last 0.
  lt_int32 firstCol = 0;
  lt_int32 lastCol = -1;
  lt_int32 firstRow = 0;
  lt_int32 lastRow = -1;
};

class SubblockDecode {
 public:
  // Throws std::bad_alloc when the state array cannot be allocated or would
  // exceed MG3_MAX_BUFFER_BYTES.
  explicit SubblockDecode(const SubblockInitInfo& sii);
  SubblockDecode(const SubblockDecode&) = delete;
  SubblockDecode& operator=(const SubblockDecode&) = delete;

  // Decodes every band. `planes` holds MG3_PLANES_PER_BAND entries per band,
  // band after band; rowBases[b] points at band b's coefficient of subblock
  // position (0, 0) and rows are `rowPitch` coefficients apart. Writes width x
  // height coefficients per band, zero outside the decode rectangle.
  void decode(const MG3PlaneView* planes, lt_int32* const* rowBases, std::size_t rowPitch);
  void decode(const MG3PlaneView* planes, lt_int32* const* rowBases) { decode(planes, rowBases, m_width); }
  // Decodes band `band` alone, as decode does it: `planes` as for decode,
  // `base` the band's coefficient of subblock position (0, 0).
  void decodeBand(lt_uint16 band, const MG3PlaneView* planes, lt_int32* base, std::size_t rowPitch);

  // Whether any band of a subblock's plane array (as for decode) has a
  // coded plane; a subblock without one decodes to zeros.
  static bool hasCodedPlanes(const MG3PlaneView* planes, lt_uint16 bands);

 private:
  struct BandPlanes {
    lt_uint32 first = MG3_PLANES_PER_BAND;  // lowest coded plane, 32 when none
    lt_uint32 last = 0;                     // end of the run of planes with data
    bool any() const { return first < MG3_PLANES_PER_BAND; }
  };
  static BandPlanes findPlanes(const MG3PlaneView* band);
  void decodePlanes(const MG3PlaneView* band, const BandPlanes& bp, bool overwrite, lt_int32* base,
                    std::size_t pitch);
  // kFirst: the band's first plane over the whole subblock, which writes
  // every coefficient instead of adding to it.
  template <bool kFirst>
  void decodeCodedPlane(class LTMQDecoder& mq, const MG3PlaneView& plane, lt_uint32 mask, lt_int32* base,
                        std::size_t pitch);
  void decodeBypassPlane(const MG3PlaneView& plane, lt_uint32 mask, lt_int32* base, std::size_t pitch);
  void finishBand(const BandPlanes& bp, lt_int32* base, std::size_t pitch) const;
  bool rectEmpty() const { return m_x0 > m_x1 || m_y0 > m_y1; }
  bool rectWhole() const {
    return m_x0 == 0 && m_y0 == 0 && m_x1 + 1 == static_cast<lt_int32>(m_width) &&
           m_y1 + 1 == static_cast<lt_int32>(m_height);
  }

  lt_uint32 m_width;
  lt_uint32 m_height;
  lt_uint16 m_numBands;
  lt_int32 m_x0, m_x1, m_y0, m_y1;
  std::size_t m_statePitch;
  std::vector<lt_uint32> m_state;  // one band's state words at a time
  const lt_uint8* m_contexts;      // the subband's contexts by state bits (coded planes)
};

}  // namespace Rastrel
