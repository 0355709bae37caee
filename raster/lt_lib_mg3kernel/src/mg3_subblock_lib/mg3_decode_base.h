#pragma once
// DecodeBase: the generation-3 decoder's source of subband coefficients.
//
// The pipe asks it for rows of subbands; it serves them from a subband window
// cache that decodes whole windows (one subblock row high) through
// decodeWindow: every subblock the window touches is read through the plane
// source, decoded straight into the window when it lies wholly inside and
// band by band through a scratch band otherwise; a subblock without coded
// planes is zeros and makes no decoder. After every subblock the interrupt
// check may stop the read.

#include <functional>
#include <memory>
#include <vector>

#include "lt_rect.h"
#include "mg3_pipe.h"
#include "mg3_subblock_decode.h"

namespace Rastrel {

class MG3ImageInfo;
class SubbandWindowCache;

// Where a decode base reads the coded planes of a subblock from.
class MG3SubblockPlaneSource {
 public:
  virtual ~MG3SubblockPlaneSource() = default;
  // Fills planes[band x 32 + p] for every band with the coded planes of one
  // subblock; the bytes stay valid until the next call.
  virtual LT_STATUS readSubblockPlanes(lt_uint8 subband, lt_uint32 subblockIndex, MG3PlaneView* planes) = 0;
};

class DecodeBase : public MG3SubbandRowSource {
 public:
  using InterruptCheck = std::function<LT_STATUS()>;

  // Keeps references to the image information and the plane source. The
  // image must have 32 planes per band and a valid colour transform (the
  // decoder tool checks both).
  DecodeBase(const MG3ImageInfo& info, MG3SubblockPlaneSource& planes, InterruptCheck interrupt = {});
  ~DecodeBase() override;
  DecodeBase(const DecodeBase&) = delete;
  DecodeBase& operator=(const DecodeBase&) = delete;

  // A subband number beyond the image's: 0, rows untouched. A row or last
  // column outside the subband: 2009.
  LT_STATUS getSubbandRow(const lt_int32** rows, lt_uint32 subband, lt_uint32 row, lt_uint32 firstCol,
                          lt_uint32 lastCol) override;

  // Decodes the window (inclusive, subband coordinates) of one subband into
  // one buffer per band, rows of the window's width.
  LT_STATUS decodeWindow(lt_int32* const* buffers, lt_uint32 subband, const LTIRect& window);

  // Drops every decoded window; the next row request starts afresh.
  void releaseWindowCache();

  const MG3ImageInfo& getImageInfo() const { return m_info; }
  lt_uint16 getSubblockSize() const;

 private:
  LT_STATUS decodeSubblock(lt_uint32 subband, lt_uint32 index, lt_int32* const* buffers, const LTIRect& window);

  const MG3ImageInfo& m_info;
  MG3SubblockPlaneSource& m_planes;
  InterruptCheck m_interrupt;
  std::unique_ptr<SubbandWindowCache> m_cache;
  std::vector<MG3PlaneView> m_planeViews;
  std::vector<lt_int32> m_scratch;
  std::vector<lt_int32*> m_bases;
};

}  // namespace Rastrel
