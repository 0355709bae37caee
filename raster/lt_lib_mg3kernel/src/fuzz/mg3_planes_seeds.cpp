// Seeds of the planes harness: small images coded with the test encoder's
// analysis and subblock coder (CodedImage), their planes in the harness's
// record layout, subblock after subblock; a copy with damaged plane bytes.
#include <random>

#include "mg3_coded_image.h"
#include "mg3_planes_fuzz.h"

namespace Rastrel {

namespace {

void appendRecord(std::vector<std::uint8_t>& out, std::uint8_t plane, std::uint8_t flags,
                  const std::vector<std::uint8_t>& bytes) {
  // Bodies longer than 0xffff bytes are cut to 0xffff, so the 16-bit length field and the bytes
  // that follow it always agree.
  const std::size_t length = std::min<std::size_t>(bytes.size(), 0xffff);
  // Each record is a plane byte, a flags byte and the length as two big-endian bytes, then the
  // body. For example, 300 bytes gives length bytes 0x01 and 0x2c.
  out.insert(out.end(), {plane, flags, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::vector<std::uint8_t> planesInput(CodedImage& image, std::uint8_t subblockCode, std::uint8_t scene) {
  const MG3ImageInfo& info = image.info;
  // The 12-byte header holds width and height minus one as big-endian 16-bit values, the level
  // count, the band count minus one, and the subblock code. Then come a byte set to 1 only for
  // data type code 7, two fixed bytes, and the scene byte twice.
  const std::uint8_t header[12] = {static_cast<std::uint8_t>((info.getWidth() - 1) >> 8),
                                   static_cast<std::uint8_t>(info.getWidth() - 1),
                                   static_cast<std::uint8_t>((info.getHeight() - 1) >> 8),
                                   static_cast<std::uint8_t>(info.getHeight() - 1),
                                   info.getNumLevels(),
                                   static_cast<std::uint8_t>(info.getNumBands() - 1),
                                   subblockCode,
                                   static_cast<std::uint8_t>(info.getDataTypeCode() == 7 ? 1 : 0),
                                   1,
                                   6,
                                   scene,
                                   scene};
  std::vector<std::uint8_t> out(header, header + 12);
  // Subbands go in order and, within each, subblocks in order. Each subblock gives every band's
  // coded planes and then an empty terminator record (plane 255, flags 0x80).
  for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
    for (lt_uint32 i = 0; i < info.getNumSubblocks(s); ++i) {
      const auto coded = image.code(static_cast<lt_uint8>(s), i);
      for (lt_uint32 b = 0; b < info.getNumBands(); ++b)
        for (const mg3test::EncodedPlane& p : coded[b])
          appendRecord(out, static_cast<std::uint8_t>(b * 32 + static_cast<lt_uint32>(p.plane)), p.bypass ? 1 : 0,
                       p.bytes);
      appendRecord(out, 255, 0x80, {});
    }
  return out;
}

}  // namespace

std::vector<FuzzSeed> mg3FuzzPlanesSeeds() {
  // A fixed seed makes every run produce the same images and so the same seeds.
  std::mt19937 rng(97);
  const struct {
    lt_uint32 w, h;
    lt_uint8 levels;
    lt_uint16 bands;
    std::uint8_t subblockCode;  // size 4 << code
    lt_int32 dataType;
  } shapes[] = {{21, 13, 2, 1, 1, 5}, {16, 18, 1, 3, 0, 5}, {9, 7, 1, 1, 0, 7}, {12, 10, 2, 4, 1, 5}};
  std::vector<FuzzSeed> seeds;
  for (const auto& s : shapes) {
    // The subblock size is 4 shifted by the code: code 0 gives 4, code 1 gives 8.
    CodedImage image(s.w, s.h, s.levels, s.bands, static_cast<lt_uint16>(4u << s.subblockCode), s.dataType, rng);
    const std::string name = "planes-" + std::to_string(s.w) + "x" + std::to_string(s.h) + "-" +
                             std::to_string(s.bands) + "-" + std::to_string(s.dataType);
    // Each shape pushes two seeds, so the scene byte comes out 0, 2, 4 and 6 for the four shapes.
    std::vector<std::uint8_t> bytes = planesInput(image, s.subblockCode, static_cast<std::uint8_t>(seeds.size()));
    seeds.push_back({name, bytes});
    // The damaged copy keeps the 12 header bytes and maps every seventh byte after them to b*31+1
    // modulo 256. For example, 0 becomes 1 and 2 becomes 63.
    for (std::size_t i = 12; i < bytes.size(); i += 7) bytes[i] = static_cast<std::uint8_t>(bytes[i] * 31 + 1);
    seeds.push_back({name + "-damaged", bytes});
  }
  return seeds;
}

}  // namespace Rastrel
