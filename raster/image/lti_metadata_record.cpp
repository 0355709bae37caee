/*
 * Implements metadata records and the database that owns them. Each record holds a key, a data
 * type, dimensions and a value count, plus either packed numeric bytes or texts packed one after
 * another, each ending in its NUL. Every public constructor goes through build, which calls
 * setShape to check and set key, type and dims, then copies numbers or packs texts;
 * fromPackedTexts adopts a buffer that is already packed. Failures are thrown as LTUtilException
 * carrying a status, with allocation failures turned into LT_STS_OutOfMemory. The database keeps
 * records in insertion order through unique_ptr, searches them linearly by key, and refuses
 * duplicate keys.
 */
#include "lti_metadata_record.h"


#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Rastrel {

namespace {

[[noreturn]] void throwStatus(LT_STATUS status) { throw LTUtilException(status); }

// A tag with no key throws LT_STS_Failure, so tag constructors never pass a null key on.
const char* keyOfTag(LTIMetadataTag tag) {
  const char* key = metadataTagToKey(tag);
  if (key == nullptr) throwStatus(LT_STS_Failure);
  return key;
}

// One dimension of length 1, so the single-value constructors make records that isScalar accepts.
const uint32_t kOne = 1;

}  // namespace

// ASCII returns the pointer size because text values come in, and go out through textView, as
// arrays of const char*. The packed buffer itself stores no pointers.
uint32_t LTIMetadataRecord::getValueSize(LTIMetadataDataType type) {
  switch (type) {
    case LTI_METADATA_DATATYPE_UINT8: case LTI_METADATA_DATATYPE_SINT8: return 1;
    case LTI_METADATA_DATATYPE_UINT16: case LTI_METADATA_DATATYPE_SINT16: return 2;
    case LTI_METADATA_DATATYPE_UINT32: case LTI_METADATA_DATATYPE_SINT32:
    case LTI_METADATA_DATATYPE_FLOAT32: return 4;
    case LTI_METADATA_DATATYPE_UINT64: case LTI_METADATA_DATATYPE_SINT64:
    case LTI_METADATA_DATATYPE_FLOAT64: return 8;
    case LTI_METADATA_DATATYPE_ASCII: return sizeof(const char*);
    default: LT_ASSERT(0); return 0;
  }
}

LTIMetadataRecord::LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* value) {
  build(keyOfTag(tag), type, value, 1, &kOne);
}
LTIMetadataRecord::LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* value) {
  build(key, type, value, 1, &kOne);
}
LTIMetadataRecord::LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* values,
                                     uint32_t count) {
  // The count becomes a single dimension, so the record is a vector of count values, and a count
  // of 1 makes a scalar.
  build(keyOfTag(tag), type, values, 1, &count);
}
LTIMetadataRecord::LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* values,
                                     uint32_t count) {
  build(key, type, values, 1, &count);
}
LTIMetadataRecord::LTIMetadataRecord(LTIMetadataTag tag, LTIMetadataDataType type, const void* values,
                                     uint32_t numDims, const uint32_t* dims) {
  build(keyOfTag(tag), type, values, numDims, dims);
}
LTIMetadataRecord::LTIMetadataRecord(const char* key, LTIMetadataDataType type, const void* values,
                                     uint32_t numDims, const uint32_t* dims) {
  build(key, type, values, numDims, dims);
}

// The text view is not copied, because its pointers aim into other.m_texts; the copy builds its
// own on first use. bad_alloc is replaced by an LTUtilException with LT_STS_OutOfMemory.
LTIMetadataRecord::LTIMetadataRecord(const LTIMetadataRecord& other) try
    : m_key(other.m_key),
      m_type(other.m_type),
      m_dims(other.m_dims),
      m_count(other.m_count),
      m_numbers(other.m_numbers),
      m_texts(other.m_texts) {
} catch (const std::bad_alloc&) {
  throwStatus(LT_STS_OutOfMemory);
}

void LTIMetadataRecord::setShape(const char* key, LTIMetadataDataType type, uint32_t numDims,
                                 const uint32_t* dims) {
  // Only types in the enumerated range from UINT8 to ASCII are accepted.
  if (key == nullptr || type < LTI_METADATA_DATATYPE_UINT8 || type > LTI_METADATA_DATATYPE_ASCII)
    throwStatus(LT_STS_Failure);
  if (numDims > 0 && dims == nullptr) throwStatus(LT_STS_Failure);
  // A zero dimension makes count 0. For example, dims {2,3} with FLOAT32 give count 6 and 24
  // bytes.
  uint64_t count = 1;
  for (uint32_t i = 0; i < numDims; ++i)
    if (__builtin_mul_overflow(count, uint64_t{dims[i]}, &count)) throwStatus(LT_STS_OutOfMemory);
  uint64_t bytes = 0;
  // A byte total above half of SIZE_MAX is refused as out of memory before anything is allocated.
  if (__builtin_mul_overflow(count, uint64_t{getValueSize(type)}, &bytes) || bytes > SIZE_MAX / 2)
    throwStatus(LT_STS_OutOfMemory);
  try {
    m_key = key;
    m_dims.assign(dims, dims + numDims);
  } catch (const std::bad_alloc&) {
    throwStatus(LT_STS_OutOfMemory);
  } catch (const std::length_error&) {
    throwStatus(LT_STS_OutOfMemory);
  }
  // Type and count are set only after the fallible assignments succeed.
  m_type = type;
  m_count = count;
}

void LTIMetadataRecord::build(const char* key, LTIMetadataDataType type, const void* values,
                              uint32_t numDims, const uint32_t* dims) {
  setShape(key, type, numDims, dims);
  // Values may be null only when the count is 0, that is, when some dimension is 0.
  if (m_count > 0 && values == nullptr) throwStatus(LT_STS_Failure);
  try {
    if (type == LTI_METADATA_DATATYPE_ASCII) {
      const char* const* texts = static_cast<const char* const*>(values);
      // The exact total is summed first so that one reserve sizes m_texts. A null text pointer is
      // stored as an empty text, so every text adds at least its NUL.
      uint64_t size = 0;
      for (uint64_t i = 0; i < m_count; ++i) size += (texts[i] != nullptr ? std::strlen(texts[i]) : 0) + 1;
      m_texts.reserve(static_cast<size_t>(size));
      for (uint64_t i = 0; i < m_count; ++i) {
        const char* text = texts[i] != nullptr ? texts[i] : "";
        m_texts.insert(m_texts.end(), text, text + std::strlen(text) + 1);
      }
    } else if (m_count > 0) {
      const uint8_t* first = static_cast<const uint8_t*>(values);
      // Numeric values are copied as raw bytes, count times the width.
      m_numbers.assign(first, first + m_count * getValueSize(type));
    }
  } catch (const std::bad_alloc&) {
    throwStatus(LT_STS_OutOfMemory);
  } catch (const std::length_error&) {
    throwStatus(LT_STS_OutOfMemory);
  }
}

LTIMetadataRecord LTIMetadataRecord::fromPackedTexts(const char* key, std::vector<char>&& packed, uint32_t numDims,
                                                     const uint32_t* dims) {
  LTIMetadataRecord record;
  record.setShape(key, LTI_METADATA_DATATYPE_ASCII, numDims, dims);
  const auto texts = static_cast<uint64_t>(std::count(packed.begin(), packed.end(), '\0'));
  // There must be exactly count NULs, and the buffer must end on one, so no unterminated tail is
  // left. For example, "a\0\0" with dims {2} holds "a" and "". On a throw, packed has not been
  // moved from.
  if (texts != record.m_count || (!packed.empty() && packed.back() != '\0')) throwStatus(LT_STS_Failure);
  record.m_texts = std::move(packed);
  return record;
}

// Walks m_texts from NUL to NUL, adding one pointer per text, then caches the array, so later
// calls return the same pointers.
const char* const* LTIMetadataRecord::textView() const {
  if (!m_hasTextView) {
    m_textView.reserve(static_cast<size_t>(m_count));
    for (size_t at = 0; at < m_texts.size(); at += std::strlen(&m_texts[at]) + 1) m_textView.push_back(&m_texts[at]);
    m_hasTextView = true;
  }
  return m_textView.data();
}

const void* LTIMetadataRecord::values() const {
  if (m_type == LTI_METADATA_DATATYPE_ASCII) return textView();
  return m_numbers.data();
}

const void* LTIMetadataRecord::getVectorData(uint32_t& length) const {
  // For a record that is not a vector, length is left unset.
  if (!isVector()) return nullptr;
  length = m_dims[0];
  return values();
}

const void* LTIMetadataRecord::getArrayData(uint32_t& numDims, const uint32_t*& dims) const {
  numDims = getNumDims();
  dims = m_dims.data();
  return values();
}

// For text records this counts one pointer per text, not the text bytes.
uint64_t LTIMetadataRecord::getDataSize() const { return m_count * getValueSize(m_type); }

uint32_t LTIMetadataRecord::getElementSize(const void* values, uint32_t index, LTIMetadataDataType type) {
  if (type == LTI_METADATA_DATATYPE_ASCII) {
    const char* text = static_cast<const char* const*>(values)[index];
    return static_cast<uint32_t>(std::strlen(text) + 1);
  }
  return getValueSize(type);
}

uint64_t LTIMetadataRecord::getSerializedSize() const {
  // The size is the key plus its NUL, two 4-byte fields and four bytes per dimension, then the
  // text bytes with their NULs or the numeric value bytes.
  uint64_t size = m_key.size() + 1 + 4 + 4 + 4 * uint64_t{getNumDims()};
  if (m_type == LTI_METADATA_DATATYPE_ASCII) {
    size += m_texts.size();
  } else {
    size += getDataSize();
  }
  return size;
}

// ---------------------------------------------------------------------------

LTIMetadataDatabase::LTIMetadataDatabase(const LTIMetadataDatabase& other) {
  // The new database starts empty. Only OutOfMemory is thrown, and other failures are only
  // asserted.
  const LT_STATUS status = addAll(other);
  LT_ASSERT(status == LT_STS_Success);
  if (status == LT_STS_OutOfMemory) throwStatus(status);
}

LTIMetadataDatabase::~LTIMetadataDatabase() { removeAll(); }

std::vector<std::unique_ptr<LTIMetadataRecord>>::const_iterator LTIMetadataDatabase::find(
    const char* key) const {
  // The search is linear with strcmp, and a null key matches nothing.
  if (key == nullptr) return m_records.end();
  return std::find_if(m_records.begin(), m_records.end(),
                      [key](const auto& record) { return std::strcmp(record->getKeyName(), key) == 0; });
}

LT_STATUS LTIMetadataDatabase::add(const LTIMetadataRecord& record) {
  // A duplicate key leaves the database unchanged. The copy goes through the copy constructor,
  // whose LTUtilException is turned back into a status.
  if (find(record.getKeyName()) != m_records.end()) return LT_STS_MetadataDuplicate;
  try {
    m_records.push_back(std::make_unique<LTIMetadataRecord>(record));
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
  return LT_STS_Success;
}

LT_STATUS LTIMetadataDatabase::add(LTIMetadataRecord&& record) {
  // The duplicate check comes before the move, so a refused record stays intact for the caller.
  if (find(record.getKeyName()) != m_records.end()) return LT_STS_MetadataDuplicate;
  try {
    m_records.push_back(std::make_unique<LTIMetadataRecord>(std::move(record)));
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS LTIMetadataDatabase::addAll(const LTIMetadataDatabase& other) {
  // The first pass checks every source record against this database before any is added, so a key
  // clash adds nothing.
  for (uint32_t i = 0; i < other.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    const LT_STATUS status = other.getRecordAt(i, record);
    if (status != LT_STS_Success) return status;
    if (record == nullptr) return LT_STS_MetadataMissing;
    if (has(record->getKeyName())) return LT_STS_MetadataDuplicate;
  }
  for (uint32_t i = 0; i < other.getIndexCount(); ++i) {
    const LT_STATUS status = add(*other.m_records[i]);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS LTIMetadataDatabase::get(LTIMetadataTag tag, const LTIMetadataRecord*& record) const {
  return get(metadataTagToKey(tag), record);
}

LT_STATUS LTIMetadataDatabase::get(const char* key, const LTIMetadataRecord*& record) const {
  const auto found = find(key);
  record = found == m_records.end() ? nullptr : found->get();
  return record != nullptr ? LT_STS_Success : LT_STS_MetadataNotFound;
}

bool LTIMetadataDatabase::has(LTIMetadataTag tag) const { return has(metadataTagToKey(tag)); }
bool LTIMetadataDatabase::has(const char* key) const { return find(key) != m_records.end(); }

LT_STATUS LTIMetadataDatabase::remove(LTIMetadataTag tag) { return remove(metadataTagToKey(tag)); }

LT_STATUS LTIMetadataDatabase::remove(const char* key) {
  const auto found = find(key);
  if (found == m_records.end()) return LT_STS_MetadataNotFound;
  // Erasing destroys the record, so pointers to it from get or getRecordAt are no longer valid,
  // and later records move down one index.
  m_records.erase(found);
  return LT_STS_Success;
}

LT_STATUS LTIMetadataDatabase::removeAll() {
  while (!m_records.empty()) m_records.pop_back();
  return LT_STS_Success;
}

LT_STATUS LTIMetadataDatabase::getRecordAt(uint32_t index, const LTIMetadataRecord*& record) const {
  record = index < m_records.size() ? m_records[index].get() : nullptr;
  return record != nullptr ? LT_STS_Success : LT_STS_MetadataNotFound;
}

uint64_t LTIMetadataDatabase::getSerializedSize() const {
  uint64_t size = 0;
  for (const auto& record : m_records) size += record->getSerializedSize();
  return size;
}

void LTIMetadataDatabase::sortByKey() {
  // stable_sort keeps the relative order of equal keys, although add never admits repeated keys.
  std::stable_sort(m_records.begin(), m_records.end(), [](const auto& a, const auto& b) {
    return std::strcmp(a->getKeyName(), b->getKeyName()) < 0;
  });
}

}  // namespace Rastrel
