/*
 * Tests the metadata layer from the bottom up. First comes the table that maps tags to keys, then
 * LTIMetadataRecord's shapes, sizes and refusals, including texts built from one packed buffer.
 * Next is LTIMetadataDatabase's ordering, duplicate and all-or-nothing rules. Last,
 * LTIMetadataAcc's typed accessors are run over a database, and compareGeoMetadata compares two
 * databases. Constructors that refuse their input are checked through thrownStatus from
 * assert_recorder.h, which yields the status the construction ends with.
 */
#include "assert_recorder.h"
#include "lti_metadata_acc.h"
#include "lti_metadata_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Rastrel {
namespace {

// Returns the keys in the database's index order, which is the order the ordering tests compare
// against.
std::vector<std::string> keysOf(const LTIMetadataDatabase& db) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < db.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    EXPECT_EQ(db.getRecordAt(i, record), LT_STS_Success);
    keys.push_back(record->getKeyName());
  }
  return keys;
}

// The record is built from the address of a parameter that ends with this function. Every caller
// relies on the constructor keeping its own copy of the value.
LTIMetadataRecord scalarU32(const char* key, uint32_t value) {
  return LTIMetadataRecord(key, LTI_METADATA_DATATYPE_UINT32, &value);
}

TEST(MetadataTags, TableIsConsistent) {
  uint32_t rows = 0;
  const LTIMetadataTagRow* table = metadataTagTable(rows);
  // Every one of the 88 rows must have a unique tag and a unique key. Mapping a row's tag to its
  // key and back must return the same tag.
  ASSERT_EQ(rows, 88u);
  std::set<int32_t> tags;
  std::set<std::string> keys;
  for (uint32_t i = 0; i < rows; ++i) {
    EXPECT_TRUE(tags.insert(table[i].tag).second) << table[i].tag;
    EXPECT_TRUE(keys.insert(table[i].key).second) << table[i].key;
    EXPECT_EQ(metadataKeyToTag(metadataTagToKey(static_cast<LTIMetadataTag>(table[i].tag))), table[i].tag);
  }
  EXPECT_EQ(metadataKeyToTag("IMAGE::WIDTH"), 113);
  EXPECT_STREQ(metadataTagToKey(LTI_METADATA_TAG_IMAGE__WIDTH), "IMAGE::WIDTH");
  // An unknown key and a null key both map to tag 1. Tags outside the table's rows get different
  // answers: 136 and 1 give a null key, and 10000 gives an empty text.
  EXPECT_EQ(metadataKeyToTag("GEOTIFF_NUM::1025::GTRasterTypeGeoKey"), 1);
  EXPECT_EQ(metadataKeyToTag(nullptr), 1);
  EXPECT_EQ(metadataTagToKey(static_cast<LTIMetadataTag>(136)), nullptr);
  EXPECT_EQ(metadataTagToKey(static_cast<LTIMetadataTag>(1)), nullptr);
  EXPECT_STREQ(metadataTagToKey(static_cast<LTIMetadataTag>(10000)), "");
  EXPECT_STREQ(metadataTagToKey(LTI_METADATA_TAG_IMG__PROJECTION_NAME), "IMG::PROJECTION:NAME");
  EXPECT_STREQ(metadataTagToKey(LTI_METADATA_TAG_USGS__QUADRECT_), "USGS::QUADRECT:");
}

TEST(MetadataRecords, ShapesSizesAndRefusals) {
  const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
  const uint32_t dims[2] = {2, 3};
  const LTIMetadataRecord array("K", LTI_METADATA_DATATYPE_UINT32, values, 2, dims);
  EXPECT_FALSE(array.isVector());
  EXPECT_TRUE(array.isArray());
  EXPECT_EQ(array.getDataSize(), 24u);
  // A 2 × 3 UINT32 array holds 6 × 4 = 24 data bytes. The serialized size adds the key with its
  // NUL (2), two 4-byte fields and 2 × 4 bytes of dimensions.
  EXPECT_EQ(array.getSerializedSize(), 2u + 4 + 4 + 8 + 24);
  // With no dimensions the value count is the empty product, 1, yet the record is neither scalar
  // nor vector. getVectorData then returns null and leaves length at 99.
  const LTIMetadataRecord none("K", LTI_METADATA_DATATYPE_UINT32, values, 0, nullptr);
  EXPECT_EQ(none.getNumValues(), 1u);
  EXPECT_FALSE(none.isScalar());
  EXPECT_FALSE(none.isVector());
  uint32_t length = 99;
  EXPECT_EQ(none.getVectorData(length), nullptr);
  EXPECT_EQ(length, 99u);

  const char* texts[2] = {"ab", ""};
  const LTIMetadataRecord text(LTI_METADATA_TAG_USER__KEYWORDS, LTI_METADATA_DATATYPE_ASCII, texts, 2);
  EXPECT_EQ(text.getDataSize(), 16u);  // one 64-bit pointer per text
  // The key "USER::KEYWORDS" takes 14 + 1 bytes, then three 4-byte fields, then each text with its
  // NUL: 3 for "ab" and 1 for "".
  EXPECT_EQ(text.getSerializedSize(), std::strlen("USER::KEYWORDS") + 1 + 4 + 4 + 4 + 3 + 1);
  const LTIMetadataRecord copy(text);
  const char* const* copied = static_cast<const char* const*>(copy.getVectorData(length));
  EXPECT_EQ(length, 2u);
  EXPECT_STREQ(copied[0], "ab");
  EXPECT_STREQ(copied[1], "");
  // The copy holds its own texts rather than pointing at the caller's.
  EXPECT_NE(copied[0], texts[0]);

  const uint32_t one = 1;
  // An invalid data type, an out-of-range type value and an unknown tag are each refused with
  // LT_STS_Failure.
  EXPECT_EQ(thrownStatus([&] { LTIMetadataRecord r("K", LTI_METADATA_DATATYPE_INVALID, &one); }), LT_STS_Failure);
  EXPECT_EQ(thrownStatus([&] { LTIMetadataRecord r("K", static_cast<LTIMetadataDataType>(12), &one); }),
            LT_STS_Failure);
  EXPECT_EQ(thrownStatus([&] { LTIMetadataRecord r(static_cast<LTIMetadataTag>(136), LTI_METADATA_DATATYPE_UINT32, &one); }),
            LT_STS_Failure);
  // Four dimensions of 65536 multiply to 2^64 one-byte values. That size is refused as out of
  // memory rather than allocated.
  const uint32_t huge[4] = {65536, 65536, 65536, 65536};
  EXPECT_EQ(thrownStatus([&] { LTIMetadataRecord r("K", LTI_METADATA_DATATYPE_UINT8, &one, 4, huge); }),
            LT_STS_OutOfMemory);
}

// Texts handed over packed (each followed by its NUL) make the record the
// same texts given one by one make; a packing that does not hold exactly the
// dimensions' count of texts is refused.
TEST(MetadataRecords, PackedTextsReadAsTextsGivenOneByOne) {
  const char* texts[3] = {"ab", "", "c"};
  const uint32_t three = 3;
  const LTIMetadataRecord given("K", LTI_METADATA_DATATYPE_ASCII, texts, three);
  const std::vector<char> packed = {'a', 'b', '\0', '\0', 'c', '\0'};
  // "ab\0\0c\0" splits at each NUL into "ab", "" and "c", exactly the one-dimension count of 3.
  LTIMetadataRecord taken = LTIMetadataRecord::fromPackedTexts("K", std::vector<char>(packed), 1, &three);
  uint32_t length = 0;
  const auto* view = static_cast<const char* const*>(taken.getVectorData(length));
  ASSERT_EQ(length, 3u);
  LTIMetadataDatabase db;
  ASSERT_EQ(db.add(std::move(taken)), LT_STS_Success);  // the texts move with the record
  const LTIMetadataRecord* held = nullptr;
  ASSERT_EQ(db.get("K", held), LT_STS_Success);
  // The record's text pointers are unchanged after moving into the database, so no text was copied
  // by the move.
  EXPECT_EQ(held->getVectorData(length), view);
  for (const LTIMetadataRecord* record : {&given, held}) {
    EXPECT_EQ(record->getDataSize(), given.getDataSize());
    // Key "K" plus NUL (2), three 4-byte fields, then the texts with NULs: 3 + 1 + 2.
    EXPECT_EQ(record->getSerializedSize(), 2u + 4 + 4 + 4 + 3 + 1 + 2);
    const auto* values = static_cast<const char* const*>(record->getVectorData(length));
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_STREQ(values[i], texts[i]);
      EXPECT_EQ(LTIMetadataRecord::getElementSize(values, i, LTI_METADATA_DATATYPE_ASCII), std::strlen(texts[i]) + 1);
    }
  }
  // Refused packings: two texts where three are needed, four texts, three texts followed by a
  // stray byte with no NUL, and an empty buffer.
  const std::vector<char> refused[] = {{'a', '\0', '\0'}, {'a', '\0', '\0', '\0', '\0'}, {'\0', '\0', '\0', 'x'}, {}};
  for (const std::vector<char>& bytes : refused)
    EXPECT_EQ(thrownStatus([&] { LTIMetadataRecord::fromPackedTexts("K", std::vector<char>(bytes), 1, &three); }),
              LT_STS_Failure);
}

TEST(MetadataDatabase, OrderDuplicatesAndAllOrNothing) {
  LTIMetadataDatabase db;
  EXPECT_EQ(db.add(scalarU32("A", 1)), LT_STS_Success);
  EXPECT_EQ(db.add(scalarU32("B", 2)), LT_STS_Success);
  EXPECT_EQ(db.add(scalarU32("C", 3)), LT_STS_Success);
  // A duplicate key is refused and the first record stays in place, so "A" still reads 1.
  EXPECT_EQ(db.add(scalarU32("A", 9)), LT_STS_MetadataDuplicate);
  const LTIMetadataRecord* a = nullptr;
  ASSERT_EQ(db.get("A", a), LT_STS_Success);
  EXPECT_EQ(*static_cast<const uint32_t*>(a->getScalarData()), 1u);
  EXPECT_EQ(db.remove("B"), LT_STS_Success);
  EXPECT_EQ(keysOf(db), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(db.remove("A"), LT_STS_Success);
  // Removing a key and adding it again puts it at the end of the order.
  EXPECT_EQ(db.add(scalarU32("A", 1)), LT_STS_Success);
  EXPECT_EQ(keysOf(db), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(db.remove("B"), LT_STS_MetadataNotFound);
  EXPECT_EQ(db.remove(static_cast<LTIMetadataTag>(136)), LT_STS_MetadataNotFound);
  EXPECT_FALSE(db.has(static_cast<LTIMetadataTag>(136)));
  EXPECT_FALSE(db.has(static_cast<const char*>(nullptr)));
  const LTIMetadataRecord* record = a;
  // An out-of-range index also clears the output pointer, which held a valid record before the
  // call.
  EXPECT_EQ(db.getRecordAt(2, record), LT_STS_MetadataNotFound);
  EXPECT_EQ(record, nullptr);

  LTIMetadataDatabase other;
  other.add(scalarU32("D", 4));
  other.add(scalarU32("C", 5));
  // addAll is all-or-nothing: because "C" is already present, "D" is not added either. Once the
  // clash is gone, the other database's records are appended in their own order.
  EXPECT_EQ(db.addAll(other), LT_STS_MetadataDuplicate);
  EXPECT_EQ(keysOf(db), (std::vector<std::string>{"C", "A"}));
  other.remove("C");
  other.add(scalarU32("E", 6));
  EXPECT_EQ(db.addAll(other), LT_STS_Success);
  EXPECT_EQ(keysOf(db), (std::vector<std::string>{"C", "A", "D", "E"}));
  // A copied database keeps the same order and the same serialized size. sortByKey then reorders
  // the original by key text.
  const LTIMetadataDatabase copy(db);
  EXPECT_EQ(keysOf(copy), keysOf(db));
  EXPECT_EQ(copy.getSerializedSize(), db.getSerializedSize());
  db.sortByKey();
  EXPECT_EQ(keysOf(db), (std::vector<std::string>{"A", "C", "D", "E"}));
  EXPECT_EQ(db.removeAll(), LT_STS_Success);
  EXPECT_EQ(db.getIndexCount(), 0u);
}

struct CodeCase {
  int32_t model;
  uint32_t stored;
};

TEST(MetadataAccessors, EncodingTablesBothWays) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  // Sets each model code, then checks the stored code and the code read back.
  auto roundTrip = [&](const auto& cases, LTIMetadataTag tag, auto set, auto get) {
    for (const CodeCase& c : cases) {
      ASSERT_EQ(set(c.model), LT_STS_Success);
      uint32_t stored = 99;
      EXPECT_EQ(acc.getUint32(tag, stored), LT_STS_Success);
      EXPECT_EQ(stored, c.stored);
      int32_t back = -1;
      EXPECT_EQ(get(back), LT_STS_Success);
      EXPECT_EQ(back, c.model);
    }
  };
  const CodeCase colorSpaces[] = {{1, 0}, {3, 2}, {4, 3}, {8, 10}};
  roundTrip(colorSpaces, LTI_METADATA_TAG_IMAGE__COLOR_SCHEME,
            [&](int32_t m) { return acc.setColorSpace(static_cast<LTIColorSpace>(m)); },
            [&](int32_t& m) {
              LTIColorSpace cs = LTI_COLORSPACE_INVALID;
              const LT_STATUS status = acc.getColorSpace(cs);
              m = cs;
              return status;
            });
  const CodeCase dataTypes[] = {{1, 0}, {2, 10}, {3, 2}, {4, 11}, {5, 14}, {6, 12}, {7, 1}, {8, 16}, {9, 15}, {10, 13}};
  roundTrip(dataTypes, LTI_METADATA_TAG_IMAGE__DATA_TYPE,
            [&](int32_t m) { return acc.setDataType(static_cast<LTIDataType>(m)); },
            [&](int32_t& m) {
              LTIDataType dt = LTI_DATATYPE_INVALID;
              const LT_STATUS status = acc.getDataType(dt);
              m = dt;
              return status;
            });
  // A model value that has no stored code is refused on write.
  EXPECT_EQ(acc.setColorSpace(LTI_COLORSPACE_YIQ), LT_STS_Unsupported);
  EXPECT_EQ(acc.setDataType(LTI_DATATYPE_COMPLEX32), LT_STS_Unsupported);
  // A stored code that maps to no model value gives LT_STS_Unsupported on read, and the caller's
  // value stays RGB.
  acc.setUint32(LTI_METADATA_TAG_IMAGE__COLOR_SCHEME, 1u);
  LTIColorSpace cs = LTI_COLORSPACE_RGB;
  EXPECT_EQ(acc.getColorSpace(cs), LT_STS_Unsupported);
  EXPECT_EQ(cs, LTI_COLORSPACE_RGB);
  acc.setUint32(LTI_METADATA_TAG_IMAGE__DATA_TYPE, 3u);
  LTIDataType dt = LTI_DATATYPE_UINT8;
  EXPECT_EQ(acc.getDataType(dt), LT_STS_Unsupported);
}

TEST(MetadataAccessors, TypesShapesAndPerTagOperations) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  uint32_t width = 0;
  EXPECT_EQ(acc.getWidth(width), LT_STS_MetadataNotFound);
  EXPECT_EQ(acc.setWidth(640u), LT_STS_Success);
  EXPECT_EQ(acc.getWidth(width), LT_STS_Success);
  EXPECT_EQ(width, 640u);
  // The width is rewritten as FLOAT64, which no longer matches the accessor's type. The read fails
  // and leaves the output at 7. A two-element vector fails the same way.
  acc.setFloat64(LTI_METADATA_TAG_IMAGE__WIDTH, 1.0);
  width = 7;
  EXPECT_EQ(acc.getWidth(width), LT_STS_MetadataWrongType);
  EXPECT_EQ(width, 7u);
  const uint32_t two[2] = {1, 2};
  acc.setUint32Vector(LTI_METADATA_TAG_IMAGE__WIDTH, two, 2);
  EXPECT_EQ(acc.getWidth(width), LT_STS_MetadataWrongType);  // not a scalar
  EXPECT_EQ(width, 7u);

  const double three[3] = {1, 2, 3};
  // The XY origin accessor needs exactly two values, so three are refused and x stays −1. Likewise
  // a compression version of two values is refused, while setCompressionVersion's three are
  // accepted.
  acc.setFloat64Vector(LTI_METADATA_TAG_IMAGE__XY_ORIGIN, three, 3);
  double x = -1, y = -1;
  EXPECT_EQ(acc.getXYOrigin(x, y), LT_STS_MetadataWrongType);
  EXPECT_EQ(x, -1);
  const int32_t version[2] = {1, 2};
  acc.setSint32Vector(LTI_METADATA_TAG_IMAGE__COMPRESSION_VERSION, version, 2);
  const int32_t* versionOut = nullptr;
  EXPECT_EQ(acc.getCompressionVersion(versionOut), LT_STS_MetadataWrongType);
  EXPECT_EQ(versionOut, nullptr);
  EXPECT_EQ(acc.setCompressionVersion(1, 0, 2), LT_STS_Success);
  EXPECT_EQ(acc.getCompressionVersion(versionOut), LT_STS_Success);
  EXPECT_EQ(versionOut[2], 2);

  // setNoDither stores 0, which getNoDither reads back over the sentinel 5.
  EXPECT_EQ(acc.setNoDither(), LT_STS_Success);
  uint8_t dither = 5;
  EXPECT_EQ(acc.getNoDither(dither), LT_STS_Success);
  EXPECT_EQ(dither, 0);
  EXPECT_EQ(acc.setComment("remark"), LT_STS_Success);
  const char* comment = nullptr;
  EXPECT_EQ(acc.getComment(comment), LT_STS_Success);
  EXPECT_STREQ(comment, "remark");

  // For the range 0..255 the stored window is 255 − 0 + 1 = 256 and the level is the midpoint,
  // 127.5. getDynamicRange turns those two records back into 0 and 255.
  EXPECT_EQ(acc.setDynamicRange(0, 255), LT_STS_Success);
  double window = 0, level = 0, low = -1, high = -1;
  acc.getFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW, window);
  acc.getFloat64(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL, level);
  EXPECT_EQ(window, 256);
  EXPECT_EQ(level, 127.5);
  EXPECT_EQ(acc.getDynamicRange(low, high), LT_STS_Success);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);

  EXPECT_EQ(acc.setGeoValues(1, 2, 3, 4, 5, 6), LT_STS_Success);
  double v[6] = {};
  EXPECT_EQ(acc.getGeoValues(v[0], v[1], v[2], v[3], v[4], v[5]), LT_STS_Success);
  EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // A replaced record moves to the end of the order.
  const LTIMetadataRecord* last = nullptr;
  // Y_ROTATION is the last of the six records setGeoValues writes, so it ends up last.
  db.getRecordAt(db.getIndexCount() - 1, last);
  EXPECT_STREQ(last->getKeyName(), "IMAGE::Y_ROTATION");
}

TEST(MetadataAccessors, SpecialPixelsAndLookupTable) {
  LTIMetadataDatabase db;
  LTIMetadataAcc acc(db);
  LTIPixel rgb(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  const uint8_t bands[3] = {1, 2, 3};
  rgb.setSamplesUint8(bands);
  // This 8-bit RGB pixel is written under the NO_DATA_VALUE tag. The 16-bit grey pixel below is
  // written under DEFAULT_DATA_VALUE.
  EXPECT_EQ(acc.setDefaultDataPixel(rgb), LT_STS_Success);
  EXPECT_TRUE(db.has(LTI_METADATA_TAG_IMAGE__NO_DATA_VALUE));
  LTIPixel back(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  EXPECT_EQ(acc.getDefaultDataPixel(back), LT_STS_Success);
  EXPECT_EQ(back, rgb);

  LTIPixel grey16(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT16);
  grey16.setSampleValueUint16(0, 4000);
  EXPECT_EQ(acc.setDefaultDataPixel(grey16), LT_STS_Success);
  EXPECT_TRUE(db.has(LTI_METADATA_TAG_IMAGE__DEFAULT_DATA_VALUE));

  // Fewer values than bands: the pixel stays as it was.
  const uint8_t twoValues[2] = {9, 9};
  acc.setUint8Vector(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, twoValues, 2);
  LTIPixel untouched(rgb);
  // The read still reports success even though it leaves the pixel as it was.
  EXPECT_EQ(acc.getTransparentDataPixel(untouched), LT_STS_Success);
  EXPECT_EQ(untouched, rgb);
  const uint32_t dims[2] = {3, 1};
  const uint8_t arrayValues[3] = {1, 1, 1};
  db.remove(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE);
  // A 3 × 1 two-dimensional record is refused as not a vector, even though it holds three values.
  db.add(LTIMetadataRecord(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, LTI_METADATA_DATATYPE_UINT8, arrayValues, 2, dims));
  EXPECT_EQ(acc.getTransparentDataPixel(untouched), LT_STS_MetadataNotVector);

  // A narrower record read into a wider pixel: each value is read at the
  // record's own width and converted, saturating; nothing is read beyond it.
  const uint8_t narrow[3] = {200, 0, 255};
  acc.setUint8Vector(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, narrow, 3);
  LTIPixel wide(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_FLOAT32);
  EXPECT_EQ(acc.getTransparentDataPixel(wide), LT_STS_Success);
  EXPECT_EQ(wide.getSampleValueFloat32(0), 200.0f);
  EXPECT_EQ(wide.getSampleValueFloat32(2), 255.0f);
  // Converting into UINT16 clamps −5 to 0 and 70000 to 65535, and truncates 12.6 to 12.
  const double large[3] = {-5.0, 70000.0, 12.6};
  acc.setFloat64Vector(LTI_METADATA_TAG_IMAGE__TRANSPARENT_DATA_VALUE, large, 3);
  LTIPixel u16(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT16);
  EXPECT_EQ(acc.getTransparentDataPixel(u16), LT_STS_Success);
  EXPECT_EQ(u16.getSampleValueUint16(0), 0);
  EXPECT_EQ(u16.getSampleValueUint16(1), 65535);
  EXPECT_EQ(u16.getSampleValueUint16(2), 12);

  // An RGB table with 2 entries per band is stored as a 3 × 2 array under INPUT_LUT. A table built
  // on a 16-bit grey pixel is refused.
  LTIPixelLookupTable table(rgb, 2);
  const uint8_t entries[6] = {1, 2, 3, 4, 5, 6};
  table.setTable(entries);
  EXPECT_EQ(acc.setPixelLookupTable(table), LT_STS_Success);
  const LTIMetadataRecord* lut = nullptr;
  ASSERT_EQ(db.get(LTI_METADATA_TAG_IMAGE__INPUT_LUT, lut), LT_STS_Success);
  ASSERT_EQ(lut->getNumDims(), 2u);
  EXPECT_EQ(lut->getDims()[0], 3u);
  EXPECT_EQ(lut->getDims()[1], 2u);
  EXPECT_EQ(acc.setPixelLookupTable(LTIPixelLookupTable(grey16, 2)), LT_STS_Unsupported);
  LTIPixelLookupTable* none = nullptr;
  EXPECT_EQ(acc.getPixelLookupTable(none), LT_STS_Failure);
}

TEST(MetadataAccessors, CompareGeoMetadata) {
  LTIMetadataDatabase first;
  LTIMetadataAcc acc(first);
  acc.setXResolution(2.0);
  acc.setYResolution(2.0);
  acc.setZResolution(1.0);
  acc.setHorizontalUnits(9001);
  acc.setUint16(LTI_METADATA_TAG_IMAGE__VERTICAL_UNITS, uint16_t{1});
  acc.setUint16(LTI_METADATA_TAG_IMAGE__Z_UNITS, uint16_t{1});
  acc.setDataType(LTI_DATATYPE_UINT8);
  acc.setBitsPerSample(8);
  acc.setHorizontalDatum(6326);
  acc.setUint16(LTI_METADATA_TAG_GEO__HORIZONTAL_COORDSYSTEMZONE, uint16_t{17});
  acc.setUint16(LTI_METADATA_TAG_GEO__ModelTypeGeoKey, uint16_t{1});
  acc.setProjectedCSType(32617);
  acc.setString(LTI_METADATA_TAG_GEO__PCSCitationGeoKey, "UTM 17N");
  LTIMetadataDatabase second(first);
  // The two databases are identical copies, so the comparison returns LT_STS_Success.
  EXPECT_EQ(LTIMetadataAcc::compareGeoMetadata(first, second), LT_STS_Success);
  LTIMetadataAcc(second).setXResolution(3.0);
  // Changing the X resolution, or only the citation text, makes the comparison return 1.
  EXPECT_EQ(LTIMetadataAcc::compareGeoMetadata(first, second), 1u);
  LTIMetadataAcc(second).setXResolution(2.0);
  LTIMetadataAcc(second).setString(LTI_METADATA_TAG_GEO__PCSCitationGeoKey, "UTM 18N");
  EXPECT_EQ(LTIMetadataAcc::compareGeoMetadata(first, second), 1u);
  // With Z units removed from both databases and every other record matching again, the comparison
  // still returns 1.
  first.remove(LTI_METADATA_TAG_IMAGE__Z_UNITS);
  second.remove(LTI_METADATA_TAG_IMAGE__Z_UNITS);
  LTIMetadataAcc(second).setString(LTI_METADATA_TAG_GEO__PCSCitationGeoKey, "UTM 17N");
  EXPECT_EQ(LTIMetadataAcc::compareGeoMetadata(first, second), 1u);  // missing from both
}

}  // namespace
}  // namespace Rastrel
