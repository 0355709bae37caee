// Plane readers and plane sources over files from the test-file writer: the
// byte examples, and every layout, record coding, subblock order and table
// over the same random content.
#include <gtest/gtest.h>

#include "mg3_plane_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::HeaderFields;
using mg3test::PlaneContent;

// Keeps the plain values from one addMSP call, so the test can compare them after readIndex has
// returned.
struct RecordedMSP {
  MG3PlaneDesc desc;
  lt_int64 lengthOffset;
  lt_int64 dataOffset;
};

// Collects every MSP the reader reports, in the order reported, so all[0] is the first one the
// index yields.
class Recorder : public MG3MSPRecorder {
 public:
  LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) override {
    all.push_back({desc, entry.getLengthOffset(), entry.getDataOffset()});
    return LT_STS_Success;
  }
  std::vector<RecordedMSP> all;
};

// A reader of the file's planeset over a stream of its own.
struct OpenedReader {
  // Sets up the container and image, finds the planeset packet, and opens the reader. Failures are
  // reported with EXPECT rather than ASSERT, because a constructor cannot return early. A failed
  // create leaves reader empty.
  explicit OpenedReader(const Bytes& bytes) : image(bytes, 2) {
    EXPECT_EQ(image.container.initialize(), 0u);
    EXPECT_EQ(image.image.initialize(), 0u);
    MG3Packet* packet = nullptr;
    EXPECT_EQ(image.container.openStream(), 0u);
    // The container's stream is opened only for this lookup and is closed again before the reader
    // is made.
    EXPECT_EQ(image.container.findPacket(MG3PacketType(4, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), packet), 0u);
    image.container.closeStream();
    planeset = dynamic_cast<MG3PlanesetPacket*>(packet);
    const MG3ImageInfo& info = *image.image.getImageInfo();
    // The reader is handed a cloned stream, so its reads do not move the container's stream
    // position.
    reader.reset(MG3FilePlaneReader::create(info, *planeset, image.container.cloneStream(), true, info.hasPlaneMSE(),
                                            false));
    EXPECT_TRUE(reader);
    if (reader) {
      EXPECT_EQ(reader->openStream(), 0u);
    }
  }
  PlaneImage image;
  const MG3PlanesetPacket* planeset = nullptr;
  std::unique_ptr<MG3FilePlaneReader> reader;
};

// One subblock in all, 1 band, 3 planes: plane 1 of 2 bytes, plane 2 of 1.
const HeaderFields kSingle = mg3test::headerFields(32, 32, 0, 32, 1, 3);
// A single coded subblock (subband 0, subblock 0) has planes 1 and 2 and nothing for plane 0. That
// is why planes[0] comes back without data below.
const PlaneContent kThreePlanes = {{0, 0, {{1, {0xAA, 0xBB}, false, 0}, {2, {0xCC}, false, 0}}}};

// For both layouts and both minor versions, this pins the exact bytes the writer produced. It then
// checks that the reader's index offsets agree with the writer's layout and that the planes read
// back.
TEST(MG3FilePlaneReader, ReadsTheThreePlaneExamples) {
  for (lt_uint8 layout : {mg3test::kLayoutInterleaved, mg3test::kLayoutDataFirst}) {
    for (lt_uint8 minor : {0, 1}) {
      SCOPED_TRACE("layout " + std::to_string(layout) + " version 0." + std::to_string(minor));
      const mg3test::PlaneFile file =
          mg3test::planeFile(kSingle, kThreePlanes, mg3test::planesetOptions(5, layout, minor));
      // The planeset data begins after its fixed head. The interleaved file is compared from there
      // to the end. The data-first file is compared on its last 6 bytes, where the plane bytes
      // come first and the index follows them.
      const std::size_t data = file.planeset.body + mg3test::kPlanesetHeadSize;
      if (layout == mg3test::kLayoutInterleaved) {
        EXPECT_EQ(Bytes(file.bytes.begin() + data, file.bytes.end()), (Bytes{0x01, 0x82, 0xAA, 0xBB, 0x81, 0xCC}));
      } else {
        EXPECT_EQ(Bytes(file.bytes.end() - 6, file.bytes.end()), (Bytes{0xAA, 0xBB, 0xCC, 0x01, 0x82, 0x81}));
      }
      OpenedReader r(file.bytes);
      Recorder recorder;
      ASSERT_EQ(r.reader->readIndex(recorder, r.planeset->getDataOffset()), 0u);
      ASSERT_EQ(recorder.all.size(), 2u);  // every coded plane is reported
      const RecordedMSP& msp = recorder.all[0];
      EXPECT_EQ(msp.desc, MG3PlaneDesc(0, 0, 0, 1));
      ASSERT_EQ(file.layout.msps.size(), 1u);
      EXPECT_EQ(msp.lengthOffset, static_cast<lt_int64>(file.layout.msps[0].lengthOffset));
      EXPECT_EQ(msp.dataOffset, static_cast<lt_int64>(file.layout.msps[0].dataOffset));
      // Each offset must land on a concrete byte: the data offset on the first plane byte, and the
      // length offset on the record the writer placed before it.
      EXPECT_EQ(file.bytes[static_cast<std::size_t>(msp.dataOffset)], 0xAA);
      EXPECT_EQ(file.bytes[static_cast<std::size_t>(msp.lengthOffset)], 0x82);
      MG3PlaneData planes[3];
      ASSERT_EQ(r.reader->readPlaneData(MG3MSPEntry(msp.lengthOffset, msp.dataOffset), msp.desc, planes), 0u);
      EXPECT_FALSE(planes[0].hasData());
      // Plane 0 stays empty, while planes 1 and 2 come back with exactly the written bytes.
      EXPECT_EQ(planesText(planes, 3, false), "1 2 - AA BB\n2 1 - CC\n");
    }
  }
}

// --- The matrix ---------------------------------------------------------------------------------

struct Row {
  // Each row is one file variant, plus the model it asks for and the model the source must settle
  // on.
  std::string name;
  lt_int32 model;
  lt_uint8 order;
  lt_uint8 layout;
  lt_uint8 minor;
  lt_uint32 blocks;
  bool mse;
  lt_int32 expectedModel;
};

// Full-table rows cover layouts 0, 2 and 3, both minors and orders 5 and 1. Layout 3 is also
// written with 3 blocks, which gives 8 rows for layouts 0 and 2 together and 8 for layout 3.
// Partial and partial-asked rows follow.
std::vector<Row> matrixRows() {
  std::vector<Row> rows;
  int n = 0;
  for (lt_uint8 layout : {0, 2, 3})
    for (lt_uint8 minor : {0, 1})
      for (lt_uint8 order : {5, 1})
        for (lt_uint32 blocks : layout == 3 ? std::vector<lt_uint32>{1, 3} : std::vector<lt_uint32>{1}) {
          // The mse flag alternates with the row counter: row 0 has it off, row 1 on, and so on.
          // Half of the full rows therefore carry it without doubling the matrix.
          const bool mse = (n++ % 2) == 1;
          rows.push_back({"full", 2, order, layout, minor, blocks, mse, 2});
        }
  // The partial table is used only with order 1 and layout 2. It is tried with both minors, with
  // and without mse, and model 3 is expected to stay.
  for (lt_uint8 minor : {0, 1})
    for (bool mse : {false, true}) rows.push_back({"partial", 3, 1, 2, minor, 1, mse, 3});
  // The partial table asked for where it cannot serve: the full one is used.
  rows.push_back({"partial-asked", 3, 1, 0, 1, 1, false, 2});
  // Each of these three rows breaks one condition: layout 0, layout 3, or order 5. Each must fall
  // back to model 2.
  rows.push_back({"partial-asked", 3, 1, 3, 1, 2, true, 2});
  rows.push_back({"partial-asked", 3, 5, 2, 0, 1, false, 2});
  return rows;
}

// Every row must decode to the same text as the first row, so the variants agree with each other
// as well as with the written truth.
TEST(MG3FileSimplePlaneSource, EveryLayoutCodingOrderAndTableGivesTheWrittenPlanes) {
  HeaderFields fields = mg3test::headerFields(150, 90, 3, 8, 2, 6);
  const PlaneContent content = mg3test::randomPlaneContent(fields, {7, 25, 60, 12});
  std::string reference;
  for (const Row& row : matrixRows()) {
    SCOPED_TRACE(row.name + " order " + std::to_string(row.order) + " layout " + std::to_string(row.layout) +
                 " v0." + std::to_string(row.minor) + " blocks " + std::to_string(row.blocks) +
                 (row.mse ? " mse" : ""));
    HeaderFields f = fields;
    // The flag goes into the header, so the image info reports mse and the second, mse-aware read
    // below has something to check.
    if (row.mse) f.flags |= mg3test::kFlagPlaneMSE;
    mg3test::PlanesetOptions options = mg3test::planesetOptions(row.order, row.layout, row.minor, row.blocks);
    if (row.blocks == 3) {
      // Blocks 0 and 2 hold the planes, block 1 none.
      options.blockOf = [](const mg3test::CodedSubblock& sub, const mg3test::CodedPlane&) {
        // Even subblocks go to block 0 and odd ones to block 2, which leaves an empty block in the
        // middle that the reader must step over.
        return static_cast<std::uint32_t>(sub.subblock % 2 == 0 ? 0 : 2);
      };
    }
    const mg3test::PlaneFile file = mg3test::planeFile(f, content, options);
    PlaneImage image(file.bytes, row.model);
    ASSERT_EQ(image.open(), 0u);
    EXPECT_EQ(image.source.getMemoryModel(), row.expectedModel);
    EXPECT_EQ(image.source.getFilePlaneStore()->getMemoryModel(), row.expectedModel);
    auto client = image.client();
    ASSERT_TRUE(client);
    const std::string all = readAllAndCompare(*client, *image.image.getImageInfo(), file.layout.truth, false);
    // The first row's output becomes the reference for all later rows.
    if (reference.empty()) reference = all;
    EXPECT_EQ(all, reference);
    // Only mse files are read a second time with the mse argument set, and again compared with the
    // truth.
    if (row.mse) readAllAndCompare(*client, *image.image.getImageInfo(), file.layout.truth, true);
    EXPECT_EQ(image.source.getImageInfo()->getSubblockOrder(), row.order);
    EXPECT_EQ(image.source.getImageInfo()->getPlaneLayout(), row.layout);
  }
}

}  // namespace
}  // namespace Rastrel
