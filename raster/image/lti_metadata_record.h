// Metadata records and the metadata database.
#pragma once

#include "lti_foundation.h"
#include "lti_metadata_tag.h"
#include "lti_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Rastrel {

// A named value, vector or array of one metadata data type. Text records
// hold their texts in one buffer, each text followed by its NUL, and hand
// out an array of const char* over it, made when first asked for and kept
// (so a text record costs its text bytes until its values are looked at:
// millions of empty texts cost a byte each).
// Constructors throw LTUtilException: 1 for a type outside 1..11 or a tag
// without a key, 8 when the size overflows or memory runs out.
class LTIMetadataRecord {
public:
  // A text record over texts packed as `packTexts` makes them: exactly the
  // product of the dimensions (1 with none) NUL-terminated texts, one after
  // the other, taken without a copy; throws LTUtilException(1) otherwise.
  static LTIMetadataRecord fromPackedTexts(const char* key, std::vector<char>&& packed, uint32_t numDims,
                                           const uint32_t* dims);

  LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* value);
  LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* value);
  LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* values, uint32_t count);
  LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* values, uint32_t count);
  LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* values,
                    uint32_t numDims, const uint32_t* dims);
  LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* values,
                    uint32_t numDims, const uint32_t* dims);
  LTIMetadataRecord(const LTIMetadataRecord& other);
  LTIMetadataRecord(LTIMetadataRecord&& other) noexcept = default;
  LTIMetadataRecord& operator=(const LTIMetadataRecord&) = delete;
  ~LTIMetadataRecord() = default;

  const char* getKeyName() const { return m_key.c_str(); }
  LTIMetadataTag getTag() const { return metadataKeyToTag(m_key.c_str()); }
  LTIMetadataDataType getDataType() const { return m_type; }
  uint32_t getNumDims() const { return static_cast<uint32_t>(m_dims.size()); }
  const uint32_t* getDims() const { return m_dims.data(); }
  // Number of values: the product of the dimensions (1 with none).
  uint64_t getNumValues() const { return m_count; }

  bool isScalar() const { return m_dims.size() == 1 && m_dims[0] == 1; }
  bool isVector() const { return m_dims.size() == 1; }
  bool isArray() const { return true; }

  const void* getScalarData() const { return isScalar() ? values() : nullptr; }
  const void* getVectorData(uint32_t& length) const;
  const void* getArrayData(uint32_t& numDims, const uint32_t*& dims) const;

  // Bytes of the values block; each text counts as one 64-bit pointer.
  uint64_t getDataSize() const;
  uint64_t getSerializedSize() const;
  static uint32_t getElementSize(const void* values, uint32_t index, LTIMetadataDataType type);
  // Bytes of one stored value of a numeric type (text: pointer size); 0 outside 1..11.
  static uint32_t getValueSize(LTIMetadataDataType type);

private:
  LTIMetadataRecord() = default;
  // Key, type, dimensions and count, checked; the values are left to the caller.
  void setShape(const char* key, LTIMetadataDataType type, uint32_t numDims, const uint32_t* dims);
  void build(const char* key, LTIMetadataDataType type, const void* values, uint32_t numDims,
             const uint32_t* dims);
  const void* values() const;
  const char* const* textView() const;

  std::string m_key;
  LTIMetadataDataType m_type = LTI_METADATA_DATATYPE_INVALID;
  std::vector<uint32_t> m_dims;
  uint64_t m_count = 0;
  std::vector<uint8_t> m_numbers;
  std::vector<char> m_texts;  // every text followed by its NUL
  // One pointer a text into m_texts, made on first demand; moving the record
  // moves m_texts' storage with it, so the pointers stay good.
  mutable std::vector<const char*> m_textView;
  mutable bool m_hasTextView = false;
};

class LTIMetadataDatabase {
public:
  LTIMetadataDatabase() = default;
  LTIMetadataDatabase(const LTIMetadataDatabase& other);
  LTIMetadataDatabase& operator=(const LTIMetadataDatabase&) = delete;
  virtual ~LTIMetadataDatabase();

  LT_STATUS add(const LTIMetadataRecord& record);
  // The same, taking the record's values instead of copying them.
  LT_STATUS add(LTIMetadataRecord&& record);
  LT_STATUS addAll(const LTIMetadataDatabase& other);
  LT_STATUS get(LTIMetadataTag tag, const LTIMetadataRecord*& record) const;
  LT_STATUS get(const char* key, const LTIMetadataRecord*& record) const;
  bool has(LTIMetadataTag tag) const;
  bool has(const char* key) const;
  LT_STATUS remove(LTIMetadataTag tag);
  LT_STATUS remove(const char* key);
  LT_STATUS removeAll();
  uint32_t getIndexCount() const { return static_cast<uint32_t>(m_records.size()); }
  LT_STATUS getRecordAt(uint32_t index, const LTIMetadataRecord*& record) const;
  uint64_t getSerializedSize() const;
  void sortByKey();

private:
  std::vector<std::unique_ptr<LTIMetadataRecord>>::const_iterator find(const char* key) const;

  std::vector<std::unique_ptr<LTIMetadataRecord>> m_records;
};

}  // namespace Rastrel
