#include "mg2_huffmanDecode.h"

#include <algorithm>
#include <cstring>

#include "lt_assert.h"

namespace Rastrel {
namespace {

constexpr lt_uint16 kNoChild = 666;
constexpr lt_uint16 kFirstLeaf = 256;
constexpr lt_uint16 kLastLeaf = 511;
constexpr lt_uint32 kMaxCodes = 255;
constexpr lt_uint32 kMaxInnerNodes = 255;
constexpr lt_uint8 kMarkerByte = 0xFF;
constexpr lt_uint8 kRecordMarker = 0xA3;
constexpr int kStop = -1;     // a marker ends the data
constexpr int kInvalid = -2;  // a code leads nowhere

// The eight bits of every byte value, most significant first.
struct ByteBits {
  constexpr ByteBits() : bit() {
    for (int value = 0; value < 256; ++value) {
      for (int k = 0; k < 8; ++k) bit[value][k] = static_cast<lt_uint8>((value >> (7 - k)) & 1);
    }
  }
  lt_uint8 bit[256][8];
};
constexpr ByteBits kByteBits;

[[noreturn]] void invalidRecord() { throw LTUtilException(LT_STS_MG2_InvalidCode); }

// Bits of a record buffer for region decoding. Bytes are loaded when a bit
// is needed. A 0xFF byte is followed by one that is not data: skipped when
// reading codes; inside a raw field a non-zero one is a marker, on which the
// reader then rests, yielding 0xFF bits.
class RegionBits {
 public:
  RegionBits(const lt_uint8* data, lt_uint32 size) : m_data(data), m_size(size) {}

  void startAt(lt_uint32 offset) { m_next = offset; }
  void restore(const HDDecodeState& state) {
    m_next = state.byteOffset;
    m_current = state.currentByte;
    m_position = std::min<lt_uint32>(state.bitPosition, 8);
    m_parked = state.parked;
  }
  void save(HDDecodeState& state) const {
    state.byteOffset = static_cast<lt_uint32>(std::min<lt_uint64>(m_next, 0xFFFFFFFFu));
    state.currentByte = m_current;
    state.bitPosition = m_position;
    state.parked = m_parked;
  }
  bool parked() const { return m_parked; }

  int codeBit() {
    if (m_position == 8) loadForCode();
    return kByteBits.bit[m_current][m_position++];
  }
  int rawBit() {
    if (m_position == 8) loadForField();
    return kByteBits.bit[m_current][m_position++];
  }
  // The next 8 code bits, most significant first, when the bytes holding
  // them are in the buffer: the rest of the current byte and the first bits
  // of the byte a code load would take next. False otherwise.
  bool peekCodeByte(lt_uint32& bits) const {
    if (m_next >= m_size) return false;
    const lt_uint32 rest = 8 - m_position;
    const lt_uint32 both = (lt_uint32{m_current} << 8) | m_data[m_next];
    bits = (both >> rest) & 0xFFu;
    return true;
  }
  // Moves past n <= 8 code bits that peekCodeByte showed, loading the next
  // byte as codeBit would when they run past the current one.
  void skipCodeBits(lt_uint32 n) {
    const lt_uint32 rest = 8 - m_position;
    if (n <= rest) {
      m_position += n;
      return;
    }
    loadForCode();
    m_position = n - rest;
  }

 private:
  lt_uint8 take() {
    if (m_next >= m_size) invalidRecord();
    return m_data[m_next++];
  }
  void loadForCode() {
    m_current = take();
    m_position = 0;
    if (m_current == kMarkerByte) ++m_next;
  }
  void loadForField() {
    m_position = 0;
    if (m_parked) {
      m_current = kMarkerByte;
      return;
    }
    m_current = take();
    if (m_current != kMarkerByte) return;
    if (take() != 0) {
      m_parked = true;
      m_next -= 2;
    }
  }

  const lt_uint8* m_data;
  lt_uint64 m_size;
  lt_uint64 m_next = 0;
  lt_uint8 m_current = 0;
  lt_uint32 m_position = 8;
  bool m_parked = false;
};

// Bytes of a record buffer for whole-record decoding.
class BufferSource {
 public:
  BufferSource(const lt_uint8* data, lt_uint32 size) : m_data(data), m_size(size) {}
  LT_STATUS readMarker(lt_uint8* marker) {
    if (m_size < 2) return LT_STS_MG2_BadMarker;
    marker[0] = m_data[0];
    marker[1] = m_data[1];
    m_next = 2;
    return LT_STS_Success;
  }
  lt_uint8 take() {
    if (m_next >= m_size) invalidRecord();
    return m_data[m_next++];
  }
  void backOntoMarker() { m_next -= 2; }

 private:
  const lt_uint8* m_data;
  lt_uint32 m_size;
  lt_uint32 m_next = 0;
};

// Bytes of a record read from a stream one at a time.
class StreamSource {
 public:
  explicit StreamSource(LTIOStreamInf& stream) : m_stream(stream) {}
  LT_STATUS readMarker(lt_uint8* marker) {
    return m_stream.read(marker, 2) == 2 ? LT_STS_Success : LT_STS_MG2_ShortRead;
  }
  lt_uint8 take() {
    lt_uint8 byte = 0;
    if (m_stream.read(&byte, 1) != 1) throw LTUtilException(LT_STS_MG2_ShortRead);
    return byte;
  }
  void backOntoMarker() {
    if (!LT_SUCCESS(m_stream.seek(-2, LTIO_SEEK_FROM_CURRENT))) throw LTUtilException(LT_STS_MG2_StreamFailed);
  }

 private:
  LTIOStreamInf& m_stream;
};

// Bits for whole-record decoding: a marker met at any load ends the data.
// A code bit then answers kStop; field bits come from the marker's 0xFF.
template <class Source>
class RecordBits {
 public:
  explicit RecordBits(Source& source) : m_source(source) {}
  bool parked() const { return m_parked; }

  int codeBit() {
    if (m_position == 8 && !load()) return kStop;
    return kByteBits.bit[m_current][m_position++];
  }
  int rawBit() {
    if (m_position == 8) load();
    return kByteBits.bit[m_current][m_position++];
  }

 private:
  // False when the data have ended at a marker.
  bool load() {
    m_position = 0;
    m_current = kMarkerByte;
    if (m_parked) return false;
    const lt_uint8 byte = m_source.take();
    if (byte == kMarkerByte && m_source.take() != 0) {
      m_parked = true;
      m_source.backOntoMarker();
      return false;
    }
    m_current = byte;
    return true;
  }

  Source& m_source;
  lt_uint8 m_current = 0;
  lt_uint32 m_position = 8;
  bool m_parked = false;
};

template <class Bits>
lt_uint32 readField(Bits& in, int bits) {
  lt_uint32 value = 0;
  for (int k = 0; k < bits; ++k) value = (value << 1) | static_cast<lt_uint32>(in.rawBit());
  return value;
}

int fieldBits(int symbol) { return symbol == 103 || symbol == 104 || symbol == 106 ? 16 : 8; }

// The coefficient of symbols 101 to 104 from its raw field.
template <class Bits>
lt_int32 fieldValue(Bits& in, int symbol) {
  const lt_uint32 field = readField(in, fieldBits(symbol));
  switch (symbol) {
    case 101:
      return static_cast<lt_int32>(field);
    case 102:
      return -static_cast<lt_int32>(field);
    case 103:
      return static_cast<lt_int16>(field);
    default:
      return -static_cast<lt_int32>(static_cast<lt_int16>(field));
  }
}

bool isValueSymbol(int symbol) { return symbol >= 101 && symbol <= 104; }
bool isSingleSymbol(int symbol) { return symbol >= 107; }

// The zeros of a run symbol (0 to 100, 105, 106).
template <class Bits>
lt_int64 runLength(Bits& in, int symbol) {
  return symbol <= 100 ? symbol : static_cast<lt_int64>(readField(in, fieldBits(symbol)));
}

// How many coefficients a symbol stands for; its raw field is read.
template <class Bits>
lt_int64 coefficientsOf(Bits& in, int symbol) {
  if (isSingleSymbol(symbol)) return 1;
  if (!isValueSymbol(symbol)) return runLength(in, symbol);
  readField(in, fieldBits(symbol));
  return 1;
}

}  // namespace

LT_STATUS mg2HuffmanCodes(const lt_uint8* counts, std::vector<lt_uint8>& lengths, std::vector<lt_uint16>& codes) {
  lengths.clear();
  codes.clear();
  lt_uint32 total = 0;
  for (int k = 0; k < 16; ++k) total += counts[k];
  if (total > kMaxCodes) return LT_STS_MG2_InvalidCode;
  for (lt_uint8 length = 1; length <= 16; ++length) lengths.insert(lengths.end(), counts[length - 1], length);
  lt_uint32 code = 0;
  lt_uint32 size = lengths.empty() ? 0 : lengths.front();
  for (const lt_uint8 length : lengths) {
    while (size < length) {
      code <<= 1;
      ++size;
    }
    if (code >= (1u << size)) return LT_STS_MG2_InvalidCode;
    codes.push_back(static_cast<lt_uint16>(code++));
  }
  return LT_STS_Success;
}

MG2HuffmanDecoder::MG2HuffmanDecoder(const lt_uint8* counts, const lt_uint8* values) {
  LT_ASSERT(counts != nullptr);
  std::fill(&m_child[0][0], &m_child[0][0] + 2 * 256, kNoChild);
  std::vector<lt_uint8> lengths;
  std::vector<lt_uint16> codes;
  if (counts == nullptr || !LT_SUCCESS(mg2HuffmanCodes(counts, lengths, codes))) invalidRecord();
  if (!codes.empty() && values == nullptr) invalidRecord();
  lt_uint32 nextNode = 1;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    lt_uint32 node = 0;
    for (int bit = lengths[k] - 1; bit > 0; --bit) {
      lt_uint16& slot = m_child[(codes[k] >> bit) & 1][node];
      if (slot == kNoChild) {
        if (nextNode > kMaxInnerNodes) invalidRecord();
        slot = static_cast<lt_uint16>(nextNode++);
      } else if (slot >= kFirstLeaf) {
        invalidRecord();  // a shorter code is a prefix of this one
      }
      node = slot;
    }
    lt_uint16& leaf = m_child[codes[k] & 1][node];
    if (leaf != kNoChild) invalidRecord();  // this code is a prefix of another
    leaf = static_cast<lt_uint16>(kFirstLeaf + values[k]);
  }
  for (lt_uint32 byte = 0; byte < 256; ++byte) {
    Fast entry{0, 0};
    lt_uint32 node = 0;
    for (int k = 0; k < 8; ++k) {
      node = m_child[(byte >> (7 - k)) & 1][node];
      if (node >= kFirstLeaf) {
        entry = {static_cast<lt_uint16>(node), static_cast<lt_uint8>(k + 1)};
        break;
      }
    }
    m_fast[byte] = entry;
  }
}

template <class Bits>
int MG2HuffmanDecoder::readSymbol(Bits& in) const {
  lt_uint32 node = 0;
  do {
    const int bit = in.codeBit();
    if (bit < 0) return kStop;
    node = m_child[bit][node];
  } while (node < kFirstLeaf);
  return node <= kLastLeaf ? static_cast<int>(node - kFirstLeaf) : kInvalid;
}

template <class Bits>
int MG2HuffmanDecoder::readRegionSymbol(Bits& in) const {
  lt_uint32 byte = 0;
  if (!in.peekCodeByte(byte) || m_fast[byte].bits == 0) return readSymbol(in);
  const Fast entry = m_fast[byte];
  in.skipCodeBits(entry.bits);
  return entry.node <= kLastLeaf ? static_cast<int>(entry.node - kFirstLeaf) : kInvalid;
}

std::unique_ptr<HDDecodeState> MG2HuffmanDecoder::decodeRegion(const lt_uint8* data, lt_uint32 size, lt_int32* out,
                                                               const LTIRect& record, const LTIRect& region,
                                                               const HDDecodeState* state) const {
  LT_ASSERT(out != nullptr);
  const bool regionInRecord = !region.isEmpty() && record.intersection(region) == region;
  LT_ASSERT(regionInRecord);
  if (out == nullptr || data == nullptr || !regionInRecord) return nullptr;

  RegionBits in(data, size);
  lt_int64 n = 0;
  if (state != nullptr) {
    in.restore(*state);
    n = state->coefficientIndex;
  } else {
    if (size < 2 || data[0] != kMarkerByte || data[1] != kRecordMarker) {
      throw LTUtilException(LT_STS_MG2_RecordMarker);
    }
    if (size >= 4 && data[2] == kMarkerByte && data[3] != 0) return nullptr;  // no coefficients
    in.startAt(2);
  }
  const auto symbol = [this, &in] {
    if (in.parked()) invalidRecord();
    const int s = readRegionSymbol(in);
    if (s < 0) invalidRecord();
    return s;
  };

  const lt_int64 recordWidth = record.getWidth();
  const lt_int64 regionWidth = region.getWidth();
  const lt_int64 outEnd = regionWidth * region.getHeight();
  // Coefficient indexes of the current region row's first and one-past-last
  // coefficient, and the output position of the index n.
  lt_int64 start = (lt_int64{region.uLeft.y} - record.uLeft.y) * recordWidth + (lt_int64{region.uLeft.x} - record.uLeft.x);
  lt_int64 rowEnd = start + regionWidth;
  lt_int64 outPos = 0;
  const auto passRowsBefore = [&] {
    while (rowEnd < n && outPos < outEnd) {
      outPos += regionWidth;
      start += recordWidth;
      rowEnd += recordWidth;
    }
  };
  while (outPos < outEnd) {
    while (n < start) n += coefficientsOf(in, symbol());
    passRowsBefore();
    if (start > n) continue;
    outPos += n - start;
    if (outPos >= outEnd) break;
    while (n < rowEnd) {
      const int s = symbol();
      if (isSingleSymbol(s) || isValueSymbol(s)) {
        out[outPos++] = isSingleSymbol(s) ? s - 180 : fieldValue(in, s);
        ++n;
      } else {
        const lt_int64 run = runLength(in, s);
        outPos += std::min(run, rowEnd - n);
        n += run;
      }
    }
    start += recordWidth;
    rowEnd += recordWidth;
    passRowsBefore();
  }

  if (region.lRight == record.lRight) return nullptr;
  auto resume = std::make_unique<HDDecodeState>();
  in.save(*resume);
  resume->coefficientIndex = n;
  return resume;
}

template <class Source>
LT_STATUS MG2HuffmanDecoder::decodeRecordFrom(Source& source, lt_int16* out, lt_uint32 capacity,
                                              lt_uint32& count) const {
  count = 0;
  lt_uint8 marker[2];
  LT_STATUS status = source.readMarker(marker);
  if (!LT_SUCCESS(status)) return status;
  if (marker[0] != kMarkerByte || marker[1] != kRecordMarker) return LT_STS_MG2_BadMarker;
  const auto emit = [&](lt_int32 value, lt_int64 times) {
    for (lt_int64 k = 0; k < times; ++k) {
      if (count >= capacity) invalidRecord();
      out[count++] = static_cast<lt_int16>(value);
    }
  };
  RecordBits<Source> in(source);
  try {
    while (!in.parked()) {
      const int s = readSymbol(in);
      if (s < 0) break;
      if (isSingleSymbol(s)) {
        emit(s - 180, 1);
      } else if (isValueSymbol(s)) {
        emit(fieldValue(in, s), 1);
      } else {
        emit(0, runLength(in, s));
      }
    }
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
  return LT_STS_Success;
}

LT_STATUS MG2HuffmanDecoder::decodeRecord(const lt_uint8* data, lt_uint32 size, lt_int16* out, lt_uint32 capacity,
                                          lt_uint32& count) const {
  count = 0;
  if (data == nullptr || (out == nullptr && capacity > 0)) return LT_STS_MG2_BadMarker;
  BufferSource source(data, size);
  return decodeRecordFrom(source, out, capacity, count);
}

LT_STATUS MG2HuffmanDecoder::decodeRecord(LTIOStreamInf& stream, lt_int16* out, lt_uint32 capacity,
                                          lt_uint32& count) const {
  count = 0;
  if (out == nullptr && capacity > 0) return LT_STS_MG2_BadMarker;
  StreamSource source(stream);
  return decodeRecordFrom(source, out, capacity, count);
}

}  // namespace Rastrel
