/*
 * Tests for the MrSID reader front and its shared helpers. They check generation detection from
 * header bytes on both streams and files, and dispatch from the outer reader to a generation
 * reader installed through create hooks. They also check that every property of that inner reader
 * is copied outward, and how forwarded calls behave when no inner reader exists. The remaining
 * tests cover the static helpers that turn metadata records into lookup tables, special pixels,
 * dynamic range and geo-coordinates. TempFile places each header in a private directory.
 * TestMrSIDReader overrides both create hooks so a synthetic inner reader can be run, while plain
 * MrSIDImageReader is checked to refuse every generation.
 */
#include "lti_metadata_acc.h"
#include "lti_mrsid_image_reader.h"
#include "stream_helpers.h"
#include "synthetic_mrsid_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Rastrel {
namespace {

// Copies each char as one byte, so embedded zero bytes such as those of kPadding reach the stream.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A file of the given bytes in a directory of its own, removed afterwards.
class TempFile {
public:
  // The directory name joins the process id with a per-process counter, so parallel test processes
  // and repeated cases in one process each get a fresh directory. The ofstream is a temporary, so
  // it is closed and flushed at the end of the statement, before any reader opens the path.
  explicit TempFile(const std::string& bytes) {
    m_dir = std::filesystem::temp_directory_path() / ("mrsid_reader_test_" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(s_counter++));
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "image.sid").string();
    std::ofstream(m_path, std::ios::binary) << bytes;
  }
  // Removes the whole directory, file included, when the TempFile leaves scope.
  ~TempFile() { std::filesystem::remove_all(m_dir); }
  LTFileSpec spec() const { return LTFileSpec(m_path.c_str()); }

private:
  // Shared by every TempFile and bumped once per construction, so no two files in one process
  // share a directory.
  static inline int s_counter = 0;
  std::filesystem::path m_dir;
  std::string m_path;
};

// Built with an explicit length of three; constructing from the literal alone would stop at the
// first zero byte and give an empty string.
const std::string kPadding("\0\0\0", 3);

// ---------------------------------------------------------------------------
// Generation detection

TEST(MrSIDDetection, Table) {
  struct Case {
    std::string bytes;
    LT_STATUS status;
    int32_t generation;
  };
  // Version bytes 1 and 2 both give generation 2, and byte 3 gives 3 whatever follows the header.
  // Bytes 0 and 4, or an upper-case magic, give status 50607. A header cut short after the version
  // byte, or no bytes at all, gives status 1. Every failing row expects generation 0.
  const Case cases[] = {
      {"msid" + std::string(1, '\1') + kPadding, 0, 2},
      {"msid" + std::string(1, '\2') + kPadding, 0, 2},
      {"msid" + std::string(1, '\3') + kPadding + "more", 0, 3},
      {"msid" + std::string(1, '\0') + kPadding, 50607, 0},
      {"msid" + std::string(1, '\4') + kPadding, 50607, 0},
      {"MSID" + std::string(1, '\3') + kPadding, 50607, 0},
      {"msid" + std::string(1, '\3'), 1, 0},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto stream = memoryStream(bytesOf(c.bytes));
    ASSERT_TRUE(stream);
    // Seeded with 99 so the test shows detection writes 0 on failure rather than leaving the
    // output alone.
    int32_t generation = 99;
    EXPECT_EQ(c.status, MrSIDImageReaderBase::detectGeneration(*stream, generation));
    EXPECT_EQ(c.generation, generation);
    // Detection must leave the stream at position 0 even after reading the header, so the chosen
    // reader can parse from the start.
    EXPECT_EQ(0, stream->tell());

    // The same bytes go through the file form, so file and stream detection must agree row for
    // row.
    const TempFile file(c.bytes);
    generation = 99;
    EXPECT_EQ(c.status, MrSIDImageReaderBase::detectGeneration(file.spec(), generation));
    EXPECT_EQ(c.generation, generation);
  }
  int32_t generation = 99;
  // A path that cannot be opened yields the same status as an unknown version byte, again with
  // generation 0.
  EXPECT_EQ(50607, MrSIDImageReaderBase::detectGeneration(LTFileSpec("/nonexistent/dir/image.sid"), generation));
  EXPECT_EQ(0, generation);
}

// ---------------------------------------------------------------------------
// Dispatch to the generation reader

SyntheticImageParams innerParams() {
  // 300 by 200 with three levels, so at magnification 0.25 the dimensions checked later are 300/4
  // = 75 and 200/4 = 50.
  SyntheticImageParams params;
  params.width = 300;
  params.height = 200;
  params.numLevels = 3;
  params.hasGeoCoord = true;
  params.geoCoord = LTIGeoCoord(1000.0, 2000.0, 0.5, -0.5, 0.0, 0.0);
  return params;
}

// A generation reader with every kind of property the outer reader copies.
class RichInnerReader : public SyntheticMrSIDReader {
public:
  using SyntheticMrSIDReader::SyntheticMrSIDReader;
  // Each setter runs only while the status is still success, so the first failure is the one
  // returned.
  LT_STATUS initialize() override {
    LT_STATUS status = SyntheticMrSIDReader::initialize();
    if (status != LT_STS_Success) return status;
    LTIPixel background(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
    background.fillSamplesUint8(7);
    LTIPixelLookupTable table(background, 4);
    // Twelve values for three bands of four entries; expectSameImage compares exactly these 12
    // bytes.
    const uint8_t values[12] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    table.setTable(values);
    LTIPixel low(background), high(background);
    low.fillSamplesUint8(5);
    high.fillSamplesUint8(250);
    if (status == LT_STS_Success) status = setDefaultDataPixel(&background);
    if (status == LT_STS_Success) status = setPixelLookupTable(&table);
    if (status == LT_STS_Success) status = setDynamicRange(low, high);
    if (status == LT_STS_Success) status = setName("inner.sid");
    if (status == LT_STS_Success) status = LTIMetadataAcc(getWritableMetadata()).setString("TEST::EXTRA", "kept");
    return status;
  }
};

// The reader front with create hooks that install the reader above.
class TestMrSIDReader : public MrSIDImageReader {
public:
  using MrSIDImageReader::MrSIDImageReader;
  // Each hook installs a reader of its generation and kind; hooksCalled lets tests check that one
  // hook ran, or none when detection refuses.
  LT_STATUS createMG2Reader() override { return install(2, kMG2Reader); }
  LT_STATUS createMG3Reader() override { return install(3, kMG3SingleReader); }
  LT_STATUS innerStatus = LT_STS_Success;
  int32_t hooksCalled = 0;

private:
  // The inner reader is adopted before innerStatus is checked, so a failing install still leaves
  // it adopted but never calls its initialize. The usage options come from the outer reader's
  // getters, so the test can see 1 and 3 arrive inside.
  LT_STATUS install(uint8_t generation, int32_t kind) {
    ++hooksCalled;
    SyntheticImageParams params = innerParams();
    params.failStatus = innerStatus;
    adoptInnerReader(std::make_unique<RichInnerReader>(params, generation, getUsageOption1(), getUsageOption2()),
                     kind);
    if (innerStatus != LT_STS_Success) return innerStatus;
    return getInnerReader()->initialize();
  }
};

// Two nulls count as equal, one null against a pixel differs, and otherwise the pixel values are
// compared.
bool samePixel(const LTIPixel* a, const LTIPixel* b) { return a == nullptr ? b == nullptr : b != nullptr && *a == *b; }

// For each record of a, b must hold a record under the same key with equal type and count, and for
// non-ASCII types the same raw bytes over a's data size. expectSameImage calls it in both
// directions, so together the calls show both databases hold the same keys.
void expectSameRecords(const LTIMetadataDatabase& a, const LTIMetadataDatabase& b) {
  ASSERT_EQ(a.getIndexCount(), b.getIndexCount());
  for (uint32_t i = 0; i < a.getIndexCount(); ++i) {
    const LTIMetadataRecord* ra = nullptr;
    const LTIMetadataRecord* rb = nullptr;
    ASSERT_EQ(0, a.getRecordAt(i, ra));
    ASSERT_EQ(0, b.get(ra->getKeyName(), rb)) << ra->getKeyName();
    EXPECT_EQ(ra->getDataType(), rb->getDataType()) << ra->getKeyName();
    EXPECT_EQ(ra->getNumValues(), rb->getNumValues()) << ra->getKeyName();
    if (ra->getDataType() != LTI_METADATA_DATATYPE_ASCII) {
      uint32_t numDims = 0;
      const uint32_t* dims = nullptr;
      EXPECT_EQ(0, std::memcmp(ra->getArrayData(numDims, dims), rb->getArrayData(numDims, dims),
                               static_cast<size_t>(ra->getDataSize())))
          << ra->getKeyName();
    }
  }
}

void expectSameImage(const MrSIDImageReaderBase& inner, const MrSIDImageReader& outer) {
  EXPECT_EQ(inner.getWidth(), outer.getWidth());
  EXPECT_EQ(inner.getHeight(), outer.getHeight());
  EXPECT_TRUE(samePixel(inner.getPixelProps(), outer.getPixelProps()));
  EXPECT_TRUE(samePixel(inner.getDefaultDataPixel(), outer.getDefaultDataPixel()));
  EXPECT_TRUE(samePixel(inner.getTransparentDataPixel(), outer.getTransparentDataPixel()));
  EXPECT_TRUE(samePixel(inner.getDynamicRangeMin(), outer.getDynamicRangeMin()));
  EXPECT_TRUE(samePixel(inner.getDynamicRangeMax(), outer.getDynamicRangeMax()));
  ASSERT_NE(nullptr, outer.getPixelLookupTable());
  EXPECT_EQ(inner.getPixelLookupTable()->getTableSize(), outer.getPixelLookupTable()->getTableSize());
  EXPECT_EQ(0, std::memcmp(inner.getPixelLookupTable()->getTable(), outer.getPixelLookupTable()->getTable(), 12));
  EXPECT_EQ(inner.getMinMagnification(), outer.getMinMagnification());
  EXPECT_EQ(inner.getMaxMagnification(), outer.getMaxMagnification());
  ASSERT_NE(nullptr, outer.getGeoCoord());
  EXPECT_EQ(*inner.getGeoCoord(), *outer.getGeoCoord());
  EXPECT_EQ(inner.isGeoCoordImplicit(), outer.isGeoCoordImplicit());
  EXPECT_STREQ(inner.getName(), outer.getName());
  expectSameRecords(inner.getMetadata(), outer.getMetadata());
  expectSameRecords(outer.getMetadata(), inner.getMetadata());

  // The outer outputs are seeded with placeholders so the comparison shows getVersion overwrites
  // them; the revision is not compared.
  uint8_t major = 0, minor = 9, revision = 9;
  char letter = 'x';
  outer.getVersion(major, minor, revision, letter);
  uint8_t innerMajor = 0, innerMinor = 0, innerRevision = 0;
  char innerLetter = 0;
  inner.getVersion(innerMajor, innerMinor, innerRevision, innerLetter);
  EXPECT_EQ(innerMajor, major);
  EXPECT_EQ(innerMinor, minor);
  EXPECT_EQ(innerLetter, letter);
  EXPECT_EQ(inner.getNumLevels(), outer.getNumLevels());
  EXPECT_EQ(inner.getFileSize(), outer.getFileSize());
  EXPECT_EQ(inner.getStripHeight(), outer.getStripHeight());
  uint32_t width = 0, height = 0;
  EXPECT_EQ(0, outer.getDimsAtMag(0.25, width, height));
  EXPECT_EQ(75u, width);
  EXPECT_EQ(50u, height);
  EXPECT_EQ(2020, outer.getDimsAtMag(0.0625, width, height));
}

TEST(MrSIDReaderFront, DispatchesByGenerationAndCopiesEverything) {
  struct Case {
    char versionByte;
    uint8_t generation;
    int32_t kind;
  };
  // The expected kind is the value each hook passed, so kMG2Reader must equal 2 and
  // kMG3SingleReader 3 for these rows to pass.
  for (const Case c : {Case{'\1', 2, 2}, Case{'\2', 2, 2}, Case{'\3', 3, 3}}) {
    SCOPED_TRACE(int(c.versionByte));
    const TempFile file("msid" + std::string(1, c.versionByte) + kPadding);
    // The trailing 1 and 3 are the usage options later checked on the inner reader.
    TestMrSIDReader reader(file.spec(), false, 1, 3);
    ASSERT_EQ(0, reader.initialize());
    EXPECT_EQ(1, reader.hooksCalled);
    EXPECT_EQ(c.kind, reader.getKind());
    const auto* inner = dynamic_cast<const SyntheticMrSIDReader*>(reader.getInnerReader());
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(1, inner->getUsageOption1());
    EXPECT_EQ(3, inner->getUsageOption2());
    uint8_t major = 0, minor = 0, revision = 0;
    char letter = 0;
    inner->getVersion(major, minor, revision, letter);
    EXPECT_EQ(c.generation, major);
    expectSameImage(*inner, reader);

    // The read runs in the outer stage and decodes through the inner reader.
    uint8_t planes[3][4] = {};
    // Three band planes of four bytes each hold a 2 by 2 scene.
    void* data[3] = {planes[0], planes[1], planes[2]};
    LTISceneBuffer buffer(*reader.getPixelProps(), 2, 2, data);
    ASSERT_EQ(0, reader.read(LTIScene(10, 20, 2, 2, 1.0), buffer));
    // planes[2][3] is band 2 at buffer pixel (1, 1), which is image column 10+1 and row 20+1 at
    // magnification 1. The sum 194 + 77 + 273 = 544 wraps in uint8 to 32.
    EXPECT_EQ(uint8_t(97 * 2 + 7 * 11 + 13 * 21), planes[2][3]);
    // One decodeBegin and one decodeEnd on the inner reader show the outer read brackets the inner
    // decode exactly once.
    EXPECT_EQ(1u, inner->getDecodeBeginCalls());
    EXPECT_EQ(1u, inner->getDecodeEndCalls());
  }
}

TEST(MrSIDReaderFront, StreamFormDetectsOnTheStream) {
  auto stream = memoryStream(bytesOf("msid" + std::string(1, '\3') + kPadding));
  ASSERT_TRUE(stream);
  // The stream form takes the stream directly, reports no world-file use, and detects the
  // generation on that stream.
  TestMrSIDReader reader(stream.get(), nullptr, 1, 3);
  EXPECT_FALSE(reader.getUseWorldFile());
  ASSERT_EQ(0, reader.initialize());
  EXPECT_EQ(MrSIDImageReader::kMG3SingleReader, reader.getKind());
  EXPECT_EQ(300u, reader.getWidth());
}

TEST(MrSIDReaderFront, DelegatesGoInsideAndFailuresPassThrough) {
  const TempFile file("msid" + std::string(1, '\3') + kPadding);
  TestMrSIDReader reader(file.spec(), false, 1, 3);
  ASSERT_EQ(0, reader.initialize());
  struct Progress : LTIProgressCallback {
    LT_STATUS reportProgress(float) override { return 0; }
  } progress;
  // The outer reader stores the progress delegate only in its inner reader, so its own getter
  // returns null.
  reader.setProgressDelegate(&progress);
  EXPECT_EQ(nullptr, reader.getProgressDelegate());
  EXPECT_EQ(&progress, reader.getInnerReader()->getProgressDelegate());

  // An unknown version byte and a header too short are both refused before any hook runs, so no
  // inner reader exists.
  for (const std::string& bytes : {std::string("msid") + '\4' + kPadding, std::string("msid")}) {
    const TempFile other(bytes);
    TestMrSIDReader refused(other.spec(), false, 1, 3);
    EXPECT_NE(0, refused.initialize());
    EXPECT_EQ(0, refused.hooksCalled);
    EXPECT_EQ(nullptr, refused.getInnerReader());
  }
  TestMrSIDReader failing(file.spec(), false, 1, 3);
  // install returns this status after adopting the reader, and initialize passes it out unchanged.
  failing.innerStatus = 2009;
  EXPECT_EQ(2009, failing.initialize());
}

TEST(MrSIDReaderFront, ProductionRefusesBothGenerationsForNow) {
  for (const char versionByte : {'\1', '\2', '\3'}) {
    const TempFile file("msid" + std::string(1, versionByte) + kPadding);
    // Without overridden hooks, initialize returns 50607 for all three version bytes.
    MrSIDImageReader reader(file.spec(), false, 1, 3);
    EXPECT_EQ(50607, reader.initialize());
  }
}

TEST(MrSIDReaderFront, ForwardedCallsWithoutAnInnerReaderFailSafely) {
  // With no inner reader, forwarded getters return status 1 and leave their outputs as they were,
  // so width stays 5.
  MrSIDImageReader reader(LTFileSpec("/nonexistent/image.sid"), false, 1, 3);
  EXPECT_EQ(50607, reader.initialize());
  uint32_t width = 5, height = 6;
  double result = 3.0;
  EXPECT_EQ(1, reader.getDimsAtMag(1.0, width, height));
  EXPECT_EQ(5u, width);
  EXPECT_EQ(1, reader.getDimAtMagCeil(10, 1.0, result));
  EXPECT_EQ(1, reader.getDimAtMagFloor(10, 1.0, result));
  EXPECT_EQ(0, reader.getFileSize());
  EXPECT_EQ(0u, reader.getStripHeight());
  EXPECT_EQ(1, reader.setStripHeight(8));
  EXPECT_EQ(1, reader.decodeBegin(LTIScene(0, 0, 1, 1, 1.0)));
  EXPECT_EQ(1, reader.decodeEnd());
  EXPECT_EQ(0, reader.getNumLevels());
  uint8_t major = 9, minor = 9, revision = 9;
  char letter = 'x';
  reader.getVersion(major, minor, revision, letter);
  // Summing the four outputs checks that each was zeroed.
  EXPECT_EQ(0, major + minor + revision + letter);
  reader.setProgressDelegate(nullptr);
  reader.setInterruptDelegate(nullptr);
  EXPECT_EQ(MrSIDImageReader::kNoReader, reader.getKind());
}

// ---------------------------------------------------------------------------
// Metadata into properties

LT_STATUS addLookupRecord(LTIMetadataDatabase& db, LTIMetadataDataType type, const void* values,
                          std::vector<uint32_t> dims) {
  // The dims give the number of bands, then the number of entries per band.
  return db.add(LTIMetadataRecord(LTI_METADATA_TAG_IMAGE__INPUT_LUT, type, values,
                                  static_cast<uint32_t>(dims.size()), dims.data()));
}

TEST(MrSIDMetadata, LookupTables) {
  std::vector<uint8_t> rgb(3 * 256);
  // Values are band-major: band b, entry e lies at b * 256 + e, so entry 5 reads indices 5, 261
  // and 517.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 3);
  {
    LTIMetadataDatabase db;
    ASSERT_EQ(0, addLookupRecord(db, LTI_METADATA_DATATYPE_UINT8, rgb.data(), {3, 256}));
    LTIPixelLookupTable* table = nullptr;
    ASSERT_EQ(0, MrSIDImageReaderBase::readPixelLookupTable(db, table));
    std::unique_ptr<LTIPixelLookupTable> owned(table);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(256u, table->getTableSize());
    EXPECT_EQ(LTI_COLORSPACE_RGB, table->getColorSpace());
    std::unique_ptr<LTIPixel> entry(table->getTableEntry(5));
    EXPECT_EQ(rgb[5], entry->getSampleValueUint8(0));
    EXPECT_EQ(rgb[261], entry->getSampleValueUint8(1));
    EXPECT_EQ(rgb[517], entry->getSampleValueUint8(2));
  }
  {
    const uint8_t grey[4] = {9, 8, 7, 6};
    LTIMetadataDatabase db;
    ASSERT_EQ(0, addLookupRecord(db, LTI_METADATA_DATATYPE_UINT8, grey, {1, 4}));
    LTIPixelLookupTable* table = nullptr;
    ASSERT_EQ(0, MrSIDImageReaderBase::readPixelLookupTable(db, table));
    std::unique_ptr<LTIPixelLookupTable> owned(table);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(LTI_COLORSPACE_GRAYSCALE, table->getColorSpace());
    EXPECT_EQ(1, table->getNumBands());
    std::unique_ptr<LTIPixel> entry(table->getTableEntry(2));
    EXPECT_EQ(7, entry->getSampleValueUint8(0));
  }
  {
    // Dims {3, 2} give two entries per band, so entry 1 reads indices 1, 3 and 5: 2000, 4000 and
    // 6000.
    const uint16_t wide[6] = {1000, 2000, 3000, 4000, 5000, 6000};
    LTIMetadataDatabase db;
    ASSERT_EQ(0, addLookupRecord(db, LTI_METADATA_DATATYPE_UINT16, wide, {3, 2}));
    LTIPixelLookupTable* table = nullptr;
    ASSERT_EQ(0, MrSIDImageReaderBase::readPixelLookupTable(db, table));
    std::unique_ptr<LTIPixelLookupTable> owned(table);
    std::unique_ptr<LTIPixel> entry(table->getTableEntry(1));
    EXPECT_EQ(LTI_DATATYPE_UINT16, entry->getDataType());
    EXPECT_EQ(2000, entry->getSampleValueUint16(0));
    EXPECT_EQ(4000, entry->getSampleValueUint16(1));
    EXPECT_EQ(6000, entry->getSampleValueUint16(2));
  }
  struct Refused {
    LTIMetadataDataType type;
    std::vector<uint32_t> dims;
  };
  const int16_t signedValues[6] = {};
  // Refused shapes: two bands, one flat dimension of 768, three dimensions, and a signed 16-bit
  // type.
  for (const Refused& r : {Refused{LTI_METADATA_DATATYPE_UINT8, {2, 256}}, Refused{LTI_METADATA_DATATYPE_UINT8, {768}},
                           Refused{LTI_METADATA_DATATYPE_UINT8, {3, 2, 128}},
                           Refused{LTI_METADATA_DATATYPE_SINT16, {3, 2}}}) {
    LTIMetadataDatabase db;
    ASSERT_EQ(0, addLookupRecord(db, r.type, r.type == LTI_METADATA_DATATYPE_SINT16
                                                 ? static_cast<const void*>(signedValues)
                                                 : static_cast<const void*>(rgb.data()),
                                 r.dims));
    // Seeded with a non-null address so the test shows the output is reset to null on refusal.
    LTIPixelLookupTable* table = reinterpret_cast<LTIPixelLookupTable*>(&db);
    EXPECT_EQ(50602, MrSIDImageReaderBase::readPixelLookupTable(db, table));
    EXPECT_EQ(nullptr, table);
  }
  LTIMetadataDatabase empty;
  LTIPixelLookupTable* table = reinterpret_cast<LTIPixelLookupTable*>(&empty);
  // An empty database is not an error: status 0 and no table.
  EXPECT_EQ(0, MrSIDImageReaderBase::readPixelLookupTable(empty, table));
  EXPECT_EQ(nullptr, table);
}

TEST(MrSIDMetadata, SpecialPixelsAndDynamicRange) {
  const LTIPixel props(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  LTIMetadataDatabase db;
  LTIPixel* defaultData = nullptr;
  LTIPixel* transparent = nullptr;
  ASSERT_EQ(0, MrSIDImageReaderBase::readSpecialPixels(db, props, defaultData, transparent));
  EXPECT_EQ(nullptr, defaultData);
  EXPECT_EQ(nullptr, transparent);

  LTIPixel noData(props);
  noData.fillSamplesUint8(42);
  ASSERT_EQ(0, LTIMetadataAcc(db).setDefaultDataPixel(noData));
  ASSERT_EQ(0, MrSIDImageReaderBase::readDynamicRangePixels(db, props, defaultData, transparent));
  // The caller takes ownership of the pixel returned through defaultData.
  std::unique_ptr<LTIPixel> ownedDefault(defaultData);
  ASSERT_NE(nullptr, defaultData);
  EXPECT_EQ(noData, *defaultData);
  EXPECT_EQ(nullptr, transparent);

  // Without the two records the outputs keep what they held.
  SyntheticMrSIDReader reader(SyntheticImageParams(), 3, 1, 3);
  ASSERT_EQ(0, reader.initialize());
  ASSERT_FALSE(reader.getMetadata().has(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL));
  bool found = true;
  // Seeded with -5 and 5 so the test can see both outputs are kept when the dynamic range records
  // are absent.
  double minimum = -5.0, maximum = 5.0;
  ASSERT_EQ(0, reader.readDynamicRangeMetadata(found, minimum, maximum));
  EXPECT_FALSE(found);
  EXPECT_EQ(-5.0, minimum);
  EXPECT_EQ(5.0, maximum);
  ASSERT_EQ(0, LTIMetadataAcc(reader.getWritableMetadata()).setDynamicRange(10.0, 200.0));
  ASSERT_EQ(0, reader.readDynamicRangeMetadata(found, minimum, maximum));
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(10.0, minimum);
  EXPECT_DOUBLE_EQ(200.0, maximum);
}

TEST(MrSIDMetadata, GeoCoordRoundTripThroughTheGeoTags) {
  SyntheticMrSIDReader reader(SyntheticImageParams(), 3, 1, 3);
  ASSERT_EQ(0, reader.initialize());
  // A reader without geo tags reports its geo-coordinate as implicit.
  EXPECT_TRUE(reader.isGeoCoordImplicit());
  const LTIGeoCoord implicitGeo = *reader.getGeoCoord();
  // Without geo tags the geo-coordinate stays as it is.
  ASSERT_EQ(0, reader.readGeoCoordFromMetadata());
  EXPECT_EQ(implicitGeo, *reader.getGeoCoord());
  EXPECT_TRUE(reader.isGeoCoordImplicit());

  // Nonzero rotation terms make the round trip check all six values. The coordinate goes from
  // metadata to the reader and back to metadata, and reading it clears the implicit flag.
  const LTIGeoCoord written(500.0, 900.0, 2.0, -2.0, 0.1, 0.2);
  ASSERT_EQ(0, written.writeMetadata(reader.getWritableMetadata()));
  ASSERT_EQ(0, reader.readGeoCoordFromMetadata());
  EXPECT_EQ(written, *reader.getGeoCoord());
  EXPECT_FALSE(reader.isGeoCoordImplicit());
  ASSERT_EQ(0, reader.writeGeoCoordToMetadata());
  LTIGeoCoord back;
  bool found = false;
  ASSERT_EQ(0, back.readMetadata(reader.getMetadata(), found));
  EXPECT_TRUE(found);
  EXPECT_EQ(written, back);
}

}  // namespace
}  // namespace Rastrel
