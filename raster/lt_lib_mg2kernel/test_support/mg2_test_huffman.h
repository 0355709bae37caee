// Huffman coding of generation-2 records, for the test-file writer.
//
// A record is the marker 0xFF 0xA3 followed by a bit string, most significant
// bit first, of Huffman codes, some followed by a raw field of 8 or 16 bits.
// Every 0xFF byte of the bit string is followed by a stuffed 0x00, and the
// last byte is padded. Code tables are stored as a band header stores them:
// 16 counts (entry k: the number of codes of length k + 1) and the symbol of
// every code in code order; the codes themselves are canonical (consecutive
// within a length, shifted left by one for each longer length).
//
// Symbols and what they mean:
//   0            no coefficient
//   1 to 100     that many zeros
//   101 / 102    8-bit field m: one coefficient +m / -m
//   103 / 104    16-bit field m: one coefficient m read as int16 / its negation
//   105 / 106    8-bit / 16-bit field m: m zeros
//   107 to 255   one coefficient, symbol - 180 (-73 to 75; 180 is a single 0)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mrsid_test_bytes.h"

namespace mg2test {

using mrsidtest::Bytes;

// ---------------------------------------------------------------------------
// Code tables

inline constexpr int kMaxCodeLength = 16;
inline constexpr std::size_t kMaxCodes = 255;

struct CodeTable {
  std::array<std::uint8_t, kMaxCodeLength> counts{};  // entry k: codes of length k + 1
  Bytes values;                                       // one symbol per code, in code order

  std::size_t numCodes() const;  // the sum of the counts
  bool operator==(const CodeTable& other) const {
    return counts == other.counts && values == other.values;
  }
};

struct Code {
  std::uint8_t symbol = 0;
  std::uint16_t bits = 0;  // the code, in the low `length` bits
  int length = 0;          // 1 to 16
};

// The canonical codes of a table, in table order. Throws std::invalid_argument
// when the values do not match the counts or a code does not fit its length
// (more codes than the lengths allow).
std::vector<Code> canonicalCodes(const CodeTable& table);

// How often each symbol occurs.
using Frequencies = std::array<std::uint64_t, 256>;

// An optimal table for those frequencies with code lengths of at most 16 and
// no code made of ones only (so that 1-bits of padding never complete a
// code), built the way the JPEG standard's Annex K builds one. Symbols of
// frequency 0 get no code; a more frequent symbol never gets a longer code;
// equal ones are listed by value. Throws std::invalid_argument when more than
// 255 symbols occur.
CodeTable codeTableFor(const Frequencies& frequencies);

// A table that gives every listed symbol a code (each counted once).
CodeTable codeTableForSymbols(const Bytes& symbols);

// ---------------------------------------------------------------------------
// Symbols

enum SymbolValue : std::uint8_t {
  kNoCoefficient = 0,
  kLongestShortRun = 100,
  kPlus8 = 101,
  kMinus8 = 102,
  kSigned16 = 103,
  kNegatedSigned16 = 104,
  kRun8 = 105,
  kRun16 = 106,
  kFirstValue = 107,  // coefficient -73
  kValueZero = 180,   // coefficient 0
};

inline constexpr std::int32_t kValueBias = 180;
inline constexpr std::int32_t kSmallestDirect = -73;
inline constexpr std::int32_t kLargestDirect = 75;

// One coded symbol and its raw field (ignored for symbols without one).
struct Symbol {
  std::uint8_t value = 0;
  std::uint16_t field = 0;
  bool operator==(const Symbol& other) const {
    return value == other.value && field == other.field;
  }
};

// Bits of a symbol's raw field: 8 (101, 102, 105), 16 (103, 104, 106) or 0.
int fieldBits(std::uint8_t symbol);

// How coefficients become symbols.
struct EncodeOptions {
  // Zeros: runs (1 to 100, then 105 up to 255, then 106 up to 65535) unless
  // `zerosAsValues`, which writes symbol 180 for every zero.
  bool zerosAsValues = false;
  // Longest run coded with one symbol 1 to 100 (1 to 100); longer runs go to
  // 105 / 106. Lower it to make more, shorter runs.
  std::uint32_t longestShortRun = 100;
  // Values outside -73..75: 101 / 102 up to magnitude 255, then 103 with the
  // int16 value. With `negatedLarge`, values beyond 8 bits use 104 with the
  // negated value instead.
  bool negatedLarge = false;
};

// Symbols for coefficients in raster order. Throws std::out_of_range for a
// coefficient no symbol can hold (below -32768 or above 32768).
std::vector<Symbol> symbolsFor(const std::vector<std::int32_t>& coefficients,
                               const EncodeOptions& options = {});

// The coefficients a symbol sequence stands for: values and zero runs, in
// order (symbol 0 adds nothing; 104 with 0x8000 gives +32768).
std::vector<std::int32_t> coefficientsOf(const std::vector<Symbol>& symbols);

// How often each symbol occurs in the sequences.
void countSymbols(const std::vector<Symbol>& symbols, Frequencies& frequencies);

// ---------------------------------------------------------------------------
// Records

struct RecordOptions {
  bool padWithOnes = true;  // fill the last byte's unused bits with 1s (else 0s)
  bool stuffZeros = true;   // follow every 0xFF data byte with 0x00
};

// The record marker 0xFF 0xA3.
inline constexpr std::uint8_t kRecordMarker[2] = {0xFF, 0xA3};

// The coded bit string alone (no marker). Throws std::invalid_argument when a
// symbol has no code in the table.
Bytes codedData(const std::vector<Symbol>& symbols, const CodeTable& table,
                const RecordOptions& options = {});
// Marker and coded data: a whole record.
Bytes recordBytes(const std::vector<Symbol>& symbols, const CodeTable& table,
                  const RecordOptions& options = {});
// A record without data: the marker alone (the next record's marker, or any
// marker, then follows it).
Bytes emptyRecord();
// What a decoder is handed for a record: its bytes and the two bytes after it
// in the file (by default a marker, as the next record's or band's would be).
Bytes recordBuffer(const Bytes& record, std::uint8_t after0 = 0xFF, std::uint8_t after1 = 0xD9);

}  // namespace mg2test
