/*
 * Tests LTIMetadataClassicalReader on encoded metadata blocks. Each named block is read from
 * memory into a fresh database, and the status, the records in order and, for successful reads,
 * the final stream position are compared with the expected values. The blocks are hex strings from
 * an included table, decoded once into a map. Expected describes a record by key, type, dimensions
 * and values; numbers are kept as raw bytes, so every numeric type is compared the same way. A
 * second test reads into a filled database to show how keys are replaced.
 */
#include "lti_metadata_reader.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Rastrel {
namespace {

// The blocks of the test encoder, by name.
const std::map<std::string, std::vector<uint8_t>>& encodedBlocks() {
  // The map is built once, on the first call, as a function-local static; if a name appears twice,
  // the later row's bytes win.
  static const std::map<std::string, std::vector<uint8_t>> blocks = [] {
    struct Row {
      const char* name;
      const char* hex;
    };
    static const Row rows[] = {
#include "classical_blocks.inc"
    };
    std::map<std::string, std::vector<uint8_t>> byName;
    // fromHex turns each row's hex text into the block's bytes.
    for (const auto& row : rows) byName[row.name] = fromHex(row.hex);
    return byName;
  }();
  return blocks;
}

// A record as the test expects it: key, type, dimensions and values
// (numbers as their bytes, texts as texts).
struct Expected {
  std::string key;
  LTIMetadataDataType type;
  std::vector<uint32_t> dims;
  std::vector<uint8_t> numbers;
  std::vector<std::string> texts;
};

// This marker tells "no dims given" apart from an explicit empty list, which the no_dims case
// needs.
constexpr uint32_t kCountOfValues = 0xFFFFFFFFu;  // one dimension as long as the values

template <typename T> Expected numeric(const std::string& key, LTIMetadataDataType type, std::vector<T> values,
                                       std::vector<uint32_t> dims = {kCountOfValues}) {
  // For example, values {0, 255, 7} without dims get {3}; {1..6} with {2, 3} keeps {2, 3}; and {6}
  // with {} keeps no dimensions.
  if (dims == std::vector<uint32_t>{kCountOfValues}) dims = {static_cast<uint32_t>(values.size())};
  // The values are copied in host byte order, so they are compared against the reader's in-memory
  // values, not against the encoded bytes.
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return {key, type, dims, bytes, {}};
}

Expected text(const std::string& key, std::vector<std::string> texts) {
  // A text record has one dimension equal to its number of strings, and no number bytes.
  return {key, LTI_METADATA_DATATYPE_ASCII, {static_cast<uint32_t>(texts.size())}, {}, texts};
}

void expectRecords(const LTIMetadataDatabase& db, const std::vector<Expected>& expected) {
  // Records are matched by position, so order counts. A failed ASSERT here leaves only this
  // helper; the calling test keeps running.
  ASSERT_EQ(db.getIndexCount(), expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    ASSERT_EQ(db.getRecordAt(i, record), LT_STS_Success);
    const Expected& e = expected[i];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(record->getKeyName(), e.key);
    EXPECT_EQ(record->getDataType(), e.type);
    EXPECT_EQ(std::vector<uint32_t>(record->getDims(), record->getDims() + record->getNumDims()), e.dims);
    uint32_t numDims = 0;
    const uint32_t* dims = nullptr;
    // For text records the value array is an array of C strings; for all other types it is the
    // packed numbers.
    const void* values = record->getArrayData(numDims, dims);
    if (e.type == LTI_METADATA_DATATYPE_ASCII) {
      const auto* texts = static_cast<const char* const*>(values);
      ASSERT_EQ(record->getNumValues(), e.texts.size());
      for (size_t t = 0; t < e.texts.size(); ++t) EXPECT_EQ(texts[t], e.texts[t]);
    } else {
      // Numbers must match in both total size and every byte.
      ASSERT_EQ(record->getDataSize(), e.numbers.size());
      EXPECT_EQ(std::memcmp(values, e.numbers.data(), e.numbers.size()), 0);
    }
  }
}

struct BlockCase {
  const char* block;
  LT_STATUS status;
  std::vector<Expected> records;
};

TEST(ClassicalReader, EncodedBlocksReadIntoTheirRecords) {
  const Expected width = numeric<uint32_t>("IMAGE::WIDTH", LTI_METADATA_DATATYPE_UINT32, {512});
  const LT_STATUS malformed = LT_STS_MetadataMalformed;
  // Status 0 is success. A malformed block may still keep the records read before the fault, as
  // eleven_dims and the truncated blocks keep the width.
  const BlockCase cases[] = {
      {"width", 0, {width}},
      {"width_version1", 0, {width}},
      {"width_version2", malformed, {}},
      {"texts", 0, {text("USER::KEYWORDS", {"a", "bc"})}},
      {"no_dims", 0, {numeric<uint32_t>("IMAGE::COMPRESSION_NLEV", LTI_METADATA_DATATYPE_UINT32, {6}, {})}},
      {"eleven_dims", malformed, {width}},
      {"truncated", malformed, {width}},
      {"truncated_in_value", malformed, {width}},
      {"empty_key", 0, {width}},
      {"duplicate", 0, {text("ASCII::COMMENT", {"x"}), numeric<uint32_t>("IMAGE::WIDTH", LTI_METADATA_DATATYPE_UINT32, {2})}},
      {"all_types",
       0,
       {numeric<uint8_t>("T::U8", LTI_METADATA_DATATYPE_UINT8, {0, 255, 7}),
        numeric<uint16_t>("T::U16", LTI_METADATA_DATATYPE_UINT16, {0, 65535, 258}),
        numeric<uint32_t>("T::U32", LTI_METADATA_DATATYPE_UINT32, {0, 4294967295u, 16909060}),
        text("T::TEXT", {"", "two words", std::string(600, 'z')}),
        numeric<float>("T::F32", LTI_METADATA_DATATYPE_FLOAT32, {1.5f, -0.25f, 3.4028234663852886e38f}),
        numeric<double>("T::F64", LTI_METADATA_DATATYPE_FLOAT64, {2.5, -1e-300, 1.7976931348623157e308}),
        numeric<int8_t>("T::S8", LTI_METADATA_DATATYPE_SINT8, {-128, 127, -1}),
        numeric<int16_t>("T::S16", LTI_METADATA_DATATYPE_SINT16, {-32768, 32767, -2}),
        numeric<int32_t>("T::S32", LTI_METADATA_DATATYPE_SINT32, {-2147483647 - 1, 2147483647, -3}),
        numeric<uint16_t>("T::ARRAY", LTI_METADATA_DATATYPE_UINT16, {1, 2, 3, 4, 5, 6}, {2, 3})}},
      {"key_99", 0, {numeric<uint8_t>(std::string(99, 'K'), LTI_METADATA_DATATYPE_UINT8, {1})}},
      {"negative_count", malformed, {}},
      {"negative_dim", malformed, {}},
      {"overflowing_product", malformed, {}},
      {"count_not_product", malformed, {}},
      {"count_without_dims", malformed, {}},
      {"long_key", malformed, {}},
      {"beyond_stream", malformed, {}},
      {"huge_text_count", malformed, {}},
      {"type_code_4", malformed, {}},
      {"type_code_11", malformed, {}},
      {"header_only", malformed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const auto found = encodedBlocks().find(c.block);
    ASSERT_NE(found, encodedBlocks().end());
    // The block's bytes are served from memory; a null stream stops this case only.
    auto stream = memoryStream(found->second);
    ASSERT_NE(stream, nullptr);
    LTIMetadataDatabase db;
    LTIMetadataClassicalReader reader(db, *stream);
    EXPECT_EQ(reader.read(), c.status);
    expectRecords(db, c.records);
    // A successful read must use up the whole block, so the stream ends at its size; empty_key is
    // not held to this.
    if (c.status == 0 && std::string(c.block) != "empty_key") {
      EXPECT_EQ(stream->tell(), int64_t(found->second.size()));
    }
  }
}

TEST(ClassicalReader, ReadingIntoAFilledDatabaseReplacesItsKeys) {
  LTIMetadataDatabase db;
  const uint32_t old = 7;
  db.add(LTIMetadataRecord("IMAGE::WIDTH", LTI_METADATA_DATATYPE_UINT32, &old));
  db.add(LTIMetadataRecord("OTHER", LTI_METADATA_DATATYPE_UINT32, &old));
  auto stream = memoryStream(encodedBlocks().at("width"));
  LTIMetadataClassicalReader reader(db, *stream);
  EXPECT_EQ(reader.read(), LT_STS_Success);
  // After the read, IMAGE::WIDTH holds 512 and now comes after OTHER, so the new record replaces
  // the old one rather than updating it in place; the unrelated key keeps its value 7.
  expectRecords(db, {numeric<uint32_t>("OTHER", LTI_METADATA_DATATYPE_UINT32, {7}),
                     numeric<uint32_t>("IMAGE::WIDTH", LTI_METADATA_DATATYPE_UINT32, {512})});
}

}  // namespace
}  // namespace Rastrel
