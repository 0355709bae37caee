#pragma once
// The subband tree of one strip of a generation-2 image. The root is the
// wavelet subband at the decoding level that covers the strip; every inner
// node has four children one level down (children[x][y], x = 1 high-pass
// horizontally, y = 1 high-pass vertically), and only children[0][0] can have
// children of its own. Each node holds only its support: the rectangle of its
// subband the strip needs. Leaves are filled from the database's records;
// the inverse transform (mg2_synthesis.cpp) folds the tree back into the
// root. Failures are thrown as LTUtilException with their status.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lt_rect.h"
#include "mg2_array2d.h"
#include "mg2_dbInfo.h"
#include "mg2_huffmanDecode.h"

namespace Rastrel {

class MG2Block;
class MG2DBInfo;
class LTIInterruptCallback;

// Where a record decoded over several strips goes on: one state per
// (band, block, subband, record), kept by the decoder for a whole read (and
// the reads continuing it), with the blocks the strips loaded.
class MG2RestartList {
 public:
  struct Key {
    lt_uint32 band;
    lt_uint32 block;
    lt_uint32 subband;
    lt_uint32 record;
    bool operator==(const Key& other) const {
      return band == other.band && block == other.block && subband == other.subband && record == other.record;
    }
  };

  // Null when the record has no entry.
  const HDDecodeState* find(const Key& key) const;
  // A null state erases the entry.
  void set(const Key& key, std::unique_ptr<HDDecodeState> state);
  // Also forgets the kept blocks.
  void clear() {
    m_entries.clear();
    m_blocks.clear();
  }
  std::size_t size() const { return m_entries.size(); }
  MG2BlockKeeper& blocks() { return m_blocks; }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  std::unordered_map<Key, std::unique_ptr<HDDecodeState>, KeyHash> m_entries;
  MG2BlockKeeper m_blocks;
};

// The child rectangle's first and last index along one direction, from the
// parent's [first, last] and the child's full length (-1 last for a child of
// length 0): the samples the inverse transform reads.
void mg2ChildRange(lt_int64 parentFirst, lt_int64 parentLast, lt_int64 childLength, bool highPass, lt_int64& first,
                   lt_int64& last);

// x^n by repeated squaring in T's own precision; 1 / x^-n for negative n.
template <class T>
T mg2Power(T x, lt_int32 n) {
  T result = 1;
  T base = x;
  lt_uint32 m = n < 0 ? 0u - static_cast<lt_uint32>(n) : static_cast<lt_uint32>(n);
  while (m != 0) {
    if (m & 1u) result = result * base;
    m >>= 1;
    if (m != 0) base = base * base;
  }
  return n < 0 ? static_cast<T>(1.0 / double(result)) : result;
}

// The working columns of the synthesis: the low and the high children's
// columns, extended by the reach of the transform and synthesised over the
// parent's rows, held row after row. Every value is written before it is
// read, so they are only ever grown.
struct MG2SynthesisScratch {
  std::vector<float> lowColumns;
  std::vector<float> highColumns;
};

class MG2Subband : public Array2D<float> {
 public:
  // Builds the subband at level `level` of a database of `levels` levels
  // over a grid of width x height, and the whole tree below it. 8008 for a
  // support outside the subband or inverted, 8009 for a level above `levels`.
  MG2Subband(lt_int64 width, lt_int64 height, lt_uint32 numBands, lt_int32 levels, lt_int32 level,
             const LTIRect& support, MG2Subband* parent, bool xHigh, bool yHigh);
  ~MG2Subband() override;

  // The root of a strip's tree at `level`.
  static std::unique_ptr<MG2Subband> create(const MG2DBInfo& db, const LTIRect& support, lt_int32 level);

  // Every leaf from the database, in leaf order.
  void decodeLeaves(const MG2DBInfo& db, lt_int32 level, MG2RestartList& restart, LTIInterruptCallback* interrupt);
  // One leaf: its planes cleared, then every record part inside the support
  // decoded and dequantised.
  void decode(const MG2DBInfo& db, lt_int32 level, MG2RestartList& restart, LTIInterruptCallback* interrupt);

  // The coefficients of the current tree that the next strip's tree needs
  // (null when none).
  static std::unique_ptr<MG2Subband> makeOverlap(const MG2Subband* current, const MG2Subband* next,
                                                 MG2Subband* parent);
  // The part of the next tree the overlap does not supply.
  static std::unique_ptr<MG2Subband> makeRemainder(const MG2Subband* next, const MG2Subband* overlap,
                                                   MG2Subband* parent);
  // Moves the source tree's leaf coefficients into this tree's leaves.
  void copyCoefficients(MG2Subband* source);
  // Moves the overlap's and the remainder's leaf coefficients into this
  // tree's leaves; a leaf the two fill row for row is not cleared first.
  void joinCoefficients(MG2Subband* overlap, MG2Subband* remainder);

  // Inverse transform of the tree below this subband, deepest level first;
  // the subband is a leaf holding its own values afterwards. The working
  // columns come from `scratch` when given (a decoder keeps them from strip
  // to strip), else from storage of the call's own.
  void synthesize(LTIInterruptCallback* interrupt, MG2SynthesisScratch* scratch = nullptr);
  void synthesizeFromChildren(LTIInterruptCallback* interrupt, MG2SynthesisScratch& scratch);

  bool isLeaf() const { return !m_hasChildren; }
  MG2Subband* getChild(int x, int y) const { return m_children[x][y].get(); }
  MG2Subband* getParent() const { return m_parent; }
  lt_int32 getSubbandNumber() const { return m_number; }
  lt_int64 getFullWidth() const { return m_fullWidth; }
  lt_int64 getFullHeight() const { return m_fullHeight; }
  float getScale() const { return m_scale; }
  const LTIRect& getSupport() const { return m_support; }
  // Values of all leaves' supports over all planes: what decodeLeaves fills.
  lt_uint64 countLeafCoefficients() const;
  // The leaf that comes first in leaf order below this node.
  const MG2Subband* firstLeaf() const;

 private:
  // A leaf shaped like `like` (full size, scale, number) over `support`.
  MG2Subband(const MG2Subband& like, const LTIRect& support, MG2Subband* parent);

  void numberLeaves(lt_int32& next);
  void decodeBlockBand(lt_uint32 band, const MG2Block& block, const lt_uint8* dither, float invP,
                       MG2RestartList& restart, LTIInterruptCallback* interrupt);
  void ensurePlanes();

  lt_int32 m_number = 0;
  lt_int64 m_fullWidth = 0;
  lt_int64 m_fullHeight = 0;
  float m_scale = 1.0f;
  LTIRect m_support;
  bool m_hasChildren = false;
  std::unique_ptr<MG2Subband> m_children[2][2];
  MG2Subband* m_parent;
};

// One line of the inverse 9/7 transform: writes samples first..last of the
// line whose low-pass samples start at `low` and high-pass at `high` (the
// stored child ranges for [first, last]), `stride` values apart; nLo and nHi
// are the two bands' full lengths.
void synthesizeLine(float* out, lt_int32 first, lt_int32 last, const float* low, const float* high,
                    lt_int64 stride, lt_int64 nLo, lt_int64 nHi);

}  // namespace Rastrel
