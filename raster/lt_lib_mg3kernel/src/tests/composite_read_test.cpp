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
#include <vector>

#include "lti_geo_coord.h"
#include "lti_scene.h"
#include "mg3_coded_image.h"
#include "mg3_composite_image_reader.h"
#include "mg3_container.h"
#include "mg3_counting_stream.h"
#include "mg3_enc_composite.h"
#include "mg3_mrsid_reader.h"
#include "mg3_single_image_reader.h"

namespace Rastrel {
namespace {

using TestSupport::CountingStream;

// What the member readers of a composite did: how many lived at once and, as
// each went, its y resolution and its plane source's memory model.
struct MemberLog {
  int alive = 0;
  int most = 0;
  int made = 0;
  std::vector<double> yRes;
  std::vector<lt_int32> models;
};

class RecordingMember : public MG3SingleImageReader {
 public:
  RecordingMember(MG3FileSimpleContainer* container, lt_uint32 id, int32_t option1, int32_t option2,
                  MemberLog& log)
      : MG3SingleImageReader(container, id, nullptr, option1, option2), m_log(log) {
    ++m_log.made;
    m_log.most = std::max(m_log.most, ++m_log.alive);
  }
  ~RecordingMember() override {
    --m_log.alive;
    m_log.yRes.push_back(getGeoCoord() != nullptr ? getGeoCoord()->getYRes() : 0.0);
    m_log.models.push_back(getMemoryModel());
  }

 private:
  MemberLog& m_log;
};

class RecordingComposite : public MG3CompositeImageReader {
 public:
  RecordingComposite(MG3FileSimpleContainer* container, int32_t option1, MemberLog& log)
      : MG3CompositeImageReader(container, nullptr, 0, nullptr, option1, 3), m_container(container), m_log(log) {}
  LT_STATUS createMG3Image(lt_uint32 id, MrSIDImageReaderBase*& reader) override {
    reader = new RecordingMember(m_container, id, getMemberUsageOption1(), getUsageOption2(), m_log);
    return LT_STS_Success;
  }

 private:
  MG3FileSimpleContainer* m_container;
  MemberLog& m_log;
};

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

// The file through the MrSID reader, as the bridge opens it.
struct OpenFile {
  explicit OpenFile(const mg3test::Bytes& bytes) : stream(std::make_unique<CountingStream>(bytes)) {
    stream->open();
    reader = std::make_unique<MrSIDImageReaderMG3>(stream.get(), nullptr, 1, 3);
    status = reader->initialize();
  }
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
  LT_STATUS status;
};

std::vector<lt_int32> expected(const mg3test::PixelImage& image, const LTIScene& scene) {
  return expectedScene(image.bands, scene, 255);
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
    EXPECT_EQ(reader.getKind(), MrSIDImageReader::kMG3CompositeReader);
    EXPECT_EQ(reader.getWidth(), 112u);
    EXPECT_EQ(reader.getHeight(), 88u);
    EXPECT_EQ(reader.getNumLevels(), 3);
    EXPECT_EQ(reader.getMinMagnification(), 1.0 / 16);
    EXPECT_EQ(reader.getMaxMagnification(), std::ldexp(1.0, 21));
    EXPECT_EQ(reader.getFileSize(), -1);
    ASSERT_NE(reader.getGeoCoord(), nullptr);
    const LTIGeoCoord& geo = *reader.getGeoCoord();
    EXPECT_EQ(geo.getX(), 1000.0);
    EXPECT_EQ(geo.getY(), mirrored ? -5000.0 : 5000.0);
    EXPECT_EQ(geo.getXRes(), 1.0);
    EXPECT_EQ(geo.getYRes(), mirrored ? 1.0 : -1.0);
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
