// Test-file writer, plane data: coded planes of generation-3 images in the
// planeset body's three layouts, both plane-record codings and both subblock
// orders, together with the ground truth a reader must give back.
//
// Written from the file layout alone, apart from the reader: the subband
// geometry, the subblock orders and the multi-byte integers are computed here
// on their own. Coded plane bytes are opaque (decoding is not the concern).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "mg3_test_writer.h"

namespace mg3test {

// ---------------------------------------------------------------------------
// Geometry of an image's subbands and subblock grids, from its header fields.

struct SubbandGrid {
  std::uint32_t width = 0;   // in coefficients
  std::uint32_t height = 0;
  std::uint64_t rows = 0;    // subblock rows and columns
  std::uint64_t cols = 0;
  std::uint64_t subblocks() const { return rows * cols; }
};

// One grid a subband, 4 x levels + 1 of them, subband 0 the coarsest.
std::vector<SubbandGrid> subbandGrids(const HeaderFields& fields);
std::uint64_t totalSubblocks(const HeaderFields& fields);

// ---------------------------------------------------------------------------
// Subblock orders: 5 subband by subband, 1 the pipe order of the 5/3 wavelet.

inline constexpr std::uint8_t kOrderSubband = 5;
inline constexpr std::uint8_t kOrderPipe = 1;

// Position of a subblock in the pipe order, from the subblock size, levels,
// height and width (the planeset's subblock order 1).
std::uint64_t pipeOrderIndex(const HeaderFields& fields, std::uint8_t subband, std::uint64_t row,
                             std::uint64_t col);
// Position of a subblock (its index row x cols + col within the subband) in
// the enumeration of `order` (5 or 1; any other throws std::invalid_argument).
std::uint64_t subblockPosition(const HeaderFields& fields, std::uint8_t order,
                               std::uint8_t subband, std::uint64_t subblock);

struct SubblockRef {
  std::uint8_t subband = 0;
  std::uint64_t subblock = 0;
  bool operator==(const SubblockRef& other) const {
    return subband == other.subband && subblock == other.subblock;
  }
};

// Every subblock in the enumeration of `order` (for images of modest size).
std::vector<SubblockRef> subblocksInOrder(const HeaderFields& fields, std::uint8_t order);

// ---------------------------------------------------------------------------
// Plane records: multi-byte integers with two flag bits (has data, bypass).

// The largest value of a plane record: 2^27 - 1 (32-bit coding, planeset 0.0)
// and 2^54 - 1 (64-bit coding, planeset 0.1).
std::uint64_t maxRecordValue(bool wide);

// Codes `value` with the flag bits in the narrowest form, or padded with
// zero groups to at least `minBytes` bytes. Throws std::invalid_argument when
// the value does not fit the coding.
Bytes planeRecord(std::uint64_t value, bool hasData, bool bypass, bool wide, int minBytes = 1);

// ---------------------------------------------------------------------------
// Content: the coded planes of an image, the ground truth of a written file.

struct CodedPlane {
  std::uint32_t index = 0;  // component x planes per band + plane
  Bytes bytes;              // 0 bytes allowed
  bool bypass = false;
  std::uint16_t mse = 0;    // written only when the header has flag bit 2
};

struct CodedSubblock {
  std::uint8_t subband = 0;
  std::uint64_t subblock = 0;
  std::vector<CodedPlane> planes;  // ascending index
};

// Subblocks without coded planes are left out.
using PlaneContent = std::vector<CodedSubblock>;

struct RandomContentOptions {
  std::uint32_t seed = 1;
  unsigned emptySubblockPercent = 25;  // subblocks without any coded plane
  unsigned planePercent = 60;          // of the other planes (plane 0 is never coded)
  std::size_t maxPlaneBytes = 12;      // coded bytes per plane: 0 to this
};

// Random coded planes for every subblock of the image, plane 0 of each band
// never coded (as in the files an encoder makes). MSE values are random too;
// they only reach the file when the header has flag bit 2.
PlaneContent randomPlaneContent(const HeaderFields& fields, const RandomContentOptions& options = {});

// The content entry of a subblock, or null.
const CodedSubblock* findSubblock(const PlaneContent& content, std::uint8_t subband,
                                  std::uint64_t subblock);

// ---------------------------------------------------------------------------
// Planeset bodies with plane data.

inline constexpr std::uint8_t kLayoutInterleaved = 0;
inline constexpr std::uint8_t kLayoutDataFirst = 2;
inline constexpr std::uint8_t kLayoutRasterBlock = 3;

struct PlanesetOptions {
  std::uint8_t subblockOrder = kOrderSubband;
  std::uint8_t layout = kLayoutInterleaved;
  std::uint8_t versionMinor = 1;  // 0: 32-bit records and index offset; 1: 64-bit
  // Raster-block layout: the number of blocks and the block each coded plane
  // goes to (unset: the subblock's position in the order modulo the count).
  std::uint32_t blockCount = 1;
  std::function<std::uint32_t(const CodedSubblock&, const CodedPlane&)> blockOf;
  std::optional<std::uint64_t> dataSize;  // unset: the plane data's size
};

PlanesetOptions planesetOptions(std::uint8_t subblockOrder, std::uint8_t layout,
                                std::uint8_t versionMinor, std::uint32_t blockCount = 1);

// Where one plane record was written.
struct RecordPlace {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool hasData = false;
  std::uint64_t value = 0;  // byte count, or planes skipped
};

// A subblock's first coded plane in one index, as an index read reports it:
// position of its plane record and of its plane data record.
struct MspPlace {
  std::uint8_t subband = 0;
  std::uint64_t subblock = 0;
  std::uint32_t index = 0;  // component x planes per band + plane
  std::size_t lengthOffset = 0;
  std::size_t dataOffset = 0;
};

// A planeset body and where its parts lie. Offsets count from the start of
// the body; addCodedPlaneset turns them into file offsets.
struct PlanesetLayout {
  Bytes body;
  std::size_t blockCountField = kAbsent;       // raster-block
  std::vector<std::size_t> indexOffsetFields;  // data-first: one; raster-block: one a block
  std::vector<std::size_t> indexStarts;        // data-first and raster-block
  std::vector<RecordPlace> records;            // in file order
  std::vector<MspPlace> msps;                  // in the order an index read meets them
  PlaneContent truth;                          // the content, in enumeration order
};

// The planeset body of `content`. `headerSize` is the canonical size of the
// planeset packet's header, which the version-0.0 index offset counts in.
PlanesetLayout codedPlanesetBody(const HeaderFields& fields, const PlaneContent& content,
                                 const PlanesetOptions& options, std::size_t headerSize);

// Appends the planeset packet of image `imageID` (canonical header, version
// 0.options.versionMinor) to the file; offsets in the result are file offsets.
PlanesetLayout addCodedPlaneset(FileWriter& file, std::uint32_t imageID, const HeaderFields& fields,
                                const PlaneContent& content, const PlanesetOptions& options);

// A one-image file: header packet of image 0, then the planeset.
struct PlaneFile {
  Bytes bytes;
  PacketPlace header;
  PacketPlace planeset;
  PlanesetLayout layout;
};

PlaneFile planeFile(const HeaderFields& fields, const PlaneContent& content,
                    const PlanesetOptions& options = {});

}  // namespace mg3test
