#pragma once
// The pipelined inverse 5/3 wavelet of generation-3 images.
//
// One PipeSeg per synthesised level turns the level's low-pass input (the
// rows of the next coarser segment, or the base subband), its detail
// subbands and its low-pass correction into the level's rows, one row at a
// time and in increasing order, over the columns of a window. Every segment
// keeps two even rows after the vertical update, two interleaved high-pass
// rows and one output row per band, so memory grows with the window width,
// never with its height. Rows are pulled: a segment asks its coarser segment
// for each low-pass row when it needs it.
//
// The synthesis is the reversible integer 5/3 lifting, vertical pass before
// horizontal, lifting divisions rounded to the nearest integer with halves to
// even, both borders mirrored whole-sample (a line of two samples included);
// a line of one sample has no high-pass sample and passes unchanged. Lifting
// sums are taken in 64 bits and narrowed by wrapping.

#include <memory>
#include <vector>

#include "lt_rect.h"
#include "lt_status.h"
#include "lt_types.h"

namespace Rastrel {

// n / 4 and n / 2 rounded to the nearest integer, halves to even.
inline lt_int64 mg3Rhe4(lt_int64 n) { return (n >> 2) + (((n >> 2) | n) & (n >> 1) & 1); }
inline lt_int64 mg3Rhe2(lt_int64 n) { return (n >> 1) + (n & (n >> 1) & 1); }

// Where subband coefficients come from, one row of one subband at a time.
class MG3SubbandRowSource {
 public:
  virtual ~MG3SubbandRowSource() = default;
  // Points rows[b] at band b's coefficients of `row` of `subband`, columns
  // firstCol to lastCol; valid until the next request for the same subband.
  virtual LT_STATUS getSubbandRow(const lt_int32** rows, lt_uint32 subband, lt_uint32 row, lt_uint32 firstCol,
                                  lt_uint32 lastCol) = 0;
};

// Subband sizes of a level of W x H samples, the synthesis stage that makes it.
struct MG3LevelSubbands {
  lt_uint32 lowWidth, lowHeight;    // low-pass input and correction: ceil
  lt_uint32 highWidth, highHeight;  // high-pass: floor
  MG3LevelSubbands(lt_uint32 w, lt_uint32 h)
      : lowWidth(w - w / 2), lowHeight(h - h / 2), highWidth(w / 2), highHeight(h / 2) {}
};

class PipeSeg {
 public:
  // A segment for stage `stage` (1 the coarsest) of a W x H level, over the
  // window columns x0..x1; `hasData` is false for stages that exist only for
  // enlargement (zero details and corrections). `coarser` is null for the
  // coarsest segment, which reads subband 0. Throws std::bad_alloc.
  PipeSeg(lt_uint32 stage, lt_uint32 width, lt_uint32 height, lt_int32 x0, lt_int32 x1, lt_uint16 bands,
          bool hasData, PipeSeg* coarser, MG3SubbandRowSource& source);

  // Level row r (rows asked for in increasing order; a row may be asked for
  // again): rows[b] points at band b's sample of column x0.
  LT_STATUS getRow(lt_uint32 r, const lt_int32** rows);

  // The columns the coarser level must deliver.
  lt_int32 lowFirst() const { return m_lowFirst; }
  lt_int32 lowLast() const { return m_lowLast; }
  bool hasHighColumns() const { return m_highLast >= m_highFirst; }
  void setCoarser(PipeSeg* coarser) { m_coarser = coarser; }

 private:
  struct Slot {
    lt_int64 tag = -1;
    std::vector<lt_int32> data;  // bands x bufsize
  };
  Slot& pick(Slot* slots, lt_int64 tag, bool& fresh);
  LT_STATUS evenRow(lt_uint32 a, const lt_int32*& out);
  LT_STATUS highRow(lt_uint32 a, const lt_int32*& out);
  LT_STATUS lowInterleaved(lt_uint32 a, lt_int32* dst);
  LT_STATUS fetch(lt_uint32 subband, lt_uint32 row, lt_int32 first, lt_int32 last, const lt_int32** refs);
  void scatter(lt_int32* dst, const lt_int32* const* src, bool lowColumns, bool add) const;
  void horizontal(lt_int32* row) const;

  lt_uint32 m_stage;
  lt_uint32 m_width, m_height;
  lt_int32 m_x0;
  lt_int32 m_start, m_end;        // buffer columns, both odd; start >= -1, end <= W + 1
  lt_int32 m_inFirst, m_inLast;   // the buffer's columns inside the level
  lt_int32 m_lowFirst, m_lowLast; // low-pass columns of the buffer inside the level
  lt_int32 m_highFirst, m_highLast;
  std::size_t m_bufsize;
  lt_uint16 m_bands;
  bool m_hasData;
  PipeSeg* m_coarser;
  MG3SubbandRowSource& m_source;
  Slot m_even[2];
  Slot m_high[2];
  std::vector<lt_int32> m_out;   // bands x bufsize: the last emitted row
  lt_int64 m_outRow = -1;
  std::vector<const lt_int32*> m_refs, m_refs2;
};

// The whole synthesis from subband 0 to one output level, over a window of
// that level: `levels` stages (0: the base band alone); `decodeLevel` is the
// output level's distance from full resolution (negative when enlarged) and
// `imageLevels` the image's level count, which tells which subbands hold data.
class MG3WaveletPipe {
 public:
  // Any level size from 1 x 1 up. 2009 for a window outside the output level
  // or no bands; 2012 when memory runs out.
  static LT_STATUS create(const LTIRect& window, lt_uint32 levels, lt_uint32 width, lt_uint32 height,
                          lt_uint16 bands, lt_int32 decodeLevel, lt_uint32 imageLevels, MG3SubbandRowSource& source,
                          std::unique_ptr<MG3WaveletPipe>& out);

  // Window row r (0 the window's first row; increasing): rows[b] points at
  // band b's samples of the window's columns.
  LT_STATUS getRow(lt_uint32 r, const lt_int32** rows);

  lt_uint32 getWidth() const { return static_cast<lt_uint32>(m_window.getWidth()); }
  lt_uint32 getHeight() const { return static_cast<lt_uint32>(m_window.getHeight()); }

 private:
  MG3WaveletPipe(const LTIRect& window, lt_uint16 bands, lt_uint32 levels, bool correction,
                 MG3SubbandRowSource& source);
  LTIRect m_window;
  lt_uint16 m_bands;
  lt_uint32 m_levels;
  bool m_correction;  // add subband 4 x levels + 1 to every row
  MG3SubbandRowSource& m_source;
  std::vector<std::unique_ptr<PipeSeg>> m_segs;  // index 0 the output level
  std::vector<lt_int32> m_rows;                  // bands x window width
  std::vector<const lt_int32*> m_refs;
};

}  // namespace Rastrel
