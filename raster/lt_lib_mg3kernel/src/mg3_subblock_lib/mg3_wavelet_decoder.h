#pragma once
// PipelinedWaveletDecoder: the samples of one window at one resolution level,
// strip after strip. Rows come from the 5/3 pipe; each strip's rows are
// clamped to the image's dynamic range and stored as band-interleaved 8- or
// 16-bit samples in a buffer the decoder owns.

#include <memory>
#include <vector>

#include "mg3_pipe.h"

namespace Rastrel {

// Bytes a sample of this data type code takes in a strip: 1 for 8-bit, 2 for
// 16-bit samples, 0 for a type the strips do not hold.
lt_uint32 mg3StripBytesPerSample(lt_int32 dataTypeCode);

class PipelinedWaveletDecoder {
 public:
  // The window (inclusive, in the output level's coordinates) of an output
  // level of width x height, `levels` synthesis stages above subband 0. 2009
  // for a geometry the pipe refuses; 2012 when memory runs out.
  static LT_STATUS create(const LTIRect& window, lt_uint32 levels, lt_uint32 height, lt_uint32 width,
                          lt_uint16 bands, lt_int32 decodeLevel, lt_uint32 imageLevels, MG3SubbandRowSource& source,
                          std::unique_ptr<PipelinedWaveletDecoder>& out);

  // Samples are clamped to [minimum, maximum] and stored as the data type
  // (codes 5 and 6: 8 bits, 7 and 8: 16 bits; any other: 2014 at the first
  // strip).
  void setOutputFormat(lt_int32 minimum, lt_int32 maximum, lt_int32 dataTypeCode);
  void setStripHeight(lt_uint32 rows) { m_stripHeight = rows; }
  // Allocates the strip buffer; 2012 when it cannot be had.
  LT_STATUS startDecode();
  // The next strip: the window's columns, rows following the previous strip,
  // at most the strip height of them, not past the window (else 2009). The
  // buffer stays valid until the next call.
  LT_STATUS getStrip(const LTIRect& strip, const lt_uint8*& buffer);
  // Whether every row of the window has been handed out.
  bool isFinished() const { return m_nextRow == static_cast<lt_uint32>(m_window.getHeight()); }
  // Moves the window's last row down to `lastRow` (below the current one),
  // so that strips continue after the rows handed out so far; the pipe keeps
  // the rows it holds.
  void extendWindow(lt_int32 lastRow) { m_window.lRight.y = lastRow; }
  const LTIRect& getWindow() const { return m_window; }

  lt_uint32 getBytesPerSample() const;  // mg3StripBytesPerSample of the output format

 private:
  PipelinedWaveletDecoder(const LTIRect& window, lt_uint16 bands, std::unique_ptr<MG3WaveletPipe> pipe);
  template <class T>
  void store(const lt_int32* const* rows, lt_uint32 row);

  LTIRect m_window;
  lt_uint16 m_bands;
  std::unique_ptr<MG3WaveletPipe> m_pipe;
  lt_int32 m_min = 0;
  lt_int32 m_max = 0;
  lt_int32 m_dataType = 0;
  lt_uint32 m_stripHeight = 0;
  lt_uint32 m_nextRow = 0;  // window-relative
  std::unique_ptr<lt_uint8[]> m_strip;  // every byte is written before it is handed out
  std::size_t m_stripBytes = 0;
  std::vector<const lt_int32*> m_rows;
};

}  // namespace Rastrel
