#pragma once
// Decodes the quantisation indices of a subband rectangle the way the
// strip-wise decoder will: the blocks that meet each strip, each present
// band's records tiled from the block's corner, every record's part inside
// the strip decoded through the Huffman decoder and resumed from its state
// in the next strip. Planes are per band, the rectangle's size, row-major.

#include <map>
#include <tuple>
#include <vector>

#include "mg2_dbInfo.h"
#include "mg2_huffmanDecode.h"

namespace Rastrel {
namespace TestSupport {

using Plane = std::vector<lt_int32>;

inline LT_STATUS decodeSubbandIndices(MG2SubbandInfo& info, const LTIRect& area, lt_int32 stripHeight,
                                      std::vector<Plane>& planes) {
  const lt_uint32 numBands = info.getDBInfo().getNumBands();
  planes.assign(numBands, Plane(static_cast<std::size_t>(area.getWidth()) * area.getHeight(), 0));
  std::map<std::tuple<lt_uint32, lt_uint32, lt_uint32>, std::unique_ptr<HDDecodeState>> restart;
  try {
    // 64-bit rows: a subband may end near the largest int.
    for (lt_int64 top = area.uLeft.y; top <= area.lRight.y; top += stripHeight) {
      const LTIRect strip(area.uLeft.x, static_cast<lt_int32>(top), area.lRight.x,
                          static_cast<lt_int32>(std::min<lt_int64>(top + stripHeight - 1, area.lRight.y)));
      MG2BlockIterator blocks(info);
      LT_STATUS status = blocks.begin(strip);
      for (; LT_SUCCESS(status) && blocks.getBlock() != nullptr; status = blocks.next()) {
        const MG2Block& block = *blocks.getBlock();
        const LTIRect& rect = block.getRect();
        for (lt_uint32 b = 0; b < numBands; ++b) {
          MG2Band* band = block.getBand(b);
          if (band == nullptr || band->getBandHint()) continue;
          const MG2HuffmanDecoder decoder(band->getHuffmanBits(), band->getHuffmanValues());
          const lt_int32 recordWidth = band->getBandInfo()[0];
          const lt_int32 recordHeight = band->getBandInfo()[1];
          lt_uint32 record = 0;
          for (lt_int64 y = rect.uLeft.y; y <= rect.lRight.y; y += recordHeight) {
            for (lt_int64 x = rect.uLeft.x; x <= rect.lRight.x; x += recordWidth, ++record) {
              const LTIRect recordRect(static_cast<lt_int32>(x), static_cast<lt_int32>(y),
                                       static_cast<lt_int32>(std::min<lt_int64>(x + recordWidth - 1, rect.lRight.x)),
                                       static_cast<lt_int32>(std::min<lt_int64>(y + recordHeight - 1, rect.lRight.y)));
              const LTIRect region = recordRect.intersection(strip);
              if (region.isEmpty()) continue;
              const lt_uint8* data = nullptr;
              lt_uint32 size = 0;
              status = band->getRecord(record, data, size);
              if (!LT_SUCCESS(status)) return status;
              Plane out(static_cast<std::size_t>(region.getWidth()) * region.getHeight(), 0);
              auto& state = restart[std::make_tuple(b, block.getIndex(), record)];
              state = decoder.decodeRegion(data, size, out.data(), recordRect, region, state.get());
              for (lt_int32 ry = 0; ry < region.getHeight(); ++ry) {
                for (lt_int32 rx = 0; rx < region.getWidth(); ++rx) {
                  const std::size_t at = static_cast<std::size_t>(region.uLeft.y - area.uLeft.y + ry) * area.getWidth() +
                                         static_cast<std::size_t>(region.uLeft.x - area.uLeft.x + rx);
                  planes[b][at] = out[static_cast<std::size_t>(ry) * region.getWidth() + rx];
                }
              }
            }
          }
          if (record != band->getNumRecords()) return LT_STS_Failure;
        }
      }
      if (!LT_SUCCESS(status)) return status;
    }
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
  for (const auto& entry : restart) {
    if (entry.second != nullptr) return LT_STS_Failure;  // a record left unfinished
  }
  return LT_STS_Success;
}

}  // namespace TestSupport
}  // namespace Rastrel
