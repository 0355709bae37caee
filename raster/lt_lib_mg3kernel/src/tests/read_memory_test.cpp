// The working memory of generation-3 reads, watched through the global
// operator new: small files whose header promises huge subblocks, images or
// band and plane counts are read, or refused with 2012 or 2009, without
// allocations out of proportion to what the read delivers.

#include <gtest/gtest.h>

#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_counting_stream.h"
#include "mg3_image_info.h"
#include "mg3_mrsid_reader.h"
#include "mg3_read_memory.h"
#include "mg3_test_planes.h"
#include "test_support/mg2_allocation_probe.h"

namespace Rastrel {
namespace {

using TestSupport::AllocationProbe;
using TestSupport::CountingStream;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct OpenFile {
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
};

LT_STATUS openFile(const mg3test::Bytes& bytes, OpenFile& out) {
  out.stream = std::make_unique<CountingStream>(bytes);
  out.stream->open();
  out.reader = std::make_unique<MrSIDImageReaderMG3>(out.stream.get(), nullptr, 1, 3);
  return out.reader->initialize();
}

// An 8-bit image with 32 planes a band and no coded plane at all: a header
// and an empty planeset, under a hundred bytes.
mg3test::HeaderFields emptyImage(std::uint32_t side, std::uint8_t levels, std::uint16_t subblock,
                                 std::uint16_t bands) {
  mg3test::HeaderFields f = mg3test::headerFields(side, side, levels, subblock, bands, 32);
  f.colorSpace = bands == 3 ? 10 : (bands == 1 ? 1 : 5);
  f.colorTransform = 1;
  return f;
}

struct Outcome {
  LT_STATUS status;
  bool zeros;  // every sample of the scene 0
  std::size_t largest;
  std::size_t total;
};

// One read of `scene`, with the allocations it makes: the caller's scene
// buffer and the opening are not counted.
Outcome readWatched(const OpenFile& file, const LTIScene& scene) {
  LTIImageStage& image = *file.reader;
  const uint32_t cols = static_cast<uint32_t>(scene.getNumCols());
  const uint32_t rows = static_cast<uint32_t>(scene.getNumRows());
  LTISceneBuffer buffer(*image.getPixelProps(), cols, rows, nullptr);
  Outcome out{};
  {
    AllocationProbe probe;
    out.status = image.read(scene, buffer);
    out.largest = probe.largest();
    out.total = probe.total();
  }
  out.zeros = true;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x)
      for (uint16_t b = 0; b < image.getPixelProps()->getNumBands(); ++b)
        out.zeros = out.zeros && *static_cast<const lt_uint8*>(buffer.getWindowBandPosition(x, y, b)) == 0;
  return out;
}

// Subblocks of 6000 on a 12000 x 12000 image without coded planes: a small
// scene reads (zeros) with allocations of the scene's size; a scene whose
// subband windows alone would take gigabytes is refused with 2012 before
// anything large is made.
TEST(ReadMemory, HeaderOnlyFileWithHugeSubblocks) {
  const struct {
    const char* name;
    std::uint32_t side;
    std::uint8_t levels;
    LTIScene scene;
    LT_STATUS status;
  } cases[] = {
      {"64 x 16 at one level", 12000, 1, LTIScene(0, 0, 64, 16, 1.0), LT_STS_Success},
      {"64 x 16 in the middle", 12000, 1, LTIScene(5980, 5990, 64, 16, 1.0), LT_STS_Success},
      {"64 x 16 at 1/2", 12000, 1, LTIScene(100, 100, 64, 16, 0.5), LT_STS_Success},
      {"12000 x 16 at one level", 12000, 1, LTIScene(0, 0, 12000, 16, 1.0), LT_STS_MG3_OutOfMemory},
      {"24000 x 16 at two levels", 24000, 2, LTIScene(0, 0, 24000, 16, 1.0), LT_STS_MG3_OutOfMemory},
  };
  for (const auto& c : cases) {
    OpenFile file;
    ASSERT_EQ(openFile(mg3test::planeFile(emptyImage(c.side, c.levels, 6000, 3), {}).bytes, file),
              LT_STS_Success)
        << c.name;
    const Outcome got = readWatched(file, c.scene);
    EXPECT_EQ(got.status, c.status) << c.name;
    if (c.status == LT_STS_Success) {
      EXPECT_TRUE(got.zeros) << c.name;
    }
    EXPECT_LT(got.largest, 16 * kMiB) << c.name;
    EXPECT_LT(got.total, 64 * kMiB) << c.name;
  }
}

// Subblocks of 8000 on a grey 16000 x 16000 image: the states and scratch
// band of one such subblock take nearly the whole budget, so the widest
// scene it allows is a few hundred columns, and the read of that scene
// (whose subblocks, all without coded planes, make neither) stays small.
// One column more is refused with 2012 at once.
TEST(ReadMemory, TheBudgetDecidesBetweenTwoNeighbouringScenes) {
  const mg3test::HeaderFields fields = emptyImage(16000, 1, 8000, 1);
  const MG3ImageInfo info(0, fields.width, fields.height, fields.levels, fields.bands, fields.planes,
                          fields.subblockSize, 5, 0, 255, fields.colorSpace, 0, fields.colorTransform, 0, 0, 1, 0,
                          false, 5, 0);
  OpenFile file;
  ASSERT_EQ(openFile(mg3test::planeFile(fields, {}).bytes, file), LT_STS_Success);
  const auto fits = [&](lt_uint32 columns) {
    MG3ReadShape shape;
    shape.window = LTIRect(0, 0, static_cast<lt_int32>(columns) - 1, 15);
    shape.levels = shape.imageLevels = 1;
    shape.width = shape.height = 16000;
    shape.stripHeight = file.reader->getStripHeight();
    return mg3ReadWorkingMemory(info, shape).within(MG3_READ_MEMORY_BUDGET);
  };
  lt_uint32 widest = 1;
  while (fits(widest + 1)) ++widest;
  ASSERT_GT(widest, 100u);
  ASSERT_LT(widest, 2000u);
  const Outcome below = readWatched(file, LTIScene(0, 0, widest, 16, 1.0));
  EXPECT_EQ(below.status, LT_STS_Success);
  EXPECT_TRUE(below.zeros);
  EXPECT_LT(below.total, 64 * kMiB);
  const Outcome above = readWatched(file, LTIScene(0, 0, widest + 1, 16, 1.0));
  EXPECT_EQ(above.status, LT_STS_MG3_OutOfMemory);
  EXPECT_LT(above.total, 1 * kMiB);
}

// 65,532 bands of 255 planes in a file of a hundred bytes: the decoder reads
// only 32 planes a band, so every read attempt is refused (2009) before any
// table sized by the band and plane counts is made, by the decoder or by the
// plane reader of either layout.
TEST(ReadMemory, ManyBandsOfManyPlanesAreRefusedBeforeTheirTables) {
  mg3test::HeaderFields f = emptyImage(64, 1, 32, 65532);
  f.planes = 255;
  for (const std::uint8_t layout : {mg3test::kLayoutInterleaved, mg3test::kLayoutDataFirst}) {
    mg3test::PlanesetOptions options;
    options.layout = layout;
    OpenFile file;
    ASSERT_EQ(openFile(mg3test::planeFile(f, {}, options).bytes, file), LT_STS_Success) << int{layout};
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome got = readWatched(file, LTIScene(0, 0, 1, 1, 1.0));
      EXPECT_EQ(got.status, LT_STS_MG3_NotFound) << int{layout} << " " << attempt;
      EXPECT_LT(got.total, 1 * kMiB) << int{layout} << " " << attempt;
    }
  }
}

}  // namespace
}  // namespace Rastrel
