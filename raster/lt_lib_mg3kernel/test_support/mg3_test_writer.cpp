/*
 * Builds generation-3 MrSID test files as plain bytes: an 8-byte version header, then packets,
 * each a type byte, a layout byte, optional subtype, id, auxiliary, image-id and version fields, a
 * length field and a body. putPacketHeader is where header bytes are laid out, and it records each
 * field's offset in a PacketPlace; putPacket, packet, packetHeaderSize and FileWriter are built on
 * it. The body builders return byte blocks that FileWriter::add appends after a header whose
 * length defaults to the block's size. FileWriter keeps the growing bytes and one PacketPlace per
 * added packet, indexed by add's return value, so tests can later overwrite fields at known
 * offsets. writeFile puts the result on disk, optionally with a sparse hole between two parts.
 */
#include "mg3_test_writer.h"

#include <fstream>
#include <stdexcept>

namespace mg3test {

// ---------------------------------------------------------------------------
// Version header

Bytes versionHeader(const Version& version) {
  // The magic is the lower-case bytes 'm','s','i','d'; the four version bytes follow in struct
  // order, so the result is always kVersionHeaderSize (8) bytes.
  return {'m', 's', 'i', 'd', version.major, version.minor, version.revision, version.letter};
}

// ---------------------------------------------------------------------------
// Packet headers

namespace {

// Narrowest subtype or id width: 0 means the field is left out of the header. There is no 3-byte
// width, so 300 gives 2 and 70000 gives 4.
int minimalWidth(std::uint32_t value) {
  if (value == 0) return 0;
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  return 4;
}

// Width 8 and above always fits, which also keeps the shift below 64 bits. Width 0 fits only the
// value 0, since 1 << 0 is 1.
bool fits(std::uint64_t value, int width) {
  return width >= 8 || value < (std::uint64_t{1} << (8 * width));
}

// The two-bit code of a field width in the layout byte.
std::uint8_t widthCode(int width) {
  switch (width) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: throw std::invalid_argument("subtype and id widths are 0, 1, 2 or 4 bytes");
  }
}

// Two-bit code in the low bits of the layout byte; 1, 2, 4 and 8 bytes map to 0 to 3, so the code
// is not the width itself.
std::uint8_t lengthCode(int width) {
  switch (width) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: throw std::invalid_argument("length widths are 1, 2, 4 or 8 bytes");
  }
}

// Resolves kMinimalWidth, then calls widthCode only for its throw on a width other than 0, 1, 2 or
// 4. An id of 256 asked at width 1 throws "id does not fit its width".
int fieldWidth(std::uint32_t value, int asked, const char* what) {
  const int width = asked == kMinimalWidth ? minimalWidth(value) : asked;
  widthCode(width);
  if (!fits(value, width)) {
    throw std::invalid_argument(std::string(what) + " does not fit its width");
  }
  return width;
}

// All other fields keep PacketHeader's canonical defaults, so the image id bytes appear only when
// imageID is not 0.
PacketHeader typeOnly(std::uint8_t type, std::uint32_t imageID) {
  PacketHeader header;
  header.type = type;
  header.imageID = imageID;
  return header;
}

}  // namespace

PacketHeader headerPacketType(std::uint32_t imageID) { return typeOnly(kTypeHeader, imageID); }

PacketHeader metadataPacketType(std::uint32_t subtype, std::uint32_t id, std::uint32_t imageID) {
  PacketHeader header = typeOnly(kTypeMetadata, imageID);
  header.subtype = subtype;
  header.id = id;
  return header;
}

// The non-zero minor turns on the version flag, so planeset headers carry two version bytes (0, 1)
// that the other canonical kinds omit.
PacketHeader planesetPacketType(std::uint32_t imageID) {
  PacketHeader header = typeOnly(kTypePlaneset, imageID);
  header.versionMinor = 1;
  return header;
}

PacketHeader mg2PacketType(std::uint32_t imageID) { return typeOnly(kTypeMG2Image, imageID); }

PacketPlace putPacketHeader(Bytes& out, const PacketHeader& header, std::uint64_t bodySize) {
  // The type fills only the low nibble; a larger value would spill into the version flag or the
  // reserved bits.
  if (header.type > 15) throw std::invalid_argument("packet type ids are 0 to 15");
  // Only bits 7, 5 and 4 (mask 0xB0) may be added; bit 6 is the version flag and bits 0 to 3 the
  // type.
  if ((header.reservedTypeBits & ~0xB0u) != 0) {
    throw std::invalid_argument("reserved type bits are 7, 5 and 4");
  }
  const int subtypeWidth = fieldWidth(header.subtype, header.subtypeWidth, "subtype");
  const int idWidth = fieldWidth(header.id, header.idWidth, "id");
  // A field is written when asked for or when its value is not 0, so a non-zero value is never
  // dropped. The same boolean sets the layout flag and writes the bytes, which keeps the two in
  // agreement.
  const bool aux = header.auxPresent || header.auxValue != 0;
  const bool image = header.imageIDPresent || header.imageID != 0;
  const bool version =
      header.versionPresent || header.versionMajor != 0 || header.versionMinor != 0;
  // An explicit length such as kLengthToEnd overrides bodySize and need not match the body.
  const std::uint64_t length = header.length.value_or(bodySize);
  if (!fits(length, header.lengthWidth)) {
    throw std::invalid_argument("length does not fit its width");
  }

  PacketPlace place;
  place.start = out.size();
  // For example, type 4 with version bytes gives 0x44, and type 1 with reserved bit 0x80 gives
  // 0x81.
  putU8(out, static_cast<std::uint8_t>(header.type | header.reservedTypeBits | (version ? 0x40 : 0)));
  place.layout = out.size();
  // Bits 7-6 are the subtype width code, 5-4 the id width code, 3 the aux flag, 2 the image-id
  // flag and 1-0 the length code. A canonical metadata header with subtype 3, id 0 and image 0
  // gives 1 << 6 | 3 = 0x43.
  putU8(out, static_cast<std::uint8_t>(widthCode(subtypeWidth) << 6 | widthCode(idWidth) << 4 |
                                       (aux ? 0x08 : 0) | (image ? 0x04 : 0) |
                                       lengthCode(header.lengthWidth)));
  place.subtypeWidth = subtypeWidth;
  // The offset stays kAbsent when the width is 0, so mutations can tell an omitted field apart.
  if (subtypeWidth > 0) place.subtype = out.size();
  putUnsigned(out, header.subtype, subtypeWidth);
  place.idWidth = idWidth;
  if (idWidth > 0) place.id = out.size();
  putUnsigned(out, header.id, idWidth);
  // The auxiliary value comes before the image id on the wire.
  if (aux) {
    place.auxValue = out.size();
    putU32(out, header.auxValue);
  }
  if (image) {
    place.imageID = out.size();
    putU32(out, header.imageID);
  }
  if (version) {
    place.version = out.size();
    putU8(out, header.versionMajor);
    putU8(out, header.versionMinor);
  }
  // The length field is always present. A canonical header packet of image 0 is type, layout and 8
  // length bytes, so place.body - place.start is 10.
  place.length = out.size();
  place.lengthWidth = header.lengthWidth;
  putUnsigned(out, length, header.lengthWidth);
  place.body = out.size();
  return place;
}

PacketPlace putPacket(Bytes& out, const PacketHeader& header, const Bytes& body) {
  PacketPlace place = putPacketHeader(out, header, body.size());
  putBytes(out, body);
  // Recorded after the append so that end() is the real end of the body, even when the length
  // field was overridden.
  place.bodySize = body.size();
  return place;
}

Bytes packet(const PacketHeader& header, const Bytes& body) {
  Bytes out;
  putPacket(out, header, body);
  return out;
}

std::size_t packetHeaderSize(const PacketHeader& header) {
  Bytes out;
  // Uses a scratch vector and body size 0. The header size does not depend on the length value
  // because its width is fixed by lengthWidth.
  return putPacketHeader(out, header, 0).headerSize();
}

// ---------------------------------------------------------------------------
// Header packet body

HeaderFields& HeaderFields::setVirtual(const VirtualProps& props) {
  virtualProps = props;
  // The flag bit and the optional are set together here; assigning virtualProps directly leaves
  // flags as they are.
  flags |= kFlagVirtualProps;
  return *this;
}

HeaderFields headerFields(std::uint32_t width, std::uint32_t height, std::uint8_t levels,
                          std::uint16_t subblockSize, std::uint16_t bands, std::uint8_t planes) {
  HeaderFields fields;
  fields.width = width;
  fields.height = height;
  fields.levels = levels;
  fields.subblockSize = subblockSize;
  fields.bands = bands;
  fields.planes = planes;
  return fields;
}

Bytes headerBody(const HeaderFields& fields) {
  Bytes out;
  // Wire order matches header_offset: 8+4+4+1+2+1+2+1+4+4+1+1+1+4+1+1 adds up to kHeaderBodySize
  // (40).
  putU64(out, fields.flags);
  putU32(out, fields.width);
  putU32(out, fields.height);
  putU8(out, fields.levels);
  putU16(out, fields.bands);
  putU8(out, fields.planes);
  putU16(out, fields.subblockSize);
  putU8(out, fields.domainBits);
  putI32(out, fields.rangeMin);
  putI32(out, fields.rangeMax);
  putU8(out, fields.colorSpace);
  putU8(out, fields.spare);
  putU8(out, fields.colorTransform);
  putU32(out, fields.boundary);
  putU8(out, fields.wavelet);
  putU8(out, fields.trailing);
  // Written only when present, whatever flags says, so flag and data can be made to disagree. 4 ×
  // 4 + 1 = 17 more bytes give 57.
  if (fields.virtualProps) {
    const VirtualProps& props = *fields.virtualProps;
    putI32(out, props.x0);
    putI32(out, props.y0);
    putI32(out, props.x1);
    putI32(out, props.y1);
    putU8(out, props.levelOffset);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Metadata and georeferencing

Bytes metadataBody(const Bytes& data) {
  // The count is a 32-bit field, so a larger block cannot be described.
  if (data.size() > 0xFFFFFFFFu) throw std::invalid_argument("metadata block too large");
  Bytes out;
  putU32(out, static_cast<std::uint32_t>(data.size()));
  putBytes(out, data);
  return out;
}

Bytes pixelRecord(const PixelRecord& pixel) {
  Bytes out;
  // bandCount, when set, may disagree with the number of values written.
  putU16(out, pixel.bandCount.value_or(static_cast<std::uint16_t>(pixel.values.size())));
  putU8(out, pixel.code);
  int width = 0;
  if (pixel.code == kSampleUint8 || pixel.code == kSampleSint8) width = 1;
  if (pixel.code == kSampleUint16 || pixel.code == kSampleSint16) width = 2;
  for (std::int32_t value : pixel.values) {
    // A negative value keeps its two's-complement low bytes; for example, -1 at width 2 is FF FF.
    putUnsigned(out, static_cast<std::uint32_t>(value), width);
  }
  return out;
}

Bytes georefRecord(const GeorefRecord& record) {
  // Presence bits are ORed onto extraFlags, so an extra bit can claim a part that is absent. Parts
  // are written in flag-bit order.
  std::uint8_t flags = record.extraFlags;
  if (record.position) flags |= 0x01;
  if (record.zNumber) flags |= 0x02;
  if (record.transparentPixel) flags |= 0x04;
  if (record.defaultPixel) flags |= 0x08;
  Bytes out;
  putU8(out, flags);
  if (record.position) {
    const GeoPosition& p = *record.position;
    // Six doubles, 48 bytes, in upper-left, lower-right, resolution order.
    for (double value : {p.xUL, p.yUL, p.xLR, p.yLR, p.xRes, p.yRes}) putF64(out, value);
  }
  if (record.zNumber) putU32(out, *record.zNumber);
  if (record.transparentPixel) putBytes(out, pixelRecord(*record.transparentPixel));
  if (record.defaultPixel) putBytes(out, pixelRecord(*record.defaultPixel));
  return out;
}

// ---------------------------------------------------------------------------
// Planeset body

Bytes planesetBody(const PlanesetHead& head, const Bytes& planeData) {
  Bytes out;
  putU8(out, head.subblockOrder);
  putU8(out, head.layout);
  // The head is 1 + 1 + 8 = kPlanesetHeadSize bytes. A set dataSize may disagree with the plane
  // data that follows.
  putU64(out, head.dataSize.value_or(planeData.size()));
  putBytes(out, planeData);
  return out;
}

// ---------------------------------------------------------------------------
// Files

Bytes patternBytes(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  // The byte arithmetic wraps modulo 256; seed 0xFE gives FE FF 00 01.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i);
  return out;
}

// The version header comes first, so the first packet starts at offset 8.
FileWriter::FileWriter(const Version& version) : m_bytes(versionHeader(version)) {}

std::size_t FileWriter::add(const PacketHeader& header, const Bytes& body) {
  m_places.push_back(putPacket(m_bytes, header, body));
  // The returned index is the packet's position in m_places, the argument place() expects.
  return m_places.size() - 1;
}

std::size_t FileWriter::addHeader(std::uint32_t imageID, const HeaderFields& fields) {
  return add(headerPacketType(imageID), headerBody(fields));
}

std::size_t FileWriter::addMetadata(std::uint32_t subtype, std::uint32_t id, std::uint32_t imageID,
                                    const Bytes& data) {
  return add(metadataPacketType(subtype, id, imageID), metadataBody(data));
}

std::size_t FileWriter::addGeoref(std::uint32_t imageID, const GeorefRecord& record) {
  return addMetadata(kMetadataGeoref, 0, imageID, georefRecord(record));
}

std::size_t FileWriter::addPlaneset(std::uint32_t imageID, const PlanesetHead& head,
                                    const Bytes& planeData) {
  return add(planesetPacketType(imageID), planesetBody(head, planeData));
}

std::size_t FileWriter::addMG2(std::uint32_t imageID, const Bytes& mg2File) {
  return add(mg2PacketType(imageID), mg2File);
}

std::size_t FileWriter::addFiller(std::uint8_t type, std::size_t size) {
  PacketHeader header;
  header.type = type;
  // Only the type differs from a default header, so a filler has the narrowest canonical form; its
  // body counts up from 0xA0.
  return add(header, patternBytes(size, 0xA0));
}

// No PacketPlace is recorded, so packetCount and the indexes of later packets are unchanged.
void FileWriter::addRaw(const Bytes& bytes) { putBytes(m_bytes, bytes); }

Bytes singleImageFile(const HeaderFields& fields, std::size_t planeDataSize) {
  FileWriter file;
  file.addHeader(0, fields);
  file.addPlaneset(0, PlanesetHead{}, patternBytes(planeDataSize));
  return file.bytes();
}

void writeFile(const std::string& path, const Bytes& head, std::uint64_t holeSize,
               const Bytes& tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto put = [&](const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put(head);
  // The hole is skipped with a seek of holeSize - 1 and then one zero byte; with holeSize 0, tail
  // directly follows head.
  if (holeSize > 0) {
    // Seek past the hole, less one byte that is written so that the file
    // reaches its full size even when nothing follows.
    out.seekp(static_cast<std::streamoff>(holeSize - 1), std::ios::cur);
    put(Bytes{0});
  }
  put(tail);
  out.close();
  // Checked once, after close; a failed open, write or seek sets a stream error bit that stays
  // set, so any of them throws here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace mg3test
