// Generation-3 files of several images read as one mosaic: members coded
// losslessly by the test encoder and placed by their georeferencing blocks
// give back the painter's composition of their pixels, written apart from
// the reader; the ids of a container's images, the members' memory model,
// damaged georeferencing and the members' lifetimes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "lti_scene.h"
#include "mg3_coded_image.h"
#include "mg3_composite_image_reader.h"
#include "mg3_container.h"
#include "mg3_counting_stream.h"
#include "mg3_enc_composite.h"
#include "mg3_enc_pictures.h"
#include "mg3_grey_members.h"
#include "mg3_mrsid_reader.h"
#include "mg3_open_file.h"
#include "mg3_plane_source.h"
#include "mg3_recording_composite.h"

namespace Rastrel {
namespace {

using TestSupport::CountingStream;
using TestSupport::Generation2Grey;
using TestSupport::generation2Grey;
using TestSupport::greyMember;
using TestSupport::MemberLog;
using TestSupport::OpenFile;
using TestSupport::RecordingComposite;

// A container over the bytes and a recording composite over it.
struct OpenComposite {
  explicit OpenComposite(const mg3test::Bytes& bytes, int32_t option1 = 1)
      : stream(bytes), container(&stream, 0) {
    stream.open();
    containerStatus = container.initialize();
    reader = std::make_unique<RecordingComposite>(&container, option1, log);
  }
  LT_STATUS initialize() { return LT_SUCCESS(containerStatus) ? reader->initialize() : containerStatus; }

  MemberLog log;
  CountingStream stream;
  MG3FileSimpleContainer container;
  LT_STATUS containerStatus;
  std::unique_ptr<RecordingComposite> reader;
};


std::vector<lt_int32> expected(const mg3test::PixelImage& image, const LTIScene& scene) {
  return expectedScene(image.bands, scene, 255);
}

// A composite reader of that size and level count at that geo-coordinate.
void expectComposite(MrSIDImageReaderMG3& reader, uint32_t width, uint32_t height, int levels,
                     const LTIGeoCoord& at) {
  EXPECT_EQ(reader.getKind(), MrSIDImageReader::kMG3CompositeReader);
  EXPECT_EQ(reader.getWidth(), width);
  EXPECT_EQ(reader.getHeight(), height);
  EXPECT_EQ(reader.getNumLevels(), levels);
  ASSERT_NE(reader.getGeoCoord(), nullptr);
  const LTIGeoCoord& geo = *reader.getGeoCoord();
  EXPECT_EQ(geo.getX(), at.getX());
  EXPECT_EQ(geo.getY(), at.getY());
  EXPECT_EQ(geo.getXRes(), at.getXRes());
  EXPECT_EQ(geo.getYRes(), at.getYRes());
}

TEST(CompositeRead, GeometryAndPixelsFollowTheBlocks) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "y downwards");
    const mg3test::PaintedComposite composite = mg3test::paintedComposite(mirrored);
    // The top member's near-black band (its rows 8 to 13, at (32, 24)) is
    // drawn over the gap and lets the members below show elsewhere.
    int shown = 0, hidden = 0;
    const mg3test::PixelImage& top = composite.members[3].image.pixels;
    for (std::uint32_t y = 8; y < 14; ++y)
      for (std::uint32_t x = 0; x < top.width; ++x)
        (composite.full.bands[0].at(32 + x, 24 + y) == top.bands[0].at(x, y) ? shown : hidden) += 1;
    ASSERT_GT(shown, 20);
    ASSERT_GT(hidden, 20);
    OpenFile file(composite.file.bytes);
    ASSERT_EQ(file.status, LT_STS_Success);
    MrSIDImageReaderMG3& reader = *file.reader;
    expectComposite(reader, 112, 88, 3,
                    LTIGeoCoord(1000.0, mirrored ? -5000.0 : 5000.0, 1.0, mirrored ? 1.0 : -1.0, 0, 0, nullptr));
    EXPECT_EQ(reader.getMinMagnification(), 1.0 / 16);
    EXPECT_EQ(reader.getMaxMagnification(), std::ldexp(1.0, 21));
    EXPECT_EQ(reader.getFileSize(), -1);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(reader.getDimsAtMag(0.5, w, h), LT_STS_Success);
    EXPECT_EQ(w, 56u);
    EXPECT_EQ(h, 44u);

    const struct {
      LTIScene scene;
      const mg3test::PixelImage* truth;
    } reads[] = {
        {LTIScene(0, 0, 112, 88, 1.0), &composite.full},
        // Across the gap, the top member's edges and the coarse member.
        {LTIScene(40, 20, 50, 50, 1.0), &composite.full},
        {LTIScene(0, 0, 56, 44, 0.5), &composite.half},
        {LTIScene(10, 6, 30, 25, 0.5), &composite.half},
    };
    for (const auto& r : reads) {
      std::vector<lt_int32> got;
      ASSERT_EQ(readScene(reader, r.scene, got), LT_STS_Success);
      EXPECT_EQ(got, expected(*r.truth, r.scene))
          << r.scene.getUpperLeftCol() << "," << r.scene.getUpperLeftRow() << " at " << r.scene.getMag();
    }
  }
}

// The member listed later in the file draws over the earlier, whatever the
// ids; members keep the sign of the block's y resolution.
TEST(CompositeRead, MembersFollowTheFileOrderAndKeepTheirBlocks) {
  for (bool mirrored : {false, true}) {
    const mg3test::PaintedComposite composite = mg3test::paintedComposite(mirrored);
    OpenComposite open(composite.file.bytes);
    ASSERT_EQ(open.initialize(), LT_STS_Success);
    ASSERT_EQ(open.reader->getNumMembers(), 4u);
    // Under id order the top member (id 1) would be drawn first.
    std::vector<lt_int32> got;
    const LTIScene scene(0, 0, 112, 88, 1.0);
    ASSERT_EQ(readScene(*open.reader, scene, got), LT_STS_Success);
    EXPECT_EQ(got, expected(composite.full, scene));
    ASSERT_EQ(open.log.yRes.size(), size_t(open.log.made));
    for (double yRes : open.log.yRes) EXPECT_EQ(yRes > 0, mirrored) << yRes;
  }
}

// Files whose images are headers alone (enough for the image sources).
mg3test::Bytes imagesFile(const std::vector<std::uint32_t>& ids) {
  mg3test::FileWriter writer;
  for (std::uint32_t id : ids) writer.addHeader(id, mg3test::headerFields(64, 48, 2, 32));
  return writer.bytes();
}

TEST(CompositeRead, ImageIdsAscendAsUnsignedValues) {
  const struct {
    std::vector<std::uint32_t> written, listed;
  } cases[] = {
      {{7, 3, 5}, {3, 5, 7}},
      {{0x80000001u, 0}, {0, 0x80000001u}},
      {{0, 0x80000001u, 0xFFFFFFFEu, 0x7FFFFFFFu}, {0, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    CountingStream stream(imagesFile(c.written));
    stream.open();
    MG3FileSimpleContainer container(&stream, 0);
    ASSERT_EQ(container.initialize(), LT_STS_Success);
    std::vector<lt_uint32> ids{42};
    ASSERT_EQ(MG3CompositeImageReader::readImageDescs(container, ids), LT_STS_Success);
    EXPECT_EQ(ids, c.listed);
  }
}

// A container listing no image: no reader is made and nothing is read past
// the list.
TEST(CompositeRead, ContainerWithoutImagesIsRefused) {
  mg3test::FileWriter writer;
  writer.addFiller(mg3test::kTypeContents, 40);
  writer.addMetadata(mg3test::kMetadataClassical, 0, 0, mg3test::patternBytes(12));
  OpenFile file(writer.bytes());
  EXPECT_EQ(file.status, LT_STS_MG3_NotFound);
  EXPECT_EQ(file.reader->getKind(), MrSIDImageReader::kNoReader);
}

}  // namespace
}  // namespace Rastrel

namespace Rastrel {
namespace {

// Members in a row, 24 x 20 pixels each, 8 pixels apart.
std::vector<mg3test::CompositeMember> memberRow(int count, const mg3test::PlanesetOptions& planeset = {}) {
  std::vector<mg3test::CompositeMember> members;
  for (int i = 0; i < count; ++i)
    members.push_back(greyMember(std::uint32_t(10 + i), 24, 20, 100.0 + 32 * i, 300.0, std::uint32_t(i), planeset));
  return members;
}

// The smallest data size d whose part of a one-band image's estimate,
// d x 3.4 truncated, is `part` (none: -1).
std::int64_t dataSizeFor(std::int64_t part) {
  for (std::int64_t d = std::max<std::int64_t>(0, std::int64_t(part / 3.4) - 2); d <= part / 3.4 + 2; ++d)
    if (std::int64_t(double(d) * 3.4) == part) return d;
  return -1;
}

// Three one-band members (data-first layout, pipe order: where the partial
// table can hold) whose planeset data-size fields make the plane sources'
// estimates add up to `total`. The truncated parts d x 3.4 miss some
// residues modulo 17, so the last member widens until the fixed parts
// (8 bytes a plane) leave a total they reach.
mg3test::Bytes membersEstimatedAt(std::uint64_t total) {
  const mg3test::PlanesetOptions layout = mg3test::planesetOptions(mg3test::kOrderPipe, mg3test::kLayoutDataFirst, 1);
  for (std::uint32_t widen = 0; widen < 17; ++widen) {
    std::vector<mg3test::CompositeMember> members = memberRow(2, layout);
    members.push_back(greyMember(12, 24 + 16 * widen, 20, 164.0, 300.0, 2, layout));
    // With a data size of 0 an estimate is its fixed part.
    for (auto& m : members) m.image.planeset.dataSize = 0;
    std::int64_t fixed = 0;
    CountingStream stream(mg3test::compositeFile(members).bytes);
    stream.open();
    MG3FileSimpleContainer container(&stream, 0);
    EXPECT_EQ(container.initialize(), LT_STS_Success);
    EXPECT_EQ(container.openStream(), LT_STS_Success);
    for (const auto& m : members) {
      lt_int64 estimate = 0;
      EXPECT_EQ(MG3FileSimplePlaneSource::estimateImageMemory(container, m.imageID, estimate), LT_STS_Success);
      fixed += estimate;
    }
    const std::int64_t rest = std::int64_t(total) - fixed;
    const std::int64_t third = rest / 3;
    for (std::int64_t first = third; first < third + 40; ++first)
      for (std::int64_t second = third; second < third + 40; ++second) {
        const std::int64_t d[] = {dataSizeFor(first), dataSizeFor(second), dataSizeFor(rest - first - second)};
        if (d[0] < 0 || d[1] < 0 || d[2] < 0) continue;
        for (int i = 0; i < 3; ++i) members[i].image.planeset.dataSize = std::uint64_t(d[i]);
        return mg3test::compositeFile(members).bytes;
      }
  }
  ADD_FAILURE() << "no data sizes add up to " << total;
  return {};
}

// Each member's own estimate stays below 2^28, so alone each takes the full
// table; together above 2^28 they all take the partial table.
TEST(CompositeRead, MembersTogetherAbove256MiBTakeThePartialTable) {
  unsetenv("LT_MG3_MEMORY_MODEL");
  const struct {
    std::uint64_t total;
    int32_t memberOption;
    lt_int32 model;
  } cases[] = {{268435456, 1, 2}, {268435457, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    OpenComposite open(membersEstimatedAt(c.total));
    lt_uint64 sum = 0;
    ASSERT_EQ(open.container.openStream(), LT_STS_Success);
    for (lt_uint32 id : {10u, 11u, 12u}) {
      lt_int64 estimate = 0;
      ASSERT_EQ(MG3FileSimplePlaneSource::estimateImageMemory(open.container, id, estimate), LT_STS_Success);
      sum += lt_uint64(estimate);
    }
    ASSERT_EQ(sum, c.total);
    ASSERT_EQ(open.initialize(), LT_STS_Success);
    EXPECT_EQ(open.reader->getMemberUsageOption1(), c.memberOption);
    std::vector<lt_int32> got;
    ASSERT_EQ(readScene(*open.reader, LTIScene(0, 0, open.reader->getWidth(), 20, 1.0), got), LT_STS_Success);
    open.reader.reset();
    // Members made to learn their extents decode nothing.
    std::vector<lt_int32> decoded;
    for (lt_int32 m : open.log.models)
      if (m != 0) decoded.push_back(m);
    EXPECT_EQ(decoded, std::vector<lt_int32>(3, c.model));
  }
}

// A container whose image list the test writes.
class ListedContainer : public MG3FileSimpleContainer {
 public:
  ListedContainer(LTIOStreamInf* stream, MG3ImageDesc extra) : MG3FileSimpleContainer(stream, 0), m_extra(extra) {}

 protected:
  LT_STATUS buildImageList() override {
    const LT_STATUS sts = MG3FileSimpleContainer::buildImageList();
    return LT_SUCCESS(sts) ? appendImage(m_extra) : sts;
  }

 private:
  MG3ImageDesc m_extra;
};

TEST(CompositeRead, MemberOfAnotherImageTypeIsRefused) {
  for (int32_t option1 : {1, 3}) {
    CountingStream stream(mg3test::compositeFile(memberRow(1)).bytes);
    stream.open();
    ListedContainer container(&stream, MG3ImageDesc(77, 5));
    ASSERT_EQ(container.initialize(), LT_STS_Success);
    MG3CompositeImageReader reader(&container, nullptr, 0, nullptr, option1, 3);
    EXPECT_EQ(reader.initialize(), LT_STS_MrSID_UnsupportedImageKind) << option1;
  }
}

TEST(CompositeRead, DamagedGeoreferencing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto positioned = [](double xUL, double yUL, double xRes, double yRes) {
    mg3test::GeorefRecord record;
    record.position = mg3test::GeoPosition{xUL, yUL, xUL + 23, yUL - 19, xRes, yRes};
    return record;
  };
  mg3test::GeorefRecord noPosition;
  noPosition.zNumber = 7;
  mg3test::GeorefRecord reserved = positioned(132, 300, 1, -1);
  reserved.extraFlags = 0x40;
  const struct {
    const char* what;
    mg3test::GeorefRecord block;
    LT_STATUS status;
  } cases[] = {
      {"no position", noPosition, LT_STS_Success},
      {"zero x resolution", positioned(132, 300, 0, -1), LT_STS_MosaicXResolution},
      {"zero y resolution", positioned(132, 300, 1, 0), LT_STS_MosaicYResolution},
      {"NaN x", positioned(nan, 300, 1, -1), LT_STS_MosaicXResolution},
      {"infinite y", positioned(132, inf, 1, -1), LT_STS_MosaicYResolution},
      {"NaN y resolution", positioned(132, 300, 1, nan), LT_STS_MosaicYResolution},
      {"reserved flag bits", reserved, LT_STS_MG3_GeoReservedBits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<mg3test::CompositeMember> members = memberRow(2);
    members[1].georef = c.block;
    OpenComposite open(mg3test::compositeFile(members).bytes);
    ASSERT_EQ(open.initialize(), c.status);
    if (c.status != LT_STS_Success) continue;
    // The second member stays where its own geo-coordinate puts an image
    // without georeferencing: upper-left (0, height - 1), one unit a pixel.
    const LTIGeoCoord& geo = *open.reader->getGeoCoord();
    EXPECT_EQ(geo.getX(), 0.0);
    EXPECT_EQ(geo.getY(), 300.0);
    EXPECT_EQ(open.reader->getWidth(), 124u);
    EXPECT_EQ(open.reader->getHeight(), 301u);
    const mg3test::PixelImage truth = mg3test::paintComposite(
        124, 301, 1, {{members[0].image.pixels, 100, 0}, {members[1].image.pixels, 0, 281}}, 1.0);
    std::vector<lt_int32> got;
    const LTIScene scene(0, 0, 124, 301, 1.0);
    ASSERT_EQ(readScene(*open.reader, scene, got), LT_STS_Success);
    EXPECT_EQ(got, expected(truth, scene));
  }
}

// The bytes of a member's first plane record all set: its plane index
// cannot be read.
mg3test::Bytes damageFirstRecord(mg3test::Bytes bytes, const mg3test::PlanesetLayout& layout) {
  const mg3test::RecordPlace& record = layout.records.at(0);
  for (std::size_t i = 0; i < record.size; ++i) bytes.at(record.offset + i) = 0xFF;
  return bytes;
}

// The bytes of a generation-2 file's first low-pass record all set; the file
// starts at `start`.
mg3test::Bytes damageGeneration2Record(mg3test::Bytes bytes, std::size_t start, const mg2enc::Encoded& encoded) {
  const mg2test::WrittenRecord& record = encoded.file.band(0, 0, 0).records.at(0);
  for (std::size_t i = 0; i < record.size; ++i) bytes.at(start + record.offset + i) = 0xFF;
  return bytes;
}

// Index of the last layer that covers (x, y), -1 for none: where every
// pixel is far from black, the layer a composite pixel comes from.
int topLayer(const std::vector<mg3test::PaintLayer>& layers, std::int64_t x, std::int64_t y) {
  int top = -1;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const mg3test::PaintLayer& l = layers[i];
    if (x >= l.x && y >= l.y && x < l.x + l.pixels.width && y < l.y + l.pixels.height) top = int(i);
  }
  return top;
}

// The mixed composite: at 1 the composition is exact; at 1/2 the
// generation-2 member's pixels lie within its level tolerance of the
// encoder's low-pass band, the others exact.
TEST(CompositeRead, GenerationTwoMemberAmongGenerationThreeMembers) {
  const TestSupport::MixedComposite mixed = TestSupport::mixedComposite();
  ASSERT_EQ(mg2enc::pixelTolerance(mixed.generation2.encoded), 0);
  // The decoder lies within the level tolerance of the unrounded band, the
  // painted pixels within 1/2 of it; both are integers.
  const double halfTolerance = std::floor(mg2enc::levelTolerance(mixed.generation2.encoded, 1) + 0.5);

  OpenFile file(mixed.file.bytes);
  ASSERT_EQ(file.status, LT_STS_Success);
  MrSIDImageReaderMG3& reader = *file.reader;
  // The most levels of the members: the generation-2 member's 3.
  expectComposite(reader, 72, 44, 3, LTIGeoCoord(100.0, 300.0, 1.0, -1.0, 0, 0, nullptr));

  const struct {
    LTIScene scene;
    const std::vector<mg3test::PaintLayer>& layers;
  } reads[] = {
      {LTIScene(0, 0, 72, 44, 1.0), mixed.full},
      {LTIScene(11, 5, 45, 30, 1.0), mixed.full},
      {LTIScene(0, 0, 36, 22, 0.5), mixed.half},
      {LTIScene(5, 3, 25, 15, 0.5), mixed.half},
  };
  for (const auto& r : reads) {
    const double mag = r.scene.getMag();
    SCOPED_TRACE(mag);
    const mg3test::PixelImage truth = mg3test::paintComposite(mag == 1.0 ? 72 : 36, mag == 1.0 ? 44 : 22, 1,
                                                              r.layers, mag);
    std::vector<lt_int32> got;
    ASSERT_EQ(readScene(reader, r.scene, got), LT_STS_Success);
    const std::vector<lt_int32> want = expected(truth, r.scene);
    ASSERT_EQ(got.size(), want.size());
    int fromGeneration2 = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::int64_t x = r.scene.getUpperLeftCol() + std::int64_t(i) % r.scene.getNumCols();
      const std::int64_t y = r.scene.getUpperLeftRow() + std::int64_t(i) / r.scene.getNumCols();
      const bool generation2 = topLayer(r.layers, x, y) == 1;
      fromGeneration2 += generation2;
      const double tolerance = generation2 && mag < 1.0 ? halfTolerance : 0.0;
      ASSERT_LE(std::abs(got[i] - want[i]), tolerance) << "at (" << x << ", " << y << ")";
    }
    EXPECT_GT(fromGeneration2, 100);
  }
}

// A one-level 5 x 4 member beside a 16 x 12 one: at the composite's smallest
// magnification it is 3 x 2 and read like any other member.
TEST(CompositeRead, SmallMemberAtTheSmallestMagnification) {
  const std::vector<mg3test::CompositeMember> members = {greyMember(20, 16, 12, 100.0, 300.0, 3),
                                                         greyMember(21, 5, 4, 116.0, 300.0, 4)};
  OpenFile file(mg3test::compositeFile(members).bytes);
  ASSERT_EQ(file.status, LT_STS_Success);
  MrSIDImageReaderMG3& reader = *file.reader;
  expectComposite(reader, 21, 12, 1, LTIGeoCoord(100.0, 300.0, 1.0, -1.0, 0, 0, nullptr));
  ASSERT_EQ(reader.getMinMagnification(), 0.5);
  const mg3test::SampleFormat format = mg3test::unsigned8();
  const mg3test::PixelImage truth = mg3test::paintComposite(
      11, 6, 1,
      {{mg3test::clampedToRange(members[0].image.lowPass[1], format), 0, 0},
       {mg3test::clampedToRange(members[1].image.lowPass[1], format), 8, 0}},
      0.5);
  const LTIScene scene(0, 0, 11, 6, 0.5);
  std::vector<lt_int32> got;
  ASSERT_EQ(readScene(reader, scene, got), LT_STS_Success);
  EXPECT_EQ(got, expected(truth, scene));
}

// A file of one embedded generation-2 image reads as that image's own file,
// placed by its block when it has one; an embedded file the generation-2
// reader refuses fails the open with the reader's status.
TEST(CompositeRead, OneEmbeddedGenerationTwoImage) {
  const Generation2Grey g2 = generation2Grey(37, 29, 2, 8);
  mg3test::CompositeMember newer;
  newer.imageID = 4;
  newer.generation2File = g2.encoded.file.bytes;
  newer.generation2File->at(mg2test::main_offset::kVersion) = 2;
  CountingStream newerAlone(*newer.generation2File);
  newerAlone.open();
  const LT_STATUS refused = MG2ImageReader(&newerAlone, nullptr, 1, 3).initialize();
  ASSERT_NE(refused, LT_STS_Success);
  EXPECT_EQ(OpenFile(mg3test::compositeFile({newer}).bytes).status, refused);

  OpenFile alone(g2.encoded.file.bytes);
  ASSERT_EQ(alone.status, LT_STS_Success);
  ASSERT_EQ(alone.reader->getKind(), MrSIDImageReader::kMG2Reader);
  const LTIGeoCoord own = *alone.reader->getGeoCoord();
  for (bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "with a block" : "without a block");
    const std::optional<mg3test::GeorefRecord> block =
        placed ? std::optional(mg3test::placedAt(500.0, 700.0, 2, -2, 37, 29)) : std::nullopt;
    OpenFile file(mg3test::embeddedGeneration2File(g2.encoded, 4, block).bytes);
    ASSERT_EQ(file.status, LT_STS_Success);
    MrSIDImageReaderMG3& reader = *file.reader;
    expectComposite(reader, 37, 29, 2, placed ? LTIGeoCoord(500.0, 700.0, 2.0, -2.0, 0, 0, nullptr) : own);
    for (const LTIScene& scene : {LTIScene(0, 0, 37, 29, 1.0), LTIScene(3, 7, 30, 22, 1.0), LTIScene(0, 0, 19, 15, 0.5),
                                  LTIScene(0, 0, 10, 8, 0.25)}) {
      std::vector<lt_int32> got, itself;
      ASSERT_EQ(readScene(reader, scene, got), LT_STS_Success);
      ASSERT_EQ(readScene(*alone.reader, scene, itself), LT_STS_Success);
      EXPECT_EQ(got, itself) << scene.getMag();
      if (scene.getMag() == 1.0) {
        EXPECT_EQ(got, expected(g2.pixels, scene));
      }
    }
  }
}

// 16 members of 32 x 48 pixels in a 4 x 4 grid, read in strips of 16 rows;
// in the mixed file every other member is a generation-2 image.
TEST(CompositeRead, MemberReadersLiveWhileStripsNeedThem) {
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed generations" : "generation 3");
    std::vector<mg3test::CompositeMember> members;
    std::vector<mg3test::PaintLayer> layers;
    std::vector<std::optional<mg2enc::Encoded>> generation2(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
      const std::uint32_t col = i % 4, row = i / 4;
      const double xUL = 32.0 * col, yUL = 1000.0 - 48.0 * row;
      if (mixed && (col + row) % 2 == 1) {
        Generation2Grey g2 = generation2Grey(32, 48, 2, 90 + i);
        members.push_back(mg3test::generation2Member(i, g2.encoded, mg3test::placedAt(xUL, yUL, 1, -1, 32, 48)));
        layers.push_back({g2.pixels, 32 * col, 48 * row});
        generation2[i] = std::move(g2.encoded);
      } else {
        members.push_back(greyMember(i, 32, 48, xUL, yUL, 90 + i));
        layers.push_back({members.back().image.pixels, 32 * col, 48 * row});
      }
    }
    const mg3test::CompositeFile file = mg3test::compositeFile(members);
    const mg3test::PixelImage truth = mg3test::paintComposite(128, 192, 1, layers, 1.0);
    // The most members meeting two consecutive strips.
    std::size_t bound = 0;
    for (std::uint32_t top = 0; top < 192; top += 16) {
      std::size_t meeting = 0;
      for (std::uint32_t row = 0; row < 4; ++row)
        if (48 * row < top + 32 && top < 48 * row + 48) meeting += 4;
      bound = std::max(bound, meeting);
    }
    {
      OpenComposite open(file.bytes);
      ASSERT_EQ(open.initialize(), LT_STS_Success);
      EXPECT_EQ(open.log.alive, 0);
      ASSERT_EQ(open.reader->setStripHeight(16), LT_STS_Success);
      std::vector<lt_int32> got;
      const LTIScene scene(0, 0, 128, 192, 1.0);
      ASSERT_EQ(readScene(*open.reader, scene, got), LT_STS_Success);
      EXPECT_EQ(got, expected(truth, scene));
      EXPECT_LE(std::size_t(open.log.most), bound);
      EXPECT_GT(open.log.most, 4);
      EXPECT_EQ(open.log.madeGeneration2 > 0, mixed);
      EXPECT_EQ(open.log.alive, 0);
      open.reader.reset();
      EXPECT_EQ(open.log.alive, 0);
    }
    // Member 6's first record damaged (in the mixed file a generation-2
    // member): the read fails with the status the member gives when read
    // alone, and every member reader goes.
    ASSERT_EQ(generation2[6].has_value(), mixed);
    mg3test::Bytes alone, whole;
    if (mixed) {
      alone = damageGeneration2Record(generation2[6]->file.bytes, 0, *generation2[6]);
      whole = damageGeneration2Record(file.bytes, file.headers[6].body, *generation2[6]);
    } else {
      const mg3test::PlaneFile planeFile = members[6].image.planeFile();
      alone = damageFirstRecord(planeFile.bytes, planeFile.layout);
      whole = damageFirstRecord(file.bytes, file.planesets[6]);
    }
    OpenFile single(alone);
    ASSERT_EQ(single.status, LT_STS_Success);
    std::vector<lt_int32> got;
    const LT_STATUS memberStatus = readScene(*single.reader, LTIScene(0, 0, 32, 48, 1.0), got);
    ASSERT_NE(memberStatus, LT_STS_Success);
    OpenComposite open(whole);
    ASSERT_EQ(open.initialize(), LT_STS_Success);
    EXPECT_EQ(readScene(*open.reader, LTIScene(0, 0, 128, 192, 1.0), got), memberStatus);
    open.reader.reset();
    EXPECT_EQ(open.log.alive, 0);
  }
}

// The work the packet database does in lookups (entries, index places and
// proxies looked at) while a composite opens and is read whole, per member,
// is the same for 500 and 2,000 members: a lookup costs what it finds,
// never the proxies the members before it made. Neither do metadata packets
// for every image (the wildcard image id) of a subtype no member asks for,
// four per member after the members, change it: a lookup looks only at the
// packets it may match. The index lookups go through is made once. Members
// are one 8 x 8 grey image placed side by side in a square.
TEST(CompositeRead, LookupsCostTheSamePerMemberWhateverTheMemberCount) {
  struct CountedContainer : MG3FileSimpleContainer {
    using MG3FileSimpleContainer::MG3FileSimpleContainer;
    lt_uint64 lookupVisits() const { return getDatabase()->getLookupVisits(); }
    lt_uint64 indexBuilds() const { return getDatabase()->getIndexBuilds(); }
  };
  const mg3test::CompositeMember one = greyMember(0, 8, 8, 0, 0, 7);
  const mg3test::Bytes forEveryImage = {2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0};
  double perMember[2][2] = {{0, 0}, {0, 0}};
  const std::uint32_t counts[2] = {500, 2000};
  for (int c = 0; c < 2; ++c) {
    const std::uint32_t count = counts[c];
    std::uint32_t perRow = 1;
    while (perRow * perRow < count) ++perRow;
    std::vector<mg3test::CompositeMember> members(count, one);
    for (std::uint32_t i = 0; i < count; ++i) {
      members[i].imageID = i;
      members[i].georef = mg3test::placedAt(8.0 * (i % perRow), 9000.0 - 8.0 * (i / perRow), 1, -1, 8, 8);
    }
    mg3test::Bytes bytes = mg3test::compositeFile(members).bytes;
    for (int wildcards = 0; wildcards < 2; ++wildcards) {
      for (std::uint32_t i = 0; wildcards == 1 && i < 4 * count; ++i)
        bytes.insert(bytes.end(), forEveryImage.begin(), forEveryImage.end());
      CountingStream stream(bytes);
      ASSERT_EQ(stream.open(), LT_STS_Success);
      CountedContainer container(&stream, 0);
      ASSERT_EQ(container.initialize(), LT_STS_Success);
      MG3CompositeImageReader reader(&container, nullptr, 0, nullptr, 1, 3);
      ASSERT_EQ(reader.initialize(), LT_STS_Success);
      ASSERT_EQ(reader.getWidth(), 8 * perRow);
      std::vector<lt_int32> got;
      ASSERT_EQ(readScene(reader, LTIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0), got), LT_STS_Success);
      perMember[c][wildcards] = double(container.lookupVisits()) / count;
      EXPECT_EQ(container.indexBuilds(), 1u);
    }
  }
  EXPECT_GT(perMember[0][0], 0.0);
  EXPECT_LT(perMember[0][0], 100.0);
  EXPECT_LT(perMember[1][0], perMember[0][0] * 1.25) << perMember[0][0] << " visits per member at 500 members";
  for (int c = 0; c < 2; ++c)
    EXPECT_EQ(perMember[c][1], perMember[c][0]) << counts[c] << " members, with packets for every image";
}

}  // namespace
}  // namespace Rastrel
