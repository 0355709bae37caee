#pragma once
// MG2Decoder: turns one scene of a generation-2 image into samples, one strip
// of rows at a time. For each strip it builds the subband tree covering the
// strip, fills its leaves (the rows the previous strip already decoded are
// carried over, and records spanning strips resume where they stopped), runs
// the inverse transform and writes the float planes into the caller's scene
// buffer as 8-bit, 16-bit or float samples; three bands go through the colour
// matrix, four through black extraction as well. A read that delivered all
// its strips keeps what the rows below it need (the leaf rows it shares with
// them and where its records stopped), so that a read of the same level and
// columns starting on the next row continues it instead of starting over.
// No exception leaves it: an LTUtilException gives its status, anything else
// (exhausted memory) 8114.

#include <memory>

#include "lt_rect.h"
#include "lt_status.h"
#include "mg2_subband.h"

namespace Rastrel {

class LTISceneBuffer;

// Runs an entry of the generation-2 decoder or reader so that no exception
// leaves it: an LTUtilException gives its status, anything else (exhausted
// memory) `otherFailure`.
template <class Step>
LT_STATUS mg2GuardEntry(LT_STATUS otherFailure, Step&& step) noexcept {
  try {
    return step();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  } catch (...) {
    return otherFailure;
  }
}

// The pixel conversion of one strip: `planes` holds one float plane per input
// band, rows x cols values each. 50601 for a band count other than 1, 3 or 4,
// 50602 for a buffer sample type other than 8-bit, 16-bit or float, 8118 for
// four bands into float; 50018 / 50027 when the buffer has too few bands or
// too small a window. Nothing is written on a failure.
LT_STATUS mg2WritePixels(LTISceneBuffer& buffer, const float* const* planes, lt_uint32 numBands, lt_uint32 rows,
                         lt_uint32 cols);

// Where a decoder's time went, in seconds, since it was made: filling the
// leaves (Huffman decoding and dequantisation), the inverse transform, the
// pixel conversion, and the whole of every strip (the rest is the trees'
// bookkeeping).
struct MG2DecoderTimes {
  double leaves = 0;
  double synthesis = 0;
  double output = 0;
  double strips = 0;
};

class MG2Decoder {
 public:
  // The database is borrowed and outlives the decoder.
  MG2Decoder(MG2DBInfo& db, LTIInterruptCallback* interrupt);
  virtual ~MG2Decoder();
  MG2Decoder(const MG2Decoder&) = delete;
  MG2Decoder& operator=(const MG2Decoder&) = delete;

  LT_STATUS init();
  // The scene in grid coordinates at the decoding level. A read left
  // unfinished is discarded first. A scene of the previous read's level and
  // columns whose first row follows that read's last continues it when that
  // read delivered all its strips; any other scene starts afresh.
  LT_STATUS decodeBegin(const LTIRect& scene, lt_int32 level, lt_uint32 stripHeight);
  // The next strip into the buffer's window. After a failed strip the read
  // answers that failure until it is ended or begun again.
  LT_STATUS decodeStrip(LTISceneBuffer& buffer);
  LT_STATUS decodeEnd();

  lt_uint32 getNumStrips() const { return m_numStrips; }
  lt_uint32 getStripIndex() const { return m_stripIndex; }
  LTIRect getStripRect(lt_uint32 k) const;
  const MG2DecoderTimes& getTimes() const { return m_times; }
  // Leaf coefficients filled from records since the decoder was made, over
  // all bands: each once for reads that continue one another, as for one
  // whole read.
  lt_uint64 getDecodedCoefficients() const { return m_decodedCoefficients; }
  // Whether the current read continues the previous one.
  bool isContinuation() const { return m_continuation; }

 private:
  void computeStrips();
  void dropTrees();
  void startAfresh();
  bool continuesPrevious(lt_int32 previousLevel, const LTIRect& previous) const;
  void decodeLeaves(MG2Subband& tree);
  void keepRowsBelow(const LTIRect& strip);
  LT_STATUS decodeSubbands(const LTIRect& strip, LTISceneBuffer& buffer);

  lt_uint32 m_stripIndex = 0;
  lt_uint32 m_numStrips = 0;
  lt_uint32 m_stripHeight = 0;
  LTIInterruptCallback* m_interrupt;
  lt_int32 m_level = 0;
  LTIRect m_scene;
  MG2RestartList m_restart;
  MG2SynthesisScratch m_scratch;
  std::unique_ptr<MG2Subband> m_current;
  std::unique_ptr<MG2Subband> m_next;
  std::unique_ptr<MG2Subband> m_overlap;
  LTIRect m_clipped;
  lt_int32 m_gridBottom = -1;
  // Between decodeBegin and decodeEnd: the database is locked.
  bool m_reading = false;
  // The previous read delivered all its strips; m_overlap and m_restart hold
  // what the rows below it need.
  bool m_continuable = false;
  // The last strip kept the rows below it.
  bool m_keptRows = false;
  bool m_continuation = false;
  lt_uint64 m_decodedCoefficients = 0;
  MG2DBInfo& m_db;
  LT_STATUS m_failure = LT_STS_Success;
  MG2DecoderTimes m_times;
};

}  // namespace Rastrel
