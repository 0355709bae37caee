#pragma once
// Huffman decoding of generation-2 records.
//
// A band's code table (16 code-length counts and the code values) is built
// into a decoding tree the way JPEG builds its tables. A record is the marker
// 0xFF 0xA3 followed by a bit string of codes, some followed by a raw 8- or
// 16-bit field; every 0xFF data byte is followed by a byte that is not data
// (0x00 where stuffed), and 0xFF followed by a non-zero byte is a marker that
// ends the data. Symbols: 0 no coefficient; 1..100 that many zeros; 101/102
// plus or minus an 8-bit value; 103/104 a 16-bit value read as signed,
// itself or negated; 105/106 a run of zeros of 8- or 16-bit length; 107..255
// one coefficient s - 180.
//
// Reads never leave the record buffer the caller hands over (the record and
// the two bytes after it): a code or field that needs a bit beyond it, or a
// new symbol after the reader stopped on a marker inside a raw field, is an
// invalid record (8022).

#include <memory>
#include <vector>

#include "lt_rect.h"
#include "lt_status.h"
#include "lti_io_stream.h"

namespace Rastrel {

// Where decoding of one record stopped, so that a later region resumes there.
struct HDDecodeState {
  // From the first byte of the record buffer to the next byte to load.
  lt_uint32 byteOffset = 0;
  // The byte whose bits are being used.
  lt_uint8 currentByte = 0;
  // The next bit of the current byte, 0 the most significant; 8 when the
  // byte is used up.
  lt_uint32 bitPosition = 8;
  // Raster index, within the record, of the next coefficient.
  lt_int64 coefficientIndex = 0;
  // The reader rests on a marker met inside a raw field.
  bool parked = false;
};

// The canonical codes of a table: for every code, in order, its length and
// its value. 8022 for more than 255 codes or a code too large for its length.
LT_STATUS mg2HuffmanCodes(const lt_uint8* counts, std::vector<lt_uint8>& lengths, std::vector<lt_uint16>& codes);

class MG2HuffmanDecoder {
 public:
  // Builds the tree. A table of more than 255 codes, one needing more than
  // 255 inner nodes, or one that is no prefix code throws LTUtilException(8022).
  // Neither table is kept.
  MG2HuffmanDecoder(const lt_uint8* counts, const lt_uint8* values);

  // Decodes the coefficients of `region` (inside `record`, both in subband
  // coordinates) into `out` (region width x height values, zeroed by the
  // caller; zero runs are not written). Starts at the record's beginning
  // without a state, else resumes there. Returns the state to resume from
  // when the record holds coefficients after the region, else null (also for
  // a record without data). Throws LTUtilException: 8021 for a record that
  // does not start with 0xFF 0xA3, 8022 for an invalid or truncated record.
  std::unique_ptr<HDDecodeState> decodeRegion(const lt_uint8* data, lt_uint32 size, lt_int32* out,
                                              const LTIRect& record, const LTIRect& region,
                                              const HDDecodeState* state) const;

  // Decodes a whole record into at most `capacity` values; `count` receives
  // how many were written. Stops at the record's end marker or an invalid
  // code (status 0). 8106 without the record marker, 8022 when the output is
  // full or the data run past the buffer; the stream form reads from the
  // record marker at the stream's position (8101 short, 8103 when it cannot
  // move back onto the end marker, on which it then rests).
  LT_STATUS decodeRecord(const lt_uint8* data, lt_uint32 size, lt_int16* out, lt_uint32 capacity,
                         lt_uint32& count) const;
  LT_STATUS decodeRecord(LTIOStreamInf& stream, lt_int16* out, lt_uint32 capacity, lt_uint32& count) const;

 private:
  template <class Bits>
  int readSymbol(Bits& in) const;
  // readSymbol for region decoding: codes of up to 8 bits through m_fast
  // when the bits after the reader's position are at hand, else bit by bit.
  template <class Bits>
  int readRegionSymbol(Bits& in) const;
  template <class Source>
  LT_STATUS decodeRecordFrom(Source& source, lt_int16* out, lt_uint32 capacity, lt_uint32& count) const;

  // Child for bit 0 and for bit 1 of every inner node: an inner node 1..255,
  // a leaf 256 + value, or kNoChild.
  lt_uint16 m_child[2][256];
  // For every 8 bits at the start of a code: the node the walk from the
  // root reaches (a leaf or kNoChild) and after how many bits, or 0 bits
  // when the code is longer.
  struct Fast {
    lt_uint16 node;
    lt_uint8 bits;
  };
  Fast m_fast[256];
};

}  // namespace Rastrel
