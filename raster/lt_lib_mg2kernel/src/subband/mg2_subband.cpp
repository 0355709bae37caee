/*
 * Builds and fills a tree of subbands for one strip of an image, and moves decoded values between
 * the trees of consecutive strips. The root comes from the database's size, band count and level
 * count, plus a support rectangle; each node with children splits into four. The [0][0] child goes
 * one level deeper, and the other three become leaves at the last level. Leaves are numbered once
 * so that each indexes a database subband. decodeLeaves fills each leaf's planes record by record,
 * and the Huffman state of each record is kept in an MG2RestartList between calls. Between strips,
 * makeOverlap keeps the rows the current tree shares with the next one, makeRemainder shapes the
 * rows only the next one has, and joinCoefficients or copyCoefficients move both sets of planes
 * into a tree of the next strip's shape.
 */
#include "mg2_subband.h"

#include <algorithm>
#include <limits>

#include "lt_assert.h"
#include "lti_image_stage.h"
#include "mg2_dbInfo.h"
#include "mg2_quantizer.h"

namespace Rastrel {
namespace {

// The factor of the subband scale per level down, and per direction the
// factor of a low-pass and of a high-pass child.
constexpr float kLevelScale = 1.3215904f;
constexpr double kLowScale = 1.1496044397354126;
constexpr double kHighScale = 0.8698644206960049;
// The bin-width divisor per level.
constexpr double kLevelBinFactor = 1.5133281569763917;
// Largest lt_int32: full sizes doubled at negative levels stop at one past it.
constexpr lt_int64 kMaxCoordinate = std::numeric_limits<lt_int32>::max();

// Halves rounding toward plus infinity: 5 gives 3, -5 gives -2, -4 gives -2.
lt_int64 ceilHalf(lt_int64 v) { return v >= 0 ? (v + 1) / 2 : -((-v) / 2); }

// A null callback never interrupts; any status other than success from the callback ends the
// decode with LT_STS_MG2_Interrupted.
void checkInterrupt(LTIInterruptCallback* interrupt) {
  if (interrupt != nullptr && interrupt->checkInterrupt() != LT_STS_Success)
    throw LTUtilException(LT_STS_MG2_Interrupted);
}

// Its right edge lies left of its left edge and its bottom above its top; it is the support given
// to nodes that have no samples to cover.
LTIRect emptyRect() { return LTIRect(0, 1, -1, 0); }

// Compares the column extents only, so two supports with different rows can still match.
bool sameColumns(const LTIRect& a, const LTIRect& b) { return a.uLeft.x == b.uLeft.x && a.lRight.x == b.lRight.x; }

}  // namespace

// --- Restart list --------------------------------------------------------------------

std::size_t MG2RestartList::KeyHash::operator()(const Key& key) const {
  // Folds the four key fields into one value by repeated multiply-and-add, then mixes the high
  // bits into the low ones; equal keys always give equal hashes.
  lt_uint64 h = key.band;
  h = h * 0x9E3779B97F4A7C15ull + key.block;
  h = h * 0x9E3779B97F4A7C15ull + key.subband;
  h = h * 0x9E3779B97F4A7C15ull + key.record;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Null for a key never set or already erased; the list keeps ownership of the state it returns.
const HDDecodeState* MG2RestartList::find(const Key& key) const {
  const auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : it->second.get();
}

// A null state removes the entry, so the next decode of that record finds no state for it.
void MG2RestartList::set(const Key& key, std::unique_ptr<HDDecodeState> state) {
  if (state == nullptr) {
    m_entries.erase(key);
  } else {
    m_entries[key] = std::move(state);
  }
}

// --- Geometry ------------------------------------------------------------------------

void mg2ChildRange(lt_int64 parentFirst, lt_int64 parentLast, lt_int64 childLength, bool highPass, lt_int64& first,
                   lt_int64& last) {
  // Gives the child samples that a run of parent samples needs, with the start reaching further
  // back for a high-pass child. Example: parent 0..0, low-pass: first = ceilHalf(-3) = -1 and last
  // = 3/2 = 1, then raised to 3 and clipped to 0..3.
  first = ceilHalf(parentFirst - (highPass ? 5 : 3));
  last = (parentLast + 3) / 2;  // toward zero
  // At least five samples before clipping; clipping at either end of the child can leave fewer.
  if (last < first + 4) last = first + 4;
  first = std::max<lt_int64>(first, 0);
  last = std::min<lt_int64>(last, childLength - 1);
}

// --- Tree building -----------------------------------------------------------------------

MG2Subband::MG2Subband(lt_int64 width, lt_int64 height, lt_uint32 numBands, lt_int32 levels, lt_int32 level,
                       const LTIRect& support, MG2Subband* parent, bool xHigh, bool yHigh)
    : Array2D<float>(support.isEmpty() ? 0 : support.getWidth(), support.isEmpty() ? 0 : support.getHeight(),
                     numBands),
      m_support(support),
      m_parent(parent) {
  // A root takes its full size from the image size and its level.
  if (parent == nullptr) {
    // Below level 0 the size doubles once per level, capped at 2^31. Example: width 1000 at level
    // -2 gives 4000.
    if (level < 0) {
      m_fullWidth = width;
      m_fullHeight = height;
      for (lt_int32 k = level; k < 0; ++k) {
        m_fullWidth = std::min<lt_int64>(m_fullWidth * 2, kMaxCoordinate + 1);
        m_fullHeight = std::min<lt_int64>(m_fullHeight * 2, kMaxCoordinate + 1);
      }
      m_scale = mg2Power<float>(kLevelScale, level);
    } else {
      m_fullWidth = width;
      m_fullHeight = height;
      // Above level 0 the size halves rounding up, stopping early once both sides are 1. Example:
      // width 1000 at level 3 gives 500, 250, then 125.
      for (lt_int32 k = 0; k < level && (m_fullWidth > 1 || m_fullHeight > 1); ++k) {
        m_fullWidth = (m_fullWidth + 1) / 2;
        m_fullHeight = (m_fullHeight + 1) / 2;
      }
      // Multiplies the scale by kLevelScale once per level, at most 256 times.
      for (lt_int32 k = 0; k < level && k < 256; ++k)
        m_scale = static_cast<float>(double(m_scale) * double(kLevelScale));
    }
  } else {
    // The low-pass half takes the extra sample, so width 125 splits into 63 low and 62 high. The
    // scale takes the parent's scale times one factor per direction.
    m_fullWidth = xHigh ? parent->m_fullWidth / 2 : (parent->m_fullWidth + 1) / 2;
    m_fullHeight = yHigh ? parent->m_fullHeight / 2 : (parent->m_fullHeight + 1) / 2;
    m_scale = static_cast<float>(double(parent->m_scale) * (xHigh ? kHighScale : kLowScale) *
                                 (yHigh ? kHighScale : kLowScale));
  }
  // A subband of no columns or rows (a detail band of a line of one sample)
  // has the empty support; any other support must lie inside the subband.
  const bool noSamples = m_fullWidth == 0 || m_fullHeight == 0;
  if (noSamples) {
    m_support = emptyRect();
  } else if (support.uLeft.x < 0 || support.uLeft.y < 0 || support.lRight.x >= m_fullWidth ||
             support.lRight.y >= m_fullHeight) {
    throw LTUtilException(LT_STS_MG2_SupportOutside);
  }
  // Checked after the support, so a support outside the subband is reported first.
  if (level > levels) throw LTUtilException(LT_STS_MG2_SupportLevels);
  if (!noSamples && (support.uLeft.x > support.lRight.x || support.uLeft.y > support.lRight.y))
    throw LTUtilException(LT_STS_MG2_SupportOutside);
  // The base array was sized from the support argument; resizing to m_support keeps it matching
  // when that support was replaced by the empty one.
  resizeEmpty(m_support.isEmpty() ? 0 : m_support.getWidth(), m_support.isEmpty() ? 0 : m_support.getHeight());

  // Only [0][0] goes one level deeper; the three detail children get level == levels and so have
  // no children. A child's support is empty when this node's support is empty or the child has no
  // columns or rows.
  if (level < levels) {
    m_hasChildren = true;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        const lt_int64 childWidth = x ? m_fullWidth / 2 : (m_fullWidth + 1) / 2;
        const lt_int64 childHeight = y ? m_fullHeight / 2 : (m_fullHeight + 1) / 2;
        LTIRect childSupport = emptyRect();
        if (!m_support.isEmpty() && childWidth > 0 && childHeight > 0) {
          lt_int64 x0, x1, y0, y1;
          mg2ChildRange(m_support.uLeft.x, m_support.lRight.x, childWidth, x == 1, x0, x1);
          mg2ChildRange(m_support.uLeft.y, m_support.lRight.y, childHeight, y == 1, y0, y1);
          childSupport = LTIRect(static_cast<lt_int32>(x0), static_cast<lt_int32>(y0), static_cast<lt_int32>(x1),
                                 static_cast<lt_int32>(y1));
        }
        const lt_int32 childLevel = (x == 0 && y == 0) ? level + 1 : levels;
        m_children[x][y].reset(
            new MG2Subband(width, height, numBands, levels, childLevel, childSupport, this, x == 1, y == 1));
      }
    }
  }
  // Only the root numbers the leaves, after the whole tree exists, so the numbers start at 0
  // across the entire tree.
  if (parent == nullptr) {
    lt_int32 next = 0;
    numberLeaves(next);
  }
}

// Takes the number, full size and scale from like, with a new support and no planes. Children and
// m_hasChildren are set by makeOverlap and makeRemainder.
MG2Subband::MG2Subband(const MG2Subband& like, const LTIRect& support, MG2Subband* parent)
    : Array2D<float>(support.isEmpty() ? 0 : support.getWidth(), support.isEmpty() ? 0 : support.getHeight(),
                     like.getNumPlanes()),
      m_number(like.m_number),
      m_fullWidth(like.m_fullWidth),
      m_fullHeight(like.m_fullHeight),
      m_scale(like.m_scale),
      m_support(support.isEmpty() ? emptyRect() : support),
      m_parent(parent) {}

MG2Subband::~MG2Subband() = default;

// The support and level belong to the root; the tree below it comes from the database's level
// count.
std::unique_ptr<MG2Subband> MG2Subband::create(const MG2DBInfo& db, const LTIRect& support, lt_int32 level) {
  return std::unique_ptr<MG2Subband>(new MG2Subband(db.getWidth(), db.getHeight(), db.getNumBands(),
                                                    static_cast<lt_int32>(db.getNumLevels()), level, support,
                                                    nullptr, false, false));
}

// Leaf order: the deepest low-pass leaf, then the detail leaves level by
// level from the deepest up, each level in the order [1][0], [0][1], [1][1].
void MG2Subband::numberLeaves(lt_int32& next) {
  if (!m_hasChildren) {
    // These numbers index db.getSubband when the leaf is decoded.
    m_number = next++;
    return;
  }
  m_children[0][0]->numberLeaves(next);
  m_children[1][0]->numberLeaves(next);
  m_children[0][1]->numberLeaves(next);
  m_children[1][1]->numberLeaves(next);
}

// Follows the [0][0] children down to the deepest low-pass leaf.
const MG2Subband* MG2Subband::firstLeaf() const {
  const MG2Subband* node = this;
  while (node->m_hasChildren) node = node->m_children[0][0].get();
  return node;
}

// Only leaves count: support area times planes. Example: a 4x3 support with 3 planes gives 36.
lt_uint64 MG2Subband::countLeafCoefficients() const {
  if (m_hasChildren) {
    lt_uint64 total = 0;
    for (const auto& column : m_children)
      for (const auto& child : column) total += child->countLeafCoefficients();
    return total;
  }
  if (m_support.isEmpty()) return 0;
  return lt_uint64(m_support.getWidth()) * lt_uint64(m_support.getHeight()) * getNumPlanes();
}

// Leaves without samples get no planes; allocate does nothing when planes exist.
void MG2Subband::ensurePlanes() {
  if (!m_support.isEmpty()) allocate();
}

// --- Leaf decoding ------------------------------------------------------------------------

void MG2Subband::decodeLeaves(const MG2DBInfo& db, lt_int32 level, MG2RestartList& restart,
                              LTIInterruptCallback* interrupt) {
  // Visits the leaves in the same order that numberLeaves numbers them.
  if (!m_hasChildren) {
    decode(db, level, restart, interrupt);
    return;
  }
  m_children[0][0]->decodeLeaves(db, level, restart, interrupt);
  m_children[1][0]->decodeLeaves(db, level, restart, interrupt);
  m_children[0][1]->decodeLeaves(db, level, restart, interrupt);
  m_children[1][1]->decodeLeaves(db, level, restart, interrupt);
}

void MG2Subband::decode(const MG2DBInfo& db, lt_int32 level, MG2RestartList& restart,
                        LTIInterruptCallback* interrupt) {
  if (m_support.isEmpty()) return;
  // Fresh planes are zeros already; planes kept from before are cleared.
  if (hasPlanes()) {
    clear();
  } else {
    allocate();
  }
  // A number outside the database leaves the planes at zero.
  if (m_number < 0 || static_cast<lt_uint32>(m_number) >= db.getNumSubbands()) return;
  MG2SubbandInfo* info = db.getSubband(static_cast<lt_uint32>(m_number));
  if (info == nullptr) return;

  // The bin-width divisor for the level; invP is its inverse, used in each band's step.
  const float p = static_cast<float>(mg2Power<double>(kLevelBinFactor, level));
  const float invP = static_cast<float>(1.0 / double(p));
  // Dither offsets are used only when the database is dithered, and only for plane 0.
  const lt_uint8* dither = db.isDithered() ? info->getDitherOffsets() : nullptr;
  // The iterator walks the blocks that meet the support, keeping its block state in the restart
  // list.
  MG2BlockIterator blocks(*info, &restart.blocks());
  LT_STATUS status = blocks.begin(m_support);
  for (; LT_SUCCESS(status) && blocks.getBlock() != nullptr; status = blocks.next()) {
    const MG2Block& block = *blocks.getBlock();
    LT_ASSERT(!block.getRect().intersection(m_support).isEmpty());
    for (lt_uint32 c = 0; c < getNumPlanes(); ++c) {
      decodeBlockBand(c, block, c == 0 ? dither : nullptr, invP, restart, interrupt);
    }
  }
  // A failing iterator ends the loop; planes filled so far stay filled when the status is thrown.
  if (!LT_SUCCESS(status)) throw LTUtilException(status);
}

void MG2Subband::decodeBlockBand(lt_uint32 c, const MG2Block& block, const lt_uint8* dither, float invP,
                                 MG2RestartList& restart, LTIInterruptCallback* interrupt) {
  MG2Band* band = block.getBand(c);
  // A band with its hint set is not read, so its values stay zero.
  if (band == nullptr || band->getBandHint()) return;
  const MG2HuffmanDecoder decoder(band->getHuffmanBits(), band->getHuffmanValues());
  // Step = invP / scale * bin width. Example: invP 0.5, scale 2, bin width 8 give 2.
  const float w = static_cast<float>(double(invP) / double(m_scale) * double(band->getBinWidth()));
  const lt_int64 recordWidth = band->getBandInfo()[0];
  const lt_int64 recordHeight = band->getBandInfo()[1];
  if (recordWidth <= 0 || recordHeight <= 0) throw LTUtilException(LT_STS_MG2_BadMarker);
  // The records tile the block row by row from its corner; only those that
  // meet the support are read, the others are only counted.
  const LTIRect& rect = block.getRect();
  const LTIRect meet = rect.intersection(m_support);
  // Counts records rounding up. Example: block columns 0..99 with records 32 wide give 99/32 + 1 =
  // 4 per row, the last covering 96..99.
  const lt_int64 recordsPerRow = (lt_int64{rect.lRight.x} - rect.uLeft.x) / recordWidth + 1;
  const lt_int64 recordRows = (lt_int64{rect.lRight.y} - rect.uLeft.y) / recordHeight + 1;
  LT_ASSERT(lt_int64{band->getNumRecords()} == recordsPerRow * recordRows);
  if (meet.isEmpty()) return;
  float* plane = getPlane(c);
  const lt_int64 width = getWidth();
  std::vector<lt_int32> values;
  std::vector<float> coefficients;
  // Only the record rows and columns that cover the meet are visited; the row-major index still
  // counts every record of the block.
  const lt_int64 firstRow = (lt_int64{meet.uLeft.y} - rect.uLeft.y) / recordHeight;
  const lt_int64 lastRow = (lt_int64{meet.lRight.y} - rect.uLeft.y) / recordHeight;
  const lt_int64 firstCol = (lt_int64{meet.uLeft.x} - rect.uLeft.x) / recordWidth;
  const lt_int64 lastCol = (lt_int64{meet.lRight.x} - rect.uLeft.x) / recordWidth;
  for (lt_int64 row = firstRow; row <= lastRow; ++row) {
    for (lt_int64 col = firstCol; col <= lastCol; ++col) {
      const lt_int64 x = rect.uLeft.x + col * recordWidth;
      const lt_int64 y = rect.uLeft.y + row * recordHeight;
      // A record at the block's right or bottom edge is cut to the block.
      const LTIRect record(static_cast<lt_int32>(x), static_cast<lt_int32>(y),
                           static_cast<lt_int32>(std::min<lt_int64>(x + recordWidth - 1, rect.lRight.x)),
                           static_cast<lt_int32>(std::min<lt_int64>(y + recordHeight - 1, rect.lRight.y)));
      const LTIRect region = record.intersection(m_support);
      const lt_int64 index = row * recordsPerRow + col;
      if (region.isEmpty()) continue;
      if (index > 0xFFFFFFFFll) throw LTUtilException(LT_STS_Failure);  // past every record the band has
      const lt_uint32 irec = static_cast<lt_uint32>(index);
      const lt_uint8* data = nullptr;
      lt_uint32 size = 0;
      const LT_STATUS status = band->getRecord(irec, data, size);
      if (!LT_SUCCESS(status)) throw LTUtilException(status);
      // A record without data leaves its region at zero.
      if (data == nullptr) continue;
      const std::size_t count = elementCount(region.getWidth(), region.getHeight());
      values.assign(count, 0);
      coefficients.resize(count);
      checkInterrupt(interrupt);
      const MG2RestartList::Key key{c, block.getIndex(), static_cast<lt_uint32>(m_number), irec};
      // The stored state for this record, or null, goes to the decoder; the state it returns
      // replaces the stored one, and a null return removes it.
      restart.set(key, decoder.decodeRegion(data, size, values.data(), record, region, restart.find(key)));
      checkInterrupt(interrupt);
      // Turns the region's integer values into coefficients with step w and, for plane 0, the
      // dither offsets.
      MG2Quantizer(region, dither).dequantize(coefficients.data(), values.data(), w);
      const lt_int64 regionWidth = region.getWidth();
      // Rows are written at the region's offset from the support's corner, since the plane covers
      // the support only.
      for (lt_int64 r = 0; r < region.getHeight(); ++r) {
        std::copy(coefficients.data() + r * regionWidth, coefficients.data() + (r + 1) * regionWidth,
                  plane + (region.uLeft.y - m_support.uLeft.y + r) * width + (region.uLeft.x - m_support.uLeft.x));
      }
    }
  }
}

// --- Tree operations between strips ---------------------------------------------------

std::unique_ptr<MG2Subband> MG2Subband::makeOverlap(const MG2Subband* current, const MG2Subband* next,
                                                    MG2Subband* parent) {
  // A missing side gives no node.
  if (current == nullptr || next == nullptr) return nullptr;
  if (current->getNumPlanes() != next->getNumPlanes()) throw LTUtilException(LT_STS_MG2_PlaneCount);
  if (current->m_hasChildren != next->m_hasChildren) throw LTUtilException(LT_STS_MG2_ChildrenMismatch);
  // The rows both strips hold for this subband.
  LTIRect shared = current->m_support.intersection(next->m_support);
  if (shared.isEmpty()) {
    // Leaves of consecutive strips always share rows, unless both are
    // subbands without samples.
    const bool bothEmpty = current->m_support.isEmpty() && next->m_support.isEmpty();
    if (!current->m_hasChildren && parent != nullptr && !bothEmpty)
      throw LTUtilException(LT_STS_MG2_OverlapEmptyLeaf);
    shared = emptyRect();
  }
  // The node takes current's number, size and scale, with only the shared rows.
  std::unique_ptr<MG2Subband> result(new MG2Subband(*current, shared, parent));
  if (current->m_hasChildren) {
    result->m_hasChildren = true;
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        result->m_children[x][y] =
            makeOverlap(current->m_children[x][y].get(), next->m_children[x][y].get(), result.get());
  } else if (!shared.isEmpty() && current->hasPlanes()) {
    // The shared rows must span the leaf's full columns, so they are one run of the plane.
    // Example: current rows 10..40 and shared 30..40 at width 5 copy 55 values from offset 100.
    if (!sameColumns(shared, current->m_support)) throw LTUtilException(LT_STS_MG2_OverlapEmptyLeaf);
    result->allocate();
    const lt_int64 width = current->getWidth();
    const lt_int64 skip = lt_int64{shared.uLeft.y} - current->m_support.uLeft.y;
    for (lt_uint32 p = 0; p < current->getNumPlanes(); ++p) {
      const float* from = current->getPlane(p);
      if (from == nullptr) continue;
      std::copy(from + skip * width, from + (skip + shared.getHeight()) * width, result->getPlane(p));
    }
  }
  // At the root, an empty deepest low-pass leaf means there is nothing to carry over, and the
  // result is null.
  if (parent == nullptr && result->firstLeaf()->m_support.isEmpty()) return nullptr;
  return result;
}

std::unique_ptr<MG2Subband> MG2Subband::makeRemainder(const MG2Subband* next, const MG2Subband* overlap,
                                                      MG2Subband* parent) {
  if (next == nullptr || overlap == nullptr) return nullptr;
  const LTIRect& o = overlap->m_support;
  const LTIRect& n = next->m_support;
  // The overlap must be the top rows of next, with the same columns.
  if (!o.isEmpty() && (!sameColumns(o, n) || o.uLeft.y != n.uLeft.y || o.lRight.y > n.lRight.y))
    throw LTUtilException(LT_STS_MG2_OverlapEmptyLeaf);
  if (overlap->getNumPlanes() != next->getNumPlanes()) throw LTUtilException(LT_STS_MG2_OverlapPlaneCount);
  if (overlap->m_hasChildren != next->m_hasChildren) throw LTUtilException(LT_STS_MG2_OverlapChildren);
  LTIRect rest = emptyRect();
  // The rows of next below the overlap. Example: next rows 0..63 and overlap 0..9 give 10..63. The
  // result is empty when the overlap is empty or reaches next's last row.
  if (!o.isEmpty() && o.lRight.y != n.lRight.y) rest = LTIRect(n.uLeft.x, o.lRight.y + 1, n.lRight.x, n.lRight.y);
  std::unique_ptr<MG2Subband> result(new MG2Subband(*next, rest, parent));
  if (next->m_hasChildren) {
    result->m_hasChildren = true;
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        result->m_children[x][y] =
            makeRemainder(next->m_children[x][y].get(), overlap->m_children[x][y].get(), result.get());
  }
  return result;
}

// When a side is missing or the shapes differ, each source is copied on its own through
// copyCoefficients.
void MG2Subband::joinCoefficients(MG2Subband* overlap, MG2Subband* remainder) {
  if (overlap == nullptr || remainder == nullptr || overlap->m_hasChildren != m_hasChildren ||
      remainder->m_hasChildren != m_hasChildren) {
    copyCoefficients(remainder);
    copyCoefficients(overlap);
    return;
  }
  if (m_hasChildren) {
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        m_children[x][y]->joinCoefficients(overlap->m_children[x][y].get(), remainder->m_children[x][y].get());
    return;
  }
  const LTIRect& o = overlap->m_support;
  const LTIRect& r = remainder->m_support;
  // True when the overlap is the top rows and the remainder the rows just below, and together they
  // cover the support exactly.
  const bool rowForRow = !hasPlanes() && !m_support.isEmpty() && !o.isEmpty() && !r.isEmpty() &&
                         overlap->hasPlanes() && remainder->hasPlanes() && sameColumns(o, m_support) &&
                         sameColumns(r, m_support) && o.uLeft.y == m_support.uLeft.y &&
                         lt_int64{o.lRight.y} + 1 == r.uLeft.y && r.lRight.y == m_support.lRight.y &&
                         overlap->getNumPlanes() == getNumPlanes() && remainder->getNumPlanes() == getNumPlanes();
  bool everyPlane = rowForRow;
  for (lt_uint32 p = 0; everyPlane && p < getNumPlanes(); ++p)
    everyPlane = overlap->getPlane(p) != nullptr && remainder->getPlane(p) != nullptr;
  // With every plane of both sides present, every value is written next, so the planes are made
  // without the zero fill.
  if (everyPlane) allocateUnset();
  copyCoefficients(remainder);
  copyCoefficients(overlap);
}

// Moves a source tree's leaf planes into this tree of the same shape; a source leaf with no
// samples or no planes leaves its target as it is.
void MG2Subband::copyCoefficients(MG2Subband* source) {
  if (source == nullptr) return;
  if (source->m_hasChildren != m_hasChildren) throw LTUtilException(LT_STS_MG2_CopyChildren);
  if (m_hasChildren) {
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y) m_children[x][y]->copyCoefficients(source->m_children[x][y].get());
    return;
  }
  const LTIRect& s = source->m_support;
  if (s.isEmpty() || !source->hasPlanes()) return;
  // A source leaf must be a run of rows inside this support, with the same columns and plane
  // count.
  if (!sameColumns(s, m_support) || s.uLeft.y < m_support.uLeft.y || s.lRight.y > m_support.lRight.y ||
      source->getNumPlanes() != getNumPlanes())
    throw LTUtilException(LT_STS_MG2_TreeOperation);
  allocate();
  // Writes the source's rows at their row offset, then frees the source's planes.
  source->copyTo(*this, 0, s.uLeft.y - m_support.uLeft.y);
}

}  // namespace Rastrel
