/*
 * Parses one block of big-endian metadata records from the stream's current position into the
 * metadata database. read() checks a two-word header, then loops over readRecord. For each record,
 * readRecord reads a discarded 32-bit word and a NUL-terminated key, and then, unless the key is
 * empty, it reads the shape through readShape and the values through readValues into one RawRecord
 * that is reused for every record. readShape checks the value bytes against what bytesLeft reports
 * before readValues allocates anything. Records keyed IMAGE::SOM and IMAGE::EOM are not stored.
 * Every other record replaces any record with the same key, and the block ends at an empty key or
 * at IMAGE::EOM.
 */
#include "lti_metadata_reader.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "lt_checked_size.h"

namespace Rastrel {

namespace {

// Status for structural parse failures; read() also reports allocation failures with it.
constexpr LT_STATUS kMalformed = LT_STS_MetadataMalformed;

// Value-type codes of the block and the metadata data types they become.
LTIMetadataDataType classicalTypeToMetadataType(uint32_t code) {
  // Code 0, code 4 and codes above 10 fall to INVALID, which readShape rejects, and no code maps
  // to a 64-bit integer type.
  switch (code) {
    case 1: return LTI_METADATA_DATATYPE_UINT8;
    case 2: return LTI_METADATA_DATATYPE_UINT16;
    case 3: return LTI_METADATA_DATATYPE_UINT32;
    case 5: return LTI_METADATA_DATATYPE_ASCII;
    case 6: return LTI_METADATA_DATATYPE_FLOAT32;
    case 7: return LTI_METADATA_DATATYPE_FLOAT64;
    case 8: return LTI_METADATA_DATATYPE_SINT8;
    case 9: return LTI_METADATA_DATATYPE_SINT16;
    case 10: return LTI_METADATA_DATATYPE_SINT32;
    default: return LTI_METADATA_DATATYPE_INVALID;
  }
}

// Reads one big-endian value of the metadata type's width into out.
bool readNumber(LTIOBigEndianReader& reader, LTIMetadataDataType type, uint8_t* out) {
  // Each case reads exactly the type's width, so callers can place values at a stride of
  // getValueSize(type). memcpy is used because out may sit at any byte offset. Signed types reuse
  // the unsigned reads because the bit pattern is the same, and ASCII falls to default.
  switch (type) {
    case LTI_METADATA_DATATYPE_UINT8: case LTI_METADATA_DATATYPE_SINT8: {
      uint8_t v;
      if (!reader.readUint8(v)) return false;
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case LTI_METADATA_DATATYPE_UINT16: case LTI_METADATA_DATATYPE_SINT16: {
      uint16_t v;
      if (!reader.readUint16(v)) return false;
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case LTI_METADATA_DATATYPE_UINT32: case LTI_METADATA_DATATYPE_SINT32: {
      uint32_t v;
      if (!reader.readUint32(v)) return false;
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case LTI_METADATA_DATATYPE_FLOAT32: {
      float v;
      if (!reader.readFloat32(v)) return false;
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    case LTI_METADATA_DATATYPE_FLOAT64: {
      double v;
      if (!reader.readFloat64(v)) return false;
      std::memcpy(out, &v, sizeof v);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Scratch space for the record being parsed, reused across records by read(), so each helper
// clears the fields it fills. Only one of numbers and texts is filled, chosen by type. texts may
// be moved out between records, and readValues clears it again.
struct LTIMetadataClassicalReader::RawRecord {
  std::string key;
  LTIMetadataDataType type = LTI_METADATA_DATATYPE_INVALID;
  uint64_t count = 0;
  std::vector<uint32_t> dims;
  std::vector<uint8_t> numbers;
  std::vector<char> texts;  // every text followed by its NUL
};

// A negative position or length gives the int64 maximum, so the size check in readShape then lets
// any count pass. A position at or past the end gives 0.
int64_t LTIMetadataClassicalReader::bytesLeft() const {
  const int64_t position = m_stream.tell();
  const int64_t length = LTIOStreamUtils::getStreamLength(m_stream);
  if (position < 0 || length < 0) return std::numeric_limits<int64_t>::max();
  return length > position ? length - position : 0;
}

// Appends a NUL-terminated text of at most maxBytes bytes, the NUL
// included, to out, NUL and all.
bool LTIMetadataClassicalReader::readText(LTIOBigEndianReader& reader, std::vector<char>& out, uint64_t maxBytes) {
  // Returns false both on a read failure and when maxBytes bytes pass without a NUL, and the bytes
  // read so far stay appended. With maxBytes 100, a key can have 99 characters plus its NUL.
  for (uint64_t i = 0; i < maxBytes; ++i) {
    uint8_t byte;
    if (!reader.readUint8(byte)) return false;
    out.push_back(static_cast<char>(byte));
    if (byte == 0) return true;
  }
  return false;
}

// Reads and checks the type, count and dimensions before any value is
// allocated: the count must be the product of the dimensions, and the values
// must fit in what is left of the stream.
LT_STATUS LTIMetadataClassicalReader::readShape(LTIOBigEndianReader& reader, RawRecord& record) {
  uint32_t code = 0;
  int32_t count = 0;
  int32_t numDims = 0;
  // The count and dimension count are read as signed values so that negative ones can be rejected
  // below.
  if (!reader.readUint32(code) || !reader.readSint32(count) || !reader.readSint32(numDims)) return kMalformed;
  record.type = classicalTypeToMetadataType(code);
  if (record.type == LTI_METADATA_DATATYPE_INVALID || count < 0 || numDims < 0 || numDims > 10) return kMalformed;
  // With no dimensions the product stays 1, so a record with no dimensions must declare count 1.
  LTCheckedSize product(1);
  record.dims.clear();
  for (int32_t i = 0; i < numDims; ++i) {
    int32_t dim = 0;
    if (!reader.readSint32(dim) || dim < 0) return kMalformed;
    product *= static_cast<uint64_t>(dim);
    // Overflow is checked after every multiply. For example, dims 3 and 4 give 12, and the
    // declared count must then be exactly 12.
    if (product.overflowed()) return kMalformed;
    record.dims.push_back(static_cast<uint32_t>(dim));
  }
  if (product.value() != static_cast<uint64_t>(count)) return kMalformed;
  record.count = product.value();
  // Lower bound on the value bytes: one byte per text (its NUL alone) or the numeric width per
  // value. For example, 12 FLOAT64 values need 96 bytes left. A zero dimension gives count 0 and
  // needs none.
  const LTCheckedSize leastBytes =
      LTCheckedSize(record.count) *
      (record.type == LTI_METADATA_DATATYPE_ASCII ? 1 : LTIMetadataRecord::getValueSize(record.type));
  if (!leastBytes.within(static_cast<uint64_t>(bytesLeft()))) return kMalformed;
  return LT_STS_Success;
}

bool LTIMetadataClassicalReader::readValues(LTIOBigEndianReader& reader, RawRecord& record) {
  record.numbers.clear();
  record.texts.clear();
  if (record.type == LTI_METADATA_DATATYPE_ASCII) {
    // At least a byte a text, and the shape was checked against the bytes left.
    record.texts.reserve(static_cast<size_t>(record.count));
    // Each text may run to the end of the stream, because only the number of texts was checked.
    for (uint64_t i = 0; i < record.count; ++i)
      if (!readText(reader, record.texts, std::numeric_limits<uint64_t>::max())) return false;
    return true;
  }
  const uint32_t width = LTIMetadataRecord::getValueSize(record.type);
  // Values are stored back to back at width bytes each, in host order after the big-endian reads.
  record.numbers.resize(static_cast<size_t>(record.count * width));
  for (uint64_t i = 0; i < record.count; ++i)
    if (!readNumber(reader, record.type, record.numbers.data() + i * width)) return false;
  return true;
}

// An empty key ends the block without reading a shape or values. The record's other fields then
// still hold the previous record's contents. A key with no NUL within the 100-byte limit is
// malformed.
LT_STATUS LTIMetadataClassicalReader::readRecord(LTIOBigEndianReader& reader, RawRecord& record, bool& endOfBlock) {
  endOfBlock = false;
  int32_t unused = 0;
  if (!reader.readSint32(unused)) return kMalformed;
  std::vector<char> key;
  if (!readText(reader, key, LTI_CLASSICAL_METADATA_MAX_KEY_NAME_SIZE)) return kMalformed;
  // The key is NUL-terminated here because readText returned true.
  record.key.assign(key.data());
  if (record.key.empty()) {
    endOfBlock = true;
    return LT_STS_Success;
  }
  const LT_STATUS status = readShape(reader, record);
  if (status != LT_STS_Success) return status;
  if (!readValues(reader, record)) return kMalformed;
  // IMAGE::EOM is read in full, with its shape and values, and it also ends the block.
  endOfBlock = record.key == "IMAGE::EOM";
  return LT_STS_Success;
}

LT_STATUS LTIMetadataClassicalReader::read() {
  LTIOBigEndianReader reader(m_stream);
  int16_t version = 0;
  uint16_t second = 0;
  uint16_t versionBits = 0;
  // The first word is the version, reinterpreted as signed 16-bit. The second word is read but
  // never checked.
  if (!reader.readUint16(versionBits) || !reader.readUint16(second)) return kMalformed;
  std::memcpy(&version, &versionBits, sizeof version);
  // Only versions above 1 are rejected, so a word with its top bit set, read as negative, passes.
  if (version > 1) return kMalformed;
  // Allocation failures from the scratch vectors and from record building are turned into statuses
  // here, so read() does not throw them.
  try {
    RawRecord record;
    for (;;) {
      bool endOfBlock = false;
      const LT_STATUS status = readRecord(reader, record, endOfBlock);
      if (status != LT_STS_Success) return status;
      // An empty key ends the block without storing anything.
      if (record.key.empty()) return LT_STS_Success;
      if (record.key != "IMAGE::SOM" && record.key != "IMAGE::EOM") {
        const auto numDims = static_cast<uint32_t>(record.dims.size());
        // Texts go into the database as read, without a copy.
        LTIMetadataRecord stored =
            record.type == LTI_METADATA_DATATYPE_ASCII
                ? LTIMetadataRecord::fromPackedTexts(record.key.c_str(), std::move(record.texts), numDims,
                                                     record.dims.data())
                : LTIMetadataRecord(record.key.c_str(), record.type, record.numbers.data(), numDims,
                                    record.dims.data());
        // Removing first makes a later record replace an earlier one with the same key instead of
        // failing as a duplicate. The NotFound status from a first occurrence is ignored.
        m_database.remove(stored.getKeyName());
        const LT_STATUS added = m_database.add(std::move(stored));
        if (added != LT_STS_Success) return added;
      }
      if (endOfBlock) return LT_STS_Success;
    }
  } catch (const std::bad_alloc&) {
    return kMalformed;
  } catch (const std::length_error&) {
    return kMalformed;
  } catch (const LTUtilException& e) {
    // An LTUtilException for running out of memory is reported as malformed, like bad_alloc, and
    // any other status passes through.
    return e.getStatusCode() == LT_STS_OutOfMemory ? kMalformed : e.getStatusCode();
  }
}

}  // namespace Rastrel
