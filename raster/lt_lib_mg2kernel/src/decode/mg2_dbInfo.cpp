/*
 * Holds an image's geometry and maps rectangles onto the blocks of each subband. MG2DBInfo keeps
 * the header values, the support rectangle and an owned table of 3 × levels + 1 subband slots.
 * Each MG2SubbandInfo points at an MG2BlockGrid built from block rectangles, which turns a
 * rectangle into a span of rows and columns and a cell into a block index. MG2BlockIterator walks
 * that span cell by cell and asks the subband for each block; with an MG2BlockKeeper it borrows
 * blocks from the keeper and hands fresh ones to it. setHeader must come before setSupport and
 * setSubband, since it resets both.
 */
#include "mg2_dbInfo.h"

#include <algorithm>
#include <limits>

#include "lt_checked_size.h"

namespace Rastrel {
namespace {

// Bound on block edges and on scaled support edges, so that each edge, and a block's edge + 1,
// still fits in lt_int32.
constexpr lt_int64 kMaxCoordinate = std::numeric_limits<lt_int32>::max();
// Levels whose scale factor fits in 31 bits.
constexpr lt_int32 kMinLevel = -30;
constexpr lt_int32 kMaxLevel = 62;

// The grid length at a level: magnified for negative levels, else halved
// (rounding up) once per level.
lt_int64 gridLengthAt(lt_uint32 length, lt_int32 level) {
  if (level < 0) return lt_int64{length} << -level;
  // Ceiling division by 2^level: length 10 at level 2 gives (9 >> 2) + 1 = 3, and at level -1 the
  // shift above gives 20.
  return ((lt_int64{length} - 1) >> level) + 1;
}

// The index i of the interval cuts[i] <= v < cuts[i + 1], clamped to the
// first and last interval.
lt_uint32 intervalOf(const std::vector<lt_uint32>& cuts, lt_int32 v) {
  // Needs at least two cuts, that is, one interval; getBlockRange ensures this by refusing empty
  // grids. With cuts {0, 4, 10}, last is 1.
  const std::size_t last = cuts.size() - 2;
  if (v <= static_cast<lt_int64>(cuts.front())) return 0;
  if (v >= static_cast<lt_int64>(cuts.back())) return static_cast<lt_uint32>(last);
  // upper_bound finds the first cut above v, so the interval is the one before it: v = 4 lands on
  // index 2 and gives interval 1, and v = 3 gives interval 0.
  const auto above = std::upper_bound(cuts.begin(), cuts.end(), static_cast<lt_uint32>(v));
  return static_cast<lt_uint32>(above - cuts.begin() - 1);
}

// The sorted distinct values of 0 and every first and one-past-last edge,
// gathered in `scratch` (which the caller reuses for both axes).
template <class First, class Last>
std::vector<lt_uint32> cutsOf(lt_uint32 count, const LTIRect* rects, First first, Last last,
                              std::vector<lt_uint32>& scratch) {
  scratch.clear();
  scratch.reserve(2 * static_cast<std::size_t>(count) + 1);
  // Cut 0 is always present, so when no block starts at the origin the first row or column is an
  // empty interval. With no blocks the cuts are just {0} and the axis has no intervals.
  scratch.push_back(0);
  for (lt_uint32 k = 0; k < count; ++k) {
    scratch.push_back(static_cast<lt_uint32>(first(rects[k])));
    // isGridBlock keeps every right and bottom edge below kMaxCoordinate, so this + 1 cannot wrap.
    scratch.push_back(static_cast<lt_uint32>(last(rects[k])) + 1);
  }
  std::sort(scratch.begin(), scratch.end());
  // Example: x spans 0..3 and 4..9 give {0, 0, 4, 4, 10}, which sorts and deduplicates to {0, 4,
  // 10}, two columns. scratch keeps its capacity for the next axis.
  return std::vector<lt_uint32>(scratch.begin(), std::unique(scratch.begin(), scratch.end()));
}

bool isGridBlock(const LTIRect& rect) {
  // A grid starts at 0, so negative corners and inverted extents cannot be placed on it; the upper
  // bound keeps lRight + 1 representable.
  return rect.uLeft.x >= 0 && rect.uLeft.y >= 0 && rect.lRight.x >= rect.uLeft.x && rect.lRight.y >= rect.uLeft.y &&
         rect.lRight.x < kMaxCoordinate && rect.lRight.y < kMaxCoordinate;
}

// The value is itself a cut, because every block's left or top edge is one. lower_bound therefore
// lands exactly on it, and its index is the column or row that starts there.
lt_uint32 positionOf(const std::vector<lt_uint32>& cuts, lt_int32 value) {
  return static_cast<lt_uint32>(std::lower_bound(cuts.begin(), cuts.end(), static_cast<lt_uint32>(value)) -
                                cuts.begin());
}

}  // namespace

// --- Database -----------------------------------------------------------------------

MG2DBInfo::MG2DBInfo(bool dithered, bool sharedAccess) : m_dithered(dithered), m_sharedAccess(sharedAccess) {}

MG2DBInfo::~MG2DBInfo() = default;

// Without shared access both calls succeed without touching the mutex, so callers can pair them
// unconditionally.
LT_STATUS MG2DBInfo::lockIfEnabled() { return m_sharedAccess ? lock() : LT_STS_Success; }
LT_STATUS MG2DBInfo::unlockIfEnabled() { return m_sharedAccess ? unlock() : LT_STS_Success; }
LT_STATUS MG2DBInfo::lock() { return m_mutex.lock(); }
LT_STATUS MG2DBInfo::unlock() { return m_mutex.unlock(); }

LT_STATUS MG2DBInfo::setHeader(lt_uint32 width, lt_uint32 height, lt_uint32 levels, lt_uint32 bands,
                               const lt_uint8* version) {
  m_width = width;
  m_height = height;
  m_numLevels = levels;
  m_numBands = bands;
  std::copy(version, version + 3, m_version);
  m_hasSupport = false;
  // The default support is the whole image at level 0; setSupport may replace it afterwards.
  m_support = LTIRect(0, 0, static_cast<lt_int32>(width - 1), static_cast<lt_int32>(height - 1));
  m_levelOffset = 0;
  // Clearing before resizing destroys every subband set earlier, so a second setHeader empties the
  // table. Three levels give 10 slots.
  m_subband.clear();
  m_subband.resize(3 * static_cast<std::size_t>(levels) + 1);
  return LT_STS_Success;
}

void MG2DBInfo::setSupport(const LTIRect& support, lt_int32 levelOffset) {
  m_hasSupport = true;
  m_support = support;
  m_levelOffset = levelOffset;
}

LT_STATUS MG2DBInfo::setSubband(lt_uint32 index, MG2SubbandInfo* info) {
  // Ownership is taken before any check, so a refused info is deleted when owned leaves scope. A
  // slot that is already filled keeps its info.
  std::unique_ptr<MG2SubbandInfo> owned(info);
  if (index >= m_subband.size() || m_subband[index] != nullptr) return LT_STS_Failure;
  m_subband[index] = std::move(owned);
  return LT_STS_Success;
}

MG2SubbandInfo* MG2DBInfo::getSubband(lt_uint32 index) const {
  return index < m_subband.size() ? m_subband[index].get() : nullptr;
}

LTIRect MG2DBInfo::getSupportAtLevel(lt_int32 level) const {
  // Summed in 64 bits so an extreme offset cannot overflow before the range check. Both the image
  // level and the grid level must lie in [kMinLevel, kMaxLevel].
  const lt_int64 gridLevel = lt_int64{level} + m_levelOffset;
  if (level < kMinLevel || level > kMaxLevel || gridLevel < kMinLevel || gridLevel > kMaxLevel) return LTIRect();
  lt_int64 x0 = m_support.uLeft.x;
  lt_int64 y0 = m_support.uLeft.y;
  lt_int64 width = m_support.getWidth();
  lt_int64 height = m_support.getHeight();
  if (level < 0) {
    x0 <<= -level;
    y0 <<= -level;
    width <<= -level;
    height <<= -level;
  } else {
    x0 >>= level;
    y0 >>= level;
    // The width rounds up like gridLengthAt while the origin rounds down: support (0, 0, 99, 49)
    // at level 1 gives x0 = 0 and width (99 >> 1) + 1 = 50.
    width = ((width - 1) >> level) + 1;
    height = ((height - 1) >> level) + 1;
  }
  // The support is scaled by the image level, but the clamp uses the grid length at level +
  // offset. With image width 100 and offset 0, the example gives min(0 + 50, 50) - 1 = 49.
  const lt_int64 x1 = std::min(x0 + width, gridLengthAt(m_width, static_cast<lt_int32>(gridLevel))) - 1;
  const lt_int64 y1 = std::min(y0 + height, gridLengthAt(m_height, static_cast<lt_int32>(gridLevel))) - 1;
  if (x1 > kMaxCoordinate || y1 > kMaxCoordinate) return LTIRect();
  return LTIRect(static_cast<lt_int32>(x0), static_cast<lt_int32>(y0), static_cast<lt_int32>(x1),
                 static_cast<lt_int32>(y1));
}

void MG2DBInfo::getDimsAtLevel(lt_int32 level, lt_uint32& width, lt_uint32& height) const {
  const LTIRect support = getSupportAtLevel(level);
  // An empty support yields 0 × 0 rather than the extent of an inverted rectangle.
  width = support.isEmpty() ? 0 : static_cast<lt_uint32>(support.getWidth());
  height = support.isEmpty() ? 0 : static_cast<lt_uint32>(support.getHeight());
}

LT_STATUS MG2DBInfo::getSceneSupport(const LTIRect& scene, lt_int32 level, LTIRect& gridRect,
                                     lt_int32& decodingLevel) const {
  const LTIRect support = getSupportAtLevel(level);
  // decodingLevel and gridRect are filled even when the scene is outside, so callers check the
  // status before using them.
  decodingLevel = level + m_levelOffset;
  // The scene is relative to the support's top-left corner: support (10, 20, 59, 69) and scene (0,
  // 0, 49, 9) give gridRect (10, 20, 59, 29).
  gridRect = scene + support.uLeft;
  // In the example, a scene right edge of 49 < width 50 passes, while 50 would fail.
  const bool inside = !scene.isEmpty() && !support.isEmpty() && scene.uLeft.x >= 0 && scene.uLeft.y >= 0 &&
                      lt_int64{scene.lRight.x} < support.getWidth() && lt_int64{scene.lRight.y} < support.getHeight();
  return inside ? LT_STS_Success : LT_STS_MG2_SceneOutside;
}

// --- Block ---------------------------------------------------------------------------

MG2Block::MG2Block(lt_uint32 numBands) : m_bands(numBands) {}

void MG2Block::setIndexAndRect(lt_uint32 index, const LTIRect& rect) {
  m_index = index;
  m_rect = rect;
}

void MG2Block::setBand(lt_uint32 band, std::unique_ptr<MG2Band> value) {
  // An out-of-range band is ignored, and value deletes the band it holds on return.
  if (band < m_bands.size()) m_bands[band] = std::move(value);
}

MG2Band* MG2Block::getBand(lt_uint32 band) const { return band < m_bands.size() ? m_bands[band].get() : nullptr; }

// --- Block grid ------------------------------------------------------------------------

LT_STATUS MG2BlockGrid::build(lt_uint32 numBlocks, const LTIRect* rects, lt_uint32 numBands) {
  // Every rectangle is checked before any cut is computed, so cutsOf can add 1 to every right and
  // bottom edge.
  m_numBlocks = numBlocks;
  for (lt_uint32 k = 0; k < numBlocks; ++k) {
    if (!isGridBlock(rects[k])) return LT_STS_MG2_BadMarker;
  }
  std::vector<lt_uint32> scratch;
  m_col = cutsOf(
      numBlocks, rects, [](const LTIRect& r) { return r.uLeft.x; }, [](const LTIRect& r) { return r.lRight.x; },
      scratch);
  m_row = cutsOf(
      numBlocks, rects, [](const LTIRect& r) { return r.uLeft.y; }, [](const LTIRect& r) { return r.lRight.y; },
      scratch);
  // There is one interval fewer than cuts, so zero blocks leave both counts at 0.
  m_numCols = static_cast<lt_uint32>(m_col.size() - 1);
  m_numRows = static_cast<lt_uint32>(m_row.size() - 1);
  // Blocks in a grid fill most of its cells; scattered blocks would make a
  // cell table out of all proportion to the block table that describes them.
  const LTCheckedSize cellLimit = LTCheckedSize(numBlocks) * (lt_uint64{numBands} + 4);
  // Example: 2 blocks with 3 bands allow 2 × 7 = 14 cells, so a 4 × 4 grid is refused. When the
  // limit itself overflows, the check is skipped.
  if (!cellLimit.overflowed() && lt_uint64{m_numRows} * m_numCols > cellLimit.value()) return LT_STS_MG2_BadMarker;

  // Rows start empty and get a column table only when a block lands in them, so empty rows hold no
  // storage.
  m_rcToIndex.assign(m_numRows, {});
  m_position.assign(numBlocks, {0, 0});
  // Seeded with the first rectangle so the union never takes in a default empty rectangle.
  m_support = numBlocks > 0 ? rects[0] : LTIRect();
  for (lt_uint32 k = 0; k < numBlocks; ++k) {
    const LTIRect& rect = rects[k];
    m_support.unionWith(rect);
    const lt_uint32 col = positionOf(m_col, rect.uLeft.x);
    const lt_uint32 row = positionOf(m_row, rect.uLeft.y);
    // A block must span exactly one column interval and one row interval. A block that another
    // block's edge cuts through fails here; a second block at the same corner fails at the cell
    // check below.
    const bool fillsCell = m_col[col + 1] - m_col[col] == static_cast<lt_uint32>(rect.getWidth()) &&
                           m_row[row + 1] - m_row[row] == static_cast<lt_uint32>(rect.getHeight());
    if (!fillsCell) return LT_STS_MG2_BadMarker;
    std::vector<lt_uint32>& cells = m_rcToIndex[row];
    if (cells.empty()) cells.assign(m_numCols, 0);
    if (cells[col] != 0) return LT_STS_MG2_BadMarker;
    // Stored as k + 1 so that 0 can mark an empty cell.
    cells[col] = k + 1;
    m_position[k] = {row, col};
  }
  return LT_STS_Success;
}

bool MG2BlockGrid::getBlockRange(const LTIRect& rect, lt_uint32& firstRow, lt_uint32& lastRow, lt_uint32& firstCol,
                                 lt_uint32& lastCol) const {
  // An empty grid has fewer than two cuts, which intervalOf cannot handle.
  if (m_numRows == 0 || m_numCols == 0) return false;
  firstRow = intervalOf(m_row, rect.uLeft.y);
  lastRow = intervalOf(m_row, rect.lRight.y);
  firstCol = intervalOf(m_col, rect.uLeft.x);
  lastCol = intervalOf(m_col, rect.lRight.x);
  const LTIRect cells(static_cast<lt_int32>(m_col[firstCol]), static_cast<lt_int32>(m_row[firstRow]),
                      static_cast<lt_int32>(m_col[lastCol + 1] - 1), static_cast<lt_int32>(m_row[lastRow + 1] - 1));
  // Clamping maps rectangles beyond the grid onto its first or last cells, and this intersection
  // catches that case. With column cuts {0, 4, 10}, a rectangle spanning x 12..15 clamps to column
  // 1 (4..9), misses it and gives false.
  return !cells.intersection(rect).isEmpty();
}

void MG2BlockGrid::getBlockPosition(lt_uint32 index, lt_uint32& row, lt_uint32& col) const {
  if (index >= m_position.size()) return;
  row = m_position[index].first;
  col = m_position[index].second;
}

// --- Subband ------------------------------------------------------------------------------

MG2SubbandInfo::MG2SubbandInfo(lt_uint32 index, MG2DBInfo& db)
    : m_index(index), m_db(db), m_grid(std::make_shared<const MG2BlockGrid>()) {}

MG2SubbandInfo::~MG2SubbandInfo() = default;

LT_STATUS MG2SubbandInfo::setBlocks(lt_uint8 ditherX, lt_uint8 ditherY, lt_uint32 numBlocks, const LTIRect* rects) {
  // The new grid replaces the current one even when build fails; the build status is returned
  // afterwards.
  auto grid = std::make_shared<MG2BlockGrid>();
  const LT_STATUS status = grid->build(numBlocks, rects, m_db.getNumBands());
  setGrid(ditherX, ditherY, std::move(grid));
  return status;
}

void MG2SubbandInfo::setGrid(lt_uint8 ditherX, lt_uint8 ditherY, std::shared_ptr<const MG2BlockGrid> grid) {
  m_dither[0] = ditherX;
  m_dither[1] = ditherY;
  // A null grid leaves the current one in place, so m_grid is never null.
  if (grid != nullptr) m_grid = std::move(grid);
}

bool MG2SubbandInfo::getBlockIndex(lt_uint32 row, lt_uint32 col, lt_uint32& index) const {
  return m_grid->getBlockIndex(row, col, index);
}

void MG2SubbandInfo::getBlockPosition(lt_uint32 index, lt_uint32& row, lt_uint32& col) const {
  m_grid->getBlockPosition(index, row, col);
}

// --- Block walk ----------------------------------------------------------------------------

MG2Block* MG2BlockKeeper::find(lt_uint32 subband, lt_uint32 block) const {
  // Searches newest first. Lookups do not reorder entries, so eviction follows insertion order
  // rather than use.
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    if (entry->subband == subband && entry->index == block) return entry->block.get();
  }
  return nullptr;
}

MG2Block* MG2BlockKeeper::keep(lt_uint32 subband, lt_uint32 index, std::unique_ptr<MG2Block> block) {
  // At capacity the oldest entry and its block are destroyed, and pointers returned for that block
  // earlier stop being valid.
  if (m_entries.size() == kMaxBlocks) m_entries.pop_front();
  m_entries.push_back({subband, index, std::move(block)});
  return m_entries.back().block.get();
}

void MG2BlockIterator::dropBlock() {
  // Deletes only blocks the subband handed over as owned that no keeper took; kept and cached
  // blocks are borrowed.
  if (m_ownsBlock) delete m_block;
  m_block = nullptr;
  m_ownsBlock = false;
}

LT_STATUS MG2BlockIterator::begin(const LTIRect& rect) {
  dropBlock();
  if (!m_info.getBlockRange(rect, m_firstRow, m_lastRow, m_firstCol, m_lastCol)) {
    // Row 1 lies past last row 0, so the loop in next ends at once and getBlock stays null.
    m_firstRow = m_lastRow = 0;
    m_row = 1;
    return LT_STS_Success;
  }
  m_row = m_firstRow;
  m_col = m_firstCol;
  return next();
}

LT_STATUS MG2BlockIterator::next() {
  dropBlock();
  // Each new row resets m_col to the first column of the range.
  for (; m_row <= m_lastRow; ++m_row, m_col = m_firstCol) {
    for (; m_col <= m_lastCol; ++m_col) {
      lt_uint32 index = 0;
      if (!m_info.getBlockIndex(m_row, m_col, index)) continue;
      // Steps past the cell before returning, so the next call resumes at the following cell.
      ++m_col;
      // A kept block is borrowed; m_ownsBlock is still false from dropBlock.
      if (m_keeper != nullptr && (m_block = m_keeper->find(m_info.getIndex(), index)) != nullptr) return LT_STS_Success;
      bool owned = true;
      const LT_STATUS status = m_info.getBlock(index, m_block, owned);
      m_ownsBlock = owned;
      // Only blocks the subband gave up go to the keeper; blocks from the subband's own cache stay
      // there. Once kept, a block is deleted by the keeper.
      if (LT_SUCCESS(status) && owned && m_block != nullptr && m_keeper != nullptr) {
        m_block = m_keeper->keep(m_info.getIndex(), index, std::unique_ptr<MG2Block>(m_block));
        m_ownsBlock = false;
      }
      // A failed load still leaves whatever block the subband returned as current, owned as the
      // subband reported.
      return status;
    }
  }
  // Leaving both loops with m_block null ends the walk.
  return LT_STS_Success;
}

}  // namespace Rastrel
