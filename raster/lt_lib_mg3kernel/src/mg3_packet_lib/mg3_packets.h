/*
 * Declares the in-memory form of each generation-3 packet kind, plus one reader class and one
 * writer class per kind. Each packet is a DBObject whose type object is an MG3PacketType, and the
 * packet's type number and version bytes are read from that object. Each kind lists its current
 * subtype, ID and version numbers as constants. Readers fill a packet from a big-endian body of
 * dataLength bytes, and writers write the body back through a big-endian writer. Metadata and
 * unknown packets own their byte buffers and free them with delete[].
 */
#pragma once
// The generation-3 packets (header, metadata, planeset, embedded generation-2
// image and unknown), the readers that fill them from a packet body and the
// writers that write the body back.

#include "mg3_db.h"
#include "mg3_image_info.h"
#include "mg3_packet_type.h"

namespace Rastrel {

// Holds 64 flag bits as two 32-bit halves; callers pass bit positions as int, such as kFlag16.
class MG3BitFlags64 {
 public:
  MG3BitFlags64() = default;
  // Splits the value into two halves: 0x0000000100000004 gives m_low 4 and m_high 1, and getValue
  // joins them back, so a round trip keeps all 64 bits.
  explicit MG3BitFlags64(lt_uint64 value) : m_low(static_cast<lt_uint32>(value)), m_high(static_cast<lt_uint32>(value >> 32)) {}
  // Compares the joined 64-bit value, so two flag sets are equal only when every bit agrees.
  bool operator==(const MG3BitFlags64& other) const { return getValue() == other.getValue(); }
  bool isSet(int p) const;
  bool isClear(int p) const { return !isSet(p); }
  void set(int p);
  void clear(int p);
  lt_uint64 getValue() const { return (lt_uint64{m_high} << 32) | m_low; }

 private:
  lt_uint32 m_low = 0;
  lt_uint32 m_high = 0;
};

// Base of every packet kind: the type passed in goes to DBObject and is read back through
// getPacketType; packets report no child objects, and each subclass supplies equals.
class MG3Packet : public DBObject {
 public:
  explicit MG3Packet(const MG3PacketType& type) : DBObject(type) {}
  bool hasChildObjects() const override { return false; }
  virtual bool equals(const MG3Packet& other) const = 0;
  // The static_cast holds because the only constructor takes an MG3PacketType, so getType() always
  // refers to one.
  const MG3PacketType& getPacketType() const { return static_cast<const MG3PacketType&>(getType()); }
  // Type number and version bytes come from the shared type object, not from fields of the packet.
  lt_uint32 getTypeID() const { return getPacketType().getType(); }
  lt_uint8 getVersionMajor() const { return getPacketType().getVersionMajor(); }
  lt_uint8 getVersionMinor() const { return getPacketType().getVersionMinor(); }
};

class MG3HeaderPacket : public MG3Packet {
 public:
  // The numbers a header packet of the current layout carries; its version is 0.0.
  static constexpr lt_uint32 currentSubtype = 0;
  static constexpr lt_uint32 currentID = 0;
  static constexpr lt_uint8 currentVersionMajor = 0;
  static constexpr lt_uint8 currentVersionMinor = 0;
  // Flag bits with a meaning.
  static constexpr int kFlagPlaneMSE = 2;
  static constexpr int kFlagVirtualProps = 15;
  // getFlag16 and setFlag16 test and change this bit of m_flags directly; code that works on
  // getFlags() uses the other bit numbers itself.
  static constexpr int kFlag16 = 16;
  static constexpr int kFlagDataTypeFromRange = 17;

  explicit MG3HeaderPacket(const MG3PacketType& type);
  ~MG3HeaderPacket() override;
  DBObject* clone() const override;
  bool equals(const MG3Packet& other) const override;

  // The header keeps a pointer, not a copy, so the info must stay alive for as long as the header
  // uses it.
  const MG3ImageInfo* getImageInfo() const { return m_imageInfo; }
  // `owns` says whether the header takes the info over; it is stored in m_ownsImageInfo next to
  // the pointer.
  void setImageInfo(MG3ImageInfo* imageInfo, bool owns);
  bool isDataTypeFromRange() const { return m_isDataTypeFromRange; }
  void setDataTypeFromRange(bool on);
  bool getFlag16() const { return m_flags.isSet(kFlag16); }
  void setFlag16(bool on) { on ? m_flags.set(kFlag16) : m_flags.clear(kFlag16); }
  MG3BitFlags64 getFlags() const { return m_flags; }
  void setFlags(const MG3BitFlags64& flags) { m_flags = flags; }

 private:
  MG3ImageInfo* m_imageInfo = nullptr;
  bool m_ownsImageInfo = false;
  bool m_isDataTypeFromRange = false;
  // All 64 bits start clear until setFlags or setFlag16 changes them.
  MG3BitFlags64 m_flags;
};

class MG3MetadataPacket : public MG3Packet {
 public:
  static constexpr lt_uint32 currentSubtype = 0;
  static constexpr lt_uint32 currentID = 0;
  static constexpr lt_uint8 currentVersionMajor = 0;
  static constexpr lt_uint8 currentVersionMinor = 0;

  explicit MG3MetadataPacket(const MG3PacketType& type);
  // The buffer is freed with delete[], which is why setData needs a buffer allocated with new[].
  ~MG3MetadataPacket() override { delete[] m_data; }
  DBObject* clone() const override;
  bool equals(const MG3Packet& other) const override;
  // Points into the packet's own buffer, so the pointer stops being valid after setData or after
  // the packet is destroyed.
  const lt_uint8* getData() const { return m_data; }
  lt_uint32 getDataLength() const { return m_dataLength; }
  // Takes the buffer (allocated with new[]).
  void setData(lt_uint8* data, lt_uint32 length);
  void setLocation(lt_int64 offset, lt_int64 length);
  bool getLocation(lt_int64& offset, lt_int64& length) const;

 private:
  lt_uint32 m_dataLength = 0;
  lt_uint8* m_data = nullptr;
  bool m_hasLocation = false;
  // Until setLocation is called, m_hasLocation is false and both location values hold -1.
  lt_int64 m_locationOffset = -1;
  lt_int64 m_locationLength = -1;
};

class MG3PlanesetPacket : public MG3Packet {
 public:
  static constexpr lt_uint32 currentSubtype = 0;
  static constexpr lt_uint32 currentID = 0;
  static constexpr lt_uint8 currentVersionMajor = 0;
  // The planeset is the only packet kind here whose current minor version is 1 rather than 0.
  static constexpr lt_uint8 currentVersionMinor = 1;

  explicit MG3PlanesetPacket(const MG3PacketType& type);
  DBObject* clone() const override;
  bool equals(const MG3Packet& other) const override;
  lt_uint32 getSubblockOrder() const { return m_subblockOrder; }
  lt_uint32 getLayout() const { return m_layout; }
  lt_uint64 getDataSize() const { return m_dataSize; }
  lt_int64 getDataOffset() const { return m_dataOffset; }
  // Where the packet's body ends: plane readers read nothing at or past it.
  lt_int64 getDataEnd() const { return m_dataEnd; }
  void setSubblockOrder(lt_uint32 order) { m_subblockOrder = order; }
  void setLayout(lt_uint32 layout) { m_layout = layout; }
  void setDataSize(lt_uint64 size) { m_dataSize = size; }
  void setDataOffset(lt_int64 offset) { m_dataOffset = offset; }
  void setDataEnd(lt_int64 end) { m_dataEnd = end; }

 private:
  lt_uint32 m_subblockOrder = 0;
  lt_uint32 m_layout = 5;
  lt_uint64 m_dataSize = 0;
  lt_int64 m_dataOffset = 0;
  lt_int64 m_dataEnd = 0;
};

class MG3MG2Packet : public MG3Packet {
 public:
  static constexpr lt_uint32 currentSubtype = 0;
  static constexpr lt_uint32 currentID = 0;
  static constexpr lt_uint8 currentVersionMajor = 0;
  static constexpr lt_uint8 currentVersionMinor = 0;

  explicit MG3MG2Packet(const MG3PacketType& type) : MG3Packet(type) {}
  DBObject* clone() const override;
  bool equals(const MG3Packet& other) const override;
  // Offsets that bound the embedded generation-2 image; both start at 0.
  lt_uint64 getStartOffset() const { return m_startOffset; }
  lt_uint64 getEndOffset() const { return m_endOffset; }
  void setStartOffset(lt_uint64 offset) { m_startOffset = offset; }
  void setEndOffset(lt_uint64 offset) { m_endOffset = offset; }

 private:
  lt_uint64 m_startOffset = 0;
  lt_uint64 m_endOffset = 0;
};

// Holds a packet body as raw bytes; the packet owns the bytes and frees them with delete[] in its
// destructor.
class MG3UnknownPacket : public MG3Packet {
 public:
  explicit MG3UnknownPacket(const MG3PacketType& type);
  ~MG3UnknownPacket() override { delete[] m_data; }
  DBObject* clone() const override;
  bool equals(const MG3Packet& other) const override;
  // Hands out the packet's own pointer and length without copying, so the data lasts only until
  // the next setData or the packet's destruction.
  void getData(const lt_uint8*& data, lt_uint32& length) const {
    data = m_data;
    length = m_length;
  }
  // Takes over a buffer allocated with new[], since the destructor frees it with delete[].
  void setData(lt_uint8* data, lt_uint32 length);

 private:
  lt_uint8* m_data = nullptr;
  lt_uint32 m_length = 0;
};

// --- Readers ----------------------------------------------------------------------

class MG3PacketReader : public DBObjectReader {
 public:
  using DBObjectReader::DBObjectReader;

 protected:
  // The body's byte count: an all-ones length runs to the end of the stream;
  // any other length must fit the bytes left in the stream (2001 otherwise).
  static LT_STATUS bodySize(LTIOBigEndianReader& reader, lt_int64 dataLength, lt_uint64& size);
};

// Declares one reader class per packet kind, each overriding read(reader, dataLength) to fill its
// packet from a body of dataLength bytes.
#define MG3_DECLARE_READER(Name)                                           \
  class Name : public MG3PacketReader {                                    \
   public:                                                                 \
    using MG3PacketReader::MG3PacketReader;                                \
    LT_STATUS read(LTIOBigEndianReader& reader, lt_int64 dataLength) override; \
  };
MG3_DECLARE_READER(MG3HeaderPacketReader)
MG3_DECLARE_READER(MG3PlanesetPacketReader)
MG3_DECLARE_READER(MG3MG2PacketReader)
MG3_DECLARE_READER(MG3UnknownPacketReader)
#undef MG3_DECLARE_READER

class MG3MetadataPacketReader : public MG3PacketReader {
 public:
  using MG3PacketReader::MG3PacketReader;
  // Unlike the other readers, the metadata reader also offers readCount for the count word that
  // opens its body.
  LT_STATUS read(LTIOBigEndianReader& reader, lt_int64 dataLength) override;
  // The count word that opens a body of `size` bytes, which must hold the
  // word and the bytes it counts (2001 otherwise).
  static LT_STATUS readCount(LTIOBigEndianReader& reader, lt_uint64 size, lt_uint32& count);
};

// --- Writers ----------------------------------------------------------------------

class MG3PacketWriter : public DBObjectWriter {
 public:
  using DBObjectWriter::DBObjectWriter;
};

// Declares one writer class per packet kind, each overriding write to send its packet's body
// through a big-endian writer.
#define MG3_DECLARE_WRITER(Name)                                  \
  class Name : public MG3PacketWriter {                           \
   public:                                                        \
    using MG3PacketWriter::MG3PacketWriter;                       \
    LT_STATUS write(LTIOBigEndianWriter& writer) override;        \
  };
MG3_DECLARE_WRITER(MG3HeaderPacketWriter)
MG3_DECLARE_WRITER(MG3MetadataPacketWriter)
MG3_DECLARE_WRITER(MG3PlanesetPacketWriter)
MG3_DECLARE_WRITER(MG3MG2PacketWriter)
MG3_DECLARE_WRITER(MG3UnknownPacketWriter)
#undef MG3_DECLARE_WRITER

}  // namespace Rastrel
