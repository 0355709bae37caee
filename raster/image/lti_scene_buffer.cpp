/*
 * Holds a pixel window over separate per-band sample planes and moves data into and out of it.
 * Each band's plane has totalNumCols by totalNumRows samples, owned when init allocates it
 * zero-filled or borrowed from caller pointers. The window is a sub-rectangle whose per-band start
 * is precomputed in m_windowData, and every position helper steps rows by the total column count.
 * Child buffers borrow their parent's planes and only move the window. Copy, merge, BSQ and BIP
 * import and export, strided export and byte swapping all walk the window through
 * getWindowBandPosition.
 */
#include "lti_scene_buffer.h"

#include "lti_type_dispatch.h"
#include "lti_utils.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Rastrel {

namespace {

[[noreturn]] void throwStatus(LT_STATUS status) { throw LTUtilException(status); }

// Reads or writes a block in pieces a stream call can take; on a short
// transfer gives the stream's last error (1 when it names none).
LT_STATUS transferAll(LTIOStreamInf& stream, uint8_t* bytes, uint64_t count, bool reading) {
  // Pieces of 2^30 bytes keep each count within the uint32_t that the stream's read and write
  // take; a 3 GiB block goes in three calls.
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  while (count > 0) {
    const uint32_t piece = static_cast<uint32_t>(std::min(count, kPiece));
    const uint32_t done = reading ? stream.read(bytes, piece) : stream.write(bytes, piece);
    // Bytes already moved before a short transfer are not undone.
    if (done != piece) {
      const LT_STATUS error = stream.getLastError();
      return error != LT_STS_Success ? error : LT_STS_Failure;
    }
    bytes += piece;
    count -= piece;
  }
  return LT_STS_Success;
}

// A temporary block for the stream forms; null when memory runs out.
std::unique_ptr<uint8_t[]> temporaryBlock(uint64_t bytes) {
  // A size beyond size_t yields null, just as a failed nothrow allocation does.
  if (bytes > SIZE_MAX) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

}  // namespace

LTISceneBuffer::LTISceneBuffer(const LTIPixel& pixelProps, uint32_t numCols, uint32_t numRows,
                               void** data) {
  init(pixelProps, numCols, numRows, 0, 0, numCols, numRows, data);
}

LTISceneBuffer::LTISceneBuffer(const LTIPixel& pixelProps, uint32_t totalNumCols,
                               uint32_t totalNumRows, uint32_t windowColOffset,
                               uint32_t windowRowOffset, uint32_t windowNumCols,
                               uint32_t windowNumRows, void** data) {
  init(pixelProps, totalNumCols, totalNumRows, windowColOffset, windowRowOffset, windowNumCols,
       windowNumRows, data);
}

LTISceneBuffer::LTISceneBuffer(const LTISceneBuffer& parent, uint32_t colOffset, uint32_t rowOffset) {
  // An offset equal to the parent's window size is allowed and gives an empty window.
  if (colOffset > parent.m_windowNumCols || rowOffset > parent.m_windowNumRows)
    throwStatus(LT_STS_SceneBufferTooSmall);
  // The child passes the parent's plane pointers, so it borrows them and must not outlive the
  // parent. Example: parent window offset (10,20), size 100x50, colOffset 30 give a child at
  // column 40 with 70 columns.
  init(*parent.m_pixelProps, parent.m_totalNumCols, parent.m_totalNumRows,
       uint64_t{parent.m_windowColOffset} + colOffset, uint64_t{parent.m_windowRowOffset} + rowOffset,
       parent.m_windowNumCols - colOffset, parent.m_windowNumRows - rowOffset, parent.m_data.data());
}

LTISceneBuffer::LTISceneBuffer(const LTISceneBuffer& parent, uint32_t colOffset, uint32_t rowOffset,
                               uint32_t numCols, uint32_t numRows) {
  // Only init's bounds check applies here, and it checks against the whole plane, not the parent's
  // window.
  init(*parent.m_pixelProps, parent.m_totalNumCols, parent.m_totalNumRows,
       uint64_t{parent.m_windowColOffset} + colOffset, uint64_t{parent.m_windowRowOffset} + rowOffset,
       numCols, numRows, parent.m_data.data());
}

LTISceneBuffer::~LTISceneBuffer() = default;

void LTISceneBuffer::init(const LTIPixel& pixelProps, uint64_t totalCols, uint64_t totalRows,
                          uint64_t colOffset, uint64_t rowOffset, uint64_t windowCols,
                          uint64_t windowRows, void* const* data) {
  // Sums are taken in 64 bits, so offset plus size cannot wrap before the comparison.
  if (colOffset + windowCols > totalCols || rowOffset + windowRows > totalRows)
    throwStatus(LT_STS_SceneBufferTooSmall);
  try {
    m_pixelProps = std::make_unique<LTIPixel>(pixelProps);
    m_numBands = m_pixelProps->getNumBands();
    m_totalNumCols = static_cast<uint32_t>(totalCols);
    m_totalNumRows = static_cast<uint32_t>(totalRows);
    m_windowColOffset = static_cast<uint32_t>(colOffset);
    m_windowRowOffset = static_cast<uint32_t>(rowOffset);
    m_windowNumCols = static_cast<uint32_t>(windowCols);
    m_windowNumRows = static_cast<uint32_t>(windowRows);
    m_sampleBytes.resize(m_numBands);
    // Per-band sample widths are cached once; every position and size calculation reads this
    // cache.
    for (uint16_t i = 0; i < m_numBands; ++i) m_sampleBytes[i] = m_pixelProps->getSample(i).getNumBytes();
    m_data.resize(m_numBands);
    m_windowData.resize(m_numBands);
    if (data != nullptr) {
      m_ownsData = false;
      // Borrowed planes: copies m_numBands pointers, so the caller's array must hold at least that
      // many, and ownership stays with the caller.
      std::copy(data, data + m_numBands, m_data.begin());
    } else {
      m_ownsData = true;
      for (uint16_t i = 0; i < m_numBands; ++i) {
        // Owned planes cover the full total area and are zeroed by the trailing (); a product
        // above SIZE_MAX is turned into bad_alloc and so into LT_STS_OutOfMemory.
        const uint64_t bytes = totalCols * totalRows * m_sampleBytes[i];
        if (bytes > SIZE_MAX) throw std::bad_alloc();
        m_ownedBands.emplace_back(new uint8_t[static_cast<size_t>(bytes)]());
        m_data[i] = m_ownedBands.back().get();
      }
    }
  } catch (const std::bad_alloc&) {
    throwStatus(LT_STS_OutOfMemory);
  }
  for (uint16_t i = 0; i < m_numBands; ++i) {
    LT_ASSERT(m_data[i]);
    if (m_data[i] == nullptr) throwStatus(LT_STS_Failure);
    // Window start: 2-byte samples at offset (3,2) in a 100-column plane begin 2 * (3 + 200) = 406
    // bytes in.
    m_windowData[i] = static_cast<uint8_t*>(m_data[i]) +
                      m_sampleBytes[i] * (colOffset + rowOffset * totalCols);
  }
}

void LTISceneBuffer::checkBand(uint16_t band) const {
  LT_ASSERT(band < m_numBands);
  // Throws LTUtilException instead of returning a status, so callers of the band accessors must
  // expect exceptions.
  if (band >= m_numBands) throwStatus(LT_STS_Failure);
}

void* LTISceneBuffer::getTotalBandData(uint16_t band) const {
  checkBand(band);
  return m_data[band];
}

void* LTISceneBuffer::getWindowBandData(uint16_t band) const {
  checkBand(band);
  return m_windowData[band];
}

void* LTISceneBuffer::getTotalBandPosition(uint32_t col, uint32_t row, uint16_t band) const {
  checkBand(band);
  return static_cast<uint8_t*>(m_data[band]) +
         m_sampleBytes[band] * (uint64_t{col} + uint64_t{row} * m_totalNumCols);
}

void* LTISceneBuffer::getWindowBandPosition(uint32_t col, uint32_t row, uint16_t band) const {
  checkBand(band);
  // The stride is m_totalNumCols even inside the window, because window rows stay one full plane
  // row apart.
  return static_cast<uint8_t*>(m_windowData[band]) +
         m_sampleBytes[band] * (uint64_t{col} + uint64_t{row} * m_totalNumCols);
}

bool LTISceneBuffer::isInWindow(uint32_t col, uint32_t row) const {
  // Upper bounds are computed in 64 bits so an offset plus size near UINT32_MAX does not wrap.
  return col >= m_windowColOffset && uint64_t{col} < uint64_t{m_windowColOffset} + m_windowNumCols &&
         row >= m_windowRowOffset && uint64_t{row} < uint64_t{m_windowRowOffset} + m_windowNumRows;
}

uint32_t LTISceneBuffer::addAlignment(uint32_t value, uint32_t byteAlignment) {
  LT_ASSERT(byteAlignment != 0);
  if (byteAlignment == 0) return value;
  const uint32_t rest = value % byteAlignment;
  // Rounds up to the next multiple: 10 with alignment 4 gives 12, and 12 stays 12.
  return rest == 0 ? value : value + (byteAlignment - rest);
}

uint32_t LTISceneBuffer::bytesPerPixel() const {
  uint32_t total = 0;
  for (uint32_t bytes : m_sampleBytes) total += bytes;
  return total;
}

bool LTISceneBuffer::sampleSizesKnown() const {
  // A band reporting 0-byte samples makes import and export refuse with
  // LT_STS_UnsupportedDataType.
  return std::all_of(m_sampleBytes.begin(), m_sampleBytes.end(), [](uint32_t b) { return b != 0; });
}

bool LTISceneBuffer::sampleSizesUniform() const {
  // Compares every width with band 0's width; with no bands the result is true.
  return std::all_of(m_sampleBytes.begin(), m_sampleBytes.end(),
                     [this](uint32_t b) { return b == m_sampleBytes[0]; });
}

// ---------------------------------------------------------------------------
// Copying and merging

LT_STATUS LTISceneBuffer::copyBandWindow(uint16_t dstBand, const LTISceneBuffer& src, uint16_t srcBand) {
  const LTISceneBuffer& srcData = src;
  const LTISceneBuffer& dstData = *this;
  LT_ASSERT(srcData.getWindowNumCols() <= dstData.getWindowNumCols());
  LT_ASSERT(srcData.getWindowNumRows() <= dstData.getWindowNumRows());
  // The source window must fit inside the destination; only the source's extent is copied, into
  // the destination window's upper-left.
  if (src.m_windowNumCols > m_windowNumCols || src.m_windowNumRows > m_windowNumRows)
    return LT_STS_SceneBufferTooSmall;
  checkBand(dstBand);
  src.checkBand(srcBand);
  // Only byte widths are compared, not data types.
  if (src.m_sampleBytes[srcBand] != m_sampleBytes[dstBand]) return LT_STS_DataTypeMismatch;
  const size_t rowBytes = size_t{src.m_windowNumCols} * m_sampleBytes[dstBand];
  for (uint32_t row = 0; row < src.m_windowNumRows; ++row)
    std::memmove(getWindowBandPosition(0, row, dstBand), src.getWindowBandPosition(0, row, srcBand), rowBytes);
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::mergeWindow(const LTISceneBuffer& src, const LTIPixel* noDataPixel) {
  // A negative magnification selects the strict merge in mergeTyped.
  return mergeWindow(src, noDataPixel, -1.0);
}

template <typename T>
void LTISceneBuffer::mergeTyped(const LTISceneBuffer& src, const LTIPixel& noData, double mag) {
  std::vector<T> none(m_numBands);
  // The no-data value for each band is read from the pixel's raw sample bytes as T.
  for (uint16_t b = 0; b < m_numBands; ++b) std::memcpy(&none[b], noData.getSampleValue(b), sizeof(T));
  const bool tolerant = mag > 0;
  double threshold = 0;
  if (tolerant) {
    LT_ASSERT(mag > 0.0);
    // Tolerance grows with band count and with zooming out: 3 bands at mag 0.5 give 16 * 3 / 0.5 =
    // 96, and a magnification above 1 is treated as 1, giving 48.
    threshold = 16.0 * m_numBands / std::min(mag, 1.0);
  }
  auto sampleAt = [](const LTISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    T value;
    std::memcpy(&value, buffer.getWindowBandPosition(col, row, band), sizeof(T));
    return value;
  };
  for (uint32_t row = 0; row < src.m_windowNumRows; ++row) {
    for (uint32_t col = 0; col < src.m_windowNumCols; ++col) {
      bool srcIsNone = true;
      bool dstIsNone = true;
      double distSrc = 0;
      double distDst = 0;
      for (uint16_t b = 0; b < m_numBands; ++b) {
        const T s = sampleAt(src, col, row, b);
        const T d = sampleAt(*this, col, row, b);
        srcIsNone = srcIsNone && s == none[b];
        dstIsNone = dstIsNone && d == none[b];
        // Each pixel's distance is the sum of the squared per-band differences from the no-data
        // value.
        const double ds = static_cast<double>(none[b] - s);
        const double dd = static_cast<double>(none[b] - d);
        distSrc += ds * ds;
        distDst += dd * dd;
      }
      bool take;
      // A source pixel equal to no-data in every band is never copied. Otherwise the strict merge,
      // or a destination that is entirely no-data, takes it. In tolerant mode the source wins when
      // it lies beyond the threshold from no-data, or when the destination lies within it.
      if (srcIsNone)
        take = false;
      else if (!tolerant || dstIsNone)
        take = true;
      else
        take = distSrc > threshold || distDst < threshold;
      if (!take) continue;
      // All bands of a chosen pixel are copied together, so one pixel never mixes bands from both
      // buffers.
      for (uint16_t b = 0; b < m_numBands; ++b)
        std::memcpy(getWindowBandPosition(col, row, b), src.getWindowBandPosition(col, row, b), sizeof(T));
    }
  }
}

LT_STATUS LTISceneBuffer::mergeWindow(const LTISceneBuffer& src, const LTIPixel* noDataPixel, double mag) {
  // The overlap test only asserts; it stops at the first empty window because the max address
  // would underflow.
  for (uint16_t b = 0; b < m_numBands && b < src.m_numBands; ++b) {
    if (src.getWindowNumPixels() == 0 || getWindowNumPixels() == 0) break;
    const uintptr_t srcMin = reinterpret_cast<uintptr_t>(src.m_windowData[b]);
    const uintptr_t srcMax = srcMin + src.getWindowNumPixels() * src.m_sampleBytes[b] - 1;
    const uintptr_t dstMin = reinterpret_cast<uintptr_t>(m_windowData[b]);
    const uintptr_t dstMax = dstMin + getWindowNumPixels() * m_sampleBytes[b] - 1;
    LT_ASSERT((srcMax < dstMin) || (srcMin > dstMax));
  }
  const LTIPixel& srcPixelProps = src.getPixelProps();
  const LTIPixel& dstPixelProps = getPixelProps();
  LT_ASSERT(srcPixelProps == dstPixelProps);
  const LT_STATUS compatible = srcPixelProps.checkCompatibility(dstPixelProps);
  // The assert fires in checked builds, and checkCompatibility gives the runtime status.
  if (compatible != LT_STS_Success) return compatible;
  // Vector equality needs the same band count and the same per-band widths.
  if (src.m_sampleBytes != m_sampleBytes) return LT_STS_DataTypeMismatch;
  if (src.m_windowNumCols > m_windowNumCols || src.m_windowNumRows > m_windowNumRows)
    return LT_STS_SceneBufferTooSmall;

  // With no no-data pixel, every source window pixel overwrites the destination.
  if (noDataPixel == nullptr) {
    for (uint16_t b = 0; b < m_numBands; ++b) {
      const size_t rowBytes = size_t{src.m_windowNumCols} * m_sampleBytes[b];
      for (uint32_t row = 0; row < src.m_windowNumRows; ++row)
        std::memmove(getWindowBandPosition(0, row, b), src.getWindowBandPosition(0, row, b), rowBytes);
    }
    return LT_STS_Success;
  }
  // The no-data pixel needs at least as many bands and the same data type, since mergeTyped reads
  // it as T.
  if (noDataPixel->getNumBands() < m_numBands ||
      noDataPixel->getDataType() != dstPixelProps.getDataType())
    return LT_STS_DataTypeMismatch;
  try {
    // Only these five types merge; any other type returns LT_STS_UnsupportedDataType.
    switch (dstPixelProps.getDataType()) {
      case LTI_DATATYPE_UINT8: mergeTyped<uint8_t>(src, *noDataPixel, mag); break;
      case LTI_DATATYPE_SINT8: mergeTyped<int8_t>(src, *noDataPixel, mag); break;
      case LTI_DATATYPE_UINT16: mergeTyped<uint16_t>(src, *noDataPixel, mag); break;
      case LTI_DATATYPE_SINT16: mergeTyped<int16_t>(src, *noDataPixel, mag); break;
      case LTI_DATATYPE_FLOAT32: mergeTyped<float>(src, *noDataPixel, mag); break;
      default: return LT_STS_UnsupportedDataType;
    }
  } catch (const std::bad_alloc&) {
    // mergeTyped's no-data vector is the allocation caught here.
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------
// Import and export

// Copies one band's window rows between the buffer and a packed block.
void LTISceneBuffer::copyRows(uint16_t band, uint8_t* packed, bool toWindow) const {
  // The packed side is contiguous, with rows exactly window-width, while window rows stride by the
  // full plane width.
  const size_t rowBytes = size_t{m_windowNumCols} * m_sampleBytes[band];
  for (uint32_t row = 0; row < m_windowNumRows; ++row, packed += rowBytes) {
    uint8_t* inWindow = static_cast<uint8_t*>(getWindowBandPosition(0, row, band));
    if (toWindow)
      std::memcpy(inWindow, packed, rowBytes);
    else
      std::memcpy(packed, inWindow, rowBytes);
  }
}

void LTISceneBuffer::packedBandPointers(uint8_t* block, std::vector<uint8_t*>& bands) const {
  bands.resize(m_numBands);
  for (uint16_t b = 0; b < m_numBands; ++b) {
    bands[b] = block;
    // BSQ block layout: each band's window follows the last; two bands of 1- and 2-byte samples
    // over 10 pixels start at byte 0 and byte 10.
    block += getWindowNumPixels() * m_sampleBytes[b];
  }
}

LT_STATUS LTISceneBuffer::importDataBSQ(void** bandBlocks) {
  LT_ASSERT(bandBlocks);
  if (bandBlocks == nullptr) return LT_STS_Failure;
  if (!sampleSizesKnown()) return LT_STS_UnsupportedDataType;
  for (uint16_t b = 0; b < m_numBands; ++b) {
    LT_ASSERT(bandBlocks[b]);
    if (bandBlocks[b] == nullptr) return LT_STS_Failure;
    copyRows(b, static_cast<uint8_t*>(bandBlocks[b]), true);
  }
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::importDataBSQ(const void* block) {
  LT_ASSERT(block);
  if (block == nullptr) return LT_STS_Failure;
  std::vector<uint8_t*> bands;
  try {
    // The const_cast only fits the shared pointer type; the import path only reads through these
    // pointers.
    packedBandPointers(static_cast<uint8_t*>(const_cast<void*>(block)), bands);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return importDataBSQ(reinterpret_cast<void**>(bands.data()));
}

LT_STATUS LTISceneBuffer::importDataBSQ(LTIOStreamInf& stream) {
  // The whole window's windowBytes() is read into one temporary block, which is freed on return.
  auto block = temporaryBlock(windowBytes());
  if (!block) return LT_STS_OutOfMemory;
  const LT_STATUS status = transferAll(stream, block.get(), windowBytes(), true);
  return status != LT_STS_Success ? status : importDataBSQ(static_cast<const void*>(block.get()));
}

LT_STATUS LTISceneBuffer::importDataBIP(const void* block) {
  LT_ASSERT(block);
  if (block == nullptr) return LT_STS_Failure;
  if (!sampleSizesKnown()) return LT_STS_UnsupportedDataType;
  const uint8_t* source = static_cast<const uint8_t*>(block);
  std::vector<uint8_t*> rows(m_numBands);
  bool bytes = true;
  // The fast path applies only when every band has 1-byte samples.
  for (uint16_t b = 0; b < m_numBands; ++b) bytes = bytes && m_sampleBytes[b] == 1;
  for (uint32_t row = 0; row < m_windowNumRows; ++row) {
    for (uint16_t b = 0; b < m_numBands; ++b) rows[b] = static_cast<uint8_t*>(getWindowBandPosition(0, row, b));
    if (bytes) {
      // One byte a sample: the pixels' bands straight into the band rows.
      for (uint32_t col = 0; col < m_windowNumCols; ++col)
        for (uint16_t b = 0; b < m_numBands; ++b) rows[b][col] = *source++;
      continue;
    }
    // General path: each pixel's samples are laid out band after band, each using its own band's
    // width.
    for (uint32_t col = 0; col < m_windowNumCols; ++col)
      for (uint16_t b = 0; b < m_numBands; ++b) {
        std::memcpy(rows[b], source, m_sampleBytes[b]);
        rows[b] += m_sampleBytes[b];
        source += m_sampleBytes[b];
      }
  }
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::importDataBIP(LTIOStreamInf& stream) {
  auto block = temporaryBlock(windowBytes());
  if (!block) return LT_STS_OutOfMemory;
  const LT_STATUS status = transferAll(stream, block.get(), windowBytes(), true);
  return status != LT_STS_Success ? status : importDataBIP(static_cast<const void*>(block.get()));
}

LT_STATUS LTISceneBuffer::exportDataBSQ(void**& bandBlocks) const {
  if (!sampleSizesKnown()) return LT_STS_UnsupportedDataType;
  if (bandBlocks == nullptr) {
    // With a null bandBlocks, this allocates the pointer array and each band's block with new[]
    // and hands both to the caller; on failure it frees the blocks made so far and leaves
    // bandBlocks null.
    std::unique_ptr<void*[]> pointers(new (std::nothrow) void*[m_numBands]());
    if (!pointers) return LT_STS_OutOfMemory;
    for (uint16_t b = 0; b < m_numBands; ++b) {
      pointers[b] = new (std::nothrow) uint8_t[getWindowNumPixels() * m_sampleBytes[b]];
      if (pointers[b] == nullptr) {
        for (uint16_t k = 0; k < b; ++k) delete[] static_cast<uint8_t*>(pointers[k]);
        return LT_STS_OutOfMemory;
      }
    }
    bandBlocks = pointers.release();
  }
  for (uint16_t b = 0; b < m_numBands; ++b) {
    LT_ASSERT(bandBlocks[b]);
    if (bandBlocks[b] == nullptr) return LT_STS_Failure;
    copyRows(b, static_cast<uint8_t*>(bandBlocks[b]), false);
  }
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::exportDataBSQ(void*& block) const {
  if (!sampleSizesKnown()) return LT_STS_UnsupportedDataType;
  if (block == nullptr) {
    // A null block is allocated here and ownership passes to the caller, who frees it with
    // delete[].
    block = temporaryBlock(windowBytes()).release();
    if (block == nullptr) return LT_STS_OutOfMemory;
  }
  std::vector<uint8_t*> bands;
  try {
    packedBandPointers(static_cast<uint8_t*>(block), bands);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  for (uint16_t b = 0; b < m_numBands; ++b) copyRows(b, bands[b], false);
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::exportDataBSQ(LTIOStreamInf& stream) const {
  void* block = temporaryBlock(windowBytes()).release();
  if (block == nullptr) return LT_STS_OutOfMemory;
  // owner frees the block on every return path, including a failed export.
  std::unique_ptr<uint8_t[]> owner(static_cast<uint8_t*>(block));
  const LT_STATUS status = exportDataBSQ(block);
  return status != LT_STS_Success ? status : transferAll(stream, owner.get(), windowBytes(), false);
}

LT_STATUS LTISceneBuffer::exportDataBIP(void*& block) const {
  if (m_numBands == 0) return LT_STS_Success;
  const uint32_t width = m_sampleBytes[0];
  // The packed form needs uniform 1-, 2- or 4-byte samples; other layouts return
  // LT_STS_UnsupportedDataType.
  if ((width != 1 && width != 2 && width != 4) || !sampleSizesUniform())
    return LT_STS_UnsupportedDataType;
  if (block == nullptr) {
    block = temporaryBlock(windowBytes()).release();
    if (block == nullptr) return LT_STS_OutOfMemory;
  }
  uint8_t* target = static_cast<uint8_t*>(block);
  for (uint16_t b = 0; b < m_numBands; ++b)
    for (uint32_t row = 0; row < m_windowNumRows; ++row)
      for (uint32_t col = 0; col < m_windowNumCols; ++col) {
        // Interleaved index: row 1, col 2, band 1 of 3 bands and 10 columns gives (1 * 10 + 2) * 3
        // + 1 = 37, so byte offset 37 * width.
        const uint64_t element = (uint64_t{row} * m_windowNumCols + col) * m_numBands + b;
        std::memcpy(target + element * width, getWindowBandPosition(col, row, b), width);
      }
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::exportDataBIP(LTIOStreamInf& stream) const {
  if (m_numBands == 0) return LT_STS_Success;
  if (!sampleSizesKnown() || !sampleSizesUniform()) return LT_STS_UnsupportedDataType;
  // Uniform widths let band 0's width size the whole row; the stream gets one row per call, with
  // no full-window block.
  const uint64_t rowBufLen = uint64_t{m_numBands} * m_sampleBytes[0] * m_windowNumCols;
  auto rowBuf = temporaryBlock(rowBufLen);
  if (!rowBuf) return LT_STS_OutOfMemory;
  for (uint32_t row = 0; row < m_windowNumRows; ++row) {
    uint8_t* dst = rowBuf.get();
    for (uint32_t col = 0; col < m_windowNumCols; ++col)
      for (uint16_t b = 0; b < m_numBands; ++b) {
        std::memcpy(dst, getWindowBandPosition(col, row, b), m_sampleBytes[b]);
        dst += m_sampleBytes[b];
      }
    LT_ASSERT(static_cast<uint64_t>(dst - rowBuf.get()) == rowBufLen);
    const LT_STATUS status = transferAll(stream, rowBuf.get(), rowBufLen, false);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS LTISceneBuffer::exportDataStrided(void* block, uint32_t pixelStride, uint32_t rowStride,
                                            uint32_t bandStride) const {
  LT_ASSERT(block);
  if (block == nullptr) return LT_STS_Failure;
  uint8_t* target = static_cast<uint8_t*>(block);
  for (uint16_t b = 0; b < m_numBands; ++b)
    for (uint32_t row = 0; row < m_windowNumRows; ++row)
      for (uint32_t col = 0; col < m_windowNumCols; ++col)
        std::memcpy(target + uint64_t{b} * bandStride + uint64_t{row} * rowStride + uint64_t{col} * pixelStride,
                    getWindowBandPosition(col, row, b), m_sampleBytes[b]);
  return LT_STS_Success;
}

uint16_t LTISceneBuffer::byteSwapWindow() {
  for (uint16_t b = 0; b < m_numBands; ++b) {
    const uint32_t width = m_sampleBytes[b];
    // 1-byte and other widths are left unchanged.
    if (width != 2 && width != 4 && width != 8) continue;
    for (uint32_t row = 0; row < m_windowNumRows; ++row)
      for (uint32_t col = 0; col < m_windowNumCols; ++col) {
        uint8_t* sample = static_cast<uint8_t*>(getWindowBandPosition(col, row, b));
        if (width == 2) byteSwap16(sample);
        else if (width == 4) byteSwap32(sample);
        else byteSwap64(sample);
      }
  }
  // Returns the band count, including bands that were skipped.
  return m_numBands;
}

}  // namespace Rastrel
