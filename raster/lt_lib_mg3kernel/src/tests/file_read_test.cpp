// Generation-3 files read end to end through the MrSID reader: images coded
// with the test encoder's analysis and subblock coder, written by the test-
// file writer in every plane layout, planeset version and subblock order,
// give back their pixels at full resolution, their low-pass images below it
// and scenes cut anywhere; the single-image reader's properties.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "lt_math.h"
#include "lti_pixel.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_alloc.h"
#include "mg3_coded_image.h"
#include "mg3_color_transform.h"
#include "mg3_counting_stream.h"
#include "mg3_mrsid_reader.h"
#include "mg3_test_planes.h"

namespace Rastrel {
namespace {

using TestSupport::CountingStream;

// Builds header fields that match a coded image's info. It starts from the test writer's defaults
// for the image's shape. Data-type code 7 then picks the 16-bit domain with range 0 to 65535, and
// any other code picks the 8-bit one with 0 to 255. Three bands get colour space 10 and any other
// count gets 1, and the colour-transform code is always 1. Tests that need other values change the
// fields after the call.
mg3test::HeaderFields fieldsOf(const MG3ImageInfo& info) {
  mg3test::HeaderFields f = mg3test::headerFields(info.getWidth(), info.getHeight(), info.getNumLevels(),
                                                  info.getSubblockSize(), info.getNumBands(), 32);
  const bool wide = info.getDataTypeCode() == 7;
  f.domainBits = wide ? mg3test::kDomainUint16 : mg3test::kDomainUint8;
  f.rangeMin = 0;
  f.rangeMax = wide ? 65535 : 255;
  f.colorSpace = info.getNumBands() == 3 ? 10 : 1;
  f.colorTransform = 1;
  return f;
}

// The reader is given only the stream's raw pointer, so the stream must outlive it. Members are
// destroyed in reverse order, so the reader goes before the stream.
struct OpenFile {
  std::unique_ptr<CountingStream> stream;
  std::unique_ptr<MrSIDImageReaderMG3> reader;
};

// Replaces whatever stream and reader `out` held, which lets one OpenFile be reused for several
// opens. Returns the status of `initialize`, and the reader is kept in `out` even when that status
// is a failure.
LT_STATUS openFile(const mg3test::Bytes& bytes, OpenFile& out, int32_t usageOption1 = 1) {
  out.stream = std::make_unique<CountingStream>(bytes);
  out.stream->open();  // the stream form of the reader takes an open stream
  out.reader = std::make_unique<MrSIDImageReaderMG3>(out.stream.get(), nullptr, usageOption1, 3);
  return out.reader->initialize();
}

// Four shapes, three layouts, two subblock orders and two planeset versions give 48 files. Every
// one of them must read back exactly at full resolution.
TEST(FileRead, EveryLayoutVersionAndOrderIsLossless) {
  // A fixed seed keeps the coded images, and so any failure, reproducible.
  std::mt19937 rng(51);
  const struct {
    lt_uint32 w, h;
    lt_uint8 levels;
    lt_uint16 bands, subblock;
    lt_int32 dataType;
  } shapes[] = {{37, 29, 2, 1, 8, 5}, {24, 40, 3, 3, 16, 5}, {19, 17, 1, 1, 4, 7}, {45, 12, 2, 3, 8, 7}};
  const std::uint8_t layouts[] = {mg3test::kLayoutInterleaved, mg3test::kLayoutDataFirst,
                                  mg3test::kLayoutRasterBlock};
  const std::uint8_t orders[] = {mg3test::kOrderSubband, mg3test::kOrderPipe};
  for (const auto& s : shapes) {
    CodedImage image(s.w, s.h, s.levels, s.bands, s.subblock, s.dataType, rng);
    const mg3test::HeaderFields fields = fieldsOf(image.info);
    // The content is built once per shape and shared by every layout, order and version, so only
    // the framing differs between the files.
    const mg3test::PlaneContent content = planeContent(image);
    // The top sample value for the expected pixels: 255 for data type 5 and 65535 otherwise, the
    // same split `fieldsOf` makes for the range.
    const lt_int32 hi = s.dataType == 5 ? 255 : 65535;
    for (std::uint8_t layout : layouts)
      for (std::uint8_t order : orders)
        for (std::uint8_t version : {0, 1}) {
          const mg3test::PlaneFile file =
              mg3test::planeFile(fields, content, mg3test::planesetOptions(order, layout, version, 3));
          OpenFile f;
          ASSERT_EQ(openFile(file.bytes, f), LT_STS_Success)
              << s.w << "x" << s.h << " layout " << int(layout) << " order " << int(order) << " v" << int(version);
          const LTIScene full(0, 0, s.w, s.h, 1.0);
          std::vector<lt_int32> got;
          ASSERT_EQ(readScene(*f.reader, full, got), LT_STS_Success);
          // `lowPass[0]` holds the level-0 planes, that is, the full-resolution image the scene
          // covers.
          ASSERT_EQ(got, expectedScene(image.lowPass[0], full, hi))
              << s.w << "x" << s.h << " layout " << int(layout) << " order " << int(order) << " v" << int(version);
        }
  }
}

// Colour-transformed images: every stored subband holds the transform of
// the header's code (applied here with the library's own routines, whose
// values and exact inverses the colour tests check on their own); the
// reader undoes it, a fourth band untouched.
TEST(FileRead, ColourTransformCodes) {
  // In each case, `applied` is the routine CodedImage runs on the pixels before coding. It is
  // nullptr for code 1, which leaves the samples as they are. The four-band cases check that the
  // extra band passes through unchanged.
  std::mt19937 rng(67);
  const struct {
    lt_uint16 bands;
    lt_int32 code;
    CodedImage::ColourForward applied;
  } cases[] = {{3, 1, nullptr},
               {3, 10, &mg3ColorTransformForward},
               {3, 4, &mg3ColorTransformInverse},
               {4, 13, &mg3ColorTransformForward},
               {4, 7, &mg3ColorTransformInverse}};
  for (const auto& c : cases) {
    // Each band is a 45x38 plane of random samples from 0 to 255.
    std::vector<SamplePlane> pixels(c.bands, SamplePlane(45, 38));
    for (auto& p : pixels)
      for (auto& v : p.samples) v = static_cast<std::int32_t>(rng() % 256);
    CodedImage image(pixels, 3, 8, c.code, c.applied);
    mg3test::HeaderFields f = fieldsOf(image.info);
    // Overrides `fieldsOf`, which would give colour space 1 to four bands: three bands get 10 and
    // four get 11.
    f.colorSpace = c.bands == 3 ? 10 : 11;
    // The header carries the case's own code, so the reader undoes the transform that was applied
    // rather than code 1.
    f.colorTransform = static_cast<std::uint8_t>(c.code);
    for (std::uint8_t order : {mg3test::kOrderSubband, mg3test::kOrderPipe}) {
      OpenFile file;
      const mg3test::PlanesetOptions options = mg3test::planesetOptions(order, 0, 1);
      ASSERT_EQ(openFile(mg3test::planeFile(f, planeContent(image), options).bytes, file), LT_STS_Success);
      std::vector<lt_int32> got;
      const LTIScene scene(0, 0, 45, 38, 1.0);
      ASSERT_EQ(readScene(*file.reader, scene, got), LT_STS_Success) << c.code;
      // The expectation is built from the untransformed pixels, not the coded planes, so the test
      // passes only if the reader's inverse restores every sample exactly.
      EXPECT_EQ(got, expectedScene(pixels, scene, 255)) << "bands " << c.bands << " code " << c.code;
    }
  }
}

TEST(FileRead, ScenesAndMagnifications) {
  std::mt19937 rng(53);
  // 70x53 pixels, three levels, three bands, subblocks of 16 and 8-bit data.
  CodedImage image(70, 53, 3, 3, 16, 5, rng);
  const mg3test::PlaneFile file = mg3test::planeFile(fieldsOf(image.info), planeContent(image));
  OpenFile f;
  ASSERT_EQ(openFile(file.bytes, f), LT_STS_Success);
  std::vector<lt_int32> got;
  // A strip-misaligned scene along the last row and column equals a crop.
  const LTIScene crop(9, 13, 61, 40, 1.0);
  ASSERT_EQ(readScene(*f.reader, crop, got), LT_STS_Success);
  EXPECT_EQ(got, expectedScene(image.lowPass[0], crop, 255));
  // Levels 1 to 3 are each read whole at their own magnification. The scene size comes from band 0
  // of that level's low-pass image.
  for (lt_uint8 d = 1; d <= 3; ++d) {
    const SamplePlane& low = image.lowPass[d][0];
    const LTIScene scene(0, 0, low.width, low.height, levelToMag(d));
    ASSERT_EQ(readScene(*f.reader, scene, got), LT_STS_Success) << int(d);
    EXPECT_EQ(got, expectedScene(image.lowPass[d], scene, 255)) << int(d);
  }
  // Magnification 2.0 doubles both sides: 70 gives 140 and 53 gives 106.
  uint32_t w = 0, h = 0;
  ASSERT_EQ(f.reader->getDimsAtMag(2.0, w, h), LT_STS_Success);
  EXPECT_EQ(w, 140u);
  EXPECT_EQ(h, 106u);
  // Only the status is checked here; the enlarged pixels are not compared.
  ASSERT_EQ(readScene(*f.reader, LTIScene(0, 0, 140, 106, 2.0), got), LT_STS_Success);
}

TEST(FileRead, ReaderProperties) {
  std::mt19937 rng(55);
  // 40x33 pixels, five levels, one band, subblocks of 8 and 8-bit data.
  CodedImage image(40, 33, 5, 1, 8, 5, rng);
  mg3test::HeaderFields fields = fieldsOf(image.info);
  OpenFile f;
  ASSERT_EQ(openFile(mg3test::planeFile(fields, planeContent(image)).bytes, f), LT_STS_Success);
  EXPECT_EQ(f.reader->getKind(), MrSIDImageReader::kMG3SingleReader);
  EXPECT_EQ(f.reader->getNumLevels(), 5);
  EXPECT_EQ(f.reader->getStripHeight(), 64u);
  // 1/32 is 2 to the power -5, one halving for each of the five levels of this image.
  EXPECT_DOUBLE_EQ(f.reader->getMinMagnification(), 1.0 / 32);
  EXPECT_DOUBLE_EQ(f.reader->getMaxMagnification(), 1048576.0);
  // A reader opened on a stream reports -1 as its file size.
  EXPECT_EQ(f.reader->getFileSize(), -1);
  // A band count other than the colour space's.
  fields.bands = 3;
  fields.colorSpace = 1;
  EXPECT_EQ(openFile(mg3test::planeFile(fields, {}).bytes, f), 50601u);
  // 64-bit data.
  fields = fieldsOf(image.info);
  fields.domainBits = mg3test::kDomainUint64;
  EXPECT_EQ(openFile(mg3test::planeFile(fields, {}).bytes, f), 50602u);
  // A first usage option out of range fails the first read and creates nothing.
  ASSERT_EQ(openFile(mg3test::planeFile(fieldsOf(image.info), planeContent(image)).bytes, f, 5), LT_STS_Success);
  std::vector<lt_int32> got;
  EXPECT_EQ(readScene(*f.reader, LTIScene(0, 0, 40, 33, 1.0), got), 50603u);
}

// Georeferencing: the position with the y resolution made negative, and
// the default-data pixel of the georeferencing record.
TEST(FileRead, GeoreferencingAndDefaultPixel) {
  std::mt19937 rng(69);
  CodedImage image(32, 24, 2, 1, 8, 5, rng);
  const mg3test::HeaderFields fields = fieldsOf(image.info);
  mg3test::FileWriter writer;
  writer.addHeader(0, fields);
  mg3test::GeorefRecord geo;
  // Upper-left (500, 900), lower-right (532, 876), resolution 1 both ways. The spans of 32 and 24
  // match the 32x24 image. The stored y resolution is positive, yet the reader must report it as
  // -1.
  geo.position = mg3test::GeoPosition{500.0, 900.0, 532.0, 876.0, 1.0, 1.0};
  // One unsigned 8-bit sample of value 17, with no third field set.
  geo.defaultPixel = mg3test::PixelRecord{mg3test::kSampleUint8, {17}, std::nullopt};
  writer.addGeoref(0, geo);
  // Image 0 gets its header, then its georeferencing record, then its planeset, in the order the
  // writer is called.
  mg3test::addCodedPlaneset(writer, 0, fields, planeContent(image), mg3test::PlanesetOptions{});
  OpenFile f;
  ASSERT_EQ(openFile(writer.bytes(), f), LT_STS_Success);
  ASSERT_NE(f.reader->getGeoCoord(), nullptr);
  EXPECT_EQ(f.reader->getGeoCoord()->getX(), 500.0);
  EXPECT_EQ(f.reader->getGeoCoord()->getY(), 900.0);
  EXPECT_EQ(f.reader->getGeoCoord()->getYRes(), -1.0);
  ASSERT_NE(f.reader->getDefaultDataPixel(), nullptr);
  EXPECT_EQ(f.reader->getDefaultDataPixel()->getSampleValueUint8(0), 17);
  std::vector<lt_int32> got;
  ASSERT_EQ(readScene(*f.reader, LTIScene(0, 0, 32, 24, 1.0), got), LT_STS_Success);
  EXPECT_EQ(got, expectedScene(image.lowPass[0], LTIScene(0, 0, 32, 24, 1.0), 255));
}

// Two readers on two threads give the pixels of one.
TEST(FileRead, ReadersOnTwoThreads) {
  std::mt19937 rng(57);
  // Both images draw from one generator, so their pixels differ.
  CodedImage a(64, 64, 3, 3, 16, 5, rng), b(50, 41, 2, 1, 8, 5, rng);
  const mg3test::Bytes fileA = mg3test::planeFile(fieldsOf(a.info), planeContent(a)).bytes;
  const mg3test::Bytes fileB = mg3test::planeFile(fieldsOf(b.info), planeContent(b)).bytes;
  // Each call owns its own OpenFile and shares only the const byte buffer. If the open fails,
  // `out` stays empty, and the failure shows up as a mismatch after the joins.
  auto readAll = [](const mg3test::Bytes& bytes, lt_uint32 w, lt_uint32 h, std::vector<lt_int32>& out) {
    OpenFile f;
    if (!LT_SUCCESS(openFile(bytes, f))) return;
    readScene(*f.reader, LTIScene(0, 0, w, h, 1.0), out);
  };
  std::vector<lt_int32> one, two, three;
  // Two threads read the same file at the same time, and a third reads a different one.
  std::thread t1([&] { readAll(fileA, 64, 64, one); });
  std::thread t2([&] { readAll(fileA, 64, 64, two); });
  std::thread t3([&] { readAll(fileB, 50, 41, three); });
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(one, expectedScene(a.lowPass[0], LTIScene(0, 0, 64, 64, 1.0), 255));
  EXPECT_EQ(two, one);
  EXPECT_EQ(three, expectedScene(b.lowPass[0], LTIScene(0, 0, 50, 41, 1.0), 255));
}

}  // namespace
}  // namespace Rastrel

namespace Rastrel {
namespace {

// Hostile headers: each is refused with its status, at opening or at the
// first read, quickly and without touching memory it does not own.
TEST(FileRead, HostileHeaders) {
  std::mt19937 rng(59);
  CodedImage image(48, 40, 2, 1, 8, 5, rng);
  const mg3test::HeaderFields base = fieldsOf(image.info);
  const mg3test::PlaneContent content = planeContent(image);
  // If `keepPlanes` is false, the file has no plane content. `atOpen` and `atRead` are the
  // expected statuses, with 0 meaning success. `atRead` is unused when the open already fails.
  const struct {
    const char* name;
    std::function<void(mg3test::HeaderFields&)> change;
    bool keepPlanes;
    LT_STATUS atOpen;
    LT_STATUS atRead;
  } cases[] = {
      {"16 planes a band", [](auto& f) { f.planes = 16; }, false, 0, LT_STS_MG3_NotFound},
      {"colour code 10 on one band", [](auto& f) { f.colorTransform = 10; }, true, 0, LT_STS_MG3_NotFound},
      {"colour code 0", [](auto& f) { f.colorTransform = 0; }, true, 0, LT_STS_MG3_NotFound},
      {"colour code 2", [](auto& f) { f.colorTransform = 2; }, true, 0, LT_STS_MG3_NotFound},
      {"32-bit data", [](auto& f) { f.domainBits = mg3test::kDomainUint32; }, true, 0, 50001},
      {"three bands of grey", [](auto& f) { f.bands = 3; }, false, 50601, 0},
      {"64-bit data", [](auto& f) { f.domainBits = mg3test::kDomainUint64; }, true, 50602, 0},
      {"windows beyond any memory",
       [](auto& f) {
         // An 8192x8192 image with 400 bands, one level, subblocks of 4096 and colour space 5. Its
         // working windows cannot be allocated, so the first read must return out-of-memory rather
         // than crash.
         f.width = 8192;
         f.height = 8192;
         f.levels = 1;
         f.subblockSize = 4096;
         f.bands = 400;
         f.colorSpace = 5;
       },
       false, 0, LT_STS_MG3_OutOfMemory},
  };
  for (const auto& c : cases) {
    mg3test::HeaderFields f = base;
    c.change(f);
    OpenFile file;
    const mg3test::PlaneContent planes = c.keepPlanes ? content : mg3test::PlaneContent{};
    const LT_STATUS opened = openFile(mg3test::planeFile(f, planes).bytes, file);
    EXPECT_EQ(opened, c.atOpen) << c.name;
    // A case refused at open has nothing to read.
    if (!LT_SUCCESS(opened)) continue;
    std::vector<lt_int32> got;
    // Only the first row is read, at most 64 pixels wide, so even the 8192-wide case asks for a
    // small scene.
    const uint32_t w = std::min<uint32_t>(f.width, 64);
    EXPECT_EQ(readScene(*file.reader, LTIScene(0, 0, w, 1, 1.0), got), c.atRead) << c.name;
  }
}

// Damaged coded bytes decode to something or fail, never past their buffers.
TEST(FileRead, DamagedPlaneBytes) {
  std::mt19937 rng(63);
  CodedImage image(40, 36, 2, 3, 8, 5, rng);
  mg3test::PlaneContent content = planeContent(image);
  // Each of the six trials damages a fresh copy of the intact content.
  for (int trial = 0; trial < 6; ++trial) {
    mg3test::PlaneContent damaged = content;
    for (auto& sb : damaged)
      for (auto& p : sb.planes) {
        // About one plane in three has its bypass flag flipped.
        if (rng() % 3 == 0) p.bypass = !p.bypass;
        // About half the planes get a random new length from 0 to size + 2. They may shrink to
        // empty or grow by up to two zero bytes.
        if (rng() % 2 == 0) p.bytes.resize(rng() % (p.bytes.size() + 3));
        // Each remaining byte is replaced by a random one with probability 1/4.
        for (auto& byte : p.bytes)
          if (rng() % 4 == 0) byte = static_cast<std::uint8_t>(rng());
      }
    OpenFile f;
    // The headers are intact, so opening must succeed whatever the planes hold.
    ASSERT_EQ(openFile(mg3test::planeFile(fieldsOf(image.info), damaged).bytes, f), LT_STS_Success);
    std::vector<lt_int32> got;
    // The read must return success. The pixels are not compared, because damaged bytes decode to
    // arbitrary values.
    EXPECT_EQ(readScene(*f.reader, LTIScene(0, 0, 40, 36, 1.0), got), LT_STS_Success);
  }
}

// Every allocation the container and plane layers make through their seam
// failing in turn: each read ends with a status, nothing is thrown.
TEST(FileRead, InjectedAllocationFailures) {
  std::mt19937 rng(65);
  CodedImage image(30, 26, 2, 1, 8, 5, rng);
  const mg3test::Bytes bytes = mg3test::planeFile(fieldsOf(image.info), planeContent(image)).bytes;
  bool sawOutOfMemory = false;
  // Run `n` makes the n-th seam allocation fail, for `n` from 1 to 399.
  for (lt_uint32 n = 1; n < 400; ++n) {
    // Clears the seam's counters so that allocations are counted from this run's open.
    MG3AllocSeam::reset();
    MG3AllocSeam::failNth(n);
    OpenFile f;
    LT_STATUS sts = openFile(bytes, f);
    std::vector<lt_int32> got;
    if (LT_SUCCESS(sts)) sts = readScene(*f.reader, LTIScene(0, 0, 30, 26, 1.0), got);
    // Injection is turned off before `f` is destroyed at the end of the iteration.
    MG3AllocSeam::failNth(0);
    sawOutOfMemory = sawOutOfMemory || sts == LT_STS_MG3_OutOfMemory || sts == LT_STS_OutOfMemory;
    // If a run succeeds, fewer than `n` seam allocations happened, so any larger `n` would inject
    // nothing.
    if (LT_SUCCESS(sts)) break;  // past the last seam allocation
  }
  MG3AllocSeam::reset();
  // At least one injected failure must have surfaced as either out-of-memory status.
  EXPECT_TRUE(sawOutOfMemory);
}

}  // namespace
}  // namespace Rastrel
