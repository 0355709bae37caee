// The container and its image sources over files from the test-file writer.
#include <gtest/gtest.h>

#include <algorithm>

#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_image_source.h"
#include "mg3_test_helpers.h"
#include "temp_dir.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::FileWriter;
using mg3test::HeaderFields;

// A file on a counting stream with its container (keep-open flag as given).
struct OpenedFile {
  // The stream is built first and the container gets only its raw pointer, so the OpenedFile owns
  // both, and the container never outlives its stream. The keep-open flag defaults to 0.
  explicit OpenedFile(const Bytes& bytes, lt_uint8 keepOpen = 0)
      : stream(std::make_unique<CountingStream>(bytes)), container(stream.get(), keepOpen) {}
  LT_STATUS initialize() { return container.initialize(); }

  // Declared before the container, so it is constructed before the container and destroyed after
  // it. The container only borrows this pointer.
  std::unique_ptr<CountingStream> stream;
  MG3FileSimpleContainer container;
};

inline std::vector<MG3ImageDesc> imageList(const MG3Container& container) { return container.getImageList(); }

// Turns the image list into (id, type) pairs in list order, so a whole listing can be checked with
// one EXPECT_EQ against a case's expected vector.
std::vector<std::pair<lt_uint32, lt_int32>> listed(const MG3Container& c) {
  std::vector<std::pair<lt_uint32, lt_int32>> out;
  for (const MG3ImageDesc& d : imageList(c)) out.emplace_back(d.getImageID(), d.getImageType());
  return out;
}

// An image's type comes from the first packet naming its id. In {M1, H1, H0, P0} image 1 is first
// seen as MG2, so it is listed as type 3. In {H1, M1, P0, H0} it is first seen as a header, so it
// is listed as type 2. Planeset and georef packets alone list nothing, and a repeated header id is
// listed once.
TEST(MG3Container, ListsImagesInTheOrderTheirIdsFirstOccur) {
  using List = std::vector<std::pair<lt_uint32, lt_int32>>;
  // Each letter is a packet kind and each digit the image id it carries.
  enum Packet { H0, P0, M1, H1, G0, H5 };
  struct Case {
    std::vector<Packet> packets;
    List images;
  };
  const Case cases[] = {
      {{H0, P0, M1, H1}, {{0, 2}, {1, 3}}},
      {{M1, H1, H0, P0}, {{1, 3}, {0, 2}}},
      {{H1, M1, P0, H0}, {{1, 2}, {0, 2}}},
      {{P0, G0, H0}, {{0, 2}}},
      {{H5}, {{5, 2}}},
      {{P0, G0}, {}},
      {{H5, H1, M1, H0, H1, H5}, {{5, 2}, {1, 2}, {0, 2}}},
  };
  for (const Case& c : cases) {
    FileWriter file;
    for (Packet p : c.packets) {
      switch (p) {
        case H0: file.addHeader(0, {}); break;
        case P0: file.addPlaneset(0, {}, mg3test::patternBytes(8)); break;
        case M1: file.addMG2(1, mg3test::patternBytes(12)); break;
        case H1: file.addHeader(1, {}); break;
        case G0: file.addGeoref(0, {}); break;
        case H5: file.addHeader(5, {}); break;
      }
    }
    OpenedFile f(file.bytes());
    ASSERT_EQ(f.initialize(), 0u);
    EXPECT_EQ(listed(f.container), c.images);
    // More than one listed image means multiple images, and any listed type 3 means MG2 images are
    // present.
    EXPECT_EQ(f.container.hasMultipleImages(), c.images.size() > 1);
    bool mg2 = false;
    for (auto& i : c.images) mg2 = mg2 || i.second == 3;
    EXPECT_EQ(f.container.hasMG2Images(), mg2);
    MG3ImageDesc desc;
    // No case uses image 6, so 2009 is the status for an id the container does not list.
    EXPECT_EQ(f.container.getImageDesc(6, desc), 2009u);
    for (const auto& image : c.images) {
      EXPECT_EQ(f.container.getImageDesc(image.first, desc), 0u);
      EXPECT_EQ(desc.getImageType(), image.second);
    }
    EXPECT_EQ(f.container.getVersion(), MG3Version());
  }
}

TEST(MG3Container, KeepsTheStreamOpenOnlyWithFlag1AndInitialisesOnce) {
  // Flag 2 behaves like 0: only the value 1 keeps the stream open after initialize.
  for (lt_uint8 keep : {0, 1, 2}) {
    OpenedFile f(mg3test::singleImageFile(), keep);
    ASSERT_EQ(f.initialize(), 0u);
    EXPECT_EQ(f.stream->isOpen(), keep == 1) << int{keep};
    EXPECT_EQ(f.container.getKeepStreamOpen(), keep == 1);
    // A second initialize is refused with 2010 and leaves the first listing and sizes intact, as
    // the checks below show.
    EXPECT_EQ(f.initialize(), 2010u);
    EXPECT_EQ(listed(f.container).size(), 1u);
    EXPECT_EQ(f.container.getFileSize(), static_cast<lt_int64>(mg3test::singleImageFile().size()));
    EXPECT_EQ(f.container.getEndPosition(), static_cast<lt_int64>(mg3test::singleImageFile().size()));
  }
  // A file cut to 20 bytes fails with 2001, and even that failed attempt counts, so a retry gets
  // 2010 rather than a second try.
  OpenedFile broken(mg3test::cut(mg3test::singleImageFile(), 20));
  EXPECT_EQ(broken.initialize(), 2001u);
  EXPECT_EQ(broken.initialize(), 2010u);
}

TEST(MG3Container, AFailedFirstOpenIsRetried) {
  OpenedFile f(mg3test::singleImageFile());
  // Only the first open fails (145003). Unlike the read failure above, this leaves the container
  // uninitialised, so the next initialize succeeds.
  f.stream->counts().failOpenAt = 1;
  EXPECT_EQ(f.initialize(), 145003u);
  ASSERT_EQ(f.initialize(), 0u);

  MG3FileSimpleImageSource source(&f.container, 0);
  // Setting the limit to one past the opens so far makes the image source's own next open fail.
  // The source then retries like the container, and a third call is refused with 2010.
  f.stream->counts().failOpenAt = f.stream->counts().opens + 1;
  EXPECT_EQ(source.initialize(), 145003u);
  EXPECT_EQ(source.initialize(), 0u);
  EXPECT_EQ(source.initialize(), 2010u);
  EXPECT_EQ(source.getWidth(), 64u);
}

// The 300-byte MG2 body is followed by a filler, so a 400-byte read returning exactly the body
// shows the handed-out stream is bounded to that packet.
TEST(MG3Container, HandsOutExactlyTheBodyOfAnMG2Packet) {
  FileWriter file;
  file.addHeader(0, {});
  file.addMG2(1, mg3test::patternBytes(300, 5));
  file.addFiller(5, 9);
  OpenedFile f(file.bytes());
  ASSERT_EQ(f.initialize(), 0u);
  LTIOStreamInf* mg2 = nullptr;
  ASSERT_EQ(f.container.getMG2Stream(1, mg2), 0u);
  ASSERT_NE(mg2, nullptr);
  ASSERT_EQ(mg2->open(), 0u);
  Bytes body(400);
  // The vector is shrunk to the count actually read before comparing.
  body.resize(mg2->read(body.data(), 400));
  EXPECT_EQ(body, mg3test::patternBytes(300, 5));
  // The caller owns the returned stream.
  delete mg2;
  // Image 0 is a header image, not MG2, so the lookup fails with 2010 and resets the out pointer
  // to null.
  EXPECT_EQ(f.container.getMG2Stream(0, mg2), 2010u);
  EXPECT_EQ(mg2, nullptr);
  // When the stream cannot be duplicated the call returns 1, and the container's stream, opened
  // for the attempt with keep-open 0, ends closed.
  f.stream->counts().failDuplicate = true;
  EXPECT_EQ(f.container.getMG2Stream(1, mg2), 1u);
  EXPECT_FALSE(f.stream->isOpen());
}

TEST(MG3Container, LooksUpMetadataBlocksWithId0OfTheirImage) {
  const mg3test::GeoPosition place{100, 200, 300, 100, 2, -2};
  struct Case {
    const char* what;
    // Each tuple is written as a metadata packet of that kind, id and image, all carrying the same
    // georef record.
    std::vector<std::tuple<lt_uint32, lt_uint32, lt_uint32>> blocks;  // kind, id, image
    bool found;
    LT_STATUS status;
  };
  const Case cases[] = {
      {"none", {}, false, 0},
      {"id 0 of image 0", {{3, 0, 0}}, true, 0},
      {"id 1", {{3, 1, 0}}, false, 0},
      {"another image", {{3, 0, 5}}, false, 0},
      {"two blocks", {{3, 0, 0}, {3, 0, 0}}, true, 2009},
  };
  for (const Case& c : cases) {
    FileWriter file;
    file.addHeader(0, {});
    for (auto [kind, id, image] : c.blocks)
      file.addMetadata(kind, id, image, mg3test::georefRecord({place, std::nullopt, std::nullopt, std::nullopt, 0}));
    // A kind-1 block for image 0 is always added, which is why the description count is the case's
    // blocks plus one.
    file.addMetadata(1, 0, 0, {'a', 'b', 'c'});
    OpenedFile f(file.bytes(), 1);
    ASSERT_EQ(f.initialize(), 0u) << c.what;
    MG3GeorefData g;
    // Starts opposite to the expected value, so the check proves readGeorefData wrote it.
    bool found = !c.found;
    EXPECT_EQ(f.container.getMetadataSupport()->readGeorefData(0, found, g, 1), c.status) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(g.hasGeoData(), c.found && c.status == 0) << c.what;
    auto classical = memoryStream({});
    EXPECT_EQ(f.container.getMetadataSupport()->readMetadata(MG3MetadataDesc(1, 0, 0), *classical), 0u);
    EXPECT_EQ(streamBytes(*classical), (Bytes{'a', 'b', 'c'}));
    // No block belongs to image 9, so this description is refused with 2009.
    EXPECT_EQ(f.container.getMetadataSupport()->readMetadata(MG3MetadataDesc(1, 0, 9), *classical), 2009u);
    EXPECT_EQ(f.container.getMetadataSupport()->getMetadataDescs()->size(), c.blocks.size() + 1);
  }
}

// What the metadata support lists at open, and what it hands out after:
// every metadata packet in file order, each block's bytes as written, a
// description several packets share or none has refused (2009). A packet
// whose body cannot be loaded refuses the file at open (2001). Bodies are
// read when asked for, with the stream open or closed between uses.
TEST(MG3Container, ListsMetadataAtOpenAndHandsOutTheBlocksAsWritten) {
  struct Block {
    lt_uint32 kind, id, image;
    Bytes body;  // the packet's whole body: count word and data, or damaged
  };
  auto block = [](lt_uint32 kind, lt_uint32 id, lt_uint32 image, const Bytes& data) {
    return Block{kind, id, image, mg3test::metadataBody(data)};
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    LT_STATUS status;
  };
  const Case cases[] = {
      {"no metadata", {}, 0},
      {"one block", {block(1, 0, 0, {'a', 'b', 'c'})}, 0},
      {"an empty block", {block(1, 0, 0, {})}, 0},
      {"blocks of several kinds and images",
       {block(3, 0, 1, mg3test::patternBytes(40, 1)), block(1, 0, 0, {'x'}), block(7, 2, 0, {}),
        block(1, 0, 1, mg3test::patternBytes(300, 2)), block(1, 0, 0, {'y', 'z'}), block(9, 9, 9, {'q'})},
       0},
      {"a body without its count word", {block(1, 0, 0, {'a'}), Block{3, 0, 0, {0, 0, 0}}}, 2001},
      {"a count past the body", {Block{1, 0, 0, {0, 0, 0, 5, 'a', 'b'}}, block(3, 0, 0, {})}, 2001},
  };
  for (const Case& c : cases) {
    FileWriter file;
    file.addHeader(0, {});
    file.addHeader(1, {});
    for (const Block& b : c.blocks) file.add(mg3test::metadataPacketType(b.kind, b.id, b.image), b.body);
    // Every file is opened both ways, so each read must work whether the container reopens the
    // stream or keeps it.
    for (lt_uint8 keepOpen : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (keepOpen ? ", kept open" : ", closed between uses"));
      OpenedFile f(file.bytes(), keepOpen);
      ASSERT_EQ(f.initialize(), c.status);
      if (c.status != 0) continue;
      MG3ContainerMetadata& metadata = *f.container.getMetadataSupport();
      const std::vector<MG3MetadataDesc>& descs = *metadata.getMetadataDescs();
      ASSERT_EQ(descs.size(), c.blocks.size());
      for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        const Block& b = c.blocks[i];
        const MG3MetadataDesc desc(b.kind, b.id, b.image);
        EXPECT_EQ(descs[i], desc) << i;
        EXPECT_TRUE(metadata.hasMetadata(desc)) << i;
        // Counts blocks with this exact description. Reading succeeds only when it is unique. In
        // the several-kinds case, (1,0,0) appears twice ('x' and 'y','z'), so both reads give
        // 2009.
        const auto shared = std::count_if(c.blocks.begin(), c.blocks.end(), [&](const Block& o) {
          return MG3MetadataDesc(o.kind, o.id, o.image) == desc;
        });
        auto out = memoryStream({});
        ASSERT_EQ(metadata.readMetadata(desc, *out), shared == 1 ? 0u : 2009u) << i;
        if (shared == 1) {
          EXPECT_EQ(streamBytes(*out), Bytes(b.body.begin() + 4, b.body.end())) << i;
        }
        // After each read the stream is back in the state keep-open asks for: closed between uses
        // when the flag is 0.
        EXPECT_EQ(f.stream->isOpen(), keepOpen == 1) << i;
      }
      const MG3MetadataDesc absent(1, 0, 5);
      EXPECT_FALSE(metadata.hasMetadata(absent));
      auto out = memoryStream({});
      EXPECT_EQ(metadata.readMetadata(absent, *out), 2009u);
    }
  }
}

// The virtual support {10, 20, 109, 69} gives width 109-10+1 = 100 and height 69-20+1 = 50, and
// level 1 halves that to 50 by 25.
TEST(MG3ImageSource, DescribesAnImageWithAVirtualSupport) {
  FileWriter file;
  file.addHeader(0, mg3test::headerFields(200, 100, 3, 32).setVirtual({10, 20, 109, 69, 0}));
  OpenedFile f(file.bytes());
  ASSERT_EQ(f.initialize(), 0u);
  MG3FileSimpleImageSource source(&f.container, 0);
  ASSERT_EQ(source.initialize(), 0u);
  EXPECT_TRUE(source.hasVirtualSupport());
  EXPECT_EQ(source.getWidth(), 100u);
  EXPECT_EQ(source.getHeight(), 50u);
  EXPECT_EQ(source.getNumLevels(), 3);
  lt_uint32 w = 0, h = 0;
  EXPECT_EQ(source.getDimsAtLevel(1, w, h), 0u);
  EXPECT_EQ(w, 50u);
  EXPECT_EQ(h, 25u);
  LTIRect out;
  EXPECT_EQ(source.mapRectToLevel(LTIRect(0, 0, 99, 49), 0, out), 0u);
  EXPECT_EQ(out, LTIRect(0, 0, 99, 49));
  EXPECT_FALSE(source.hasGeoData());
  EXPECT_EQ(source.getNumBands(), 1);
  EXPECT_EQ(source.getBytesPerSample(), 1u);
  EXPECT_EQ(source.getFileSize(), static_cast<lt_int64>(file.bytes().size()));
}

// The container opens a file with image 0's header twice, but the image source refuses it with
// 2010 on every call. Image 3 has no header and is refused the same way.
TEST(MG3ImageSource, RefusesMissingOrDoubleHeadersAndDropsMismatchedPixels) {
  FileWriter two;
  two.addHeader(0, {});
  two.addHeader(0, {});
  OpenedFile twice(two.bytes());
  ASSERT_EQ(twice.initialize(), 0u);
  MG3FileSimpleImageSource doubled(&twice.container, 0);
  EXPECT_EQ(doubled.initialize(), 2010u);
  EXPECT_EQ(doubled.initialize(), 2010u);
  MG3FileSimpleImageSource missing(&twice.container, 3);
  EXPECT_EQ(missing.initialize(), 2010u);

  FileWriter file;
  HeaderFields f = mg3test::headerFields(64, 48, 2, 32, 3);
  f.colorSpace = 5;  // any number of bands
  file.addHeader(0, f);
  mg3test::GeorefRecord record;
  record.position = mg3test::GeoPosition{1, 2, 3, 4, 0.5, 0.5};
  // Two samples do not match the three bands, so the transparent pixel is dropped, while the
  // three-sample default pixel is kept.
  record.transparentPixel = mg3test::PixelRecord{mg3test::kSampleUint8, {1, 2}, std::nullopt};
  record.defaultPixel = mg3test::PixelRecord{mg3test::kSampleUint8, {4, 5, 6}, std::nullopt};
  file.addGeoref(0, record);
  OpenedFile opened(file.bytes());
  ASSERT_EQ(opened.initialize(), 0u);
  MG3FileSimpleImageSource source(&opened.container, 0);
  ASSERT_EQ(source.initialize(), 0u);
  EXPECT_EQ(source.getTransparentDataPixel(), nullptr);
  ASSERT_NE(source.getDefaultDataPixel(), nullptr);
  EXPECT_EQ(source.getDefaultDataPixel()->getNumBands(), 3);
  EXPECT_TRUE(source.hasGeoData());
  EXPECT_EQ(source.getYRes(), 0.5);  // kept as the file gives it
}

TEST(MG3Container, OpensAFileWithAFillerOver2GiBBeforeTheImage) {
  // The +3 keeps the hole unaligned, and 5 << 29 is 2684354560, past the 2^31 range of a signed
  // 32-bit offset.
  const lt_uint64 hole = (lt_uint64{5} << 29) + 3;  // 2.5 GiB
  Bytes head = mg3test::versionHeader();
  mg3test::PacketHeader filler;
  filler.type = 5;
  mg3test::putPacketHeader(head, filler, hole);
  FileWriter tail;
  tail.addHeader(7, mg3test::headerFields(640, 480, 4, 64));
  tail.addPlaneset(7, {}, mg3test::patternBytes(100));
  // Drops the tail's own version header, so only its packets follow the large filler.
  const Bytes packets(tail.bytes().begin() + mg3test::kVersionHeaderSize, tail.bytes().end());
  TempDir dir;
  const std::string path = dir.file("big.sid");
  mg3test::writeFile(path, head, hole, packets);
  // A 64-bit file stream is needed to seek past the hole.
  std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFile64Stream(path.c_str()));
  ASSERT_NE(stream, nullptr);
  MG3FileSimpleContainer container(stream.get(), 0);
  ASSERT_EQ(container.initialize(), 0u);
  EXPECT_EQ(listed(container), (std::vector<std::pair<lt_uint32, lt_int32>>{{7, 2}}));
  MG3FileSimpleImageSource source(&container, 7);
  ASSERT_EQ(source.initialize(), 0u);
  EXPECT_EQ(source.getWidth(), 640u);
  // The reported size exceeds the hole length, so it was not cut to 32 bits.
  EXPECT_GT(container.getFileSize(), lt_int64{5} << 29);
}

// Every allocation the container reports, failed in turn: an orderly status,
// nothing leaked, nothing thrown.
TEST(MG3Container, ExhaustedMemoryGivesAStatusAtEveryStep) {
  FileWriter file;
  file.addHeader(0, mg3test::headerFields(64, 48, 2, 32, 3));
  mg3test::GeorefRecord record;
  record.position = mg3test::GeoPosition{1, 2, 3, 4, 0.5, -0.5};
  record.defaultPixel = mg3test::PixelRecord{mg3test::kSampleUint8, {4, 5, 6}, std::nullopt};
  file.addGeoref(0, record);
  file.addMetadata(1, 0, 0, {'x'});
  file.addMG2(1, mg3test::patternBytes(10));
  file.addFiller(0, 3);
  bool reachedTheEnd = false;
  // Run n fails the n-th allocation. The loop ends once a whole run succeeds, meaning n has passed
  // every allocation; 400 is only a cap.
  for (lt_uint32 n = 1; !reachedTheEnd && n < 400; ++n) {
    // Clears the counters so each run's count of allocations starts from zero.
    MG3AllocSeam::reset();
    MG3AllocSeam::failNth(n);
    OpenedFile f(file.bytes());
    LT_STATUS status = f.initialize();
    if (status == 0) {
      MG3FileSimpleImageSource source(&f.container, 0);
      status = source.initialize();
      LTIOStreamInf* mg2 = nullptr;
      if (status == 0) status = f.container.getMG2Stream(1, mg2);
      // The pointer stays null when the call failed, so the delete does nothing then.
      delete mg2;
      MG3PacketDB* copy = nullptr;
      if (status == 0) status = f.container.copyDatabase(copy);
      delete copy;
    }
    reachedTheEnd = status == 0;
    if (!reachedTheEnd) {
      // Every failed allocation must surface as one of these statuses.
      EXPECT_TRUE(status == 2012 || status == 2010 || status == 2004) << n << ": " << status;
    }
  }
  // Clears the seam so later tests allocate normally.
  MG3AllocSeam::reset();
  // Fails if the 400 cap stopped the loop before a run got through.
  EXPECT_TRUE(reachedTheEnd);
}

}  // namespace
}  // namespace Rastrel
