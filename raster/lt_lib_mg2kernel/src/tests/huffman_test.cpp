// Code tables and records written by hand: the table builder against the
// JPEG standard's example table, and records whose bytes are their symbols
// (a table giving every symbol 0..254 the 8-bit code of its own value).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mg2_huffmanDecode.h"
#include "test_support/mg2_bytes.h"

namespace Rastrel {
namespace {

using TestSupport::Bytes;
using TestSupport::memoryStream;

std::string bitText(lt_uint16 code, lt_uint8 length) {
  std::string text;
  for (int bit = length - 1; bit >= 0; --bit) text += ((code >> bit) & 1) ? '1' : '0';
  return text;
}

TEST(HuffmanTable, JpegLuminanceDcCodes) {
  const lt_uint8 counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<lt_uint8> lengths;
  std::vector<lt_uint16> codes;
  ASSERT_EQ(mg2HuffmanCodes(counts, lengths, codes), 0u);
  const char* const expected[] = {"00",   "010",   "011",    "100",     "101",      "110",
                                  "1110", "11110", "111110", "1111110", "11111110", "111111110"};
  ASSERT_EQ(codes.size(), 12u);
  for (std::size_t k = 0; k < codes.size(); ++k) EXPECT_EQ(bitText(codes[k], lengths[k]), expected[k]) << k;
}

// Every symbol 0..254 coded by its own value in 8 bits.
struct IdentityTable {
  IdentityTable() {
    counts[7] = 255;
    for (int v = 0; v < 255; ++v) values[v] = static_cast<lt_uint8>(v);
  }
  lt_uint8 counts[16] = {};
  lt_uint8 values[255] = {};
};

std::vector<lt_uint8> record(const char* dataHex) { return Bytes().hex("ffa3").hex(dataHex).hex("ffa3").bytes(); }

// Decodes the regions in turn through the returned states into a record-sized
// array; a region of the last call reaching the record's corner returns null.
std::vector<lt_int32> decodeInRegions(const MG2HuffmanDecoder& decoder, const std::vector<lt_uint8>& bytes,
                                      const LTIRect& rec, const std::vector<LTIRect>& regions) {
  std::vector<lt_int32> all(static_cast<std::size_t>(rec.getWidth() * rec.getHeight()), 0);
  std::unique_ptr<HDDecodeState> state;
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const LTIRect& region = regions[k];
    std::vector<lt_int32> out(static_cast<std::size_t>(region.getWidth() * region.getHeight()), 0);
    // A fresh copy of the bytes each time: a state holds only offsets.
    const std::vector<lt_uint8> copy = bytes;
    state = decoder.decodeRegion(copy.data(), static_cast<lt_uint32>(copy.size()), out.data(), rec, region,
                                 state.get());
    EXPECT_EQ(state == nullptr, region.lRight == rec.lRight) << "region " << k;
    for (lt_int32 y = 0; y < region.getHeight(); ++y) {
      for (lt_int32 x = 0; x < region.getWidth(); ++x) {
        all[static_cast<std::size_t>((region.uLeft.y - rec.uLeft.y + y) * rec.getWidth() + region.uLeft.x -
                                     rec.uLeft.x + x)] = out[static_cast<std::size_t>(y * region.getWidth() + x)];
      }
    }
  }
  return all;
}

struct RecordCase {
  const char* name;
  const char* dataHex;
  std::vector<lt_int32> coefficients;  // a 4 x 3 record at (8, 4)
};

const RecordCase kRecords[] = {
    {"symbols", "b5 b3 03 6500 6505 6607 678000 68ff00ff00 b4 00 01",
     {1, -1, 0, 0, 0, 0, 5, -7, -32768, 1, 0, 0}},
    {"runsCrossRows", "b6 06 e0 690003 ae", {2, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0, -6}},
    {"longRun", "6a000b d9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 37}},
    {"rawStuffedByte", "65ff00 66ff00 b4b4b4b4 06", {255, -255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"extremes", "fe 6b 01 6a0008 01", {74, -73, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

class RecordDecode : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordDecode, WholeAndInRegionsGiveTheSameCoefficients) {
  const IdentityTable table;
  const MG2HuffmanDecoder decoder(table.counts, table.values);
  const std::vector<lt_uint8> bytes = record(GetParam().dataHex);
  const LTIRect rec(8, 4, 11, 6);
  const std::vector<lt_int32>& expected = GetParam().coefficients;
  EXPECT_EQ(decodeInRegions(decoder, bytes, rec, {rec}), expected);
  EXPECT_EQ(decodeInRegions(decoder, bytes, rec, {LTIRect(8, 4, 11, 4), LTIRect(8, 5, 11, 6)}), expected);
  EXPECT_EQ(decodeInRegions(decoder, bytes, rec, {LTIRect(8, 4, 11, 4), LTIRect(8, 5, 11, 5), LTIRect(8, 6, 11, 6)}),
            expected);
  // A region narrower than the record: the columns outside stay 0.
  std::vector<lt_int32> middle = expected;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i % 4 == 0 || i % 4 == 3) middle[i] = 0;
  }
  EXPECT_EQ(decodeInRegions(decoder, bytes, rec, {LTIRect(9, 4, 10, 5), LTIRect(9, 6, 10, 6)}), middle);

  std::vector<lt_int16> whole(12, 99);
  lt_uint32 count = 0;
  ASSERT_EQ(decoder.decodeRecord(bytes.data(), static_cast<lt_uint32>(bytes.size()), whole.data(), 12, count), 0u);
  ASSERT_EQ(count, 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(whole[i], static_cast<lt_int16>(expected[i])) << i;
  auto stream = memoryStream(bytes);
  ASSERT_EQ(decoder.decodeRecord(*stream, whole.data(), 12, count), 0u);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(stream->tell(), static_cast<lt_int64>(bytes.size()) - 2);  // resting on the next marker
}

INSTANTIATE_TEST_SUITE_P(
    HandWritten, RecordDecode, ::testing::ValuesIn(kRecords),
    [](const ::testing::TestParamInfo<RecordCase>& row) { return std::string(row.param.name); });

TEST(RegionDecode, StateOnlyWhenTheRecordGoesOn) {
  const IdentityTable table;
  const MG2HuffmanDecoder decoder(table.counts, table.values);
  const std::vector<lt_uint8> bytes = record("0c");
  const LTIRect rec(0, 0, 3, 2);
  std::vector<lt_int32> out(12, 0);
  // Last row but left of the last column: the record goes on.
  EXPECT_NE(decoder.decodeRegion(bytes.data(), 5, out.data(), rec, LTIRect(0, 2, 2, 2), nullptr), nullptr);
  EXPECT_EQ(decoder.decodeRegion(bytes.data(), 5, out.data(), rec, LTIRect(1, 1, 3, 2), nullptr), nullptr);
  EXPECT_EQ(decoder.decodeRegion(bytes.data(), 5, out.data(), rec, rec, nullptr), nullptr);
}

TEST(RegionDecode, EmptyRecordWritesNothing) {
  const IdentityTable table;
  const MG2HuffmanDecoder decoder(table.counts, table.values);
  const std::vector<lt_uint8> bytes = {0xFF, 0xA3, 0xFF, 0xA3};
  std::vector<lt_int32> out(4, 7);
  EXPECT_EQ(decoder.decodeRegion(bytes.data(), 4, out.data(), LTIRect(0, 0, 1, 1), LTIRect(0, 0, 0, 0), nullptr),
            nullptr);
  EXPECT_EQ(out, std::vector<lt_int32>(4, 7));
  std::vector<lt_int16> values(4, 0);
  lt_uint32 count = 9;
  EXPECT_EQ(decoder.decodeRecord(bytes.data(), 4, values.data(), 4, count), 0u);
  EXPECT_EQ(count, 0u);
}

lt_uint32 statusOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
  return 0;
}

TEST(RegionDecode, BadRecords) {
  const IdentityTable table;
  const MG2HuffmanDecoder decoder(table.counts, table.values);
  const LTIRect rec(0, 0, 3, 2);
  std::vector<lt_int32> out(12, 0);
  const auto decode = [&](const std::vector<lt_uint8>& bytes) {
    return statusOf([&] {
      decoder.decodeRegion(bytes.data(), static_cast<lt_uint32>(bytes.size()), out.data(), rec, rec, nullptr);
    });
  };
  EXPECT_EQ(decode({0xFF, 0xA4, 0x0C, 0xFF, 0xA3}), 8021u);
  EXPECT_EQ(decode({0xFF}), 8021u);
  EXPECT_EQ(decode({0xFF, 0xA3, 0x05}), 8022u);              // truncated: 5 of 12 coefficients
  EXPECT_EQ(decode({0xFF, 0xA3, 0x05, 0x65}), 8022u);        // field beyond the buffer
  EXPECT_EQ(decode({0xFF, 0xA3, 0x65, 0xFF}), 8022u);        // cannot tell stuffing from a marker
  EXPECT_EQ(decode({0xFF, 0xA3, 0xFF, 0x00, 0xFF, 0xA3}), 8022u);  // code 255 exists nowhere
  std::vector<lt_int16> values(12, 0);
  lt_uint32 count = 0;
  const std::vector<lt_uint8> bad = {0xFF, 0xA4, 0x0C, 0xFF, 0xA3};
  EXPECT_EQ(decoder.decodeRecord(bad.data(), 5, values.data(), 12, count), 8106u);
  const std::vector<lt_uint8> big = record("0c 0c");
  EXPECT_EQ(decoder.decodeRecord(big.data(), static_cast<lt_uint32>(big.size()), values.data(), 12, count), 8022u);
  EXPECT_EQ(count, 12u);
}

TEST(CodeTables, Refused) {
  const lt_uint8 values[256] = {};
  const struct {
    const char* name;
    lt_uint8 counts[16];
  } rows[] = {
      {"256 codes", {0, 0, 0, 0, 0, 0, 0, 255, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"3 codes of length 1", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"overfull at 4", {1, 1, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"more than 255 inner nodes", {0, 0, 0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(statusOf([&] { MG2HuffmanDecoder decoder(row.counts, values); }), 8022u) << row.name;
  }
  // No codes at all: refused at the first symbol.
  const lt_uint8 none[16] = {};
  const MG2HuffmanDecoder empty(none, values);
  std::vector<lt_int32> out(1, 0);
  const std::vector<lt_uint8> bytes = record("00");
  EXPECT_EQ(statusOf([&] { empty.decodeRegion(bytes.data(), 5, out.data(), LTIRect(0, 0, 0, 0), LTIRect(0, 0, 0, 0), nullptr); }),
            8022u);
  // Full but valid: two codes of length 1.
  const lt_uint8 two[16] = {2};
  EXPECT_EQ(statusOf([&] { MG2HuffmanDecoder decoder(two, values); }), 0u);
}

// Code "0" is symbol 101, code "1" (all ones) symbol 0: a raw field running
// into a marker parks the reader on it, and it would yield symbol 0 forever.
TEST(RegionDecode, AllOnesSymbolZeroOverAMarkerEnds) {
  const lt_uint8 counts[16] = {2};
  const lt_uint8 values[2] = {101, 0};
  const MG2HuffmanDecoder decoder(counts, values);
  const std::vector<lt_uint8> bytes = {0xFF, 0xA3, 0x7F, 0xFF, 0xD9};
  std::vector<lt_int32> out(4, 0);
  EXPECT_EQ(statusOf([&] { decoder.decodeRegion(bytes.data(), 5, out.data(), LTIRect(0, 0, 3, 0), LTIRect(0, 0, 3, 0), nullptr); }),
            8022u);
  EXPECT_EQ(out[0], 255);
  // A region that the field completes returns a state; resuming reads a new symbol.
  std::vector<lt_int32> one(1, 0);
  auto state = decoder.decodeRegion(bytes.data(), 5, one.data(), LTIRect(0, 0, 3, 0), LTIRect(0, 0, 0, 0), nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->parked);
  EXPECT_EQ(one[0], 255);
  std::vector<lt_int32> rest(3, 0);
  EXPECT_EQ(statusOf([&] { decoder.decodeRegion(bytes.data(), 5, rest.data(), LTIRect(0, 0, 3, 0), LTIRect(1, 0, 3, 0), state.get()); }),
            8022u);
  // The whole-record decoder ends at the marker after finishing the field.
  std::vector<lt_int16> whole(4, 0);
  lt_uint32 count = 0;
  EXPECT_EQ(decoder.decodeRecord(bytes.data(), 5, whole.data(), 4, count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(whole[0], 255);
}

}  // namespace
}  // namespace Rastrel
