// What opening a generation-3 file costs in memory, against the file's size:
// a file that holds little beyond its size (a flood of tiny packets after
// its last packet, a metadata record of a million empty texts) is answered
// as it always was, allocating at most a few bytes for each byte of the
// file. The allocation probe watches every allocation of this program.
#include <gtest/gtest.h>

#include <string>

#include "mg3_enc_pictures.h"
#include "mg3_open_file.h"
#include "stream_helpers.h"
#include "test_support/mg2_allocation_probe.h"

namespace Rastrel {
namespace {

using TestSupport::AllocationProbe;
using TestSupport::CountingStream;

// Bytes an open may allocate, freed or not, for each byte of the file: a
// listed packet costs a record of 32 bytes (and 4 bytes of index when it is
// of a kind looked up by image), and the smallest packet is three bytes
// long; an image named costs a few words more, and a little more goes to
// the image.
constexpr std::size_t kBytesPerPacketByte = 13;
// ... and for each byte of a metadata record.
constexpr std::size_t kBytesPerFileByte = 4;

// The file's bytes opened through the MrSID reader, as the bridge opens it,
// with the bytes its opening allocated.
struct CountedOpen {
  explicit CountedOpen(const mg3test::Bytes& bytes) : stream(std::make_unique<CountingStream>(bytes)) {
    stream->open();
    AllocationProbe probe;
    reader = std::make_unique<MrSIDImageReaderMG3>(stream.get(), nullptr, 1, 3);
    status = reader->initialize();
    allocated = probe.total();
  }
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
  LT_STATUS status;
  std::size_t allocated;
};

mg3test::Bytes smallImage() {
  mg3test::EncoderOptions options;
  options.levels = 2;
  return mg3test::encodeImage(mg3test::naturalImage(40, 30, 1, 255, 4), options).file();
}

// The classical metadata blocks of the metadata tests' encoder, by name.
std::vector<uint8_t> classicalBlock(const std::string& name) {
  struct Row {
    const char* name;
    const char* hex;
  };
  static const Row rows[] = {
#include "classical_blocks.inc"
  };
  for (const Row& row : rows)
    if (name == row.name) return fromHex(row.hex);
  return {};
}

TEST(OpenMemory, AFloodOfTinyPacketsCostsARecordEach) {
  // Three bytes (a type id, no fields, a one-byte length 0) are one empty
  // packet, three zero bytes one of type 0; four bytes a packet with a
  // one-byte body. Each is listed; a run that leaves one byte over ends in
  // a packet header cut short.
  const struct {
    const char* what;
    mg3test::Bytes packets;  // repeated to just under 1 MiB
    std::size_t over;        // zero bytes after the run
    LT_STATUS status;
    // Where each copy's image id lies (a count from 1, big-endian), 0 for none.
    std::size_t idAt = 0;
    bool idsDescend = false;  // the count taken from 2^31, so the index sorts them
  } cases[] = {
      {"type 0, one byte over", {0, 0, 0}, 1, 2001},
      {"type 0", {0, 0, 0}, 0, 0},
      {"type 3 (Index)", {3, 0, 0}, 0, 0},
      {"type 6 (Contents)", {6, 0, 0}, 0, 0},
      {"type 9", {9, 0, 0}, 0, 0},
      {"types 5 and 15", {5, 0, 0, 15, 0, 0}, 0, 0},
      {"type 0 with a one-byte body", {0, 0, 1, 7}, 0, 0},
      {"type 6 with a one-byte body", {6, 0, 1, 7}, 0, 0},
      {"type 9 with a one-byte body", {9, 0, 1, 7}, 0, 0},
      // Header packets of the image: no single one, so the image has no
      // header (and no proxy is made for any of them).
      {"empty header packets", {1, 0, 0}, 0, 2010},
      // Metadata packets are checked at open, not loaded: the first empty
      // one fails; the smallest valid ones (a count word of 0) open.
      {"empty metadata packets", {2, 0, 0}, 0, 2001},
      {"metadata packets of no bytes", {2, 0, 4, 0, 0, 0, 0}, 0, 0},
      {"metadata packets of one byte", {2, 0, 5, 0, 0, 0, 1, 7}, 0, 0},
      // Metadata packets 32 bytes apart: bodies too short to skip one by one.
      {"metadata packets 32 bytes apart",
       [] {
         mg3test::Bytes packet = {2, 0, 29, 0, 0, 0, 25};
         packet.resize(32, 7);
         return packet;
       }(),
       0, 0},
      // Packets of the kinds looked up by image, each naming an image of its
      // own: the index by image costs a few bytes a packet. Header and
      // generation-2 packets declare images, which a reader opens as
      // members (the first fails: no body).
      {"metadata packets, an image each", {2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0}, 0, 0, 2},
      {"planeset packets, an image each", {4, 4, 0, 0, 0, 0, 0}, 0, 0, 2},
      {"header packets, an image each", {1, 4, 0, 0, 0, 0, 0}, 0, 2001, 2},
      {"generation-2 packets, an image each", {7, 4, 0, 0, 0, 0, 0}, 0, 8101, 2},
      {"metadata packets, an image each, descending", {2, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0}, 0, 0, 2, true},
      {"header packets, an image each, descending", {1, 4, 0, 0, 0, 0, 0}, 0, 2001, 2, true},
  };
  for (const auto& c : cases) {
    mg3test::Bytes bytes = smallImage();
    mg3test::Bytes packet = c.packets;
    lt_uint32 id = 0;
    for (std::size_t n = 0; n + packet.size() < (std::size_t{1} << 20); n += packet.size()) {
      ++id;
      const lt_uint32 value = c.idsDescend ? 0x80000000u - id : id;
      for (int b = 0; c.idAt != 0 && b < 4; ++b) packet[c.idAt + b] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
      bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    bytes.resize(bytes.size() + c.over, 0);
    const CountedOpen file(bytes);
    EXPECT_EQ(file.status, c.status) << c.what;
    EXPECT_LE(file.allocated, kBytesPerPacketByte * bytes.size()) << c.what;
    // Headers are read through blocks of the file, not a few bytes at a time.
    EXPECT_LE(file.stream->counts().reads, bytes.size() / 1000) << c.what;
  }
}

TEST(OpenMemory, AMillionEmptyTextsCostTheirBytesAndReadAsBefore) {
  const std::vector<uint8_t> head = classicalBlock("million_empty_texts_head");
  const std::vector<uint8_t> end = classicalBlock("end_record");
  ASSERT_FALSE(head.empty());
  constexpr uint32_t kTexts = 1000000;
  std::vector<uint8_t> block = head;
  block.resize(block.size() + kTexts, 0);
  block.insert(block.end(), end.begin(), end.end());
  mg3test::Bytes bytes = smallImage();
  const mg3test::Bytes packet = mg3test::metadataBody(block);
  mg3test::putPacketHeader(bytes, mg3test::metadataPacketType(mg3test::kMetadataClassical, 0, 0), packet.size());
  bytes.insert(bytes.end(), packet.begin(), packet.end());

  const CountedOpen file(bytes);
  ASSERT_EQ(file.status, LT_STS_Success);
  EXPECT_LE(file.allocated, kBytesPerFileByte * bytes.size());
  const LTIMetadataRecord* record = nullptr;
  ASSERT_EQ(file.reader->getMetadata().get("USER::KEYWORDS", record), LT_STS_Success);
  EXPECT_EQ(record->getDataType(), LTI_METADATA_DATATYPE_ASCII);
  EXPECT_EQ(record->getNumValues(), kTexts);
  EXPECT_EQ(record->getSerializedSize(), sizeof "USER::KEYWORDS" + 12 + kTexts);
  uint32_t length = 0;
  const auto* texts = static_cast<const char* const*>(record->getVectorData(length));
  ASSERT_EQ(length, kTexts);
  ASSERT_NE(texts, nullptr);
  uint32_t empty = 0;
  for (uint32_t i = 0; i < length; ++i) empty += texts[i][0] == '\0' ? 1 : 0;
  EXPECT_EQ(empty, kTexts);
}

}  // namespace
}  // namespace Rastrel
