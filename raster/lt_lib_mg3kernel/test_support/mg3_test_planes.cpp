/*
 * Builds the plane data of test planeset bodies. It derives each subband's size and subblock grid
 * from the header fields, maps subblocks to their positions in the subband order and the pipe
 * order, and codes plane records as multi-byte integers with flag bits. Content is first checked
 * and sorted into enumeration order; IndexWriter then walks it in the interleaved, data-first or
 * raster-block layout and records in a PlanesetLayout where each record and each subblock's first
 * coded plane were put. Offsets stay relative to the body until addCodedPlaneset shifts them by
 * the body's file offset.
 */
#include "mg3_test_planes.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace mg3test {

namespace {

// Both round up: ceilDiv(10, 4) is 3, and ceilHalf(7) is 4, the larger half of an odd length.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
std::uint64_t ceilHalf(std::uint64_t a) { return (a + 1) / 2; }

// Every grid and pipe table divides by the subblock size, so size 0 is refused before ceilDiv
// could divide by zero.
void requireSubblockSize(const HeaderFields& fields) {
  if (fields.subblockSize == 0) throw std::invalid_argument("subblock size 0 has no grid");
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

std::vector<SubbandGrid> subbandGrids(const HeaderFields& fields) {
  requireSubblockSize(fields);
  const unsigned levels = fields.levels;
  // Index 0 is the coarsest low-pass subband, followed by four subbands per level; the finest step
  // fills the last four indexes.
  std::vector<SubbandGrid> grids(4 * levels + 1);
  std::uint64_t w = fields.width;
  std::uint64_t h = fields.height;
  // Each decomposition step, finest first, halves the low-pass image.
  for (unsigned step = 1; step <= levels; ++step) {
    // Step 1 writes subbands 4L-3 to 4L, and step L writes subbands 1 to 4.
    const unsigned base = 4 * (levels - step);
    const std::uint64_t wHigh = w / 2;
    const std::uint64_t hHigh = h / 2;
    const std::uint64_t wLow = ceilHalf(w);
    const std::uint64_t hLow = ceilHalf(h);
    // The low half of an odd length gets the extra row or column. Worked: width 9 and height 7
    // give subbands of 5x4, 4x4, 5x3 and 4x3, and the next step works on 5x4.
    grids[base + 1] = {static_cast<std::uint32_t>(wLow), static_cast<std::uint32_t>(hLow), 0, 0};
    grids[base + 2] = {static_cast<std::uint32_t>(wHigh), static_cast<std::uint32_t>(hLow), 0, 0};
    grids[base + 3] = {static_cast<std::uint32_t>(wLow), static_cast<std::uint32_t>(hHigh), 0, 0};
    grids[base + 4] = {static_cast<std::uint32_t>(wHigh), static_cast<std::uint32_t>(hHigh), 0, 0};
    w = wLow;
    h = hLow;
  }
  // After the last step, w and h are the remaining low-pass size; with 0 levels the loop is
  // skipped and subband 0 is the whole image.
  grids[0] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 0, 0};
  // Partial subblocks at the right and bottom edges count as whole ones. With subblock size 4, the
  // example's subbands 1 to 4 have 2, 1, 2 and 1 columns and subband 0 has 2, each in one row, 8
  // subblocks in all.
  for (SubbandGrid& grid : grids) {
    grid.rows = ceilDiv(grid.height, fields.subblockSize);
    grid.cols = ceilDiv(grid.width, fields.subblockSize);
  }
  return grids;
}

// Builds all the grids on each call.
std::uint64_t totalSubblocks(const HeaderFields& fields) {
  std::uint64_t total = 0;
  for (const SubbandGrid& grid : subbandGrids(fields)) total += grid.subblocks();
  return total;
}

// ---------------------------------------------------------------------------
// Pipe order

namespace {

// The tables of the pipe order, built from subblock size, levels, height and
// width. Subbands are indexed 0 to 4L, levels 1 (coarsest) to L.
struct PipeTables {
  std::uint64_t bs = 0;
  unsigned levels = 0;
  std::vector<std::uint64_t> rows;      // subband height in coefficients
  std::vector<std::uint64_t> cols;      // subblock columns
  // rows / bs, the subblock rows that have all bs coefficient rows present.
  std::vector<std::uint64_t> fullRows;  // complete subblock rows
  // Per level, indexed 1 to L, the sum of the subblock columns of its four subbands; level 1 also
  // counts subband 0.
  std::vector<std::uint64_t> levelCols;
  // Prefix sums over subbands of the columns of those whose last subblock row is partial; tail[s]
  // is how many partial-row subblocks come before subband s.
  std::vector<std::uint64_t> tail;
  // Subblocks in complete subblock rows; every partial-row subblock is placed after them.
  std::uint64_t total = 0;

  explicit PipeTables(const HeaderFields& fields) {
    requireSubblockSize(fields);
    bs = fields.subblockSize;
    levels = fields.levels;
    const std::size_t count = 4 * levels + 1;
    rows.assign(count, 0);
    cols.assign(count, 0);
    fullRows.assign(count, 0);
    levelCols.assign(levels + 1, 0);
    tail.assign(count + 1, 0);
    // With no levels the order is raster order over the single subband, and only cols[0] is
    // needed.
    if (levels == 0) {
      cols[0] = ceilDiv(fields.width, bs);
      return;
    }
    std::uint64_t a = fields.height;
    std::uint64_t b = fields.width;
    // Level L is the finest, so a and b start at the image size and halve, rounding up, toward
    // level 1; the sizes match subbandGrids.
    for (unsigned n = levels; n >= 1; --n) {
      rows[4 * n - 3] = rows[4 * n - 2] = ceilHalf(a);
      rows[4 * n - 1] = rows[4 * n] = a / 2;
      cols[4 * n - 3] = cols[4 * n - 1] = ceilDiv(ceilHalf(b), bs);
      cols[4 * n - 2] = cols[4 * n] = ceilDiv(b / 2, bs);
      for (unsigned s = 4 * n - 3; s <= 4 * n; ++s) {
        fullRows[s] = rows[s] / bs;
        levelCols[n] += cols[s];
      }
      a = ceilHalf(a);
      b = ceilHalf(b);
    }
    // Subband 0 has the size of subband 1 and shares level 1's row groups, so its columns join
    // levelCols[1].
    rows[0] = rows[1];
    cols[0] = cols[1];
    fullRows[0] = fullRows[1];
    levelCols[1] += cols[0];
    // Worked: height and width 8, bs 2 and one level give 2 columns and 2 complete rows in each of
    // 5 subbands, levelCols[1] 10, total 20 and every tail 0.
    for (std::size_t s = 0; s < count; ++s) {
      total += fullRows[s] * cols[s];
      tail[s + 1] = tail[s] + (rows[s] % bs != 0 ? cols[s] : 0);
    }
  }

  // r is a subblock row and c a subblock column of subband s; arguments outside the subband are
  // not checked here.
  std::uint64_t index(unsigned s, std::uint64_t r, std::uint64_t c) const {
    if (levels == 0) return r * cols[0] + c;
    // Partial last rows come after everything else, subband by subband: total, then the
    // partial-row subblocks of lower subbands, then c.
    if (r >= fullRows[s]) return total + tail[s] + c;
    // i is the subband's level and k its place, 1 to 4, within the level; subband 0 is taken as
    // level 1 with k 0.
    const unsigned i = s == 0 ? 1 : (s + 3) / 4;
    const unsigned k = s - 4 * (i - 1);
    // Within a level, each subblock row lays the rows of its subbands side by side in subband
    // order. Worked with the table example: subband 3, row 0, column 1 gives 1 + 2 + 2 + 2 = 7,
    // and subband 4, row 1, column 0 gives 10 + 8 = 18.
    std::int64_t idx = static_cast<std::int64_t>(r * levelCols[i] + c);
    if (i == 1 && k >= 1) idx += static_cast<std::int64_t>(cols[0]);
    if (k >= 2) idx += static_cast<std::int64_t>(cols[4 * i - 3]);
    if (k >= 3) idx += static_cast<std::int64_t>(cols[4 * i - 2]);
    if (k == 4) idx += static_cast<std::int64_t>(cols[4 * i - 1]);
    // t is the last coefficient row of subblock row r. For the two subbands with a/2 rows it moves
    // one row on while the subband two indexes lower still has that row.
    std::uint64_t t = (r + 1) * bs - 1;
    if (k >= 3 && t + 1 < rows[s - 2]) t = t + 1;
    // Rows of the finer levels that are complete before this row.
    std::uint64_t u = t;
    // Each finer level j needs rows up to 2u + 3, capped at its height, and its complete subblock
    // rows so far come first. When u ends on a subblock boundary and either lies inside the level
    // or subbands 4j-1 and 4j are shorter, the columns of those two subbands are taken back off.
    for (unsigned j = i + 1; j <= levels; ++j) {
      u = std::min(2 * u + 3, rows[4 * j - 3]);
      idx += static_cast<std::int64_t>((u / bs) * levelCols[j]);
      if (u % bs == 0 && (u < rows[4 * j - 3] || rows[4 * j - 1] < rows[4 * j - 3])) {
        idx -= static_cast<std::int64_t>(cols[4 * j - 1] + cols[4 * j]);
      }
    }
    // Rows of the coarser levels that this row completes before it.
    u = t;
    // Coarser levels use the inverse mapping from u to (u - 3) / 2. The walk stops once u is below
    // 3, and at level 1, since the unsigned j fails the test j >= 1 at 0.
    for (unsigned j = i - 1; j >= 1; --j) {
      if (u < 3) break;
      u = (u - 3) / 2;
      idx += static_cast<std::int64_t>(((u + 1) / bs) * levelCols[j]);
      if ((u + 1) % bs == 0) idx -= static_cast<std::int64_t>(cols[4 * j - 1] + cols[4 * j]);
    }
    // The sum is kept signed so that a negative result throws instead of wrapping.
    if (idx < 0) throw std::logic_error("pipe order index below 0");
    return static_cast<std::uint64_t>(idx);
  }
};

}  // namespace

// Builds the tables on every call; OrderPositions keeps one set for many lookups.
std::uint64_t pipeOrderIndex(const HeaderFields& fields, std::uint8_t subband, std::uint64_t row,
                             std::uint64_t col) {
  return PipeTables(fields).index(subband, row, col);
}

namespace {

// Positions of subblocks in one order; the tables are built once.
class OrderPositions {
 public:
  // Any order other than 5 or 1 throws; pipe tables are built only for order 1.
  OrderPositions(const HeaderFields& fields, std::uint8_t order)
      : m_order(order), m_grids(subbandGrids(fields)) {
    if (order == kOrderPipe) {
      m_pipe.emplace(fields);
    } else if (order != kOrderSubband) {
      throw std::invalid_argument("subblock orders are 5 and 1");
    }
    // Prefix sums of subblock counts: m_first.back() is the image's subblock count, and in order 5
    // subband s starts at m_first[s].
    m_first.assign(m_grids.size() + 1, 0);
    for (std::size_t s = 0; s < m_grids.size(); ++s) {
      m_first[s + 1] = m_first[s] + m_grids[s].subblocks();
    }
  }

  std::uint64_t total() const { return m_first.back(); }

  // subblock is row x cols + col within the subband; a subband or subblock outside the image
  // throws std::invalid_argument.
  std::uint64_t position(std::uint8_t subband, std::uint64_t subblock) const {
    if (subband >= m_grids.size() || subblock >= m_grids[subband].subblocks()) {
      throw std::invalid_argument("subblock outside the image");
    }
    // Worked with the 9 x 7 grids: m_first is 0, 2, 4, 5, 7, 8, so subband 2, subblock 0 is at 4.
    if (!m_pipe) return m_first[subband] + subblock;
    const std::uint64_t cols = m_grids[subband].cols;
    return m_pipe->index(subband, subblock / cols, subblock % cols);
  }

  const std::vector<SubbandGrid>& grids() const { return m_grids; }

 private:
  std::uint8_t m_order;
  std::vector<SubbandGrid> m_grids;
  std::optional<PipeTables> m_pipe;
  std::vector<std::uint64_t> m_first;  // position of each subband's first subblock, order 5
};

}  // namespace

std::uint64_t subblockPosition(const HeaderFields& fields, std::uint8_t order, std::uint8_t subband,
                               std::uint64_t subblock) {
  return OrderPositions(fields, order).position(subband, subblock);
}

// Holds one entry per subblock, so memory grows with the image's subblock count.
std::vector<SubblockRef> subblocksInOrder(const HeaderFields& fields, std::uint8_t order) {
  const OrderPositions positions(fields, order);
  std::vector<std::pair<std::uint64_t, SubblockRef>> all;
  for (std::size_t s = 0; s < positions.grids().size(); ++s) {
    for (std::uint64_t j = 0; j < positions.grids()[s].subblocks(); ++j) {
      const auto subband = static_cast<std::uint8_t>(s);
      all.push_back({positions.position(subband, j), SubblockRef{subband, j}});
    }
  }
  // The stable sort keeps the subband-by-subband walk order for equal positions.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SubblockRef> refs;
  for (const auto& entry : all) refs.push_back(entry.second);
  return refs;
}

// ---------------------------------------------------------------------------
// Plane records

std::uint64_t maxRecordValue(bool wide) {
  // Worked: 27 bits are 5 + 7 + 7 + 8 over four bytes, and 54 bits are 5 + 7 x 7 over eight bytes.
  return wide ? (std::uint64_t{1} << 54) - 1 : (std::uint64_t{1} << 27) - 1;
}

// A minBytes below 1 counts as 1, and one above the coding's byte count counts as that count.
Bytes planeRecord(std::uint64_t value, bool hasData, bool bypass, bool wide, int minBytes) {
  if (value > maxRecordValue(wide)) throw std::invalid_argument("value too large for the coding");
  const int maxBytes = wide ? 8 : 4;
  // The first byte holds 5 value bits, each later byte 7 (the fourth byte of
  // the 32-bit coding 8, without a continuation bit).
  int needed = 1;
  if (wide) {
    for (std::uint64_t rest = value >> 5; rest != 0; rest >>= 7) ++needed;
  } else {
    // Worked: 100 is at least 32 and below 4096, so it needs 2 bytes.
    needed = value < (1u << 5) ? 1 : value < (1u << 12) ? 2 : value < (1u << 19) ? 3 : 4;
  }
  // Padding only lengthens a record; a value that needs more bytes than minBytes keeps its own
  // length.
  const int count = std::max(needed, std::min(std::max(minBytes, 1), maxBytes));
  Bytes out;
  std::uint64_t rest = value;
  // Bit 7 is has-data, bit 6 bypass, bit 5 set when more bytes follow, and bits 0 to 4 the lowest
  // value bits. Worked: 100 with data gives 0xA4, then 0x03 for the remaining 3.
  out.push_back(static_cast<std::uint8_t>((hasData ? 0x80 : 0) | (bypass ? 0x40 : 0) |
                                          (count > 1 ? 0x20 : 0) | (rest & 0x1F)));
  rest >>= 5;
  for (int i = 1; i < count; ++i) {
    // The fourth byte of the 32-bit coding is always the last, so it carries 8 bits and no
    // continuation bit.
    if (!wide && i == 3) {
      out.push_back(static_cast<std::uint8_t>(rest & 0xFF));
      rest >>= 8;
    } else {
      // Bit 7 marks that another byte follows; with minBytes 3, the value 100 becomes 0xA4 0x83
      // 0x00, the last a zero group.
      out.push_back(static_cast<std::uint8_t>((i + 1 < count ? 0x80 : 0) | (rest & 0x7F)));
      rest >>= 7;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Content

PlaneContent randomPlaneContent(const HeaderFields& fields, const RandomContentOptions& options) {
  // Every draw comes from this generator in a fixed order, so a seed and options give the same
  // content; reordering the draws changes the content of every seed.
  std::mt19937 rng(options.seed);
  // A percent of 100 or more always succeeds, and 0 never does.
  const auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
  PlaneContent content;
  const std::vector<SubbandGrid> grids = subbandGrids(fields);
  const unsigned planes = fields.planes;
  // With fewer than 2 planes there is no plane past plane 0 to code, so the content is empty.
  if (planes < 2) return content;
  for (std::size_t s = 0; s < grids.size(); ++s) {
    for (std::uint64_t j = 0; j < grids[s].subblocks(); ++j) {
      if (chance(options.emptySubblockPercent)) continue;
      CodedSubblock sub{static_cast<std::uint8_t>(s), j, {}};
      for (unsigned c = 0; c < fields.bands; ++c) {
        for (unsigned p = 1; p < planes; ++p) {
          if (!chance(options.planePercent)) continue;
          CodedPlane plane;
          // Bands form the outer loop and planes the inner, so indexes ascend as sortedContent
          // requires.
          plane.index = c * planes + p;
          // A plane may get 0 bytes.
          plane.bytes.resize(rng() % (options.maxPlaneBytes + 1));
          for (std::uint8_t& byte : plane.bytes) byte = static_cast<std::uint8_t>(rng());
          plane.bypass = (rng() & 1) != 0;
          plane.mse = static_cast<std::uint16_t>(rng());
          sub.planes.push_back(std::move(plane));
        }
      }
      // An entry in which no plane was chosen gets one fixed plane with index 1, so entries always
      // have planes.
      if (sub.planes.empty()) sub.planes.push_back(CodedPlane{1, {0x5A}, false, 7});
      content.push_back(std::move(sub));
    }
  }
  return content;
}

// A linear search that returns the first match, or nullptr.
const CodedSubblock* findSubblock(const PlaneContent& content, std::uint8_t subband,
                                  std::uint64_t subblock) {
  for (const CodedSubblock& sub : content) {
    if (sub.subband == subband && sub.subblock == subblock) return &sub;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Planeset bodies

namespace {

// Writes the plane records of one index (all planes of the image in
// enumeration order) and the plane data records they announce.
class IndexWriter {
 public:
  // m_wide picks the 64-bit record coding for any minor version other than 0. m_totalPlanes counts
  // every plane of every subblock, coded or not, and each index must reach that far.
  IndexWriter(const HeaderFields& fields, const PlaneContent& sorted,
              const std::vector<std::uint64_t>& positions, const PlanesetOptions& options,
              PlanesetLayout& layout)
      : m_sorted(sorted),
        m_positions(positions),
        m_layout(layout),
        m_wide(options.versionMinor != 0),
        m_mse((fields.flags & kFlagPlaneMSE) != 0),
        m_planesPerSubblock(std::uint64_t{fields.bands} * fields.planes),
        m_totalPlanes(totalSubblocks(fields) * m_planesPerSubblock) {}

  // Writes one index. `take` says which coded planes this index holds; the
  // others are skipped. With `records` and `data` the same buffer, each data
  // record follows its plane record (interleaved); otherwise data records go
  // to `data` at `dataBase` + its size.
  void write(const std::function<bool(const CodedSubblock&, const CodedPlane&)>& take,
             Bytes& records, Bytes& data, std::size_t dataBase) {
    // The layout is interleaved when both references name the same buffer; offsets then count
    // within that buffer.
    const bool interleaved = &records == &data;
    std::uint64_t cursor = 0;
    for (std::size_t n = 0; n < m_sorted.size(); ++n) {
      const CodedSubblock& sub = m_sorted[n];
      bool first = true;
      for (const CodedPlane& plane : sub.planes) {
        if (!take(sub, plane)) continue;
        // Each plane of the image has an ordinal: the subblock's position times bands x planes,
        // plus the plane index. With 2 bands, 3 planes, position 4 and index 5, it is 29.
        const std::uint64_t ordinal = m_positions[n] * m_planesPerSubblock + plane.index;
        // Positions are ascending and distinct, and plane indexes ascend within a subblock, so the
        // ordinal never falls below the cursor.
        skip(records, ordinal - cursor);
        const std::size_t recordAt = records.size();
        putRecord(records, plane.bytes.size(), true, plane.bypass);
        // When the buffers are separate, dataAt is where the data record will lie once `data` is
        // appended to the body at dataBase.
        const std::size_t dataAt = interleaved ? records.size() : dataBase + data.size();
        // Only a subblock's first taken plane gets an MspPlace, which gives one entry per subblock
        // per index.
        if (first) {
          m_layout.msps.push_back({sub.subband, sub.subblock, plane.index, recordAt, dataAt});
          first = false;
        }
        // With the MSE flag, each data record starts with a 2-byte MSE before the plane bytes.
        if (m_mse) putU16(data, plane.mse);
        putBytes(data, plane.bytes);
        cursor = ordinal + 1;
      }
    }
    // The index always ends with skips up to the image's last plane, even when no plane was taken.
    skip(records, m_totalPlanes - cursor);
  }

 private:
  // Data and skip records alike are logged at their offset in `out`, which putDataFirst later
  // shifts.
  void putRecord(Bytes& out, std::uint64_t value, bool hasData, bool bypass) {
    const Bytes record = planeRecord(value, hasData, bypass, m_wide);
    m_layout.records.push_back({out.size(), record.size(), hasData, value});
    putBytes(out, record);
  }

  // Skip records for `count` planes, split at the coding's largest value.
  void skip(Bytes& out, std::uint64_t count) {
    // Worked with the 32-bit coding: 2^28 planes become skips of 2^27 - 1, 2^27 - 1 and 2.
    while (count > 0) {
      const std::uint64_t n = std::min(count, maxRecordValue(m_wide));
      putRecord(out, n, false, false);
      count -= n;
    }
  }

  const PlaneContent& m_sorted;
  const std::vector<std::uint64_t>& m_positions;
  PlanesetLayout& m_layout;
  bool m_wide;
  bool m_mse;
  std::uint64_t m_planesPerSubblock;
  std::uint64_t m_totalPlanes;
};

// Checks the content against the image and sorts it into enumeration order.
PlaneContent sortedContent(const HeaderFields& fields, const PlaneContent& content,
                           std::uint8_t order, std::vector<std::uint64_t>& positions) {
  // position() throws for a subblock outside the image.
  const OrderPositions orderPositions(fields, order);
  const std::uint64_t planesPerSubblock = std::uint64_t{fields.bands} * fields.planes;
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  for (std::size_t n = 0; n < content.size(); ++n) {
    const CodedSubblock& sub = content[n];
    std::uint32_t next = 0;
    for (const CodedPlane& plane : sub.planes) {
      // Indexes must strictly ascend, so a repeated index also throws; an entry with no planes
      // passes.
      if (plane.index < next || plane.index >= planesPerSubblock) {
        throw std::invalid_argument("plane indexes must ascend below bands x planes");
      }
      next = plane.index + 1;
    }
    keyed.push_back({orderPositions.position(sub.subband, sub.subblock), n});
  }
  // Pairs sort by position first, so equal positions end up next to each other for the duplicate
  // check.
  std::sort(keyed.begin(), keyed.end());
  PlaneContent sorted;
  positions.clear();
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    if (k > 0 && keyed[k].first == keyed[k - 1].first) {
      throw std::invalid_argument("a subblock appears twice in the content");
    }
    positions.push_back(keyed[k].first);
    sorted.push_back(content[keyed[k].second]);
  }
  return sorted;
}

// A data-first body at the end of `body`: index offset field, data records,
// index. The index offset counts from 10 bytes before the field (the start
// of the planeset body for the first block), plus the packet header's size
// in version 0.0.
void putDataFirst(Bytes& body, IndexWriter& writer,
                  const std::function<bool(const CodedSubblock&, const CodedPlane&)>& take,
                  const PlanesetOptions& options, std::size_t headerSize, PlanesetLayout& layout) {
  const bool wide = options.versionMinor != 0;
  // The placeholder is 4 bytes in version 0.0 and 8 otherwise, and is filled once the index start
  // is known.
  const std::size_t field = body.size();
  const int width = wide ? 8 : 4;
  putUnsigned(body, 0, width);
  Bytes data;
  Bytes records;
  const std::size_t firstRecord = layout.records.size();
  const std::size_t firstMsp = layout.msps.size();
  // Records go to their own buffer, so their offsets count from the index start. Data offsets
  // already count from the body, since the data is appended right after the field.
  writer.write(take, records, data, body.size());
  putBytes(body, data);
  const std::size_t indexStart = body.size();
  // Only entries added by this call are shifted; earlier blocks' entries already hold body
  // offsets.
  for (std::size_t r = firstRecord; r < layout.records.size(); ++r) layout.records[r].offset += indexStart;
  for (std::size_t m = firstMsp; m < layout.msps.size(); ++m) layout.msps[m].lengthOffset += indexStart;
  putBytes(body, records);
  // Worked for the data-first layout in version 0.1: a field at 10 of 8 bytes and 30 bytes of data
  // put the index at 48, and the field holds 48. In version 0.0 the field is 4 bytes, the index
  // lies at 44, and headerSize is added.
  std::uint64_t offset = indexStart - (field - 10);
  if (!wide) offset += headerSize;
  body = setUnsigned(std::move(body), field, width, offset);
  layout.indexOffsetFields.push_back(field);
  layout.indexStarts.push_back(indexStart);
}

}  // namespace

// Sets the four given fields; blockOf and dataSize keep their defaults.
PlanesetOptions planesetOptions(std::uint8_t subblockOrder, std::uint8_t layout,
                                std::uint8_t versionMinor, std::uint32_t blockCount) {
  PlanesetOptions options;
  options.subblockOrder = subblockOrder;
  options.layout = layout;
  options.versionMinor = versionMinor;
  options.blockCount = blockCount;
  return options;
}

// The body starts with the subblock order byte, the layout byte and an 8-byte data size, followed
// by the layout's part. layout.truth is filled first because the writer and blockOf refer to it.
PlanesetLayout codedPlanesetBody(const HeaderFields& fields, const PlaneContent& content,
                                 const PlanesetOptions& options, std::size_t headerSize) {
  PlanesetLayout layout;
  std::vector<std::uint64_t> positions;
  layout.truth = sortedContent(fields, content, options.subblockOrder, positions);
  IndexWriter writer(fields, layout.truth, positions, options, layout);
  const auto all = [](const CodedSubblock&, const CodedPlane&) { return true; };

  Bytes body;
  putU8(body, options.subblockOrder);
  putU8(body, options.layout);
  putU64(body, 0);  // data size, set below
  switch (options.layout) {
    case kLayoutInterleaved:
      // Records and data go straight into body, so the logged offsets are already body offsets.
      writer.write(all, body, body, 0);
      break;
    case kLayoutDataFirst:
      putDataFirst(body, writer, all, options, headerSize, layout);
      break;
    case kLayoutRasterBlock: {
      // Taken before the 8-byte block count is put, so it is the field's own offset.
      layout.blockCountField = body.size();
      putU64(body, options.blockCount);
      // Unless told otherwise, a subblock goes to the block of its ordinal.
      std::function<std::uint32_t(const CodedSubblock&, const CodedPlane&)> blockOf = options.blockOf;
      if (!blockOf) {
        blockOf = [&](const CodedSubblock& sub, const CodedPlane&) {
          // sub refers into layout.truth, the vector the writer walks, so the difference is the
          // entry's ordinal. The max with 1 keeps the modulo off zero. Worked: with 3 blocks,
          // ordinal 4 goes to block 1.
          const auto n = static_cast<std::size_t>(&sub - layout.truth.data());
          return static_cast<std::uint32_t>(n % std::max<std::uint32_t>(options.blockCount, 1));
        };
      }
      // Each block gets its own offset field, its data and a full index, in which other blocks'
      // planes appear only as skips. A block count of 0 writes no block.
      for (std::uint32_t block = 0; block < options.blockCount; ++block) {
        putDataFirst(
            body, writer,
            [&](const CodedSubblock& sub, const CodedPlane& plane) {
              return blockOf(sub, plane) == block;
            },
            options, headerSize, layout);
      }
      break;
    }
    default:
      throw std::invalid_argument("plane layouts are 0, 2 and 3");
  }
  // The data size at offset 2 is the body's size after its head, unless options.dataSize gives
  // another value.
  body = setUnsigned(std::move(body), 2, 8,
                     options.dataSize.value_or(body.size() - kPlanesetHeadSize));
  layout.body = std::move(body);
  return layout;
}

PlanesetLayout addCodedPlaneset(FileWriter& file, std::uint32_t imageID, const HeaderFields& fields,
                                const PlaneContent& content, const PlanesetOptions& options) {
  PacketHeader header = planesetPacketType(imageID);
  header.versionMinor = options.versionMinor;
  // Passes the canonical header size, which the version-0.0 index offset counts in.
  PlanesetLayout layout = codedPlanesetBody(fields, content, options, packetHeaderSize(header));
  // Every offset in the layout was relative to the body; adding the body's file offset turns each
  // into a file offset.
  const std::size_t body = file.place(file.add(header, layout.body)).body;
  // kAbsent marks a layout without a block count field and is left unchanged.
  if (layout.blockCountField != kAbsent) layout.blockCountField += body;
  for (std::size_t& offset : layout.indexOffsetFields) offset += body;
  for (std::size_t& offset : layout.indexStarts) offset += body;
  for (RecordPlace& record : layout.records) record.offset += body;
  for (MspPlace& msp : layout.msps) {
    msp.lengthOffset += body;
    msp.dataOffset += body;
  }
  return layout;
}

PlaneFile planeFile(const HeaderFields& fields, const PlaneContent& content,
                    const PlanesetOptions& options) {
  FileWriter file;
  // The header packet goes first, so the planeset is the last packet and place(packetCount() - 1)
  // finds it.
  const std::size_t header = file.addHeader(0, fields);
  PlaneFile result;
  result.layout = addCodedPlaneset(file, 0, fields, content, options);
  result.bytes = file.bytes();
  result.header = file.place(header);
  result.planeset = file.place(file.packetCount() - 1);
  return result;
}

}  // namespace mg3test
