/*
 * Encodes and decodes the stream form of a generation-3 packet header, and compares headers for
 * lookups. readHeader takes a type byte, whose low four bits are the type and whose bit 6 flags a
 * version. It then takes a layout byte: its bit pairs give the widths of subtype, id and length
 * word, and bits 3 and 2 announce the aux value and the image id. writeHeader produces the same
 * form with the narrowest widths and an eight-byte length word, which writeLength fills in after
 * the body; getHeaderSize predicts that header's size. Matching treats MG3_WILDCARD fields as
 * equal to anything, while ordering is strict.
 */
#include "mg3_packet_type.h"

#include "mg3_alloc.h"

namespace Rastrel {

// A bit outside 0..7 trips the assertion and otherwise answers false.
bool MG3BitFlags8::isSet(lt_uint8 data, int bit) {
  LT_ASSERT(bit >= 0);
  LT_ASSERT(bit < static_cast<int>(sizeof(lt_uint8) * 8));
  return bit >= 0 && bit < 8 && (data & (1u << bit)) != 0;
}

// An out-of-range bit asserts and otherwise leaves the byte unchanged; clear below follows the
// same rule.
lt_uint8 MG3BitFlags8::set(lt_uint8 data, int bit) {
  LT_ASSERT(bit >= 0 && bit < 8);
  return bit >= 0 && bit < 8 ? static_cast<lt_uint8>(data | (1u << bit)) : data;
}

lt_uint8 MG3BitFlags8::clear(lt_uint8 data, int bit) {
  LT_ASSERT(bit >= 0 && bit < 8);
  return bit >= 0 && bit < 8 ? static_cast<lt_uint8>(data & ~(1u << bit)) : data;
}

// The member forms keep the same rule: out-of-range positions are asserted and then ignored.
bool MG3BitFlags8::isSet(int p) const {
  LT_ASSERT(0 <= p && p < 8);
  return p >= 0 && p < 8 && ((m_value >> p) & 1) != 0;
}

void MG3BitFlags8::set(int p) {
  LT_ASSERT(0 <= p && p < 8);
  if (p >= 0 && p < 8) m_value = static_cast<lt_uint8>(m_value | (1u << p));
}

void MG3BitFlags8::clear(int p) {
  LT_ASSERT(0 <= p && p < 8);
  if (p >= 0 && p < 8) m_value = static_cast<lt_uint8>(m_value & ~(1u << p));
}

namespace {

// Width code of a field (00 absent, 01 one byte, 10 two, 11 four) and back.
int widthOfCode(unsigned code) { return code == 0 ? 0 : 1 << (code - 1); }

// The narrowest code that holds the value: 0 needs no bytes, 200 gives code 1, 300 code 2 and
// 70000 code 3, which widthOfCode turns into 0, 1, 2 and 4 bytes.
unsigned codeForValue(lt_uint32 value) {
  if (value == 0) return 0;
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  return 3;
}

// Reads a field of 0, 1, 2 or 4 bytes into a 64-bit value; any other width reads eight bytes, and
// only the length word's code 3 gives that width. value is zeroed first so an absent field reads
// as 0.
bool readWidth(LTIOBigEndianReader& reader, int width, lt_uint64& value) {
  value = 0;
  switch (width) {
    case 0: return true;
    case 1: {
      lt_uint8 v = 0;
      if (!reader.readUint8(v)) return false;
      value = v;
      return true;
    }
    case 2: {
      lt_uint16 v = 0;
      if (!reader.readUint16(v)) return false;
      value = v;
      return true;
    }
    case 4: {
      lt_uint32 v = 0;
      if (!reader.readUint32(v)) return false;
      value = v;
      return true;
    }
    default: return reader.readUint64(value);
  }
}

// Writes the value in the width its code names, truncating to that width; callers pick the code
// with codeForValue, so the value fits.
bool writeWidth(LTIOBigEndianWriter& writer, unsigned code, lt_uint32 value) {
  switch (code) {
    case 0: return true;
    case 1: return writer.writeUint8(static_cast<lt_uint8>(value));
    case 2: return writer.writeUint16(static_cast<lt_uint16>(value));
    default: return writer.writeUint32(value);
  }
}

}  // namespace

MG3PacketType::MG3PacketType(lt_uint32 type, lt_uint32 subtype, lt_uint32 id, lt_uint32 imageID,
                             lt_uint8 versionMajor, lt_uint8 versionMinor)
    : m_type(type),
      m_versionMajor(versionMajor),
      m_versionMinor(versionMinor),
      m_subtype(subtype),
      m_id(id),
      m_imageID(imageID) {}

// The base part is copied by the base constructor; the assignment then copies every field of this
// class, the aux value and header place included.
MG3PacketType::MG3PacketType(const MG3PacketType& that) : DBObjectType(that) { *this = that; }

MG3PacketType& MG3PacketType::operator=(const MG3PacketType& that) {
  m_type = that.m_type;
  m_versionMajor = that.m_versionMajor;
  m_versionMinor = that.m_versionMinor;
  m_subtype = that.m_subtype;
  m_id = that.m_id;
  m_imageID = that.m_imageID;
  m_auxValue = that.m_auxValue;
  m_hasHeaderOffset = that.m_hasHeaderOffset;
  m_headerOffset = that.m_headerOffset;
  m_headerLength = that.m_headerLength;
  // operator== matches with wildcards, so this assertion checks matching, not bitwise equality.
  LT_ASSERT(*this == that);
  return *this;
}

DBObjectType* MG3PacketType::clone() const {
  // The constructor leaves the aux value at 0, and the header place is copied only when one was
  // set.
  auto* copy = new (std::nothrow) MG3PacketType(m_type, m_subtype, m_id, m_imageID, m_versionMajor, m_versionMinor);
  if (copy == nullptr) return nullptr;
  if (m_hasHeaderOffset) copy->setHeaderOffset(m_headerOffset, m_headerLength);
  LT_ASSERT(*copy == *this);
  return copy;
}

bool MG3PacketType::equals(const DBObjectType& other) const {
  // A type of another class never equals, since the cast answers null.
  const auto* that = dynamic_cast<const MG3PacketType*>(&other);
  return that != nullptr && *this == *that;
}

// Delegates to equals, so the wildcard rules of operator== apply with a wildcard on either side.
bool MG3PacketType::matches(const DBObjectType& pattern, const DBObjectType& type) { return pattern.equals(type); }

bool MG3PacketType::operator==(const MG3PacketType& other) const {
  return mg3FieldMatches(m_type, other.m_type) && mg3FieldMatches(m_subtype, other.m_subtype) &&
         mg3FieldMatches(m_id, other.m_id) && mg3FieldMatches(m_imageID, other.m_imageID);
}

// A strict order without wildcards: type, subtype, id, image id, then aux value; versions and
// header place play no part.
bool MG3PacketType::operator<(const MG3PacketType& other) const {
  if (m_type != other.m_type) return m_type < other.m_type;
  if (m_subtype != other.m_subtype) return m_subtype < other.m_subtype;
  if (m_id != other.m_id) return m_id < other.m_id;
  if (m_imageID != other.m_imageID) return m_imageID < other.m_imageID;
  return m_auxValue < other.m_auxValue;
}

lt_int64 MG3PacketType::getHeaderOffset() const {
  LT_ASSERT(hasHeaderOffset());
  return m_headerOffset;
}

void MG3PacketType::setHeaderOffset(lt_int64 offset, lt_int64 length) {
  m_hasHeaderOffset = true;
  m_headerOffset = offset;
  m_headerLength = length;
}

lt_uint32 MG3PacketType::getHeaderSize() const {
  // Example: subtype 0x12, id 0x1234 and image id 5, with no aux value and no version, give 2 + 1
  // + 2 + 4 bytes, plus the eight-byte length word: 17 bytes in all.
  lt_uint32 size = 2 + widthOfCode(codeForValue(m_subtype)) + widthOfCode(codeForValue(m_id));
  if (m_imageID != 0) size += 4;
  if (m_auxValue != 0) size += 4;
  if (m_versionMajor != 0 || m_versionMinor != 0) size += 2;
  // The eight bytes of the length word, which writeHeader always writes at full width.
  return size + 8;
}

const char* MG3PacketType::getTypeName(lt_uint32 type) {
  switch (type) {
    case MG3_PACKET_TYPE_HEADER: return "Header";
    case MG3_PACKET_TYPE_METADATA: return "Metadata";
    case MG3_PACKET_TYPE_INDEX: return "Index";
    case MG3_PACKET_TYPE_PLANESET: return "Planeset";
    case MG3_PACKET_TYPE_CONTENTS: return "Contents";
    case MG3_PACKET_TYPE_MG2IMAGE: return "MG2Image";
    default: LT_ASSERT(0); return nullptr;
  }
}

LT_STATUS MG3PacketType::readHeader(LTIOBigEndianReader& reader, lt_int64& dataLength) {
  lt_int64 start = 0;
  // The header's start is recorded before reading so that m_headerLength can be taken as the
  // distance to the end.
  if (!reader.tell(start)) return LT_STS_MG3_ReadFailed;
  m_hasHeaderOffset = true;
  m_headerOffset = start;
  lt_uint8 typeByte = 0;
  lt_uint8 layout = 0;
  if (!reader.readUint8(typeByte) || !reader.readUint8(layout)) return LT_STS_MG3_ReadFailed;
  m_type = typeByte & 0x0F;
  // Bits 7, 5 and 4 of the type byte are not part of the format. They are noted here, but the rest
  // of the header is still read, so the caller gets the full header and length together with
  // BadFormat.
  const bool reserved = (typeByte & 0xB0) != 0;
  const bool hasVersion = MG3BitFlags8::isSet(typeByte, 6);
  lt_uint64 value = 0;
  // Layout bits 7-6 give the subtype width and bits 5-4 the id width, through widthOfCode.
  if (!readWidth(reader, widthOfCode((layout >> 6) & 3), value)) return LT_STS_MG3_ReadFailed;
  m_subtype = static_cast<lt_uint32>(value);
  if (!readWidth(reader, widthOfCode((layout >> 4) & 3), value)) return LT_STS_MG3_ReadFailed;
  m_id = static_cast<lt_uint32>(value);
  m_auxValue = 0;
  m_imageID = 0;
  // In the stream the aux value comes before the image id, each four bytes when its layout bit is
  // set; both are reset first so absent fields read as 0.
  if (MG3BitFlags8::isSet(layout, 3) && !reader.readUint32(m_auxValue)) return LT_STS_MG3_ReadFailed;
  if (MG3BitFlags8::isSet(layout, 2) && !reader.readUint32(m_imageID)) return LT_STS_MG3_ReadFailed;
  m_versionMajor = 0;
  m_versionMinor = 0;
  if (hasVersion && (!reader.readUint8(m_versionMajor) || !reader.readUint8(m_versionMinor)))
    return LT_STS_MG3_ReadFailed;
  // Bits 1-0 give the length word's width directly as 1, 2, 4 or 8 bytes; code 3, for example,
  // gives 8.
  if (!readWidth(reader, 1 << (layout & 3), value)) return LT_STS_MG3_ReadFailed;
  dataLength = static_cast<lt_int64>(value);
  lt_int64 end = 0;
  if (!reader.tell(end)) return LT_STS_MG3_ReadFailed;
  m_headerLength = end - m_headerOffset;
  return reserved ? LT_STS_MG3_BadFormat : LT_STS_Success;
}

LT_STATUS MG3PacketType::writeHeader(LTIOBigEndianWriter& writer, lt_int64& lengthPosition) {
  // Only the low four bits may hold the type, because the upper bits carry flags; the assertions
  // check that.
  lt_uint8 typeByte = static_cast<lt_uint8>(m_type);
  LT_ASSERT(MG3BitFlags8::isSet(typeByte, 7) == false);
  LT_ASSERT(MG3BitFlags8::isSet(typeByte, 6) == false);
  LT_ASSERT(MG3BitFlags8::isSet(typeByte, 5) == false);
  LT_ASSERT(MG3BitFlags8::isSet(typeByte, 4) == false);
  const bool hasVersion = m_versionMajor != 0 || m_versionMinor != 0;
  if (hasVersion) typeByte = MG3BitFlags8::set(typeByte, 6);
  const unsigned subtypeCode = codeForValue(m_subtype);
  const unsigned idCode = codeForValue(m_id);
  // The length width code is always 3 (eight bytes), so writeLength can later put a full 64-bit
  // value in place.
  lt_uint8 layout = static_cast<lt_uint8>((subtypeCode << 6) | (idCode << 4) | 3);
  if (m_auxValue != 0) layout = MG3BitFlags8::set(layout, 3);
  if (m_imageID != 0) layout = MG3BitFlags8::set(layout, 2);
  bool ok = writer.writeUint8(typeByte) && writer.writeUint8(layout) && writeWidth(writer, subtypeCode, m_subtype) &&
            writeWidth(writer, idCode, m_id);
  if (ok && m_auxValue != 0) ok = writer.writeUint32(m_auxValue);
  if (ok && m_imageID != 0) ok = writer.writeUint32(m_imageID);
  if (ok && hasVersion) ok = writer.writeUint8(m_versionMajor) && writer.writeUint8(m_versionMinor);
  // The place of the length word is returned so that writeLength can put the body's length there
  // once the body is written.
  if (ok) ok = writer.tell(lengthPosition);
  if (ok) ok = writer.writeUint64(4294967295u);
  return ok ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

// Saves the current position, seeks to the length word, writes the length and seeks back so
// writing continues after the body. A failed tell gives StreamUnavailable; a failed seek gives its
// own status.
LT_STATUS MG3PacketType::writeLength(LTIOBigEndianWriter& writer, lt_int64 lengthPosition, lt_int64 dataLength) {
  LTIOStreamInf& stream = *writer.getStream();
  const lt_int64 here = stream.tell();
  if (here < 0) return LT_STS_MG3_StreamUnavailable;
  LT_STATUS status = stream.seek(lengthPosition, LTIO_SEEK_FROM_START);
  if (status != LT_STS_Success) return status;
  if (!writer.writeUint64(static_cast<lt_uint64>(dataLength))) return LT_STS_MG3_WriteFailed;
  return stream.seek(here, LTIO_SEEK_FROM_START);
}

}  // namespace Rastrel
