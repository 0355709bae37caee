#pragma once
// The in-memory database of a generation-2 image: its geometry, the table of
// subbands with their block grids, the blocks with their bands, and the walk
// over the blocks that meet a rectangle. The file-backed classes that fill it
// are in mg2_fileDBInfo.h.

#include <deque>
#include <memory>
#include <vector>

#include "lt_locks.h"
#include "lt_rect.h"
#include "lt_status.h"

namespace Rastrel {

class MG2SubbandInfo;

class MG2DBInfo {
 public:
  // `sharedAccess` makes the lock operations take the mutex; nothing in the
  // library sets it.
  MG2DBInfo(bool dithered, bool sharedAccess);
  virtual ~MG2DBInfo();
  MG2DBInfo(const MG2DBInfo&) = delete;
  MG2DBInfo& operator=(const MG2DBInfo&) = delete;

  virtual LT_STATUS lockIfEnabled();
  virtual LT_STATUS unlockIfEnabled();
  virtual LT_STATUS lock();
  virtual LT_STATUS unlock();
  // A new database over a stream of its own, or null.
  virtual MG2DBInfo* duplicate() = 0;
  virtual LT_STATUS openStream() { return LT_STS_Success; }
  virtual LT_STATUS closeStream() { return LT_STS_Success; }

  // Support (0, 0, width - 1, height - 1), level offset 0, no subbands.
  LT_STATUS setHeader(lt_uint32 width, lt_uint32 height, lt_uint32 levels, lt_uint32 bands,
                      const lt_uint8* version);
  void setSupport(const LTIRect& support, lt_int32 levelOffset);
  // Takes the info (which may be null); a subband index outside the table
  // or already set answers 1 and deletes the info.
  LT_STATUS setSubband(lt_uint32 index, MG2SubbandInfo* info);

  lt_uint32 getWidth() const { return m_width; }
  lt_uint32 getHeight() const { return m_height; }
  lt_uint32 getNumLevels() const { return m_numLevels; }
  lt_uint32 getNumBands() const { return m_numBands; }
  lt_int32 getLevelOffset() const { return m_levelOffset; }
  const lt_uint8* getVersion() const { return m_version; }
  bool hasSupport() const { return m_hasSupport; }
  const LTIRect& getSupport() const { return m_support; }
  lt_uint32 getNumSubbands() const { return static_cast<lt_uint32>(m_subband.size()); }
  // Null when the subband is absent.
  MG2SubbandInfo* getSubband(lt_uint32 index) const;
  bool isDithered() const { return m_dithered; }

  // The image's rectangle in grid coordinates at image level `level`
  // (negative levels magnify), clamped to the grid at that level. Levels
  // whose scale does not fit in 31 bits give the empty rectangle.
  LTIRect getSupportAtLevel(lt_int32 level) const;
  // Width and height of getSupportAtLevel.
  void getDimsAtLevel(lt_int32 level, lt_uint32& width, lt_uint32& height) const;
  // The scene (relative to the image at `level`) in grid coordinates, and the
  // grid level to decode; 8117 when the scene is not wholly in the image.
  LT_STATUS getSceneSupport(const LTIRect& scene, lt_int32 level, LTIRect& gridRect, lt_int32& decodingLevel) const;

 private:
  lt_uint32 m_width = 0;
  lt_uint32 m_height = 0;
  lt_uint32 m_numLevels = 0;
  lt_uint32 m_numBands = 0;
  bool m_hasSupport = false;
  LTIRect m_support;
  lt_int32 m_levelOffset = 0;
  bool m_dithered;
  bool m_sharedAccess;
  lt_uint8 m_version[3] = {0, 0, 0};
  std::vector<std::unique_ptr<MG2SubbandInfo>> m_subband;
  LTUtilMutex m_mutex{1};
};

// One band of one block: its code table, bin width and records.
class MG2Band {
 public:
  virtual ~MG2Band() = default;
  // True: skip this band.
  virtual bool getBandHint() const = 0;
  // The 16 code-length counts.
  virtual const lt_uint8* getHuffmanBits() const = 0;
  virtual const lt_uint8* getHuffmanValues() const = 0;
  virtual float getBinWidth() const = 0;
  // Record width, then record height.
  virtual const lt_int32* getBandInfo() const = 0;
  virtual lt_uint32 getNumRecords() const = 0;
  // Bytes of record i (not counting the two that follow it).
  virtual lt_uint64 getRecordSize(lt_uint32 record) const = 0;
  // The record buffer: the record's bytes and the two bytes after them.
  // It stays valid until the next record read of any band of the subband.
  virtual LT_STATUS getRecord(lt_uint32 record, const lt_uint8*& data, lt_uint32& size) = 0;

 protected:
  MG2Band() = default;
};

class MG2Block {
 public:
  explicit MG2Block(lt_uint32 numBands);

  void setIndexAndRect(lt_uint32 index, const LTIRect& rect);
  // Replaces (and deletes) the band there; takes the new one, which may be null.
  void setBand(lt_uint32 band, std::unique_ptr<MG2Band> value);
  lt_uint32 getIndex() const { return m_index; }
  const LTIRect& getRect() const { return m_rect; }
  lt_uint32 getNumBands() const { return static_cast<lt_uint32>(m_bands.size()); }
  // Null when absent.
  MG2Band* getBand(lt_uint32 band) const;

 private:
  lt_uint32 m_index = 0;
  LTIRect m_rect;
  std::vector<std::unique_ptr<MG2Band>> m_bands;
};

// The block grid of a block table. The distinct block edges cut the subband
// into rows and columns; every block fills exactly one cell. Nothing changes
// it once built, so the subbands that name one table share one grid.
class MG2BlockGrid {
 public:
  // 8106 when a block is inverted, has a negative corner, overlaps another
  // or does not fill one cell, or when the grid holds far more cells than a
  // block table of `numBands` bands has bytes.
  LT_STATUS build(lt_uint32 numBlocks, const LTIRect* rects, lt_uint32 numBands);

  // True when a block occupies the cell.
  bool getBlockIndex(lt_uint32 row, lt_uint32 col, lt_uint32& index) const {
    if (row >= m_numRows || col >= m_numCols || m_rcToIndex[row].empty() || m_rcToIndex[row][col] == 0) return false;
    index = m_rcToIndex[row][col] - 1;
    return true;
  }
  // The cell of a block; outputs untouched for an unknown index.
  void getBlockPosition(lt_uint32 index, lt_uint32& row, lt_uint32& col) const;
  // The cells that meet the rectangle; true when they do meet it.
  bool getBlockRange(const LTIRect& rect, lt_uint32& firstRow, lt_uint32& lastRow, lt_uint32& firstCol,
                     lt_uint32& lastCol) const;

  lt_uint32 getNumBlocks() const { return m_numBlocks; }
  lt_uint32 getNumRows() const { return m_numRows; }
  lt_uint32 getNumCols() const { return m_numCols; }
  // The union of the block rectangles.
  const LTIRect& getSupport() const { return m_support; }
  const std::vector<lt_uint32>& getRowCuts() const { return m_row; }
  const std::vector<lt_uint32>& getColCuts() const { return m_col; }

 private:
  lt_uint32 m_numBlocks = 0;
  LTIRect m_support;
  lt_uint32 m_numRows = 0;
  lt_uint32 m_numCols = 0;
  std::vector<lt_uint32> m_row;
  std::vector<lt_uint32> m_col;
  // Per row, empty or one entry per column: block index + 1, 0 for no block.
  std::vector<std::vector<lt_uint32>> m_rcToIndex;
  // Per block, its row and column.
  std::vector<std::pair<lt_uint32, lt_uint32>> m_position;
};

// One subband: its dither offsets and the block grid of its table, which it
// may share with other subbands that name the same table.
class MG2SubbandInfo {
 public:
  MG2SubbandInfo(lt_uint32 index, MG2DBInfo& db);
  virtual ~MG2SubbandInfo();
  MG2SubbandInfo(const MG2SubbandInfo&) = delete;
  MG2SubbandInfo& operator=(const MG2SubbandInfo&) = delete;

  // True when a block occupies the cell.
  virtual bool getBlockIndex(lt_uint32 row, lt_uint32 col, lt_uint32& index) const;
  // The cell of a block; outputs untouched for an unknown index.
  virtual void getBlockPosition(lt_uint32 index, lt_uint32& row, lt_uint32& col) const;
  // The block; when `owned` comes back true the caller deletes it, else it
  // belongs to the subband's cache.
  virtual LT_STATUS getBlock(lt_uint32 index, MG2Block*& block, bool& owned) = 0;

  // Builds a grid of the subband's own (see MG2BlockGrid::build).
  LT_STATUS setBlocks(lt_uint8 ditherX, lt_uint8 ditherY, lt_uint32 numBlocks, const LTIRect* rects);
  // Takes a grid built already, perhaps shared with other subbands (not null).
  void setGrid(lt_uint8 ditherX, lt_uint8 ditherY, std::shared_ptr<const MG2BlockGrid> grid);
  // The cells that meet the rectangle; true when they do meet it.
  bool getBlockRange(const LTIRect& rect, lt_uint32& firstRow, lt_uint32& lastRow, lt_uint32& firstCol,
                     lt_uint32& lastCol) const {
    return m_grid->getBlockRange(rect, firstRow, lastRow, firstCol, lastCol);
  }

  lt_uint32 getIndex() const { return m_index; }
  MG2DBInfo& getDBInfo() const { return m_db; }
  const MG2BlockGrid& getGrid() const { return *m_grid; }
  lt_uint32 getNumBlocks() const { return m_grid->getNumBlocks(); }
  lt_uint32 getNumRows() const { return m_grid->getNumRows(); }
  lt_uint32 getNumCols() const { return m_grid->getNumCols(); }
  // The x offset, then the y offset.
  const lt_uint8* getDitherOffsets() const { return m_dither; }
  // The union of the block rectangles.
  const LTIRect& getSupport() const { return m_grid->getSupport(); }
  const std::vector<lt_uint32>& getRowCuts() const { return m_grid->getRowCuts(); }
  const std::vector<lt_uint32>& getColCuts() const { return m_grid->getColCuts(); }

 private:
  lt_uint32 m_index;
  MG2DBInfo& m_db;
  lt_uint8 m_dither[2] = {0, 0};
  // Never null: an empty grid until one is set.
  std::shared_ptr<const MG2BlockGrid> m_grid;
};

// Blocks loaded by walks, kept for later walks (a strip meets the blocks the
// previous strip met): the last kMaxBlocks of them, by subband and block.
class MG2BlockKeeper {
 public:
  static constexpr std::size_t kMaxBlocks = 256;

  // Null when the block is not kept.
  MG2Block* find(lt_uint32 subband, lt_uint32 block) const;
  // Takes block `index` of the subband (not null) and answers it; the
  // oldest kept block goes when there are kMaxBlocks.
  MG2Block* keep(lt_uint32 subband, lt_uint32 index, std::unique_ptr<MG2Block> block);
  void clear() { m_entries.clear(); }
  std::size_t size() const { return m_entries.size(); }

 private:
  struct Entry {
    lt_uint32 subband;
    lt_uint32 index;
    std::unique_ptr<MG2Block> block;
  };
  std::deque<Entry> m_entries;
};

// Walks the blocks that meet a rectangle: block rows top to bottom, each
// left to right, empty cells skipped. With a keeper, blocks come from it
// when it has them, and blocks the subband hands over go to it.
class MG2BlockIterator {
 public:
  explicit MG2BlockIterator(MG2SubbandInfo& info, MG2BlockKeeper* keeper = nullptr)
      : m_info(info), m_keeper(keeper) {}
  ~MG2BlockIterator() { dropBlock(); }
  MG2BlockIterator(const MG2BlockIterator&) = delete;
  MG2BlockIterator& operator=(const MG2BlockIterator&) = delete;

  LT_STATUS begin(const LTIRect& rect);
  LT_STATUS next();
  // The current block, null once the walk is over.
  MG2Block* getBlock() const { return m_block; }

 private:
  void dropBlock();

  MG2SubbandInfo& m_info;
  MG2BlockKeeper* m_keeper;
  MG2Block* m_block = nullptr;
  bool m_ownsBlock = false;
  lt_uint32 m_firstCol = 0;
  lt_uint32 m_lastCol = 0;
  lt_uint32 m_col = 0;
  lt_uint32 m_firstRow = 0;
  lt_uint32 m_lastRow = 0;
  lt_uint32 m_row = 1;  // past m_lastRow: nothing to walk
};

}  // namespace Rastrel
