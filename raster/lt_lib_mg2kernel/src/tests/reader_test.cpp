// The generation-2 image reader's properties from its files, one table, and
// a reader over a sub-stream that reads like the file form.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "lti_io_sub_stream.h"
#include "mg2_test_fixtures.h"
#include "mg3_mrsid_reader.h"
#include "test_support/mg2_pyramid.h"
#include "test_support/mg2_reader_files.h"

namespace Rastrel {
namespace {

using mg2test::ClassicalRecord;

// Builds a spec from a seeded random pyramid (seed 3) of the given size, level count and band
// count, with default pyramid file options. Cases then change its support, version, header blocks
// or metadata before writing.
mg2test::FileSpec zeroFile(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t bands) {
  const TestSupport::Pyramid pyramid = TestSupport::randomPyramid(width, height, static_cast<int>(levels),
                                                                  static_cast<int>(bands), 1.0f, 3);
  mg2test::FileSpec spec = TestSupport::pyramidFileSpec(pyramid, {});
  return spec;
}

// The spec is taken by value, so the caller's spec keeps its own metadata. The records replace any
// metadata it had.
mg2test::Bytes withMetadata(mg2test::FileSpec spec, const std::vector<ClassicalRecord>& records) {
  spec.metadata = mg2test::classicalBlock(records);
  return mg2test::writeFile(spec).bytes;
}

struct PropertyCase {
  const char* what;
  mg2test::Bytes bytes;
  LT_STATUS status;
  std::function<void(const MG2ImageReader&)> check;
};

TEST(Mg2Reader, PropertiesTable) {
  mg2test::FileSpec supported = zeroFile(1000, 800, 0, 1);
  // The support rectangle 10..509 by 20..419 gives a 500 x 400 image, which overrides the
  // pyramid's 1000 x 800.
  supported.support = mg2test::Support{{10, 20, 509, 419}, 0};
  mg2test::FileSpec offset = zeroFile(64, 64, 5, 1);
  // With 5 levels and an offset of 2 the reader reports 3 levels, a minimum magnification of 1/8
  // and a width of 64 / 2^2 = 16.
  offset.support = mg2test::Support{{0, 0, 15, 15}, 2};
  mg2test::FileSpec newer = zeroFile(8, 8, 0, 1);
  // This header version must be refused with status 8105. The empty classical block gives the file
  // metadata as well.
  newer.version = mg2test::Version{2, 0, 0};
  newer.metadata = mg2test::classicalBlock({});
  // The metadata offset on the file's two final bytes, where the last
  // subband ends anyway.
  mg2test::Bytes misplaced;
  {
    // The file is written twice. The first pass only measures the size, so the offset can point at
    // the final two bytes. The rewrite keeps the same length because only a field value changes.
    mg2test::FileSpec spec = zeroFile(8, 8, 0, 1);
    spec.headerBlocks = std::vector<mg2test::HeaderBlock>{{mg2test::HeaderBlock::kMetadataOffset, 0u, {}}};
    const auto finalBytes = static_cast<std::uint32_t>(mg2test::writeFile(spec).bytes.size() - 2);
    spec.headerBlocks->front().metadataOffset = finalBytes;
    misplaced = mg2test::writeFile(spec).bytes;
  }
  // Six bytes are cut from the end and the two bytes FF D9 appended. The file must still open with
  // status 0.
  mg2test::Bytes damaged = withMetadata(zeroFile(8, 8, 0, 1), {mg2test::noDitherRecord()});
  damaged.resize(damaged.size() - 6);
  damaged.insert(damaged.end(), {0xFF, 0xD9});

  // Only sample 0 of the dynamic range minimum and maximum is compared.
  const auto range = [](double lo, double hi) {
    return [lo, hi](const MG2ImageReader& r) {
      EXPECT_EQ(r.getDynamicRangeMin()->getSample(0).getValueAsDouble(), lo);
      EXPECT_EQ(r.getDynamicRangeMax()->getSample(0).getValueAsDouble(), hi);
    };
  };
  const auto space = [](LTIColorSpace expected) {
    return [expected](const MG2ImageReader& r) { EXPECT_EQ(r.getColorSpace(), expected); };
  };
  const std::vector<PropertyCase> cases = {
      {"size from the support", mg2test::writeFile(supported).bytes, 0,
       [](const MG2ImageReader& r) {
         EXPECT_EQ(r.getWidth(), 500u);
         EXPECT_EQ(r.getHeight(), 400u);
       }},
      {"five levels", mg2test::writeFile(zeroFile(64, 64, 5, 1)).bytes, 0,
       [](const MG2ImageReader& r) {
         // The minimum magnification is 2^-5 = 1/32 for five levels, and the maximum is 2^20.
         EXPECT_EQ(r.getNumLevels(), 5);
         EXPECT_EQ(r.getMinMagnification(), 1.0 / 32);
         EXPECT_EQ(r.getMaxMagnification(), 1048576.0);
       }},
      {"level offset 2", mg2test::writeFile(offset).bytes, 0,
       [](const MG2ImageReader& r) {
         EXPECT_EQ(r.getNumLevels(), 3);
         EXPECT_EQ(r.getMinMagnification(), 1.0 / 8);
         EXPECT_EQ(r.getWidth(), 16u);
       }},
      {"one band", mg2test::writeFile(zeroFile(8, 8, 1, 1)).bytes, 0, space(LTI_COLORSPACE_GRAYSCALE)},
      {"three bands", mg2test::writeFile(zeroFile(8, 8, 1, 3)).bytes, 0, space(LTI_COLORSPACE_RGB)},
      {"four bands", mg2test::writeFile(zeroFile(8, 8, 1, 4)).bytes, 0, space(LTI_COLORSPACE_CMYK)},
      {"two bands", mg2test::writeFile(zeroFile(8, 8, 1, 2)).bytes, 50601, nullptr},
      {"two bands with a colour scheme",
       withMetadata(zeroFile(8, 8, 1, 2), {mg2test::classicalUint32("IMAGE::COLOR_SCHEME", 10)}), 0,
       space(LTI_COLORSPACE_MULTISPECTRAL)},
      {"8-bit range", mg2test::writeFile(zeroFile(8, 8, 0, 1)).bytes, 0, range(0, 255)},
      {"16-bit range", withMetadata(zeroFile(8, 8, 0, 1), {mg2test::classicalUint32("IMAGE::DATA_TYPE", 2)}), 0,
       range(0, 65535)},
      {"signed 16-bit without a range",
       withMetadata(zeroFile(8, 8, 0, 1), {mg2test::classicalUint32("IMAGE::DATA_TYPE", 11)}), 50602, nullptr},
      {"dithered", mg2test::writeFile(zeroFile(8, 8, 0, 1)).bytes, 0,
       [](const MG2ImageReader& r) { EXPECT_TRUE(r.isDithered()); }},
      {"not dithered", withMetadata(zeroFile(8, 8, 0, 1), {mg2test::noDitherRecord()}), 0,
       [](const MG2ImageReader& r) { EXPECT_FALSE(r.isDithered()); }},
      {"floor and ceil at 1/2", mg2test::writeFile(zeroFile(8, 8, 1, 1)).bytes, 0,
       [](const MG2ImageReader& r) {
         double floor = 0, ceil = 0;
         EXPECT_EQ(r.getDimAtMagFloor(101, 0.5, floor), 0u);
         EXPECT_EQ(r.getDimAtMagCeil(101, 0.5, ceil), 0u);
         EXPECT_EQ(floor, 50);
         EXPECT_EQ(ceil, 51);
       }},
      {"version 2.0", mg2test::writeFile(newer).bytes, 8105, nullptr},
      {"no metadata", mg2test::writeFile(zeroFile(8, 8, 0, 1)).bytes, 0,
       [](const MG2ImageReader& r) { EXPECT_EQ(r.getMetadata().has(LTI_METADATA_TAG_IMAGE__NO_DITHER), false); }},
      {"metadata offset on other bytes", misplaced, 0,
       [](const MG2ImageReader& r) { EXPECT_TRUE(r.isDithered()); }},
      {"damaged metadata block", damaged, 0, nullptr},
  };
  // A case's check runs only when the open succeeds, so cases expecting a nonzero status carry no
  // check.
  for (const PropertyCase& c : cases) {
    TestSupport::OpenedReader opened = TestSupport::openReader(c.bytes);
    EXPECT_EQ(opened.status, c.status) << c.what;
    if (opened.status == 0 && c.check) {
      SCOPED_TRACE(c.what);
      c.check(*opened.reader);
    }
  }
}

// Grey, 16-bit and RGB colour tables: the image opens, keeps the table as
// its property (entries as written, band after band) and reads the samples
// of the same file without a table.
TEST(Mg2Reader, ColourTablesOfEveryKindOpenAndReadTheSamples) {
  // The table-free file at full size gives the reference samples that every table kind must
  // reproduce.
  const mg2test::FileSpec spec = zeroFile(12, 10, 1, 1);
  const LTIScene whole(0, 0, 12, 10, 1.0);
  TestSupport::OpenedReader plain = TestSupport::openReader(mg2test::writeFile(spec).bytes);
  ASSERT_EQ(plain.status, 0u);
  const TestSupport::SceneRead expected = TestSupport::readScene(*plain.reader, whole);
  ASSERT_EQ(expected.status, 0u);
  struct Row {
    const char* what;
    std::uint32_t bands;
    std::vector<std::uint16_t> values;
    bool wide;
    LTIDataType type;
  };
  const Row rows[] = {
      {"grey", 1, {9, 8, 7, 6}, false, LTI_DATATYPE_UINT8},
      {"16-bit", 3, {1000, 2000, 3000, 4000, 5000, 60000}, true, LTI_DATATYPE_UINT16},
      {"RGB", 3, {10, 20, 30, 40, 50, 60}, false, LTI_DATATYPE_UINT8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestSupport::OpenedReader opened =
        TestSupport::openReader(withMetadata(spec, {mg2test::colourTableRecord(row.bands, row.values, row.wide)}));
    ASSERT_EQ(opened.status, 0u);
    const LTIPixelLookupTable* table = opened.reader->getPixelLookupTable();
    ASSERT_NE(table, nullptr);
    // Values are stored band after band: entry e of band b is values[b * entries + e]. For RGB, 6
    // values over 3 bands make 2 entries, and entry 1 of band 2 is values[5] = 60.
    const std::uint32_t entries = static_cast<std::uint32_t>(row.values.size()) / row.bands;
    EXPECT_EQ(table->getNumBands(), row.bands);
    EXPECT_EQ(table->getTableSize(), entries);
    EXPECT_EQ(table->getDataType(), row.type);
    for (std::uint32_t e = 0; e < entries; ++e) {
      std::unique_ptr<LTIPixel> entry(table->getTableEntry(e));
      for (std::uint16_t b = 0; b < row.bands; ++b) {
        // Wide tables are read as 16-bit samples and the others as 8-bit samples, matching the
        // expected data type.
        const std::uint16_t value = row.wide ? entry->getSampleValueUint16(b) : entry->getSampleValueUint8(b);
        EXPECT_EQ(value, row.values[b * entries + e]) << e << " " << b;
      }
    }
    const TestSupport::SceneRead read = TestSupport::readScene(*opened.reader, whole);
    EXPECT_EQ(read.status, 0u);
    // The samples equal the table-free file's: the table is only reported as a property, not
    // applied to the read.
    EXPECT_EQ(read.bands, expected.bands);
  }
}

// A reader over a sub-stream (the file behind a prefix), given ownership
// after initialize, reads what the file form reads.
TEST(Mg2Reader, SubStreamReaderReadsLikeTheFileForm) {
  // The file form is written to a temporary path so a file-based reader has something to compare
  // against.
  const TestSupport::Pyramid pyramid = TestSupport::randomPyramid(30, 21, 2, 3, 0.75f, 5);
  const mg2test::Bytes bytes = mg2test::writeFile(TestSupport::pyramidFileSpec(pyramid, {8, 4, 4})).bytes;
  const std::string path = ::testing::TempDir() + "mg2_substream_test.sid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  MG2ImageReader fileReader(LTFileSpec(path.c_str()), false, 1, 3);
  ASSERT_EQ(fileReader.initialize(), 0u);
  EXPECT_EQ(fileReader.getFileSize(), static_cast<int64_t>(bytes.size()));

  // 100 filler bytes come before the file and 17 after it, so the sub-stream must expose exactly
  // bytes 100 up to 100 + size of the padded buffer.
  std::vector<lt_uint8> padded(100 + bytes.size() + 17, 0x5A);
  std::copy(bytes.begin(), bytes.end(), padded.begin() + 100);
  auto* inner = TestSupport::memoryStream(padded).release();
  auto* sub = new LTIOSubStream();
  ASSERT_EQ(sub->initialize(inner, 100, 100 + static_cast<lt_int64>(bytes.size()), true), 0u);
  // Stream ownership is handed to the reader only after initialize succeeds. This is the order
  // being tested, and the raw pointers are not deleted here.
  MG2ImageReader subReader(sub, nullptr, 1, 3);
  ASSERT_EQ(subReader.initialize(), 0u);
  subReader.setStreamOwnership(true);
  // The size reported is the sub-stream's length, not the padded buffer's.
  EXPECT_EQ(subReader.getFileSize(), static_cast<int64_t>(bytes.size()));
  // A whole scene at 1, a part at 1/2 and one at 2 (which fits in the 60 x 42 doubled image) must
  // match the file form byte for byte.
  for (const LTIScene& scene : {LTIScene(0, 0, 30, 21, 1.0), LTIScene(3, 2, 12, 9, 0.5), LTIScene(7, 1, 40, 33, 2.0)}) {
    const TestSupport::SceneRead a = TestSupport::readScene(fileReader, scene);
    const TestSupport::SceneRead b = TestSupport::readScene(subReader, scene);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(a.bands, b.bands);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Rastrel

namespace Rastrel {
namespace {

// The MrSID reader's generation-2 hook makes this reader, over the stream or
// over the file, and presents its image.
TEST(Mg2Reader, MrSIDReaderMakesTheGenerationTwoReader) {
  // A direct generation-2 reader over the same bytes provides the expected samples for the scene.
  const TestSupport::Pyramid pyramid = TestSupport::randomPyramid(19, 23, 2, 3, 0.5f, 8);
  const mg2test::Bytes bytes = mg2test::writeFile(TestSupport::pyramidFileSpec(pyramid, {})).bytes;
  const std::string path = ::testing::TempDir() + "mg2_hook_test.sid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  TestSupport::OpenedReader direct = TestSupport::openReader(bytes);
  ASSERT_EQ(direct.status, 0u);
  const LTIScene scene(2, 3, 15, 20, 1.0);
  const TestSupport::SceneRead expected = TestSupport::readScene(*direct.reader, scene);

  auto stream = TestSupport::memoryStream(bytes);
  // The memory stream stays owned by the unique_ptr here; the reader only gets the raw pointer.
  MrSIDImageReaderMG3 overStream(stream.get(), nullptr, 1, 3);
  MrSIDImageReaderMG3 overFile(LTFileSpec(path.c_str()), false, 1, 3);
  for (MrSIDImageReaderMG3* reader : {&overStream, &overFile}) {
    ASSERT_EQ(reader->initialize(), 0u);
    // Both construction paths must detect the generation-2 file and report the matching kind.
    EXPECT_EQ(reader->getKind(), MrSIDImageReader::kMG2Reader);
    EXPECT_EQ(reader->getWidth(), 19u);
    EXPECT_EQ(reader->getNumLevels(), 2);
    EXPECT_EQ(TestSupport::readScene(*reader, scene).bands, expected.bands);
  }
  // Version byte 2 reaches this reader, which refuses the header version.
  mg2test::Bytes newer = bytes;
  // Byte 4 is set to 2; initialize must then fail with the same status 8105 as the version 2.0
  // case in PropertiesTable.
  newer[4] = 2;
  auto newerStream = TestSupport::memoryStream(newer);
  MrSIDImageReaderMG3 refused(newerStream.get(), nullptr, 1, 3);
  EXPECT_EQ(refused.initialize(), 8105u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Rastrel
