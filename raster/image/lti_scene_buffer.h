// Planar band buffers with a rectangular window: the target of every decode.
#pragma once

#include "lti_foundation.h"
#include "lti_pixel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Rastrel {

class LTISceneBuffer {
public:
  // Every constructor checks in 64 bits that offset + size <= total on both
  // axes and throws LTUtilException(50027) otherwise. Caller data is an array
  // of one pointer per band, which the buffer copies; null makes the buffer
  // allocate and own zero-filled bands.
  LTISceneBuffer(const LTIPixel& pixelProps, uint32_t numCols, uint32_t numRows, void** data);
  LTISceneBuffer(const LTIPixel& pixelProps, uint32_t totalNumCols, uint32_t totalNumRows,
                 uint32_t windowColOffset, uint32_t windowRowOffset, uint32_t windowNumCols,
                 uint32_t windowNumRows, void** data);
  // Windows of a parent's window, sharing its memory: the parent must outlive them.
  LTISceneBuffer(const LTISceneBuffer& parent, uint32_t colOffset, uint32_t rowOffset);
  LTISceneBuffer(const LTISceneBuffer& parent, uint32_t colOffset, uint32_t rowOffset,
                 uint32_t numCols, uint32_t numRows);
  LTISceneBuffer(const LTISceneBuffer&) = delete;
  LTISceneBuffer& operator=(const LTISceneBuffer&) = delete;
  ~LTISceneBuffer();

  uint32_t getTotalNumCols() const { return m_totalNumCols; }
  uint32_t getTotalNumRows() const { return m_totalNumRows; }
  uint32_t getWindowNumCols() const { return m_windowNumCols; }
  uint32_t getWindowNumRows() const { return m_windowNumRows; }
  uint32_t getWindowColOffset() const { return m_windowColOffset; }
  uint32_t getWindowRowOffset() const { return m_windowRowOffset; }
  uint64_t getTotalNumPixels() const { return uint64_t{m_totalNumCols} * m_totalNumRows; }
  uint64_t getWindowNumPixels() const { return uint64_t{m_windowNumCols} * m_windowNumRows; }
  uint16_t getNumBands() const { return m_numBands; }
  const LTIPixel& getPixelProps() const { return *m_pixelProps; }

  // Band accessors throw LTUtilException(1) for a band outside the buffer.
  void** getTotalBandData() const { return const_cast<void**>(m_data.data()); }
  void* getTotalBandData(uint16_t band) const;
  void** getWindowBandData() const { return const_cast<void**>(m_windowData.data()); }
  void* getWindowBandData(uint16_t band) const;
  void* getTotalBandPosition(uint32_t col, uint32_t row, uint16_t band) const;
  void* getWindowBandPosition(uint32_t col, uint32_t row, uint16_t band) const;
  bool isInWindow(uint32_t col, uint32_t row) const;

  static uint32_t addAlignment(uint32_t value, uint32_t byteAlignment);

  // 50027 when the source window is larger than this window.
  LT_STATUS copyBandWindow(uint16_t dstBand, const LTISceneBuffer& src, uint16_t srcBand);
  LT_STATUS mergeWindow(const LTISceneBuffer& src, const LTIPixel* noDataPixel);
  LT_STATUS mergeWindow(const LTISceneBuffer& src, const LTIPixel* noDataPixel, double mag);

  LT_STATUS importDataBSQ(void** bandBlocks);
  LT_STATUS importDataBSQ(const void* block);
  LT_STATUS importDataBSQ(LTIOStreamInf& stream);
  LT_STATUS importDataBIP(const void* block);
  LT_STATUS importDataBIP(LTIOStreamInf& stream);
  // Output blocks passed as null are allocated for the caller with new[] of
  // uint8_t (and the pointer array with new[] of void*); the caller deletes them.
  LT_STATUS exportDataBSQ(void**& bandBlocks) const;
  LT_STATUS exportDataBSQ(void*& block) const;
  LT_STATUS exportDataBSQ(LTIOStreamInf& stream) const;
  LT_STATUS exportDataBIP(void*& block) const;
  LT_STATUS exportDataBIP(LTIOStreamInf& stream) const;
  LT_STATUS exportDataStrided(void* block, uint32_t pixelStride, uint32_t rowStride,
                              uint32_t bandStride) const;

  uint16_t byteSwapWindow();

private:
  void init(const LTIPixel& pixelProps, uint64_t totalCols, uint64_t totalRows, uint64_t colOffset,
            uint64_t rowOffset, uint64_t windowCols, uint64_t windowRows, void* const* data);
  void checkBand(uint16_t band) const;
  uint32_t bytesPerPixel() const;
  uint64_t windowBytes() const { return getWindowNumPixels() * bytesPerPixel(); }
  bool sampleSizesKnown() const;
  bool sampleSizesUniform() const;
  void packedBandPointers(uint8_t* block, std::vector<uint8_t*>& bands) const;
  void copyRows(uint16_t band, uint8_t* packed, bool toWindow) const;
  template <typename T> void mergeTyped(const LTISceneBuffer& src, const LTIPixel& noData, double mag);

  std::vector<void*> m_data;
  std::vector<void*> m_windowData;
  bool m_ownsData = false;
  std::vector<std::unique_ptr<uint8_t[]>> m_ownedBands;
  std::vector<uint32_t> m_sampleBytes;
  std::unique_ptr<LTIPixel> m_pixelProps;
  uint16_t m_numBands = 0;
  uint32_t m_totalNumCols = 0;
  uint32_t m_totalNumRows = 0;
  uint32_t m_windowColOffset = 0;
  uint32_t m_windowRowOffset = 0;
  uint32_t m_windowNumCols = 0;
  uint32_t m_windowNumRows = 0;
};

}  // namespace Rastrel
