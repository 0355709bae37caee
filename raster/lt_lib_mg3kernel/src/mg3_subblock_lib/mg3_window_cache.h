#pragma once
// The subband window cache: for each subband one decoded window, one run of
// subblock-size rows high and as wide as the columns asked for. A row outside
// the window decodes the run that holds it; the inverse colour transform is
// applied to every window right after it is decoded. References handed out
// for a row stay valid until a row of the same subband in another run (or
// over other columns) is asked for.

#include <memory>
#include <vector>

#include "lt_status.h"
#include "mg3_color_transform.h"

namespace Rastrel {

class DecodeBase;
class MG3ImageInfo;

class SubbandWindowCache {
 public:
  // 2009 when the image's colour transform cannot be decoded.
  static LT_STATUS create(const MG3ImageInfo& info, std::unique_ptr<SubbandWindowCache>& out);

  LT_STATUS getRowRefs(DecodeBase& base, const lt_int32** refs, lt_uint32 subband, lt_uint32 row,
                       lt_uint32 firstCol, lt_uint32 lastCol);

 private:
  struct Window {
    bool valid = false;
    lt_uint32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<lt_int32> block;  // bands x rows x columns
    std::vector<lt_int32*> bands;
  };
  SubbandWindowCache(const MG3ImageInfo& info, const ColorTransformDesc& color);
  LT_STATUS fill(DecodeBase& base, Window& w, lt_uint32 subband, lt_uint32 x0, lt_uint32 x1, lt_uint32 y0,
                 lt_uint32 y1);

  const MG3ImageInfo& m_info;
  ColorTransformDesc m_color;
  lt_uint16 m_numBands;
  lt_uint32 m_subblockSize;
  std::vector<Window> m_windows;  // one per subband
};

}  // namespace Rastrel
