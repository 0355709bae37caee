#include "mg3_read_memory.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "mg3_image_info.h"
#include "mg3_plane_desc.h"
#include "mg3_subblock_decode.h"

namespace Rastrel {

namespace {

constexpr lt_uint64 kSampleBytes = sizeof(lt_int32);
constexpr lt_uint64 kPointerBytes = sizeof(void*);

// The subband windows a read fetches, and the largest subblock among them.
class WindowTally {
 public:
  explicit WindowTally(const MG3ImageInfo& info)
      : m_info(info), m_bands(info.getNumBands()), m_size(info.getSubblockSize()) {}

  // One subband's window over at most `columns` columns.
  void add(lt_uint32 subband, lt_uint64 columns) {
    if (subband >= m_info.getNumSubbands()) return;
    const lt_uint64 width = m_info.getSubbandWidth(subband);
    const lt_uint64 height = m_info.getSubbandHeight(subband);
    const lt_uint64 rows = std::min(m_size, height);
    m_bytes += LTCheckedSize(std::min(columns, width)) * rows * m_bands * kSampleBytes + m_bands * kPointerBytes;
    m_subblockWidth = std::max(m_subblockWidth, std::min(m_size, width));
    m_subblockHeight = std::max(m_subblockHeight, rows);
  }

  // The windows, and for one subblock with coded planes its state words
  // (two border words on each side) and a scratch band for a subblock that
  // the window covers in part.
  LTCheckedSize bytes() const {
    LTCheckedSize total = m_bytes;
    total += LTCheckedSize(m_subblockWidth + 4) * (m_subblockHeight + 4) * sizeof(lt_uint32);
    total += LTCheckedSize(m_subblockWidth) * m_subblockHeight * kSampleBytes;
    return total;
  }

 private:
  const MG3ImageInfo& m_info;
  lt_uint64 m_bands;
  lt_uint64 m_size;
  LTCheckedSize m_bytes;
  lt_uint64 m_subblockWidth = 0;
  lt_uint64 m_subblockHeight = 0;
};

}  // namespace

lt_uint64 mg3ReadMemoryBudget(const char* mebibytes) {
  if (mebibytes == nullptr) return MG3_READ_MEMORY_BUDGET;
  const char* end = mebibytes + std::strlen(mebibytes);
  // std::from_chars takes no sign, space or base prefix for an unsigned
  // type, and is the same in every locale.
  lt_uint64 value = 0;
  const std::from_chars_result parsed = std::from_chars(mebibytes, end, value);
  constexpr lt_uint64 kMostMebibytes = ~lt_uint64{0} >> 20;
  if (parsed.ec != std::errc() || parsed.ptr != end || value == 0 || value > kMostMebibytes)
    return MG3_READ_MEMORY_BUDGET;
  return value << 20;
}

lt_uint64 mg3ReadMemoryBudget() { return mg3ReadMemoryBudget(std::getenv(MG3_READ_MEMORY_VARIABLE)); }

LTCheckedSize mg3ReadWorkingMemory(const MG3ImageInfo& info, const MG3ReadShape& shape) {
  const lt_uint64 bands = info.getNumBands();
  const lt_uint64 columns = shape.window.isEmpty() ? 0 : static_cast<lt_uint64>(shape.window.getWidth());
  WindowTally windows(info);
  LTCheckedSize total;
  // Each stage keeps five rows of its window's columns and two margin
  // columns on each side; its subbands are fetched over about half of them
  // (two more at each edge for the lifting's neighbours).
  lt_uint64 levelColumns = columns;
  lt_uint64 levelWidth = shape.width;
  for (lt_uint32 k = 0; k < shape.levels; ++k) {
    const lt_uint32 stage = shape.levels - k;
    total += LTCheckedSize(levelColumns + 4) * bands * kSampleBytes * 5;
    total += LTCheckedSize(bands) * kPointerBytes * 2;
    const lt_uint64 half = levelColumns / 2 + 3;
    if (stage <= shape.imageLevels)
      for (lt_uint32 subband = 4 * stage - 3; subband <= 4 * stage; ++subband) windows.add(subband, half);
    levelWidth -= levelWidth / 2;
    levelColumns = std::min(half, levelWidth);
  }
  windows.add(0, levelColumns);
  // Below full resolution the correction of the next stage is added to
  // every row, through a row of the pipe's own.
  if (shape.levels < shape.imageLevels) windows.add(4 * shape.levels + 1, columns);
  total += windows.bytes();
  total += LTCheckedSize(columns) * bands * kSampleBytes + bands * kPointerBytes * 2;
  total += LTCheckedSize(shape.stripHeight) * columns * bands * std::max<lt_uint32>(shape.bytesPerSample, 1);
  // The planes of one subblock: the plane-store client's and the decoder's.
  total += LTCheckedSize(bands) * MG3_PLANES_PER_BAND * (sizeof(MG3PlaneData) + sizeof(MG3PlaneView));
  return total;
}

}  // namespace Rastrel
