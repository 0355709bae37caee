/*
 * Turns coefficients into symbols, symbols into Huffman-coded records, and symbol frequencies into
 * code tables, with coefficientsOf undoing symbolsFor. In a band, symbolsFor folds each record's
 * zero runs and values into symbols, and countSymbols adds them all to one frequency array.
 * codeTableFor builds a length-limited table from that array. codedData then looks each symbol up
 * among canonicalCodes of the table and writes code and raw field through a bit writer that stuffs
 * and pads. The writer uses coefficientsOf to state the ground truth of records given as symbols.
 */
#include "mg2_test_huffman.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace mg2test {

// ---------------------------------------------------------------------------
// Code tables

std::size_t CodeTable::numCodes() const {
  std::size_t total = 0;
  for (std::uint8_t count : counts) total += count;
  return total;
}

// Codes are handed out in table order. The next code of a length is one more than the last, and
// each step to a longer length doubles the counter. Example: counts 0, 2, 1 for lengths 1 to 3
// give 00 and 01, then 2 doubled to 4, so 100. Three codes of length 1 would reach 2, which does
// not fit one bit, and throw. The all-ones code is not refused here.
std::vector<Code> canonicalCodes(const CodeTable& table) {
  if (table.values.size() != table.numCodes()) {
    throw std::invalid_argument("code table: values do not match the counts");
  }
  std::vector<Code> codes;
  std::uint32_t code = 0;
  std::size_t next = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int i = 0; i < table.counts[length - 1]; ++i) {
      if (code >= (std::uint32_t{1} << length)) {
        throw std::invalid_argument("code table: more codes than the lengths allow");
      }
      codes.push_back({table.values[next++], static_cast<std::uint16_t>(code), length});
      ++code;
    }
    code <<= 1;
  }
  return codes;
}

namespace {

// Code lengths by repeatedly merging the two least frequent subtrees, with one
// extra symbol (index 256, frequency 1) that takes the all-ones code and is
// dropped at the end. Ties go to the larger symbol, so the result does not
// depend on the order of the search.
std::vector<int> mergedCodeLengths(const Frequencies& frequencies) {
  constexpr int kReserved = 256;
  std::vector<std::uint64_t> weight(frequencies.begin(), frequencies.end());
  // Weight 1 and the tie rule of smallestExcept make the reserved symbol the first picked among
  // symbols of weight 1.
  weight.push_back(1);
  std::vector<int> length(weight.size(), 0);
  // chain links every member of a subtree from its head, so a merge can lengthen all of them.
  std::vector<int> chain(weight.size(), -1);  // next symbol of the same subtree

  // Zero weight marks both unused symbols and heads merged away, so only live subtrees compete.
  // `<=` on an ascending scan makes the last of equal weights win.
  auto smallestExcept = [&](int skip) {
    int best = -1;
    for (int i = 0; i <= kReserved; ++i) {
      if (i == skip || weight[i] == 0) continue;
      if (best < 0 || weight[i] <= weight[best]) best = i;
    }
    return best;
  };
  for (;;) {
    const int first = smallestExcept(-1);
    const int second = smallestExcept(first);
    // Only one subtree is left. With no used symbol the reserved one stands alone and every length
    // stays 0. With one used symbol it pairs with the reserved one and both get length 1.
    if (second < 0) break;
    // The second subtree joins the first. Every member of both gets one bit longer, and the
    // second's chain is hung off the first's tail so later merges reach them all.
    weight[first] += weight[second];
    weight[second] = 0;
    int tail = first;
    ++length[tail];
    while (chain[tail] >= 0) {
      tail = chain[tail];
      ++length[tail];
    }
    chain[tail] = second;
    for (int member = second; member >= 0; member = chain[member]) ++length[member];
  }
  return length;
}

}  // namespace

CodeTable codeTableFor(const Frequencies& frequencies) {
  const auto used = std::count_if(frequencies.begin(), frequencies.end(),
                                  [](std::uint64_t f) { return f > 0; });
  if (static_cast<std::size_t>(used) > kMaxCodes) {
    throw std::invalid_argument("code table: more than 255 symbols");
  }
  const std::vector<int> length = mergedCodeLengths(frequencies);

  // Codes per length, then lengths above 16 folded in: two codes of the
  // longest length become one a length shorter plus a shorter code split in two.
  std::vector<int> bits(length.size() + 2, 0);
  for (int l : length) {
    if (l > 0) ++bits[l];
  }
  // Each pass removes two codes of length i. They become one code of length i - 1, and one code of
  // the nearest shorter non-empty length j (at most i - 2) is split into two of length j + 1,
  // which keeps the code space full. i descends to 17, so codes pushed to 17 are folded again.
  // Example: bits[17] = 2, bits[15] = 1 end as bits[16] = 3, bits[15] = 0.
  for (std::size_t i = bits.size() - 1; i > kMaxCodeLength; --i) {
    while (bits[i] > 0) {
      std::size_t j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  // Drop the reserved code: it is one of the longest.
  std::size_t longest = kMaxCodeLength;
  while (longest > 0 && bits[longest] == 0) --longest;
  // With no used symbol all counts are 0 and nothing is dropped.
  if (longest > 0) --bits[longest];

  CodeTable table;
  // A count fits a byte: at most 255 symbols are used and the reserved code is gone.
  for (int l = 1; l <= kMaxCodeLength; ++l) table.counts[l - 1] = static_cast<std::uint8_t>(bits[l]);
  // Symbols by their unfolded length, then the more frequent first, then by
  // value; the counts assign the final lengths in that order, so folding
  // never gives a more frequent symbol a longer code.
  std::vector<int> order;
  for (int symbol = 0; symbol < 256; ++symbol) {
    if (length[symbol] > 0) order.push_back(symbol);
  }
  // The sort is stable and `order` was filled by rising symbol, so equal length and frequency keep
  // value order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (length[a] != length[b]) return length[a] < length[b];
    return frequencies[a] > frequencies[b];
  });
  for (int symbol : order) table.values.push_back(static_cast<std::uint8_t>(symbol));
  return table;
}

// Frequency is set, not added, so a repeated symbol counts once and every listed symbol weighs the
// same.
CodeTable codeTableForSymbols(const Bytes& symbols) {
  Frequencies frequencies{};
  for (std::uint8_t symbol : symbols) frequencies[symbol] = 1;
  return codeTableFor(frequencies);
}

// ---------------------------------------------------------------------------
// Symbols

int fieldBits(std::uint8_t symbol) {
  switch (symbol) {
    case kPlus8:
    case kMinus8:
    case kRun8:
      return 8;
    case kSigned16:
    case kNegatedSigned16:
    case kRun16:
      return 16;
    default:
      return 0;
  }
}

namespace {

// A run of 0 writes nothing. That lets symbolsFor flush unconditionally.
void appendRun(std::vector<Symbol>& out, std::uint32_t run, const EncodeOptions& options) {
  if (options.zerosAsValues) {
    out.insert(out.end(), run, Symbol{kValueZero, 0});
    return;
  }
  // Example with the default 100: a run of 200 becomes 105 with field 200. A run of 70000 becomes
  // 106 with 65535, then 106 with 4465.
  const std::uint32_t shortest = std::clamp<std::uint32_t>(options.longestShortRun, 1, 100);
  while (run > 0) {
    if (run <= shortest) {
      out.push_back({static_cast<std::uint8_t>(run), 0});
      run = 0;
    } else if (run <= 0xFF) {
      out.push_back({kRun8, static_cast<std::uint16_t>(run)});
      run = 0;
    } else {
      const std::uint32_t part = std::min<std::uint32_t>(run, 0xFFFF);
      out.push_back({kRun16, static_cast<std::uint16_t>(part)});
      run -= part;
    }
  }
}

Symbol valueSymbol(std::int32_t value, const EncodeOptions& options) {
  // Direct values map to 107..255. For example, -73 gives 107 and 75 gives 255.
  if (value >= kSmallestDirect && value <= kLargestDirect) {
    return {static_cast<std::uint8_t>(value + kValueBias), 0};
  }
  if (value > 0 && value <= 0xFF) return {kPlus8, static_cast<std::uint16_t>(value)};
  if (value < 0 && value >= -0xFF) return {kMinus8, static_cast<std::uint16_t>(-value)};
  if (value < -32768 || value > 32768) {
    throw std::out_of_range("coefficient " + std::to_string(value) + " has no symbol");
  }
  // +32768 only fits as 104 with field 0x8000, which coefficientsOf reads as int16 -32768 and
  // negates. -32768 stays out of the negated form because its negation has the same field and
  // would read back as +32768.
  if (value == 32768 || (options.negatedLarge && value != -32768)) {
    return {kNegatedSigned16, static_cast<std::uint16_t>(-value)};
  }
  // The field is the two's-complement low 16 bits, e.g. -300 gives 0xFED4.
  return {kSigned16, static_cast<std::uint16_t>(value)};
}

}  // namespace

// Zeros are held as a pending run and flushed before each non-zero value and after the last one,
// so trailing zeros get symbols too. Empty input gives no symbols.
std::vector<Symbol> symbolsFor(const std::vector<std::int32_t>& coefficients,
                               const EncodeOptions& options) {
  std::vector<Symbol> out;
  std::uint32_t run = 0;
  for (std::int32_t value : coefficients) {
    if (value == 0) {
      ++run;
      continue;
    }
    appendRun(out, run, options);
    run = 0;
    out.push_back(valueSymbol(value, options));
  }
  appendRun(out, run, options);
  return out;
}

std::vector<std::int32_t> coefficientsOf(const std::vector<Symbol>& symbols) {
  std::vector<std::int32_t> out;
  for (const Symbol& s : symbols) {
    const auto signed16 = static_cast<std::int16_t>(s.field);
    switch (s.value) {
      case kNoCoefficient: break;
      case kPlus8: out.push_back(s.field); break;
      case kMinus8: out.push_back(-static_cast<std::int32_t>(s.field)); break;
      case kSigned16: out.push_back(signed16); break;
      case kNegatedSigned16: out.push_back(-static_cast<std::int32_t>(signed16)); break;
      case kRun8:
      case kRun16: out.insert(out.end(), s.field, 0); break;
      default:
        // Symbol 0 is handled above, so here 1..100 are runs and 107..255 are values less the
        // bias.
        if (s.value <= kLongestShortRun) {
          out.insert(out.end(), s.value, 0);
        } else {
          out.push_back(static_cast<std::int32_t>(s.value) - kValueBias);
        }
    }
  }
  return out;
}

// Adds to the counts already there, so a band's table sums every record's symbols when the array
// is zeroed once.
void countSymbols(const std::vector<Symbol>& symbols, Frequencies& frequencies) {
  for (const Symbol& s : symbols) ++frequencies[s.value];
}

// ---------------------------------------------------------------------------
// Records

namespace {

// Packs bits most significant first into bytes.
class BitWriter {
 public:
  explicit BitWriter(const RecordOptions& options) : m_options(options) {}

  // Writes the low `count` bits of `bits`, highest first; a count of 0 writes nothing.
  void put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((bits >> i) & 1u));
      if (++m_used == 8) flushByte();
    }
  }

  // Pads only a partial byte, so data ending on a byte boundary gets no padding. The buffer is
  // moved out, so a writer is finished once.
  Bytes finish() {
    while (m_used != 0) put(m_options.padWithOnes ? 1 : 0, 1);
    return std::move(m_out);
  }

 private:
  void flushByte() {
    m_out.push_back(m_byte);
    // The 0x00 follows any full 0xFF, including one completed by 1-bit padding.
    if (m_byte == 0xFF && m_options.stuffZeros) m_out.push_back(0x00);
    m_byte = 0;
    m_used = 0;
  }

  RecordOptions m_options;
  Bytes m_out;
  std::uint8_t m_byte = 0;
  int m_used = 0;
};

}  // namespace

Bytes codedData(const std::vector<Symbol>& symbols, const CodeTable& table,
                const RecordOptions& options) {
  // The pointers point into `codes`, which lives until return. A symbol listed twice keeps its
  // first code.
  std::array<const Code*, 256> bySymbol{};
  const std::vector<Code> codes = canonicalCodes(table);
  for (const Code& code : codes) {
    if (bySymbol[code.symbol] == nullptr) bySymbol[code.symbol] = &code;
  }
  BitWriter writer(options);
  for (const Symbol& s : symbols) {
    const Code* code = bySymbol[s.value];
    if (code == nullptr) {
      throw std::invalid_argument("symbol " + std::to_string(s.value) + " has no code");
    }
    writer.put(code->bits, code->length);
    writer.put(s.field, fieldBits(s.value));
  }
  return writer.finish();
}

Bytes recordBytes(const std::vector<Symbol>& symbols, const CodeTable& table,
                  const RecordOptions& options) {
  Bytes out = emptyRecord();
  mrsidtest::putBytes(out, codedData(symbols, table, options));
  return out;
}

Bytes emptyRecord() { return {kRecordMarker[0], kRecordMarker[1]}; }

Bytes recordBuffer(const Bytes& record, std::uint8_t after0, std::uint8_t after1) {
  Bytes out = record;
  out.push_back(after0);
  out.push_back(after1);
  return out;
}

}  // namespace mg2test
