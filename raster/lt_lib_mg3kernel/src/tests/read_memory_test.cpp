// The working memory of generation-3 reads, watched through the global
// operator new: small files whose header promises huge subblocks, images or
// band and plane counts are read, or refused with 2012 or 2009, without
// allocations out of proportion to what the read delivers. A budget set in
// RASTREL_READ_MEMORY_MIB reads what the default budget refuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_counting_stream.h"
#include "mg3_decoder_tool.h"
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

// Sets (value not null) or clears RASTREL_READ_MEMORY_MIB for the life of
// the object, then puts back what the process had.
class BudgetSetting {
 public:
  explicit BudgetSetting(const char* value) {
    const char* old = std::getenv(MG3_READ_MEMORY_VARIABLE);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    set(value);
  }
  ~BudgetSetting() { set(m_had ? m_old.c_str() : nullptr); }
  BudgetSetting(const BudgetSetting&) = delete;
  BudgetSetting& operator=(const BudgetSetting&) = delete;

 private:
  static void set(const char* value) {
    if (value != nullptr) {
      ::setenv(MG3_READ_MEMORY_VARIABLE, value, 1);
    } else {
      ::unsetenv(MG3_READ_MEMORY_VARIABLE);
    }
  }
  bool m_had = false;
  std::string m_old;
};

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

MG3ImageInfo infoOf(const mg3test::HeaderFields& f) {
  return MG3ImageInfo(0, f.width, f.height, f.levels, f.bands, f.planes, f.subblockSize, 5, 0, 255, f.colorSpace, 0,
                      f.colorTransform, 0, 0, 1, 0, false, 5, 0);
}

// The bound the reader works out for `scene` of the image (magnification
// 1/2^k, no virtual support).
LTCheckedSize boundOf(const MG3ImageInfo& info, const LTIScene& scene, lt_uint32 stripHeight) {
  lt_int32 level = 0;
  while (level < 20 && scene.getMag() * (1 << level) < 1.0) ++level;
  MG3ReadShape shape;
  shape.window = LTIRect(scene.getUpperLeftCol(), scene.getUpperLeftRow(), scene.getLowerRightCol(),
                         scene.getLowerRightRow());
  shape.levels = info.getNumLevels() - static_cast<lt_uint32>(level);
  shape.imageLevels = info.getNumLevels();
  EXPECT_EQ(mg3LevelDims(info.getWidth(), info.getHeight(), level, shape.width, shape.height), LT_STS_Success);
  shape.stripHeight = stripHeight;
  return mg3ReadWorkingMemory(info, shape);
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
  // Samples a read leaves unwritten are not taken for decoded zeros.
  for (uint16_t b = 0; b < image.getPixelProps()->getNumBands(); ++b)
    std::memset(buffer.getTotalBandData(b), 0xA5, std::size_t{cols} * rows);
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
  const BudgetSetting defaultBudget(nullptr);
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
  const MG3ImageInfo info = infoOf(fields);
  const BudgetSetting defaultBudget(nullptr);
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

// The text of RASTREL_READ_MEMORY_MIB: a positive whole number of MiB sets
// the budget; anything else leaves 512 MiB.
TEST(ReadMemoryBudget, TextOfTheVariable) {
  constexpr lt_uint64 kDefault = lt_uint64{512} << 20;
  constexpr lt_uint64 kMostMebibytes = (lt_uint64{1} << 44) - 1;  // 2^64 - 2^20 bytes
  const struct {
    const char* text;
    lt_uint64 budget;
  } cases[] = {
      {nullptr, kDefault},
      {"4096", lt_uint64{4096} << 20},
      {"1", lt_uint64{1} << 20},
      {"512", kDefault},
      {"0010", lt_uint64{10} << 20},
      {"17592186044415", kMostMebibytes << 20},
      {"17592186044416", kDefault},             // 2^64 bytes
      {"99999999999999999999999", kDefault},    // not even 64 bits of MiB
      {"", kDefault},
      {"0", kDefault},
      {"000", kDefault},
      {"-4096", kDefault},
      {"+4096", kDefault},
      {" 4096", kDefault},
      {"4096 ", kDefault},
      {"4096\n", kDefault},
      {"40 96", kDefault},
      {"4096.5", kDefault},
      {"4096.0", kDefault},
      {"1e3", kDefault},
      {"4096MiB", kDefault},
      {"0x1000", kDefault},
      {"x", kDefault},
      {"\xd9\xa4", kDefault},  // an Arabic-Indic digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mg3ReadMemoryBudget(c.text), c.budget) << (c.text ? c.text : "(unset)");
  }
  EXPECT_EQ(MG3_READ_MEMORY_BUDGET, kDefault);
}

// The variable is read at every call, not once.
TEST(ReadMemoryBudget, ReadFromTheEnvironmentAtEachCall) {
  {
    const BudgetSetting setting("100");
    EXPECT_EQ(mg3ReadMemoryBudget(), lt_uint64{100} << 20);
    const BudgetSetting changed("2048");
    EXPECT_EQ(mg3ReadMemoryBudget(), lt_uint64{2048} << 20);
    const BudgetSetting malformed("2048 MiB");
    EXPECT_EQ(mg3ReadMemoryBudget(), MG3_READ_MEMORY_BUDGET);
  }
  const BudgetSetting unset(nullptr);
  EXPECT_EQ(mg3ReadMemoryBudget(), MG3_READ_MEMORY_BUDGET);
}

// Header-only 8-bit files whose reads the 512 MiB default refuses (2012) by
// a bound above it, and that read (status 0, zeros) under a budget of
// 4096 MiB set in the environment; a malformed setting leaves the default.
// No subblock has coded planes, so none makes state or scratch: the real
// allocations are the subband windows, the pipe's rows and the strip. Grey
// subblocks of 8192 pass the default on their state and scratch alone; at
// subblocks of 4096 the windows must weigh too, which takes five bands for
// a strip of 2048 columns and three for the whole 5000 x 5000 level of a
// 20000 x 20000 image at 1/4. Each read opens the file afresh, so nothing
// is carried over from the previous read.
TEST(ReadMemory, ABudgetSetInTheEnvironmentReadsWhatTheDefaultRefuses) {
  const struct {
    const char* name;
    std::uint32_t side;
    std::uint8_t levels;
    std::uint16_t subblock;
    std::uint16_t bands;
    LTIScene scene;
  } cases[] = {
      {"subblocks of 8192, 1 x 1", 16384, 1, 8192, 1, LTIScene(0, 0, 1, 1, 1.0)},
      {"subblocks of 8192, 64 x 64 at 1/2", 16384, 1, 8192, 1, LTIScene(4000, 4000, 64, 64, 0.5)},
      {"subblocks of 4096, 2100 x 64", 8192, 1, 4096, 5, LTIScene(0, 0, 2100, 64, 1.0)},
      {"subblocks of 4096, 2048 x 64", 8192, 1, 4096, 5, LTIScene(3000, 5000, 2048, 64, 1.0)},
      {"subblocks of 4096, 5000 x 5000 at 1/4", 20000, 2, 4096, 3, LTIScene(0, 0, 5000, 5000, 0.25)},
  };
  for (const auto& c : cases) {
    const mg3test::HeaderFields fields = emptyImage(c.side, c.levels, c.subblock, c.bands);
    const mg3test::Bytes bytes = mg3test::planeFile(fields, {}).bytes;
    const auto readWith = [&](const char* setting) {
      const BudgetSetting budget(setting);
      OpenFile file;
      EXPECT_EQ(openFile(bytes, file), LT_STS_Success) << c.name;
      return readWatched(file, c.scene);
    };
    OpenFile opened;
    ASSERT_EQ(openFile(bytes, opened), LT_STS_Success) << c.name;
    const LTCheckedSize bound = boundOf(infoOf(fields), c.scene, opened.reader->getStripHeight());
    EXPECT_FALSE(bound.within(MG3_READ_MEMORY_BUDGET)) << c.name;
    EXPECT_TRUE(bound.within(lt_uint64{4096} << 20)) << c.name;

    for (const char* refusing : {static_cast<const char*>(nullptr), "4096 MiB"}) {
      const Outcome refused = readWith(refusing);
      EXPECT_EQ(refused.status, LT_STS_MG3_OutOfMemory) << c.name;
      EXPECT_LT(refused.total, 1 * kMiB) << c.name;
    }
    const Outcome read = readWith("4096");
    EXPECT_EQ(read.status, LT_STS_Success) << c.name;
    EXPECT_TRUE(read.zeros) << c.name;
    EXPECT_LT(read.total, bound.value()) << c.name;
    RecordProperty(std::string(c.name) + ": bound", std::to_string(bound.value()));
    RecordProperty(std::string(c.name) + ": allocated", std::to_string(read.total));
  }
}

}  // namespace
}  // namespace Rastrel
