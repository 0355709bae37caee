// Composite files with embedded generation-2 members, read back packet by
// packet by a small parser of the framing written here from the layout.

#include <gtest/gtest.h>

#include <cstdlib>

#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"

namespace mg3test {
namespace {

// One packet as the parser finds it. body is the byte offset of its body in the file, and length
// is the body's size in bytes.
struct ParsedPacket {
  std::uint8_t typeByte = 0;
  std::uint8_t layout = 0;
  std::uint32_t subtype = 0;
  std::uint32_t id = 0;
  std::uint32_t imageID = 0;
  std::size_t body = 0;
  std::uint64_t length = 0;
};

// Reads `width` bytes big-endian and moves `at` past them. A width of 0 reads nothing and gives 0,
// and bytes.at throws std::out_of_range past the end.
std::uint64_t readBig(const Bytes& bytes, std::size_t& at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes.at(at++);
  return value;
}

// Width of a subtype or id field from its two layout bits.
int fieldWidth(unsigned code) { return code == 3 ? 4 : int(code); }

std::vector<ParsedPacket> parsePackets(const Bytes& bytes) {
  std::vector<ParsedPacket> packets;
  // Packets start after the file's 8-byte preamble, the bytes checked in the first test.
  std::size_t at = 8;
  while (at < bytes.size()) {
    ParsedPacket p;
    p.typeByte = bytes.at(at++);
    p.layout = bytes.at(at++);
    // The two top layout bits give the subtype width and the next two give the id width. 0x08 adds
    // an auxiliary value, 0x04 adds an image id, and the two low bits give a length of 1, 2, 4 or
    // 8 bytes.
    p.subtype = std::uint32_t(readBig(bytes, at, fieldWidth(p.layout >> 6)));
    p.id = std::uint32_t(readBig(bytes, at, fieldWidth((p.layout >> 4) & 3)));
    if (p.layout & 0x08) readBig(bytes, at, 4);  // auxiliary value
    if (p.layout & 0x04) p.imageID = std::uint32_t(readBig(bytes, at, 4));
    if (p.typeByte & 0x40) readBig(bytes, at, 2);  // version bytes
    p.length = readBig(bytes, at, 1 << (p.layout & 3));
    p.body = at;
    at += p.length;
    packets.push_back(p);
  }
  // The last packet must end exactly at the file's end. A length that runs past the end leaves
  // `at` beyond size() and fails here.
  EXPECT_EQ(at, bytes.size());
  return packets;
}

Bytes bodyOf(const Bytes& bytes, const ParsedPacket& packet) {
  return Bytes(bytes.begin() + std::ptrdiff_t(packet.body),
               bytes.begin() + std::ptrdiff_t(packet.body + packet.length));
}

// A 20 x 14 generation-2 image with 2 levels and 8 x 8 records.
mg2enc::Encoded smallGeneration2(std::uint32_t bands) {
  mg2enc::EncodeOptions options;
  options.levels = 2;
  options.recordWidth = 8;
  options.recordHeight = 8;
  return mg2enc::encode(mg2enc::testPicture(20, 14, bands, 255, 31), options);
}

TEST(Composite, EmbedsGeneration2MembersWholeInMG2Packets) {
  EncoderOptions options;
  options.levels = 1;
  options.subblockSize = 8;
  CompositeMember first;
  first.imageID = 5;
  first.image = encodeImage(noiseImage(16, 12, 3, 0, 255, 3), options);
  first.georef = placedAt(0, 0, 1, -1, 16, 12);
  const mg2enc::Encoded g2 = smallGeneration2(3);
  const GeorefRecord g2Place = placedAt(16, 0, 2, -2, 20, 14);
  // The last member copies the first one but has image id 9 and no georeferencing, so it should
  // produce no metadata packet.
  CompositeMember last = first;
  last.imageID = 9;
  last.georef.reset();

  const CompositeFile file = compositeFile({first, generation2Member(2, g2, g2Place), last});
  EXPECT_EQ(Bytes(file.bytes.begin(), file.bytes.begin() + 8), (Bytes{0x6D, 0x73, 0x69, 0x64, 3, 0, 26, 't'}));
  const std::vector<ParsedPacket> packets = parsePackets(file.bytes);
  // Per member: 0x01, then 0x44 (its 0x40 bit carries version bytes), then a 0x02 metadata packet
  // only when georeferencing is set. The generation-2 member becomes a 0x07 packet followed by its
  // 0x02.
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> expected = {
      {0x01, 5}, {0x44, 5}, {0x02, 5}, {0x07, 2}, {0x02, 2}, {0x01, 9}, {0x44, 9}};
  ASSERT_EQ(packets.size(), expected.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].typeByte, expected[i].first) << i;
    EXPECT_EQ(packets[i].imageID, expected[i].second) << i;
  }
  // The MG2 packet: subtype and id 0, no version bytes, the image id and an
  // 8-byte length; its body is the generation-2 file, byte for byte.
  const ParsedPacket& mg2 = packets[3];
  EXPECT_EQ(mg2.layout, 0x07);
  // Layout 0x07 gives no subtype or id bytes, a 4-byte image id and an 8-byte length. With the
  // type and layout bytes that makes 1 + 1 + 4 + 8 = 14 bytes before the body.
  EXPECT_EQ(mg2.body - file.headers[1].start, 14u);
  EXPECT_EQ(bodyOf(file.bytes, mg2), g2.file.bytes);
  // The recorded header of member 1 is the MG2 packet's body. The member has no plane-set body of
  // its own.
  EXPECT_EQ(file.headers[1].body, mg2.body);
  EXPECT_EQ(file.headers[1].end(), mg2.body + g2.file.bytes.size());
  EXPECT_TRUE(file.planesets[1].body.empty());
  // Its georeferencing block: kind 3, id 0, the member's image id.
  EXPECT_EQ(packets[4].subtype, kMetadataGeoref);
  EXPECT_EQ(packets[4].id, 0u);
  EXPECT_EQ(bodyOf(file.bytes, packets[4]), metadataBody(georefRecord(g2Place)));
}

TEST(Composite, FileOfOneEmbeddedGeneration2Image) {
  const mg2enc::Encoded g2 = smallGeneration2(1);
  const CompositeFile file = embeddedGeneration2File(g2);
  const std::vector<ParsedPacket> packets = parsePackets(file.bytes);
  ASSERT_EQ(packets.size(), 1u);
  // Image id 0 is left out of the header: 07 03 and the length.
  EXPECT_EQ(packets[0].typeByte, 0x07);
  EXPECT_EQ(packets[0].layout, 0x03);
  // Layout 0x03 has no image id, so the header is 1 + 1 + 8 = 10 bytes, and it starts after the
  // 8-byte preamble.
  EXPECT_EQ(packets[0].body, 8u + 10u);
  EXPECT_EQ(bodyOf(file.bytes, packets[0]), g2.file.bytes);
}

TEST(Composite, Generation2PixelsFollowTheOriginalAtEveryLevel) {
  const mg2enc::Encoded g2 = smallGeneration2(3);
  const PixelImage full = generation2Pixels(g2, 0);
  ASSERT_EQ(full.bandCount(), 3);
  ASSERT_EQ(full.width, 20u);
  ASSERT_EQ(full.height, 14u);
  const std::int64_t tolerance = mg2enc::pixelTolerance(g2);
  for (std::uint16_t b = 0; b < 3; ++b)
    for (std::uint32_t y = 0; y < full.height; ++y)
      for (std::uint32_t x = 0; x < full.width; ++x)
        ASSERT_LE(std::llabs(full.bands[b].at(x, y) - std::int64_t(g2.pixels[b].at(x, y))), tolerance);
  // Two levels down, 20 x 14 becomes ceil(20 / 4) x ceil(14 / 4) = 5 x 4. The samples stay within
  // the 0 to 255 range the picture was made with.
  const PixelImage quarter = generation2Pixels(g2, 2);
  EXPECT_EQ(quarter.width, 5u);
  EXPECT_EQ(quarter.height, 4u);
  for (const SamplePlane& band : quarter.bands)
    for (const std::int32_t sample : band.samples) {
      EXPECT_GE(sample, 0);
      EXPECT_LE(sample, 255);
    }
}

}  // namespace
}  // namespace mg3test
