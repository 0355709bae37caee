// Test-file writer for generation-2 MrSID files.
//
// Builds files byte by byte from the file layout alone, so that the decoder's
// tests check it against an independent encoder; it shares no code with the
// decoder. A file is described by a FileSpec (header fields, then per subband
// its blocks, per block and band the coefficients and how to code them) and
// written by writeFile, which answers the bytes, where every field lies and
// the quantised coefficients every record holds. Hostile files are a spec
// with one of the knobs set, or a written file changed through one of the
// mutations of mrsid_test_bytes.h at a place the layout names.
//
// Layout written (all integers big-endian, offsets absolute):
//   main header: "msid", major, minor, revision, bands, levels, width,
//     height, 3 x levels + 1 subband offsets, then optional blocks
//     (FF D0 metadata offset, FF D2 support and level offset, FF D3);
//   per subband in order: its block table (FF AC, dither x, dither y, block
//     count, per block the band data offsets and the block rectangle), then
//     its data: per block and band the band header (FF AA, 16 code-length
//     counts, code values, bin width f32, record width and height, record
//     offsets) followed by that band's records;
//   then FF D1 and a classical metadata block, or two trailing bytes.
// So a band's records end where the next band's data starts, the last one of
// a subband where the next subband's block table starts, and the last one of
// the file at the metadata block or two bytes before the end.
//
// Every offset being absolute, the format does not fix the order of the
// pieces after the main header; FileSpec::arrangement lays them out in the
// other orders the format allows (see Arrangement). A subband's data is
// always one run (its blocks in order, per block its bands in order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mg2_test_huffman.h"

namespace mg2test {

// The byte helpers shared with the generation-3 writer: the big-endian
// primitives and the mutations of written files.
using namespace mrsidtest;

void putF32(Bytes& out, float value);
// Overwrites a 32-bit field (u32 or i32) at `offset`.
Bytes setU32(Bytes bytes, std::size_t offset, std::uint32_t value);
Bytes setI32(Bytes bytes, std::size_t offset, std::int32_t value);
// Parses hex text ("6D 73 69 64", spaces and line breaks ignored).
Bytes fromHex(const std::string& text);

// ---------------------------------------------------------------------------
// Geometry

// Inclusive rectangle: (x0, y0) upper left, (x1, y1) lower right.
struct Rect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = -1;
  std::int32_t y1 = -1;

  std::int64_t width() const { return std::int64_t{x1} - x0 + 1; }
  std::int64_t height() const { return std::int64_t{y1} - y0 + 1; }
  bool operator==(const Rect& other) const {
    return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
  }
};

// Cells of `cellWidth` x `cellHeight` tiling `area` row by row, left to right;
// the last column and row are cut at the area's edge.
std::vector<Rect> gridRects(const Rect& area, std::int32_t cellWidth, std::int32_t cellHeight);

// Records of a block: ceil(width / RW) x ceil(height / RH) rectangles, row by
// row, in the block's (the subband's) coordinates.
std::vector<Rect> recordRects(const Rect& block, std::int32_t recordWidth, std::int32_t recordHeight);

// ---------------------------------------------------------------------------
// Header pieces, each written exactly as the layout gives it.

struct Version {
  std::uint8_t major = 1;
  std::uint8_t minor = 0;
  std::uint8_t revision = 1;
};

inline constexpr Version kVersion101{1, 0, 1};
inline constexpr Version kVersion110{1, 1, 0};

// Offsets of the main header's fixed fields.
namespace main_offset {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kVersion = 4;  // major, minor, revision
inline constexpr std::size_t kBands = 7;
inline constexpr std::size_t kLevels = 11;
inline constexpr std::size_t kWidth = 15;
inline constexpr std::size_t kHeight = 19;
inline constexpr std::size_t kSubbandOffsets = 23;
}  // namespace main_offset

inline std::uint32_t numSubbands(std::uint32_t levels) { return 3 * levels + 1; }

struct MainHeaderFields {
  Version version;
  std::uint32_t bands = 1;
  std::uint32_t levels = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> subbandOffsets;  // written as given (any count)
};

// "msid" through the subband offsets.
void putMainHeaderFields(Bytes& out, const MainHeaderFields& fields);
// The optional blocks: marker and payload.
void putMetadataOffsetBlock(Bytes& out, std::uint32_t metadataOffset);   // FF D0
void putSupportBlock(Bytes& out, const Rect& support, std::int32_t levelOffset);  // FF D2
void putDataMarker(Bytes& out);                                          // FF D3

// Block table head: FF AC, dither x, dither y, block count.
inline constexpr std::size_t kBlockTableHeadSize = 8;
Bytes blockTableHead(std::uint32_t numBlocks, std::uint8_t ditherX, std::uint8_t ditherY);
// A block entry: one data offset per band, then the rectangle.
Bytes blockEntry(const std::vector<std::uint32_t>& dataOffsets, const Rect& rect);
inline std::size_t blockEntrySize(std::uint32_t bands) { return 4 * std::size_t{bands} + 16; }

// A band header: FF AA, the counts, the values, bin width, record size and
// the record offsets.
Bytes bandHeader(const CodeTable& table, float binWidth, std::int32_t recordWidth,
                 std::int32_t recordHeight, const std::vector<std::uint32_t>& recordOffsets);
inline std::size_t bandHeaderSize(std::size_t numCodes, std::size_t numRecords) {
  return 30 + numCodes + 4 * numRecords;
}

// ---------------------------------------------------------------------------
// Classical metadata block (what follows FF D1).

enum ClassicalType : std::uint32_t {
  kClassicalUint8 = 1,
  kClassicalUint16 = 2,
  kClassicalUint32 = 3,
  kClassicalText = 5,
  kClassicalFloat32 = 6,
  kClassicalFloat64 = 7,
  kClassicalSint8 = 8,
  kClassicalSint16 = 9,
  kClassicalSint32 = 10,
};

// One record: unused 32-bit field, NUL-terminated key, type code, value
// count, dimensions, then the values as already encoded big-endian bytes.
struct ClassicalRecord {
  std::string key;
  std::uint32_t type = kClassicalUint8;
  std::vector<std::int32_t> dims;    // empty: a scalar
  std::int32_t count = 1;
  Bytes values;
};

ClassicalRecord classicalUint8(const std::string& key, std::uint8_t value);
ClassicalRecord classicalUint32(const std::string& key, std::uint32_t value);
ClassicalRecord classicalText(const std::string& key, const std::string& text);
// "IMAGE::NO_DITHER", an UINT8 scalar 0.
ClassicalRecord noDitherRecord();

Bytes classicalRecordBytes(const ClassicalRecord& record);
// Header (version 0, 0), "IMAGE::SOM", the records, "IMAGE::EOM".
Bytes classicalBlock(const std::vector<ClassicalRecord>& records);

// ---------------------------------------------------------------------------
// File description

// One band of one block: its coefficients and how they are coded.
struct BandSpec {
  float binWidth = 1.0f;
  std::int32_t recordWidth = 8;
  std::int32_t recordHeight = 8;
  // The quantised coefficients of the whole block, row by row (block width x
  // block height values); shorter: the rest are 0.
  std::vector<std::int32_t> coefficients;
  EncodeOptions encode;
  RecordOptions record;
  // Records coded from these symbols instead of the coefficients; their
  // coefficients (ground truth) are what the symbols stand for, cut or filled
  // with zeros to the record's size.
  std::map<std::size_t, std::vector<Symbol>> recordSymbols;
  // Records written as the marker alone (no data); their coefficients are 0.
  std::set<std::size_t> emptyRecords;
  // The code table; unset: codeTableFor the symbols of all the band's records.
  std::optional<CodeTable> table;

  // Knobs for hostile files (the ground truth stays that of the real records):
  // the table written in the band header instead of the coding one;
  std::optional<CodeTable> writtenTable;
  // the record size written in the band header (the records still tile the
  // block in recordWidth x recordHeight, and as many offsets are written);
  std::optional<std::int32_t> writtenRecordWidth;
  std::optional<std::int32_t> writtenRecordHeight;
  // record bytes replaced by these (marker included, any length).
  std::map<std::size_t, Bytes> recordBytes;
};

struct BlockSpec {
  Rect rect;
  // One entry per band of the file; unset: the band is absent (offset 0).
  // Fewer entries than bands: the rest are absent.
  std::vector<std::optional<BandSpec>> bands;
};

struct SubbandSpec {
  std::uint8_t ditherX = 0;
  std::uint8_t ditherY = 0;
  std::vector<BlockSpec> blocks;  // none: a table that lists 0 blocks
};

// One optional header block, written in the order given.
struct HeaderBlock {
  enum Kind { kMetadataOffset, kSupport, kDataMarker, kRaw };
  Kind kind = kRaw;
  // kMetadataOffset: the value written; unset: the metadata block's position
  // (0 without one).
  std::optional<std::uint32_t> metadataOffset;
  // kRaw: marker and payload as written (an unknown marker, say).
  Bytes raw;
};

struct Support {
  Rect rect;
  std::int32_t levelOffset = 0;
};

// The order of the pieces after the main header. A piece is a subband's
// block table or its data (its band headers and records); a subband whose
// blocks hold no band has data of no bytes.
//
// The reader finds a band's end from the layout's end rules (File layout of
// the format): the next present band of the block, else the data start of
// the next block that has data, else the subband's end, which is the next
// non-zero subband offset, else the metadata offset, else the stream length
// minus 2. (The format's text says "the data start of block k + 1", which is
// 0 for a block without bands; this writer and its layout checker take the
// next block that has data, as they always have.) Outside the canonical layout those ends are only upper bounds
// where the next piece lies elsewhere, and some arrangements of some files
// give a last band an end before its records end; writeFile refuses those
// (std::invalid_argument), since no reader following the rules can read
// them:
//   - kTablesThenData when a subband other than the last present one has
//     bands (its end is the next subband's table, before its data);
//   - metadataFirst when the last present subband has bands (its end is the
//     metadata block, before its data);
//   - shareTables when a subband that names an earlier table follows a
//     subband with bands whose data lies after that table (its end is that
//     offset), as in kTableThenData and kDataThenTable;
//   - trailingBytes false with the file ending in a record without data (a
//     record of the marker alone needs a marker after it).
// A file that ends with a record with data is allowed: the reader takes
// that record 2 bytes shorter than written (its end is the stream length
// minus 2) and is still handed all of it (a record's size and the two bytes
// after it).
struct Arrangement {
  enum class Order {
    kTableThenData,          // per subband: its block table, then its data (the canonical layout, default)
    kDataThenTable,          // per subband: its data, then its block table
    kDataThenTables,         // every subband's data (in subband order), then every table in subband order
    kDataThenTablesReversed, // every subband's data, then the tables from the last subband to the first
    kTablesThenData,         // every table in subband order, then every subband's data
  };
  Order order = Order::kTableThenData;
  bool metadataFirst = false;  // FF D1 and the metadata block right after the header, before any subband piece (needs FileSpec::metadata)
  bool trailingBytes = true;   // without metadata at the end: write the two trailing bytes; false: the file ends with the last piece written
  bool shareTables = false;    // a subband whose table comes out byte-identical to an earlier subband's names that table's offset; the table is written once
};
// Tables are byte-identical only when no band is present in them (every
// data offset 0), with the same dither bytes and block rectangles: data
// offsets of present bands always differ. A shared table is written where
// the first subband that has it would write its own. trailingBytes has no
// effect when the metadata block ends the file.

struct FileSpec {
  // Unset: 1.1.0 with a support, 1.0.1 without.
  std::optional<Version> version;
  std::uint32_t bands = 1;
  std::uint32_t levels = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<Support> support;  // written as FF D2
  bool dataMarker = false;         // write FF D3 after the other blocks
  // The optional blocks in this order instead of the canonical ones (FF D0
  // when there is metadata, FF D2 when there is a support, FF D3 when asked).
  // The support payload comes from `support` (a zero rectangle when unset).
  std::optional<std::vector<HeaderBlock>> headerBlocks;
  // Subband s = entry s; unset or missing: absent (offset 0). Entries beyond
  // 3 x levels + 1 are an error.
  std::vector<std::optional<SubbandSpec>> subbands;
  // The classical metadata block written after FF D1 at the end (or first,
  // see Arrangement); unset: no metadata, and the file ends with the two
  // trailing bytes instead.
  std::optional<Bytes> metadata;
  std::uint8_t trailing[2] = {0xFF, 0xD9};
  // The order of the pieces; the default is the canonical layout above.
  Arrangement arrangement;
};

// A file with one subband (levels 0) holding one block of `width` x `height`
// with one band of these coefficients.
FileSpec singleBlockSpec(std::uint32_t width, std::uint32_t height, const BandSpec& band);

// ---------------------------------------------------------------------------
// Written file: bytes, places and ground truth

struct WrittenRecord {
  Rect rect;                           // in subband coordinates
  std::size_t offset = 0;              // first byte (the marker)
  std::size_t size = 0;                // up to the next record or the band's end (what a reader takes)
  std::size_t length = 0;              // the bytes written for it (marker included); size in the canonical layout
  std::vector<std::int32_t> coefficients;  // rect width x height, row by row
  bool empty = false;                  // written without data
};

struct WrittenBand {
  std::size_t header = 0;          // FF AA
  std::size_t countsAt = 0;        // the 16 counts
  std::size_t valuesAt = 0;        // the code values
  std::size_t binWidthAt = 0;
  std::size_t recordWidthAt = 0;   // record height follows
  std::size_t recordOffsetsAt = 0;
  // The band's end by the layout's end rules (see Arrangement): where its
  // last record's bytes end in the canonical layout; otherwise, where the
  // next piece of the file lies elsewhere, an upper bound (or, for the last
  // record of a file without trailing bytes, 2 bytes before its end).
  std::size_t end = 0;
  CodeTable table;                 // the coding table
  float binWidth = 0;
  std::int32_t recordWidth = 0;
  std::int32_t recordHeight = 0;
  std::vector<WrittenRecord> records;
  std::vector<std::int32_t> coefficients;  // the whole block, row by row
};

struct WrittenBlock {
  Rect rect;
  std::size_t entryAt = 0;   // the first data offset
  std::size_t rectAt = 0;    // x0, y0, x1, y1
  std::size_t dataStart = 0; // first present band's header, 0 without bands
  std::vector<std::optional<WrittenBand>> bands;  // one per band of the file
};

struct WrittenSubband {
  std::size_t table = 0;        // FF AC: the subband offset
  std::size_t blockCountAt = 0;
  // The subband's end by the layout's rule: the next non-zero subband
  // offset, else the metadata block's position, else the stream length
  // minus 2 (computed with the metadata block's position even when a
  // headerBlocks knob writes another FF D0 value). In the canonical layout
  // this is where the subband's data ends; otherwise it may lie anywhere
  // after it (the last band's end is never before its records, see
  // Arrangement). Two subbands sharing a table have the same `table`,
  // `blockCountAt` and block `entryAt` / `rectAt`.
  std::size_t end = 0;
  std::uint8_t ditherX = 0;
  std::uint8_t ditherY = 0;
  std::vector<WrittenBlock> blocks;
};

struct WrittenFile {
  Bytes bytes;
  Version version;
  std::size_t headerEnd = 0;  // after the optional blocks
  std::optional<std::size_t> metadataOffsetAt;  // the FF D0 value
  std::optional<std::size_t> supportAt;         // the FF D2 x0 (level offset at +16)
  std::optional<std::size_t> dataPosition;      // just after FF D3
  std::size_t metadataAt = 0;                   // FF D1, 0 without metadata (wherever it is written)
  std::vector<std::optional<WrittenSubband>> subbands;  // 3 x levels + 1 entries

  std::size_t subbandOffsetAt(std::size_t s) const { return main_offset::kSubbandOffsets + 4 * s; }
  // Throws std::out_of_range when absent.
  const WrittenSubband& subband(std::size_t s) const;
  const WrittenBand& band(std::size_t s, std::size_t block, std::size_t band) const;
  // A record's bytes and the two bytes after it, as a decoder is handed them.
  Bytes recordBuffer(std::size_t s, std::size_t block, std::size_t band, std::size_t record) const;
};

// Throws std::invalid_argument for a spec the layout cannot hold (a band
// without a positive record size, too many subbands, a coefficient list
// longer than its block, a record index beyond the band's, metadataFirst
// without metadata, an arrangement whose end rules cut a band short (see
// Arrangement), a file that ends where the reader still reads a header
// marker).
WrittenFile writeFile(const FileSpec& spec);

}  // namespace mg2test
