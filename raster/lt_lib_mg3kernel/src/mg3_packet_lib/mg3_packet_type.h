#pragma once
// MG3PacketType: the fields of a generation-3 packet header, the lookup
// pattern packets are matched against, and the header's stream form.

#include "mg3_db.h"

namespace Rastrel {

enum MG3PacketTypeID : lt_uint32 {
  MG3_PACKET_TYPE_INVALID = 0,
  MG3_PACKET_TYPE_HEADER = 1,
  MG3_PACKET_TYPE_METADATA = 2,
  MG3_PACKET_TYPE_INDEX = 3,
  MG3_PACKET_TYPE_PLANESET = 4,
  MG3_PACKET_TYPE_CONTENTS = 6,
  MG3_PACKET_TYPE_MG2IMAGE = 7,
};

// The wildcard of type, subtype, id and image id in matching.
constexpr lt_uint32 MG3_WILDCARD = 0xFFFFFFFFu;

// One field of a lookup pattern against a packet's: equal, or a wildcard on
// either side.
inline bool mg3FieldMatches(lt_uint32 a, lt_uint32 b) { return a == b || a == MG3_WILDCARD || b == MG3_WILDCARD; }

// One byte of flags, bit 0 the least significant: static operations on a
// byte given, and a flag byte of its own (plane data, plane records).
class MG3BitFlags8 {
 public:
  static bool isSet(lt_uint8 data, int bit);
  static lt_uint8 set(lt_uint8 data, int bit);
  static lt_uint8 clear(lt_uint8 data, int bit);

  MG3BitFlags8() = default;
  bool isSet(int p) const;
  void set(int p);
  void clear(int p);
  void setTo(int p, bool on) { on ? set(p) : clear(p); }
  lt_uint8 getValue() const { return m_value; }
  void setValue(lt_uint8 value) { m_value = value; }

 private:
  lt_uint8 m_value = 0;
};

class MG3PacketType : public DBObjectType {
 public:
  MG3PacketType() = default;
  MG3PacketType(lt_uint32 type, lt_uint32 subtype, lt_uint32 id, lt_uint32 imageID, lt_uint8 versionMajor,
                lt_uint8 versionMinor);
  MG3PacketType(const MG3PacketType& that);
  MG3PacketType& operator=(const MG3PacketType& that);
  ~MG3PacketType() override = default;

  // Type, subtype, id, image id, version and header place; aux value 0.
  DBObjectType* clone() const override;
  bool equals(const DBObjectType& other) const override;
  LT_STATUS readHeader(LTIOBigEndianReader& reader, lt_int64& dataLength) override;
  LT_STATUS writeLength(LTIOBigEndianWriter& writer, lt_int64 lengthPosition, lt_int64 dataLength) override;
  LT_STATUS writeHeader(LTIOBigEndianWriter& writer, lt_int64& lengthPosition) override;

  // Each of type, subtype, id and image id equal, or a wildcard on either side.
  bool operator==(const MG3PacketType& other) const;
  bool operator<(const MG3PacketType& other) const;

  lt_uint32 getType() const { return m_type; }
  lt_uint8 getVersionMajor() const { return m_versionMajor; }
  lt_uint8 getVersionMinor() const { return m_versionMinor; }
  lt_uint32 getSubtype() const { return m_subtype; }
  lt_uint32 getID() const { return m_id; }
  lt_uint32 getImageID() const { return m_imageID; }
  lt_uint32 getAuxValue() const { return m_auxValue; }
  void setAuxValue(lt_uint32 value) { m_auxValue = value; }
  bool hasHeaderOffset() const { return m_hasHeaderOffset; }
  lt_int64 getHeaderOffset() const;
  lt_int64 getHeaderLength() const { return m_headerLength; }
  void setHeaderOffset(lt_int64 offset, lt_int64 length);
  // The size of the header writeHeader produces.
  lt_uint32 getHeaderSize() const;
  // The display name of a type id; null (and an assertion) for an id without one.
  static const char* getTypeName(lt_uint32 type);
  // The two matchers the packet database passes as predicates.
  static bool matches(const DBObjectType& pattern, const DBObjectType& type);

 private:
  lt_uint32 m_type = 0;
  lt_uint8 m_versionMajor = 0;
  lt_uint8 m_versionMinor = 0;
  lt_uint32 m_subtype = 0;
  lt_uint32 m_id = 0;
  lt_uint32 m_imageID = 0;
  lt_uint32 m_auxValue = 0;
  bool m_hasHeaderOffset = false;
  lt_int64 m_headerOffset = 0;
  lt_int64 m_headerLength = 0;
};

}  // namespace Rastrel
