// Code tables, symbols and record bits against values worked out by hand.

#include <gtest/gtest.h>

#include <string>

#include "mg2_test_huffman.h"
#include "mg2_test_writer.h"

namespace mg2test {
namespace {

// Writes the low `length` bits of code.bits, most significant first; bits 2 with length 3 gives
// "010".
std::string codeText(const Code& code) {
  std::string text;
  for (int i = code.length - 1; i >= 0; --i) text += ((code.bits >> i) & 1) ? '1' : '0';
  return text;
}

std::vector<std::string> codeTexts(const CodeTable& table) {
  std::vector<std::string> texts;
  // The texts keep the order that canonicalCodes returns.
  for (const Code& code : canonicalCodes(table)) texts.push_back(codeText(code));
  return texts;
}

TEST(CodeTable, LuminanceDcExampleOfTheJpegStandard) {
  CodeTable table;
  // counts[i] is the number of codes of length i + 1: no 1-bit code, one 2-bit code (00), five
  // 3-bit codes (010 to 110), then one each of lengths 4 to 9. Each length starts at the previous
  // code plus one, shifted left.
  table.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1};
  for (std::uint8_t v = 0; v < 12; ++v) table.values.push_back(v);
  const std::vector<std::string> expected = {"00",     "010",     "011",      "100",
                                             "101",    "110",     "1110",     "11110",
                                             "111110", "1111110", "11111110", "111111110"};
  EXPECT_EQ(codeTexts(table), expected);
  const std::vector<Code> codes = canonicalCodes(table);
  // Codes are handed to the values in order, so value i gets the i-th code.
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i].symbol, i);
}

TEST(CodeTable, RefusesTablesThatDoNotAddUp) {
  CodeTable overfull;
  overfull.counts[0] = 3;  // three codes of one bit
  overfull.values = {1, 2, 3};
  // Only two 1-bit codes exist, so three cannot fit.
  EXPECT_THROW(canonicalCodes(overfull), std::invalid_argument);
  CodeTable short_values;
  short_values.counts[1] = 2;
  short_values.values = {1};
  // counts ask for two 2-bit codes but only one value is given.
  EXPECT_THROW(canonicalCodes(short_values), std::invalid_argument);
}

TEST(CodeTable, FromFrequenciesSmallCases) {
  Frequencies f{};
  EXPECT_EQ(codeTableFor(f).numCodes(), 0u);  // nothing to code: an empty table

  f[42] = 7;  // one symbol: one code of one bit, "0"
  EXPECT_EQ(codeTexts(codeTableFor(f)), std::vector<std::string>{"0"});

  // 4, 2, 1 (and the reserved code): lengths 1, 2, 3 -> 0, 10, 110; 111 unused.
  Frequencies g{};
  g['a'] = 4;
  g['b'] = 2;
  g['c'] = 1;
  const CodeTable table = codeTableFor(g);
  // Values are ordered from the most frequent symbol to the least.
  EXPECT_EQ(table.values, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(codeTexts(table), (std::vector<std::string>{"0", "10", "110"}));
}

// Lengths at most 16, no all-ones code, prefix-free, and never a longer
// code for a more frequent symbol, over skewed and flat frequency sets.
TEST(CodeTable, FromFrequenciesKeepsTheLimits) {
  std::vector<Frequencies> cases(3, Frequencies{});
  std::uint64_t a = 1, b = 1;
  for (int s = 0; s < 40; ++s) {  // Fibonacci: unlimited lengths would reach 40
    cases[0][s * 3] = a;
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  // Symbols 1 to 255 each occur once.
  for (int s = 0; s < 255; ++s) cases[1][s + 1] = 1;            // 255 equal symbols
  // The weights range from 1 to 73 and include many ties.
  for (int s = 0; s < 200; ++s) cases[2][s] = 1 + (s % 7) * (s % 13);  // mixed
  for (const Frequencies& f : cases) {
    const CodeTable table = codeTableFor(f);
    const std::vector<Code> codes = canonicalCodes(table);
    std::size_t used = 0;
    // Counts the symbols with a nonzero frequency; each must get exactly one code.
    for (std::uint64_t x : f) used += x > 0;
    ASSERT_EQ(codes.size(), used);
    std::vector<int> lengthOf(256, 0);
    for (const Code& code : codes) {
      EXPECT_LE(code.length, 16);
      // (1 << length) - 1 is the all-ones pattern of that length, e.g. 7 for a 3-bit code.
      EXPECT_NE(code.bits, (1u << code.length) - 1) << "all-ones code " << codeText(code);
      lengthOf[code.symbol] = code.length;
    }
    // This check assumes canonical order, where codes[i] is never longer than codes[j] for i < j.
    // The longer code is shifted down to the shorter one's length; for equal lengths the shift is
    // 0 and the bits must simply differ.
    for (std::size_t i = 0; i < codes.size(); ++i) {
      for (std::size_t j = i + 1; j < codes.size(); ++j) {
        const Code& shorter = codes[i];
        const Code& longer = codes[j];
        EXPECT_NE(longer.bits >> (longer.length - shorter.length), shorter.bits) << "prefix";
      }
    }
    for (int s = 0; s < 256; ++s) {
      for (int t = 0; t < 256; ++t) {
        // Only symbols that are actually used count; an unused symbol keeps lengthOf 0.
        if (f[s] > f[t] && f[t] > 0) {
          EXPECT_LE(lengthOf[s], lengthOf[t]);
        }
      }
    }
  }
  Frequencies all{};
  all.fill(1);
  EXPECT_THROW(codeTableFor(all), std::invalid_argument);  // 256 symbols
}

TEST(Symbols, CoefficientsToSymbolsAndBack) {
  const std::vector<std::int32_t> values = {0, 0, 5, -73, 75, 76, -74, 255, -255, 256, -256,
                                            32767, -32768, 32768};
  // From the pairs: 180 + v codes v from -73 to 75 (5 -> 185, -73 -> 107, 75 -> 255). 101 carries
  // a positive 8-bit field, 102 the magnitude of a negative one, and 103 a 16-bit two's complement
  // field (-256 -> 0xFF00). 104 with 0x8000 gives 32768, the negated field. A leading {2, 0} is
  // the run of two zeros.
  const std::vector<Symbol> expected = {
      {2, 0},       {185, 0},           {107, 0},           {255, 0},
      {101, 76},    {102, 74},          {101, 255},         {102, 255},
      {103, 256},   {103, 0xFF00},      {103, 0x7FFF},      {103, 0x8000},
      {104, 0x8000}};
  const std::vector<Symbol> symbols = symbolsFor(values);
  EXPECT_EQ(symbols, expected);
  EXPECT_EQ(coefficientsOf(symbols), values);
  // Just outside the range from -32768 to 32768 that the symbols above cover.
  EXPECT_THROW(symbolsFor({32769}), std::out_of_range);
  EXPECT_THROW(symbolsFor({-32769}), std::out_of_range);

  EncodeOptions negated;
  negated.negatedLarge = true;
  // With negatedLarge, 104 also codes values that 103 could hold, as their negation in 16 bits:
  // 300 -> 0xFED4 (65536 - 300), -300 -> 300.
  EXPECT_EQ(symbolsFor({300, -300}, negated), (std::vector<Symbol>{{104, 0xFED4}, {104, 300}}));
  EXPECT_EQ(coefficientsOf(symbolsFor({300, -300}, negated)), (std::vector<std::int32_t>{300, -300}));
}

TEST(Symbols, ZeroRuns) {
  auto zeros = [](std::size_t n) { return std::vector<std::int32_t>(n, 0); };
  // Runs of up to 100 zeros, or up to longestShortRun when it is set, are the symbol itself.
  // Longer runs take 105 with an 8-bit length up to 255, then 106 with a 16-bit length. A run past
  // 65535 is split: 70000 = 65535 + 4465.
  EXPECT_EQ(symbolsFor(zeros(100)), (std::vector<Symbol>{{100, 0}}));
  EXPECT_EQ(symbolsFor(zeros(101)), (std::vector<Symbol>{{105, 101}}));
  EXPECT_EQ(symbolsFor(zeros(255)), (std::vector<Symbol>{{105, 255}}));
  EXPECT_EQ(symbolsFor(zeros(256)), (std::vector<Symbol>{{106, 256}}));
  EXPECT_EQ(symbolsFor(zeros(70000)), (std::vector<Symbol>{{106, 65535}, {106, 4465}}));
  EncodeOptions shortRuns;
  shortRuns.longestShortRun = 3;
  EXPECT_EQ(symbolsFor(zeros(3), shortRuns), (std::vector<Symbol>{{3, 0}}));
  EXPECT_EQ(symbolsFor(zeros(4), shortRuns), (std::vector<Symbol>{{105, 4}}));
  EncodeOptions asValues;
  asValues.zerosAsValues = true;
  // zerosAsValues codes each zero as the value symbol 180 instead of as a run.
  EXPECT_EQ(symbolsFor({0, 0, 1}, asValues), (std::vector<Symbol>{{180, 0}, {180, 0}, {181, 0}}));
  // Symbol 0 stands for nothing; the 16-bit run length is unsigned.
  EXPECT_EQ(coefficientsOf({{0, 0}, {181, 0}, {0, 0}}), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(coefficientsOf({{106, 0xFFFF}}).size(), 65535u);
  // 104 with 0xFFFF reads the field as -1 and negates it, giving 1; 101 with field 0 gives 0.
  EXPECT_EQ(coefficientsOf({{104, 0xFFFF}, {101, 0}}), (std::vector<std::int32_t>{1, 0}));
}

// Table: 181 -> 0, 1 -> 10, 101 -> 110, 106 -> 1110. Symbols 181, 1,
// 101 with 0xFF, 106 with 0x0102, 181 give the 35 bits
//   0 10 110 11111111 1110 0000000100000010 0
// = 01011011 11111111 10000000 01000000 100(11111 padding)
// = 5B FF 80 40 9F, with 00 stuffed after the FF.
TEST(Record, HandComputedBytes) {
  CodeTable table;
  table.counts = {1, 1, 1, 1};
  table.values = {181, 1, 101, 106};
  const std::vector<Symbol> symbols = {{181, 0}, {1, 0}, {101, 0xFF}, {106, 0x0102}, {181, 0}};
  // The record buffer puts FF A3 before the coded bytes, and a 00 is stuffed after the data byte
  // FF.
  EXPECT_EQ(toHex(recordBytes(symbols, table)), "FF A3 5B FF 00 80 40 9F");

  RecordOptions zeroPadNoStuff;
  zeroPadNoStuff.padWithOnes = false;
  zeroPadNoStuff.stuffZeros = false;
  // Without stuffing the FF stays alone, and zero padding turns the last byte into 100 00000 = 80.
  EXPECT_EQ(toHex(recordBytes(symbols, table, zeroPadNoStuff)), "FF A3 5B FF 80 40 80");

  std::vector<std::int32_t> expected = {1, 0, 255};
  // 101 with 0xFF gives 255, and 106 with 0x0102 gives 258 zeros.
  expected.insert(expected.end(), 0x0102, 0);
  expected.push_back(1);
  EXPECT_EQ(coefficientsOf(symbols), expected);

  // A padded last byte of all ones is stuffed too: 1110 (106), 16 ones and
  // 4 bits of padding give EF FF FF.
  EXPECT_EQ(toHex(codedData({{106, 0xFFFF}}, table)), "EF FF 00 FF 00");
  // Symbol 7 has no code in the table.
  EXPECT_THROW(codedData({{7, 0}}, table), std::invalid_argument);
  // An empty record is FF A3 followed by FF D9; decode reads an FF then a nonzero byte after the
  // header as a record without data.
  EXPECT_EQ(toHex(recordBuffer(emptyRecord())), "FF A3 FF D9");
}

}  // namespace
}  // namespace mg2test
