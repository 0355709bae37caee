// Test-file writer for generation-3 MrSID files.
//
// Builds files byte by byte from the file layout alone, so that the reader's
// tests check the reader against an independent encoder. It shares no code
// and no header with the reader. Every function returns plain bytes; hostile
// files are a writer call followed by one of the mutations of
// mrsid_test_bytes.h (overwrite a field, change a length, cut the file), e.g.
//   cut(setUnsigned(file, place.length, 8, kLengthToEnd - 9), place.body + 3).
//
// All multi-byte integers are written big-endian, floats as IEEE 754 doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mrsid_test_bytes.h"

namespace mg3test {

// The byte helpers shared with the generation-2 writer: Bytes, the
// big-endian primitives and the mutations of written files.
using namespace mrsidtest;

// ---------------------------------------------------------------------------
// Version header: "msid" followed by major, minor, revision and letter.

struct Version {
  std::uint8_t major = 3;
  std::uint8_t minor = 0;
  std::uint8_t revision = 26;
  std::uint8_t letter = 't';  // a byte: 0x80 and above are written as they are
};

inline constexpr std::size_t kVersionHeaderSize = 8;

Bytes versionHeader(const Version& version = {});

// ---------------------------------------------------------------------------
// Packet headers.

// Packet type ids. Types 3, 5, 6 and 8 to 15 have no packet class: they make
// filler packets that a reader lists and never loads.
enum PacketTypeId : std::uint8_t {
  kTypeUnknown = 0,
  kTypeHeader = 1,
  kTypeMetadata = 2,
  kTypeIndex = 3,
  kTypePlaneset = 4,
  kTypeContents = 6,
  kTypeMG2Image = 7,
};

// Metadata kinds (the subtype of a metadata packet).
inline constexpr std::uint32_t kMetadataClassical = 1;
inline constexpr std::uint32_t kMetadataGeoref = 3;

// A width of a subtype or id field: 0 (absent), 1, 2 or 4 bytes, or
// kMinimalWidth for the narrowest width that holds the value (0 for 0).
inline constexpr int kMinimalWidth = -1;

// The fields of one packet header and the form they are written in. The
// defaults give the canonical form: the narrowest subtype and id, the
// auxiliary value, image id and version bytes only when not 0, and an 8-byte
// length. Every other field selects one of the other forms a reader accepts.
struct PacketHeader {
  std::uint8_t type = kTypeUnknown;  // 0 to 15: the low four bits of the type byte
  std::uint32_t subtype = 0;
  std::uint32_t id = 0;
  std::uint32_t auxValue = 0;
  std::uint32_t imageID = 0;
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;

  int subtypeWidth = kMinimalWidth;  // 0, 1, 2, 4 or kMinimalWidth
  int idWidth = kMinimalWidth;
  bool auxPresent = false;           // write the auxiliary value even when 0
  bool imageIDPresent = false;       // write the image id even when 0
  bool versionPresent = false;       // write the version bytes even when 0.0
  int lengthWidth = 8;               // 1, 2, 4 or 8
  // The length field; unset: the size of the body written after the header.
  // kLengthToEnd (all ones, 8-byte form only) means "to the end of the stream".
  std::optional<std::uint64_t> length;
  // Reserved bits of the type byte (any of 0x80, 0x20, 0x10) set on top.
  std::uint8_t reservedTypeBits = 0;
};

inline constexpr std::uint64_t kLengthToEnd = ~std::uint64_t{0};

// Where the fields of a written packet lie, as offsets into the bytes the
// packet was written to. A field that was not written has kAbsent.
inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

struct PacketPlace {
  std::size_t start = 0;        // type byte
  std::size_t layout = 0;       // layout byte
  std::size_t subtype = kAbsent;
  int subtypeWidth = 0;
  std::size_t id = kAbsent;
  int idWidth = 0;
  std::size_t auxValue = kAbsent;
  std::size_t imageID = kAbsent;
  std::size_t version = kAbsent;  // major; minor follows
  std::size_t length = 0;
  int lengthWidth = 0;
  std::size_t body = 0;         // first body byte
  std::size_t bodySize = 0;     // body bytes actually written
  std::size_t end() const { return body + bodySize; }
  std::size_t headerSize() const { return body - start; }
};

// Canonical headers of the packet kinds, with the current packet versions.
PacketHeader headerPacketType(std::uint32_t imageID);
PacketHeader metadataPacketType(std::uint32_t subtype, std::uint32_t id, std::uint32_t imageID);
PacketHeader planesetPacketType(std::uint32_t imageID);  // version 0.1
PacketHeader mg2PacketType(std::uint32_t imageID);

// Appends the packet header alone. `bodySize` fills the length field unless
// the header sets one. Throws std::invalid_argument when a field does not fit
// the width asked for (a mistake in the test, not a file to write).
PacketPlace putPacketHeader(Bytes& out, const PacketHeader& header, std::uint64_t bodySize);
// Appends header and body.
PacketPlace putPacket(Bytes& out, const PacketHeader& header, const Bytes& body);
// Header and body as a byte block of their own.
Bytes packet(const PacketHeader& header, const Bytes& body);
// The size of the header `putPacketHeader` writes.
std::size_t packetHeaderSize(const PacketHeader& header);

// ---------------------------------------------------------------------------
// Header packet body (type 1): 40 bytes, 57 with the virtual image properties.

inline constexpr std::size_t kHeaderBodySize = 40;
inline constexpr std::size_t kHeaderBodyVirtualSize = 57;

// Header flag bits.
inline constexpr std::uint64_t kFlagPlaneMSE = std::uint64_t{1} << 2;
inline constexpr std::uint64_t kFlagVirtualProps = std::uint64_t{1} << 15;
inline constexpr std::uint64_t kFlagDataTypeFromRange = std::uint64_t{1} << 17;

// Domain-bits bytes of the sample data types.
enum DomainBits : std::uint8_t {
  kDomainUint8 = 8,
  kDomainSint8 = 7,
  kDomainUint16 = 16,
  kDomainSint16 = 15,
  kDomainUint32 = 32,
  kDomainSint32 = 31,
  kDomainUint64 = 64,
  kDomainSint64 = 63,
  kDomainFloat32 = 24,
  kDomainFloat64 = 48,
};

struct VirtualProps {
  std::int32_t x0 = 0;  // upper left
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;  // lower right
  std::int32_t y1 = 0;
  std::uint8_t levelOffset = 0;
};

// Body offsets of the header fields.
namespace header_offset {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kWidth = 8;
inline constexpr std::size_t kHeight = 12;
inline constexpr std::size_t kLevels = 16;
inline constexpr std::size_t kBands = 17;
inline constexpr std::size_t kPlanes = 19;
inline constexpr std::size_t kSubblockSize = 20;
inline constexpr std::size_t kDomainBits = 22;
inline constexpr std::size_t kRangeMin = 23;
inline constexpr std::size_t kRangeMax = 27;
inline constexpr std::size_t kColorSpace = 31;
inline constexpr std::size_t kSpare = 32;
inline constexpr std::size_t kColorTransform = 33;
inline constexpr std::size_t kBoundary = 34;
inline constexpr std::size_t kWavelet = 38;
inline constexpr std::size_t kTrailing = 39;
inline constexpr std::size_t kVirtualSupport = 40;  // x0, y0, x1, y1
inline constexpr std::size_t kVirtualLevelOffset = 56;
}  // namespace header_offset

// Every field of a header body. Flags are written exactly as given; use
// setVirtual to add the virtual properties together with flag bit 15.
struct HeaderFields {
  std::uint64_t flags = 0;
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  std::uint8_t levels = 2;
  std::uint16_t bands = 1;
  std::uint8_t planes = 8;
  std::uint16_t subblockSize = 32;
  std::uint8_t domainBits = kDomainUint8;
  std::int32_t rangeMin = 0;
  std::int32_t rangeMax = 255;
  std::uint8_t colorSpace = 1;  // greyscale
  std::uint8_t spare = 0;
  std::uint8_t colorTransform = 0;
  std::uint32_t boundary = 0;  // reflective
  std::uint8_t wavelet = 0;    // 5/3
  std::uint8_t trailing = 1;   // 1 to 5 in a readable header
  std::optional<VirtualProps> virtualProps;

  HeaderFields& setVirtual(const VirtualProps& props);
};

// The default fields with another geometry.
HeaderFields headerFields(std::uint32_t width, std::uint32_t height, std::uint8_t levels,
                          std::uint16_t subblockSize, std::uint16_t bands = 1,
                          std::uint8_t planes = 8);

Bytes headerBody(const HeaderFields& fields);

// ---------------------------------------------------------------------------
// Metadata packet body (type 2): a 32-bit count, then that many bytes.

Bytes metadataBody(const Bytes& data);

// ---------------------------------------------------------------------------
// Georeferencing record (the data of a kind-3 metadata block).

// Sample type codes of pixel records.
enum SampleCode : std::uint8_t {
  kSampleUint8 = 5,
  kSampleSint8 = 6,
  kSampleUint16 = 7,
  kSampleSint16 = 8,
};

// A pixel record: band count, sample type code, one value a band (one byte
// for codes 5 and 6, two for 7 and 8; nothing for any other code).
struct PixelRecord {
  std::uint8_t code = kSampleUint8;
  std::vector<std::int32_t> values;       // written in the code's width, low bytes
  std::optional<std::uint16_t> bandCount;  // unset: the number of values
};

struct GeoPosition {
  double xUL = 0;
  double yUL = 0;
  double xLR = 0;
  double yLR = 0;
  double xRes = 1;
  double yRes = -1;
};

// Flags are derived from what is present (bit 0 position, bit 1 z number,
// bit 2 transparent-data pixel, bit 3 default-data pixel); `extraFlags` is
// set on top (reserved bits 4 to 7, or a presence bit without its part).
struct GeorefRecord {
  std::optional<GeoPosition> position;
  std::optional<std::uint32_t> zNumber;
  std::optional<PixelRecord> transparentPixel;
  std::optional<PixelRecord> defaultPixel;
  std::uint8_t extraFlags = 0;
};

Bytes pixelRecord(const PixelRecord& pixel);
Bytes georefRecord(const GeorefRecord& record);

// ---------------------------------------------------------------------------
// Planeset packet body (type 4): subblock order, layout, 64-bit data size,
// then the plane data (opaque here).

inline constexpr std::size_t kPlanesetHeadSize = 10;

struct PlanesetHead {
  std::uint8_t subblockOrder = 5;
  std::uint8_t layout = 0;
  std::optional<std::uint64_t> dataSize;  // unset: the size of the plane data
};

Bytes planesetBody(const PlanesetHead& head, const Bytes& planeData);

// ---------------------------------------------------------------------------
// Whole files.

// `size` bytes counting up from `seed` (wrapping): recognisable opaque data.
Bytes patternBytes(std::size_t size, std::uint8_t seed = 0);

// A file under construction: the version header, then packets in the order
// they are added. Records where every packet lies, for mutations.
class FileWriter {
 public:
  explicit FileWriter(const Version& version = {});

  // Any packet: header and body as given.
  std::size_t add(const PacketHeader& header, const Bytes& body);
  // The packet kinds, canonical headers.
  std::size_t addHeader(std::uint32_t imageID, const HeaderFields& fields);
  std::size_t addMetadata(std::uint32_t subtype, std::uint32_t id, std::uint32_t imageID,
                          const Bytes& data);
  std::size_t addGeoref(std::uint32_t imageID, const GeorefRecord& record);
  std::size_t addPlaneset(std::uint32_t imageID, const PlanesetHead& head, const Bytes& planeData);
  std::size_t addMG2(std::uint32_t imageID, const Bytes& mg2File);
  // A packet of a type without a class, holding `size` pattern bytes.
  std::size_t addFiller(std::uint8_t type, std::size_t size);
  // Bytes that are no packet (a damaged tail, say).
  void addRaw(const Bytes& bytes);

  const Bytes& bytes() const { return m_bytes; }
  std::size_t packetCount() const { return m_places.size(); }
  const PacketPlace& place(std::size_t packet) const { return m_places.at(packet); }

 private:
  Bytes m_bytes;
  std::vector<PacketPlace> m_places;
};

// A canonical one-image file: the header packet of image 0 and a planeset of
// `planeDataSize` pattern bytes.
Bytes singleImageFile(const HeaderFields& fields = {}, std::size_t planeDataSize = 16);

// Writes `head`, then a hole of `holeSize` bytes (left unwritten, so the file
// is sparse where the file system allows; it reads as zeros), then `tail`.
// A filler packet whose header ends `head` and whose length is the hole's
// size makes a file of several GiB that costs nothing to write. Throws
// std::runtime_error when the file cannot be written.
void writeFile(const std::string& path, const Bytes& head, std::uint64_t holeSize = 0,
               const Bytes& tail = {});

}  // namespace mg3test
